#include "Unit1.h"

#include "CharCount.h"
#include "Unit2.h"

TForm1 *Form1 = nullptr;

namespace {

const QString kCaption = QStringLiteral("Сколько символов в тексте?");
const QString kCountCaption = QStringLiteral("Количество символов в тексте:");
const QString kSecretCaption = QStringLiteral("Вы любопытный человек!");
const QString kSecretCountCaption = QStringLiteral("Население марса составляет:");

std::u16string_view view(const QString &text) {
    return {reinterpret_cast<const char16_t *>(text.utf16()),
            static_cast<std::size_t>(text.size())};
}

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent) {
    setupUi(this);
}

void TForm1::Memo1Change() {
    const std::size_t count = counting::CountCharacters(view(Memo1->Text()), N1->isChecked());
    Label2->setCaption(QString::number(count));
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

std::u16string TForm1::StripLineBreaks(std::u16string_view text) {
    return counting::StripLineBreaks(text);
}

std::size_t TForm1::CountLineBreaks(std::u16string_view text) {
    return counting::CountLineBreaks(text);
}
