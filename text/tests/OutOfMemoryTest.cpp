// An edit that runs out of memory changes nothing: every allocation that replace() makes is made
// to fail in turn, and after each failure the text, its summary and the undo history must be as
// they were.

#include "TextBuffer.h"

#include <QTest>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// Allocations still allowed before one fails; negative while no failure is planned.
long g_allocationsLeft = -1;

} // namespace

void *operator new(std::size_t size) {
    if (g_allocationsLeft >= 0 && g_allocationsLeft-- == 0)
        throw std::bad_alloc();
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept {
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

using text::EditKind;

class OutOfMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void failedEditChangesNothing_data();
    void failedEditChangesNothing();
};

void OutOfMemoryTest::failedEditChangesNothing_data() {
    QTest::addColumn<std::u16string>("start");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<std::u16string>("inserted");

    std::u16string lines;
    for (int i = 0; i < 40; ++i)
        lines += u"line \xD83D\xDE00\u0436\r\n";
    const std::u16string paste(5000, u'p');
    QTest::newRow("paste into an empty text") << std::u16string() << 0 << 0 << paste;
    QTest::newRow("keystroke inside a leaf") << lines << 100 << 100 << std::u16string(u"x");
    QTest::newRow("paste across many leaves") << lines << 50 << 250 << paste + lines;
    QTest::newRow("delete across leaves") << lines << 3 << 290 << std::u16string();
    QTest::newRow("delete that pulls in a neighbour") << lines << 21 << 23 << std::u16string();
}

void OutOfMemoryTest::failedEditChangesNothing() {
    QFETCH(std::u16string, start);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(std::u16string, inserted);

    // Small leaves, so the edit builds and joins many nodes. Once an undone step waits for redo,
    // which must still be there after a failed edit; once the history is full, so the new step
    // needs room.
    for (const bool redoPending : {true, false}) {
        text::TextBuffer buffer(8);
        buffer.replace(0, 0, start, EditKind::Other, {}, {});
        buffer.replace(0, 0, u"step", EditKind::Other, {}, {});
        if (redoPending)
            QVERIFY(buffer.undo());
        const std::u16string before = buffer.text();
        const text::Summary summary = buffer.summary();

        int failures = 0;
        for (bool failed = true; failed; ++failures) {
            g_allocationsLeft = failures;
            try {
                buffer.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to),
                               inserted, EditKind::Typing, {}, {});
                failed = false;
            } catch (const std::bad_alloc &) {
            }
            g_allocationsLeft = -1;
            if (failed) {
                QCOMPARE(buffer.text(), before);
                QCOMPARE(buffer.summary(), summary);
                QVERIFY(buffer.canUndo());
                QCOMPARE(buffer.canRedo(), redoPending);
                QCOMPARE(buffer.structureFault(), std::string());
            }
        }
        QVERIFY2(failures > 3, "the edit allocated almost nothing, so little was tried");
        QVERIFY(!buffer.canRedo());
        QVERIFY(buffer.undo());
        QCOMPARE(buffer.text(), before);
    }
}

QTEST_APPLESS_MAIN(OutOfMemoryTest)
#include "OutOfMemoryTest.moc"
