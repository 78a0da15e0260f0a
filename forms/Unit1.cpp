#include "Unit1.h"

#include "CharCount.h"
#include "CountDetails.h"
#include "Unit2.h"

#include <QCursor>
#include <QToolTip>

#include <algorithm>

TForm1 *Form1 = nullptr;

namespace {

const QString kCaption = QStringLiteral("Сколько символов в тексте?");
const QString kCountCaption = QStringLiteral("Количество символов в тексте:");
const QString kSecretCaption = QStringLiteral("Вы любопытный человек!");
const QString kSecretCountCaption = QStringLiteral("Население марса составляет:");

// How long the text must rest before a screen reader is told the count.
constexpr int kAnnouncementDelayMs = 500;

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent) {
    setupUi(this);
    // The window's caption asks the question that the text in this box answers. The caption
    // before the count names the count, not the box.
    Memo1->setAccessibleName(windowTitle());
    m_announcement.setSingleShot(true);
    m_announcement.setInterval(kAnnouncementDelayMs);
    connect(&m_announcement, &QTimer::timeout, this, &TForm1::announceCount);
    updateDetails();
}

// Screen readers speak a change of the focused object's description, and the text box is what
// holds the focus, so the count travels there, with the caption the window shows before it.
void TForm1::announceCount() {
    Memo1->setAccessibleDescription(Label1->Caption() + QLatin1Char(' ') + Label2->Caption());
}

void TForm1::Memo1Change() {
    // The text box keeps the tally of its text, so no keystroke reads the whole text again.
    const counting::TextTally tally{static_cast<std::size_t>(Memo1->TextLength()),
                                    static_cast<std::size_t>(Memo1->LineBreakCount())};
    Label2->setCaption(QString::number(counting::CountCharacters(tally, N1->isChecked())));
    updateDetails();
    m_announcement.start();
}

void TForm1::Memo1SelectionChange() {
    updateDetails();
}

void TForm1::updateDetails() {
    const text::TextBuffer &buffer = Memo1->Buffer();
    const text::Selection selected = Memo1->Selection();
    const auto [from, to] = std::minmax(selected.anchor, selected.position);
    const QString details =
        CountDetails(buffer.summary(), buffer.summary(from, to), N1->isChecked());
    if (details == Label2->toolTip())
        return;
    for (TLabel *label : {Label1, Label2}) {
        label->setToolTip(details);
        // A tip already shown follows the text.
        if (QToolTip::isVisible() && label->underMouse())
            QToolTip::showText(QCursor::pos(), details, label);
    }
    Label2->setAccessibleDescription(details);
}

void TForm1::N1Click() {
    if (N1->isChecked())
        Memo1->setWantReturns(true);
    // The label must never show a count made under the other setting.
    Memo1Change();
}

void TForm1::N3Click() {
    const bool secret = N3->isChecked();
    setWindowTitle(secret ? kSecretCaption : kCaption);
    Label1->setCaption(secret ? kSecretCountCaption : kCountCaption);
}

void TForm1::N2Click() {
    if (!Form2)
        return;
    // Left minimised, it has no taskbar entry to bring it back from.
    Form2->setWindowState(Form2->windowState() &
                          ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
