// usage: charcount_dragsource [--clipboard | --file] TEXT X Y
//
// Shows TEXT ("\0" in it stands for NUL) in a window at X, Y; with --clipboard it also copies it
// to the clipboard, as Ctrl+C in an editor would. A drag that starts on it offers the text for
// copying or moving, as editors do; with --file, TEXT is a file's path and the drag offers the
// file, as a file manager does. It prints what came of it:
//   ready X Y WIDTH HEIGHT      the window is shown there (screen coordinates)
//   dropped copy|move|ignore    the action the drop target chose
//   text kept|deleted           whether the text is still here, as an editor would leave it

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

const char *actionName(Qt::DropAction action) {
    switch (action) {
    case Qt::CopyAction:
        return "copy";
    case Qt::MoveAction:
        return "move";
    default:
        return "ignore";
    }
}

void say(const QString &line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class DragSource : public QLabel {
public:
    DragSource(const QString &text, bool file) : m_text(text), m_file(file) {
        QString shown = text;
        shown.replace(QChar(u'\0'), QChar(0x2400));
        // A long text shows by its start, in a window that fits on the screen.
        if (shown.size() > 60)
            shown = shown.left(60) + QChar(0x2026);
        setText(shown);
        setAlignment(Qt::AlignCenter);
        setMargin(20);
        setWindowTitle(QStringLiteral("Drag source"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_pressed = event->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent *event) override {
        if (!(event->buttons() & Qt::LeftButton) || m_text.isNull() ||
            (event->position().toPoint() - m_pressed).manhattanLength() <
                QApplication::startDragDistance())
            return;
        auto *data = new QMimeData;
        if (m_file)
            data->setUrls({QUrl::fromLocalFile(m_text)});
        else
            data->setText(m_text);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        say(QStringLiteral("dropped %1").arg(QLatin1String(actionName(done))));
        if (done == Qt::MoveAction) {
            // What an editor does once its text has moved elsewhere.
            m_text = QString();
            setText(QString());
        }
        say(m_text.isNull() ? QStringLiteral("text deleted") : QStringLiteral("text kept"));
    }

private:
    QString m_text;
    bool m_file;
    QPoint m_pressed;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    const bool copy = arguments.removeAll(QStringLiteral("--clipboard")) > 0;
    const bool file = arguments.removeAll(QStringLiteral("--file")) > 0;
    if (arguments.size() != 3) {
        std::fputs("usage: charcount_dragsource [--clipboard | --file] TEXT X Y\n", stderr);
        return 2;
    }
    const QString text = arguments[0].replace(QLatin1String("\\0"), QString(QChar(u'\0')));
    DragSource source(text, file);
    if (copy)
        QApplication::clipboard()->setText(text);
    source.move(arguments[1].toInt(), arguments[2].toInt());
    source.show();
    QTimer::singleShot(200, &source, [&source] {
        const QRect shown(source.mapToGlobal(QPoint(0, 0)), source.size());
        say(QStringLiteral("ready %1 %2 %3 %4")
                .arg(shown.x())
                .arg(shown.y())
                .arg(shown.width())
                .arg(shown.height()));
    });
    return application.exec();
}
