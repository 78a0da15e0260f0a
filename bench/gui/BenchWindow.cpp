/*
 * Builds the windows the GUI benchmark measures and times what is done in them. makeWindow() gives
 * either the counter's own form or a Qt window laid out like it, with event filters that count the
 * paints of the text box and of the count label. bringUp() has to come before any key is sent,
 * since keys go to the native window and on to its focused box. timeToPaint() runs an action and
 * waits until those paint counters move, while timeHandled() waits for no paint.
 */
#include "BenchWindow.h"

#include "BenchText.h"
#include "Names.h"
#include "Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Where the counter window puts its text box and its count, and in which fonts, so that Qt's box
// and its count stand in exactly the same places.
struct Layout {
    QSize window;
    QRect box;
    QFont boxFont;
    QRect count;
    QFont countFont;
};

const Layout &counterLayout() {
    // Measured once, on a form that is shown first so that its geometry has settled; the form is
    // gone again when the lambda returns.
    static const Layout layout = [] {
        TForm1 probe;
        probe.show();
        settle();
        return Layout{probe.size(), probe.Memo1->geometry(), probe.Memo1->font(),
                      probe.Label2->geometry(), probe.Label2->font()};
    }();
    return layout;
}

// Pastes the clipboard's plain text with one insertion, as QPlainTextEdit::insertPlainText does,
// instead of building a document fragment of it first.
class PlainPasteEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData *source) override {
        insertPlainText(source->text());
        ensureCursorVisible();
    }
};

std::unique_ptr<BenchWindow> makeCounter() {
    auto window = std::make_unique<BenchWindow>();
    auto form = std::make_unique<TForm1>();
    // Both pointers are taken before the form is handed over; moving the unique_ptr leaves the
    // form itself where it is, so they stay valid.
    window->box = form->Memo1;
    window->count = form->Label2;
    window->window = std::move(form);
    return window;
}

std::unique_ptr<BenchWindow> makeQtWindow(bool plainPaste) {
    const Layout &layout = counterLayout();
    auto window = std::make_unique<BenchWindow>();
    window->window = std::make_unique<QWidget>();
    window->window->resize(layout.window);
    QPlainTextEdit *edit = plainPaste ? new PlainPasteEdit(window->window.get())
                                      : new QPlainTextEdit(window->window.get());
    edit->setGeometry(layout.box);
    edit->setFont(layout.boxFont);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTabChangesFocus(true);
    auto *count = new QLabel(QStringLiteral("0"), window->window.get());
    count->setTextFormat(Qt::PlainText);
    count->setFont(layout.countFont);
    // Wide enough for any count, so that it never has to be resized.
    count->setGeometry(layout.count.adjusted(0, 0, 100, 0));
    // The same count as the counter's with line breaks not counted, from what the document knows
    // without reading its text: units, and one paragraph separator for each paragraph.
    const QTextDocument *document = edit->document();
    // characterCount() includes the final separator: "ab\ncd" has 6 characters in 2 blocks, which
    // gives 4, and an empty document gives 1 - 1 = 0, the number the label starts with.
    QObject::connect(edit, &QPlainTextEdit::textChanged, count, [document, count] {
        count->setText(QString::number(document->characterCount() - document->blockCount()));
    });
    window->box = edit;
    window->count = count;
    return window;
}

} // namespace

const std::pair<Side, const char *> kSideNames[] = {
    {Side::Ours, "ours"}, {Side::Qt, "qt"}, {Side::QtDefault, "qt-default"}};

QString nameOf(Side side) {
    return nameIn(kSideNames, side);
}

std::optional<Side> sideNamed(QStringView name) {
    return valueIn(kSideNames, name);
}

void fail(const std::string &message) {
    std::fprintf(stderr, "gui_bench: %s\n", message.c_str());
    std::exit(2);
}

void progress(const QString &message) {
    std::fprintf(stderr, "  %s\n", qPrintable(message));
    std::fflush(stderr);
}

bool PaintWatch::eventFilter(QObject *watched, QEvent *event) {
    // The filter runs before the label paints itself, so the text noted is the one about to
    // appear; returning false lets the paint go on.
    if (event->type() == QEvent::Paint) {
        ++paints;
        if (const auto *label = qobject_cast<const QLabel *>(watched))
            paintedText = label->text();
    }
    return false;
}

std::unique_ptr<BenchWindow> makeWindow(Side side) {
    // Side::Qt pastes through PlainPasteEdit, Side::QtDefault through Qt's unchanged box.
    auto window = side == Side::Ours ? makeCounter() : makeQtWindow(side == Side::Qt);
    window->side = side;
    // A QPlainTextEdit draws its text on its viewport, so the paints are watched there and not on
    // the box.
    window->box->viewport()->installEventFilter(&window->boxPaints);
    window->count->installEventFilter(&window->countPaints);
    return window;
}

void settle() {
    QTest::qWait(20);
}

void bringUp(BenchWindow &window) {
    window.window->show();
    window.window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.window.get()))
        fail(nameOf(window.side).toStdString() + " window did not become active");
    window.box->setFocus();
    settle();
}

void press(BenchWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window.window->windowHandle(), key, modifiers);
}

double timeToPaint(BenchWindow &window, const std::function<void()> &action,
                   std::optional<qsizetype> count) {
    using Clock = std::chrono::steady_clock;
    const QString shown = count ? QString::number(*count) : QString();
    // Taken before the action, which may already cause paints while it runs. With a count given, a
    // new paint of the label is not enough: it must also show that number, so a paint of an older
    // count does not end the wait.
    const int boxBefore = window.boxPaints.paints;
    const int countBefore = window.countPaints.paints;
    const auto start = Clock::now();
    action();
    // The process that runs this is stopped from outside when it takes too long.
    while (window.boxPaints.paints == boxBefore ||
           (count &&
            (window.countPaints.paints == countBefore || window.countPaints.paintedText != shown)))
        QCoreApplication::processEvents();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double timeHandled(const std::function<void()> &action) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    action();
    // One pass over the events already pending, so work that the action puts off for later may
    // fall outside the time.
    QCoreApplication::processEvents();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double timeKeys(BenchWindow &window, std::initializer_list<QKeyCombination> keys,
                std::optional<qsizetype> count) {
    return timeToPaint(
        window,
        [&window, keys] {
            // The captured initializer_list only refers to the caller's array; that suffices
            // because timeToPaint() runs the action before it returns.
            for (const QKeyCombination key : keys)
                press(window, key.key(), key.keyboardModifiers());
        },
        count);
}

void load(BenchWindow &window, const QString &text) {
    QApplication::clipboard()->setText(text);
    // The wait ends only when the label shows the count of this text alone, so the box must be
    // empty, or its whole text selected, beforehand.
    timeKeys(window, {Qt::ControlModifier | Qt::Key_V}, shownCount(text));
    QApplication::clipboard()->clear();
    settle();
}

QString describeSetting() {
    const Layout &layout = counterLayout();
    // QFontInfo tells the font really in use, which can differ from the one asked for.
    const QFontInfo font(layout.boxFont);
    return QStringLiteral("Qt %1, %2 platform; text box %3x%4, font %5 %6pt")
        .arg(QString::fromLatin1(qVersion()), QGuiApplication::platformName())
        .arg(layout.box.width())
        .arg(layout.box.height())
        .arg(font.family())
        .arg(font.pointSizeF());
}
