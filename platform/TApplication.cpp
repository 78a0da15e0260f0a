#include "TApplication.h"

#include "TMemo.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {
    // Only the main window ends the program; the other windows merely hide when closed.
    setQuitOnLastWindowClosed(false);
    setApplicationName(QStringLiteral("charcount"));
    setDesktopFileName(QStringLiteral("charcount"));
    TMemo::setFailureHandler([this](const QString &message) { ShowException(message); });
}

TApplication::~TApplication() {
    // Windows go before the application object that owns them, the last created first.
    while (!m_forms.empty())
        m_forms.pop_back();
}

void TApplication::Initialize() {
    // Qt's own texts (the text box's edit menu, the message boxes' buttons) speak the program's
    // language, not the desktop's: a window in Russian with an English menu in it reads as broken.
    auto *translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
    else
        delete translator;

    // Stand-ins, in order of preference, for the window fonts that only some desktops have. Each
    // has Cyrillic letters, so no caption ever shows empty boxes.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Monotype Corsiva"),
                               {QStringLiteral("Z003"), QStringLiteral("URW Chancery L"),
                                QStringLiteral("Liberation Serif"),
                                QStringLiteral("DejaVu Serif")});
}

void TApplication::adopt(std::unique_ptr<TForm> form) {
    TForm *created = form.get();
    m_forms.push_back(std::move(form));
    if (!m_mainForm) {
        m_mainForm = created;
        connect(created, &TForm::Closed, this, &QCoreApplication::quit);
    }
    try {
        created->DoCreate();
    } catch (...) {
        ShowCurrentException();
    }
}

int TApplication::Run() {
    if (m_mainForm)
        m_mainForm->show();
    return exec();
}

void TApplication::ShowException(const std::exception &failure) {
    ShowException(QString::fromUtf8(failure.what()));
}

void TApplication::ShowCurrentException() {
    try {
        throw;
    } catch (const std::exception &failure) {
        ShowException(failure);
    } catch (...) {
        ShowException(QStringLiteral("Неизвестная ошибка"));
    }
}

void TApplication::ShowException(const QString &message) {
    QString text = message;
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok);
    box.exec();
}

bool TApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
    }
    return false;
}
