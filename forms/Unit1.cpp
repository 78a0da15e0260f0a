#include "Unit1.h"

#include "CharCount.h"
#include "CountDetails.h"
#include "Unit2.h"
#include "accessibility/MemoScreenReader.h"

#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>

TForm1 *Form1 = nullptr;

namespace {

const QString kCaption = QStringLiteral("Сколько символов в тексте?");
const QString kCountCaption = QStringLiteral("Количество символов в тексте:");
const QString kSecretCaption = QStringLiteral("Вы любопытный человек!");
const QString kSecretCountCaption = QStringLiteral("Население марса составляет:");

// How long the text must rest before a screen reader is told the count.
constexpr int kAnnouncementDelayMs = 1000;

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent) {
    setupUi(this);
    m_announcement.setSingleShot(true);
    m_announcement.setInterval(kAnnouncementDelayMs);
    connect(&m_announcement, &QTimer::timeout, this, &TForm1::announceCount);
    for (TLabel *label : {Label1, Label2})
        label->installEventFilter(this);
    updateDetails();
    updateSpokenCount();
}

QString TForm1::spokenCount() const {
    // Said without the caption's colon, which a screen reader would read out as a word.
    QString caption = Label1->Caption();
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    return caption + QLatin1Char(' ') + Label2->Caption();
}

// The caption labels the text box, so a screen reader names the box with the count in it, from
// the start and whenever it is asked where it is.
void TForm1::updateSpokenCount() {
    Label1->setAccessibleName(spokenCount());
}

// Once the typing pauses, and only when the count is not the one last told.
void TForm1::announceCount() {
    const QString count = spokenCount();
    if (count == m_toldCount)
        return;
    m_toldCount = count;
    tellScreenReaders(Memo1, count);
}

void TForm1::Memo1Change() {
    // The text box keeps the tally of its text, so no keystroke reads the whole text again.
    const counting::TextTally tally{static_cast<std::size_t>(Memo1->textLength()),
                                    static_cast<std::size_t>(Memo1->lineBreakCount())};
    Label2->setCaption(QString::number(counting::countCharacters(tally, N1->isChecked())));
    updateDetails();
    updateSpokenCount();
    m_announcement.start();
}

// Where the count's tip was last asked for, so that a tip still shown can follow the text.
bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        m_tipLabel = qobject_cast<QWidget *>(watched);
        m_tipAt = static_cast<QHelpEvent *>(event)->globalPos();
    }
    return TForm::eventFilter(watched, event);
}

void TForm1::Memo1SelectionChange() {
    updateDetails();
}

void TForm1::updateDetails() {
    const text::TextBuffer &buffer = Memo1->buffer();
    const text::Selection selected = Memo1->selection();
    const std::size_t from = selected.from();
    const std::size_t to = selected.to();
    const QString details =
        countDetails(buffer.summary(), buffer.summary(from, to), N1->isChecked());
    const QString shown = Label2->toolTip();
    if (details == shown)
        return;
    for (TLabel *label : {Label1, Label2})
        label->setToolTip(details);
    // The count's own tip, still shown, follows the text; a tip of another widget (the text box's
    // hint, say) is left as it is.
    if (m_tipLabel && QToolTip::isVisible() && QToolTip::text() == shown)
        QToolTip::showText(m_tipAt, details, m_tipLabel);
    Label2->setAccessibleDescription(details);
}

void TForm1::N1Click() {
    if (N1->isChecked())
        Memo1->setWantReturns(true);
    // The label must never show a count made under the other setting.
    Memo1Change();
    // F5 leaves no menu open to read the option's state from, so it is told with the new count.
    m_announcement.stop();
    m_toldCount = spokenCount();
    tellScreenReaders(Memo1, N1->text() +
                                 (N1->isChecked() ? QStringLiteral(" Отмечено. ")
                                                  : QStringLiteral(" Не отмечено. ")) +
                                 m_toldCount);
}

void TForm1::N3Click() {
    const bool secret = N3->isChecked();
    setWindowTitle(secret ? kSecretCaption : kCaption);
    Label1->setCaption(secret ? kSecretCountCaption : kCountCaption);
    updateSpokenCount();
}

void TForm1::N2Click() {
    if (!Form2)
        return;
    // Left minimised, it has no taskbar entry to bring it back from.
    Form2->setWindowState(Form2->windowState() &
                          ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // It opens on its help text, not on its link, where Enter would open the browser.
    if (!Form2->isVisible())
        Form2->Memo1->setFocus();
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
