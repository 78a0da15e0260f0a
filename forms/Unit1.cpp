#include "Unit1.h"

#include "CharCount.h"
#include "Unit2.h"

TForm1 *Form1 = nullptr;

namespace {

const QString kCaption = QStringLiteral("Сколько символов в тексте?");
const QString kCountCaption = QStringLiteral("Количество символов в тексте:");
const QString kSecretCaption = QStringLiteral("Вы любопытный человек!");
const QString kSecretCountCaption = QStringLiteral("Население марса составляет:");

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent) {
    setupUi(this);
}

void TForm1::Memo1Change() {
    // The text box keeps the tally of its text, so no keystroke reads the whole text again.
    const counting::TextTally tally{static_cast<std::size_t>(Memo1->TextLength()),
                                    static_cast<std::size_t>(Memo1->LineBreakCount())};
    Label2->setCaption(QString::number(counting::CountCharacters(tally, N1->isChecked())));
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
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
