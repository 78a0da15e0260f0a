#include "Startup.h"

#include "GraphicalSession.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

const char kNoGraphicalSession[] =
    "charcount: программе нужен графический сеанс, а дисплей недоступен.\n"
    "Запустите её на рабочем столе (X11 или Wayland).\n";

const char kUsage[] =
    "Использование: charcount [--help | --version] [ФАЙЛ...]\n"
    "Считает символы текста, набранного или вставленного в окно программы.\n"
    "Текст названных файлов открывается в окне, как если бы их перетащили в него:\n"
    "в кодировке UTF-8, UTF-16, Windows-1251, KOI8-R или CP866.\n"
    "\n"
    "  --help     показать эту справку и выйти\n"
    "  --version  показать версию программы и выйти\n"
    "  --         всё, что дальше, — имена файлов\n";

const QString kEndOfOptions = QStringLiteral("--");

// --help and --version answer before any window exists; other options are ignored.
std::optional<int> answerCommandLine(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("charcount %s\n", CHARCOUNT_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

QtMessageHandler previousHandler = nullptr;

// What Qt says while the platform starts, told once it is known whether it started.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

std::vector<HeldMessage> &heldMessages() {
    static std::vector<HeldMessage> held;
    return held;
}

void tellHeldMessages() {
    for (const HeldMessage &held : heldMessages()) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (previousHandler)
            previousHandler(held.type, context, held.text);
    }
    heldMessages().clear();
}

// Should the platform still fail to start (its plugin missing, say), the user gets the same
// answer as without a display instead of an abort, in Russian first; Qt's own words follow.
void exitOnFatal(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtFatalMsg) {
        std::fputs(kNoGraphicalSession, stderr);
        tellHeldMessages();
        std::_Exit(1);
    }
    heldMessages().push_back({type, QByteArray(context.category), message});
}

} // namespace

QStringList filesNamedIn(const QStringList &arguments) {
    QStringList files;
    bool options = true;
    for (const QString &argument : arguments) {
        if (options && argument == kEndOfOptions)
            options = false;
        else if (!options || !argument.startsWith(QLatin1Char('-')))
            files.append(argument);
    }
    return files;
}

void openFiles(const QStringList &paths) {
    if (!paths.isEmpty() && Form1)
        Form1->Memo1->readFiles(paths);
}

int runProgram(TApplication &application) {
    const QStringList files = filesNamedIn(QCoreApplication::arguments().mid(1));
    // Once the window shows: the reading of a big file shows its progress there, and what is
    // told of a file that cannot be read comes over it.
    QTimer::singleShot(0, &application, [files] { openFiles(files); });
    return application.Run();
}

int runCharCount(int argc, char *argv[], const AfterStartUp &afterStartUp) {
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;
    if (!graphicalSessionReachable(argc, argv)) {
        std::fputs(kNoGraphicalSession, stderr);
        return 1;
    }

    previousHandler = qInstallMessageHandler(exitOnFatal);
    TApplication Application(argc, argv);
    releaseSessionProbe();
    qInstallMessageHandler(previousHandler);
    tellHeldMessages();

    return Application.Start(
        [&Application] {
            Application.Initialize();
            Application.setTitle(QStringLiteral("Количество символов"));
            Application.setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
            Application.CreateForm(Form1);
            Application.CreateForm(Form2);
        },
        [&] { return afterStartUp(Application); });
}
