// usage: charcount_droptarget FILE copy|move|stop
//
// A window, "Drop target", that takes text dropped on it as an editor would, reading it through
// Qt, and writes what it read to FILE. It takes the drop as a copy or as a move; with "stop" it
// takes a copy, and stops itself (SIGSTOP) a moment after it has begun to read, as a program that
// hangs in mid-transfer would. It prints:
//   ready                       the window is shown
//   reading                     a drop came, and its text is being read
//   read BYTES                  the text is read and written to FILE

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace {

void say(const QByteArray &line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

class DropTarget : public QLabel {
public:
    DropTarget(QString path, Qt::DropAction action, bool stop)
        : m_path(std::move(path)), m_action(action), m_stop(stop) {
        setText(QStringLiteral("Drop text here"));
        setAlignment(Qt::AlignCenter);
        setMinimumSize(240, 160);
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Drop target"));
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { take(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { take(event); }

    void dropEvent(QDropEvent *event) override {
        if (!take(event))
            return;
        say("reading");
        if (m_stop)
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::kill(::getpid(), SIGSTOP);
            }).detach();
        const QByteArray text = event->mimeData()->data(QStringLiteral("text/plain;charset=utf-8"));
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            say("cannot write " + m_path.toLocal8Bit());
        file.close();
        say("read " + QByteArray::number(text.size()));
    }

private:
    bool take(QDropEvent *event) {
        if (!event->mimeData()->hasText()) {
            event->ignore();
            return false;
        }
        event->setDropAction(m_action);
        event->accept();
        return true;
    }

    QString m_path;
    Qt::DropAction m_action;
    bool m_stop;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    const QString how = arguments.value(1);
    if (arguments.size() != 2 || (how != u"copy" && how != u"move" && how != u"stop")) {
        std::fputs("usage: charcount_droptarget FILE copy|move|stop\n", stderr);
        return 2;
    }
    DropTarget target(arguments[0], how == u"move" ? Qt::MoveAction : Qt::CopyAction,
                      how == u"stop");
    target.show();
    QTimer::singleShot(200, &target, [] { say("ready"); });
    return application.exec();
}
