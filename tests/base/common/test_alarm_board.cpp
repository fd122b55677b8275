// The board of instruments in alarm: episodes, acknowledgements and counts.
#include <gtest/gtest.h>

#include "common/AlarmBoard.h"

using varnel::AlarmBoard;

namespace {

// Pressure, level, temperature: status and acknowledgement value.
AlarmBoard::Entry judged(const QString& pid, std::array<int, 3> status, std::array<int, 3> confirm)
{
    AlarmBoard::Entry e;
    e.productId = pid;
    e.name = QStringLiteral("罐 ") + pid;
    for (int q = 0; q < AlarmBoard::QuantityCount; ++q) {
        e.status[q] = status[q];
        e.confirm[q] = confirm[q];
    }
    return e;
}

class AlarmBoardTest : public ::testing::Test {
protected:
    AlarmBoardTest() { board.reset(); }
    ~AlarmBoardTest() override { board.reset(); }
    AlarmBoard& board = AlarmBoard::instance();
};

TEST_F(AlarmBoardTest, AnEpisodeKeepsItsFirstReportTimeUntilItEnds)
{
    struct Step {
        std::array<int, 3> status, confirm;
        qint64 time;
        bool onBoard;
        qint64 since;
        AlarmBoard::Counts counts;
    };
    const Step steps[] = {
        {{0, 0, 0}, {0, 0, 0}, 100, false, 0, {0, 0}},
        {{2, 0, 0}, {1, 0, 0}, 200, true, 200, {1, 1}},
        {{2, 1, 0}, {1, 1, 0}, 300, true, 200, {1, 1}},
        {{2, 1, 0}, {2, 2, 0}, 400, true, 200, {1, 0}}, // both acknowledged
        {{0, 1, 0}, {0, 2, 0}, 500, true, 200, {1, 0}},
        {{0, 0, 0}, {0, 0, 0}, 600, false, 0, {0, 0}},    // over
        {{0, 115, 0}, {0, 1, 0}, 700, true, 700, {1, 1}}, // a new one
    };
    for (const Step& s : steps) {
        board.report(judged(QStringLiteral("2001"), s.status, s.confirm), s.time);
        EXPECT_EQ(board.contains(QStringLiteral("2001")), s.onBoard) << s.time;
        if (s.onBoard) {
            EXPECT_EQ(board.entry(QStringLiteral("2001"))->since, s.since) << s.time;
        }
        EXPECT_EQ(board.counts(), s.counts) << s.time;
    }
}

TEST_F(AlarmBoardTest, IgnoreAcknowledgesOnlyTheNamedQuantitiesInAlarm)
{
    board.report(judged(QStringLiteral("2001"), {2, 1, 0}, {1, 1, 0}), 100);
    board.report(judged(QStringLiteral("2002"), {0, 0, 2}, {0, 0, 1}), 100);
    EXPECT_EQ(board.counts(), (AlarmBoard::Counts{2, 2}));

    board.acknowledge(QStringLiteral("2001"), {QStringLiteral("pressure"), QStringLiteral("temperature")});
    const AlarmBoard::Entry e = *board.entry(QStringLiteral("2001"));
    EXPECT_EQ(e.confirm[AlarmBoard::Pressure], 2);
    EXPECT_EQ(e.confirm[AlarmBoard::Level], 1);
    EXPECT_EQ(e.confirm[AlarmBoard::Temperature], 0); // not in alarm: stays out
    EXPECT_EQ(board.counts(), (AlarmBoard::Counts{2, 2}));

    board.acknowledge(QStringLiteral("2001"), {QStringLiteral("percent")});
    EXPECT_EQ(board.counts(), (AlarmBoard::Counts{2, 1}));
    const quint64 before = board.generation();
    board.acknowledge(QStringLiteral("2001"), {QStringLiteral("percent"), QStringLiteral("bogus")});
    board.acknowledge(QStringLiteral("2099"), {QStringLiteral("percent")});
    EXPECT_EQ(board.generation(), before);

    board.remove(QStringLiteral("2002"));
    EXPECT_EQ(board.counts(), (AlarmBoard::Counts{1, 0}));
    EXPECT_NE(board.generation(), before);
}

TEST_F(AlarmBoardTest, AReportThatChangesNothingLeavesTheGenerationAlone)
{
    board.report(judged(QStringLiteral("2001"), {2, 0, 0}, {1, 0, 0}), 100);
    const quint64 g = board.generation();
    board.report(judged(QStringLiteral("2001"), {2, 0, 0}, {1, 0, 0}), 110);
    board.report(judged(QStringLiteral("2003"), {0, 0, 0}, {0, 0, 0}), 110);
    EXPECT_EQ(board.generation(), g);
}

TEST_F(AlarmBoardTest, LoadReplacesEverythingAndCountsAgain)
{
    board.report(judged(QStringLiteral("2001"), {2, 0, 0}, {1, 0, 0}), 100);
    AlarmBoard::Entry kept = judged(QStringLiteral("2005"), {0, 2, 0}, {0, 2, 0});
    kept.since = 50;
    board.load({kept, judged(QStringLiteral("2006"), {1, 0, 0}, {1, 0, 0}),
                judged(QStringLiteral("2007"), {0, 0, 0}, {0, 0, 0})});
    EXPECT_FALSE(board.contains(QStringLiteral("2001")));
    EXPECT_FALSE(board.contains(QStringLiteral("2007")));
    EXPECT_EQ(board.counts(), (AlarmBoard::Counts{2, 1}));
    EXPECT_EQ(board.entry(QStringLiteral("2005"))->since, 50);
    EXPECT_EQ(board.entries().size(), 2);
}

} // namespace
