#include "outbox.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace {

const QDateTime Start(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

PublishedCycle cycleAt(QDateTime time)
{
    PublishedCycle cycle;
    cycle.time = std::move(time);
    return cycle;
}

PublishedCycle cycleNumber(int number)
{
    return cycleAt(Start.addSecs(12 * number));
}

// Sends what the outbox offers, two messages a cycle with ids counting on from `nextId`;
// returns the cycles sent, each as its seconds after Start / 12.
std::vector<qint64> sendAll(Outbox &outbox, int &nextId)
{
    std::vector<qint64> sent;
    while (const PublishedCycle *cycle = outbox.nextToSend()) {
        sent.push_back(Start.secsTo(cycle->time) / 12);
        const std::array<int, 2> ids{nextId, nextId + 1};
        nextId += 2;
        outbox.sent(ids);
    }
    return sent;
}

} // namespace

TEST(OutboxTest, cycleLeaves_onlyOnceEachOfItsMessagesIsAcknowledged)
{
    Outbox outbox;
    outbox.add(cycleNumber(0));
    outbox.add(cycleNumber(1));
    int nextId = 1;
    EXPECT_EQ(sendAll(outbox, nextId), (std::vector<qint64>{0, 1}));

    outbox.acknowledged(1);
    // Cycle 1 wholly acknowledged before cycle 0 still leaves after it.
    outbox.acknowledged(3);
    outbox.acknowledged(4);
    EXPECT_EQ(outbox.size(), 2u);
    outbox.acknowledged(2);
    EXPECT_TRUE(outbox.empty());
    // An id acknowledged twice, or never given, changes nothing.
    outbox.add(cycleNumber(2));
    outbox.acknowledged(2);
    outbox.acknowledged(99);
    EXPECT_EQ(outbox.size(), 1u);
}

TEST(OutboxTest, sendsAheadOnlyAWindowOfCycles_inOrder)
{
    Outbox outbox;
    for (int number = 0; number < 20; ++number)
        outbox.add(cycleNumber(number));
    int nextId = 1;
    std::vector<qint64> expected(Outbox::Window);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sendAll(outbox, nextId), expected);

    outbox.acknowledged(1);
    outbox.acknowledged(2);
    EXPECT_EQ(sendAll(outbox, nextId), std::vector<qint64>{qint64(Outbox::Window)});
}

TEST(OutboxTest, lostConnection_sendsEveryUnacknowledgedCycleAgain_fromTheOldest)
{
    Outbox outbox;
    for (int number = 0; number < 3; ++number)
        outbox.add(cycleNumber(number));
    int nextId = 1;
    sendAll(outbox, nextId);
    outbox.acknowledged(1);
    outbox.acknowledged(2);
    // Half of cycle 1 got through.
    outbox.acknowledged(3);

    outbox.connectionLost();
    // A new connection numbers its messages from 1 again; old ids mean nothing now.
    nextId = 1;
    EXPECT_EQ(sendAll(outbox, nextId), (std::vector<qint64>{1, 2}));
    outbox.acknowledged(1);
    outbox.acknowledged(2);
    EXPECT_EQ(outbox.size(), 1u);
}

TEST(OutboxTest, keepsTheLastDayOfCycles_andDropsTheOlderOnes)
{
    Outbox outbox;
    EXPECT_EQ(outbox.add(cycleAt(Start)), 0u);
    EXPECT_EQ(outbox.add(cycleAt(Start.addSecs(3600))), 0u);
    // Exactly a day after the first: still kept.
    EXPECT_EQ(outbox.add(cycleAt(Start.addDays(1))), 0u);
    EXPECT_EQ(outbox.size(), 3u);

    EXPECT_EQ(outbox.add(cycleAt(Start.addDays(1).addSecs(3601))), 2u);
    int nextId = 1;
    const std::vector<qint64> left = sendAll(outbox, nextId);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left.front(), Start.secsTo(Start.addDays(1)) / 12);
}

TEST(OutboxTest, droppedCycleStillInFlight_isForgottenWithItsAcknowledgements)
{
    Outbox outbox;
    outbox.add(cycleAt(Start));
    outbox.add(cycleAt(Start.addSecs(60)));
    int nextId = 1;
    sendAll(outbox, nextId);

    EXPECT_EQ(outbox.add(cycleAt(Start.addDays(1).addSecs(30))), 1u);
    outbox.acknowledged(1);
    outbox.acknowledged(2);
    EXPECT_EQ(outbox.size(), 2u);
    outbox.acknowledged(3);
    outbox.acknowledged(4);
    EXPECT_EQ(outbox.size(), 1u);
    EXPECT_EQ(sendAll(outbox, nextId).size(), 1u);
}

TEST(OutboxTest, neverHoldsMoreThanMaxCycles)
{
    Outbox outbox;
    std::size_t dropped = 0;
    // Ten cycles a second keep every one of them within a day.
    for (std::size_t number = 0; number < Outbox::MaxCycles + 5; ++number)
        dropped += outbox.add(cycleAt(Start.addMSecs(qint64(number) * 100)));
    EXPECT_EQ(outbox.size(), Outbox::MaxCycles);
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(outbox.nextToSend()->time, Start.addMSecs(500));
}
