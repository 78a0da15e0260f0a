#include "Unit2.h"

#include <QDesktopServices>
#include <QShortcut>
#include <QUrl>

TForm2 *Form2 = nullptr;

const QString TForm2::SiteAddress = QStringLiteral("http://bramcel.example/");

TForm2::TForm2(QWidget *parent) : TForm(parent) {
    setupUi(this);
    Label5->setCaption(SiteAddress);
    // Esc does what the close box does: it only hides the window.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void TForm2::Label5Click() {
    QDesktopServices::openUrl(QUrl(SiteAddress));
}

void TForm2::FormCreate() {
    Memo1->LineScroll(0, -10);
}
