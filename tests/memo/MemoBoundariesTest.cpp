// The starts of the pieces of long paragraphs: an edit moves the starts after it, drops those it
// took, and keeps what is stale with the start it belongs to, its own rules holding throughout.

#include "layout/MemoBoundaries.h"

#include <QTest>

class MemoBoundariesTest : public QObject {
    Q_OBJECT

private slots:
    void staleMarksMoveWithTheirBoundaries();
};

void MemoBoundariesTest::staleMarksMoveWithTheirBoundaries() {
    MemoBoundaries boundaries;
    for (const std::size_t at : {100, 200, 300, 400})
        boundaries.markLineStart(at);
    boundaries.markAnchor(500);
    boundaries.markStale(200);
    boundaries.markStale(400);
    boundaries.markStale(500);
    QVERIFY(!boundaries.isStale(500));
    boundaries.keepLineBeforeStale({400, 350, false});
    QVERIFY(boundaries.lineBeforeStale());

    // An edit at 150 takes 10 units out and puts 30 in: 200 goes, 300 becomes stale, and the
    // starts after it only move.
    const auto first = boundaries.upper_bound(150);
    boundaries.moveOver(
        first, std::next(first, 2), 10, 30,
        [](const MemoBoundaries::value_type &start,
           bool stale) -> std::optional<MemoBoundaries::Moved> {
            if (start.first == 200)
                return std::nullopt;
            return MemoBoundaries::Moved{start.first + 20, stale || start.first == 300};
        });
    std::vector<std::pair<std::size_t, bool>> now;
    for (const auto &[at, boundary] : boundaries)
        now.emplace_back(at, boundaries.isStale(at));
    const std::vector<std::pair<std::size_t, bool>> expected = {
        {100, false}, {320, true}, {420, true}, {520, false}};
    QCOMPARE(now, expected);
    QVERIFY(!boundaries.lineBeforeStale());
    QCOMPARE(boundaries.fault(), std::string());

    boundaries.keepLineBeforeStale({420, 330, false});
    boundaries.erase(420);
    QVERIFY(!boundaries.isStale(420));
    QVERIFY(!boundaries.lineBeforeStale());
    QCOMPARE(boundaries.fault(), std::string());
}

QTEST_APPLESS_MAIN(MemoBoundariesTest)
#include "MemoBoundariesTest.moc"
