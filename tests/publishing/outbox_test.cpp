#include "outbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

MqttMessage message(const char *topic, const char *payload)
{
    return {topic, payload};
}

// Sends what the outbox offers with ids counting on from `nextId`; returns it as
// "topic=payload".
std::vector<QByteArray> sendAll(Outbox &outbox, int &nextId)
{
    std::vector<QByteArray> sent;
    while (const MqttMessage *next = outbox.nextToSend()) {
        sent.push_back(next->topic + '=' + next->payload);
        outbox.sent(nextId++);
    }
    return sent;
}

} // namespace

TEST(OutboxTest, messageLeaves_onlyOnceAcknowledged_inAnyOrder)
{
    Outbox outbox;
    outbox.add(message("t/a", "1"));
    outbox.add(message("t/b", "2"));
    int nextId = 1;
    EXPECT_EQ(sendAll(outbox, nextId), (std::vector<QByteArray>{"t/a=1", "t/b=2"}));

    outbox.acknowledged(2);
    EXPECT_EQ(outbox.size(), 1u);
    // An id acknowledged twice, or never given, changes nothing.
    outbox.acknowledged(2);
    outbox.acknowledged(99);
    EXPECT_EQ(outbox.size(), 1u);
    outbox.acknowledged(1);
    EXPECT_TRUE(outbox.empty());
}

// After an outage each state goes out once, as it is now: the cycles between are not replayed
// as if they were live, and the order of the newest ones is kept, the time last.
TEST(OutboxTest, waitingStates_areCoalescedByTopic_theNewestInTheOrderItCame)
{
    Outbox outbox;
    for (const char *value : {"1", "2", "3"}) {
        outbox.add(message("t/temperature", value));
        outbox.add(message("t/ph", value));
        outbox.add(message("t/time", value));
    }
    outbox.add(message("t/ph", "4"));
    int nextId = 1;
    EXPECT_EQ(sendAll(outbox, nextId),
              (std::vector<QByteArray>{"t/temperature=3", "t/time=3", "t/ph=4"}));
}

TEST(OutboxTest, messageInFlight_isNotReplaced_butANewerOneWaitsBehindIt)
{
    Outbox outbox;
    outbox.add(message("t/a", "1"));
    int nextId = 1;
    sendAll(outbox, nextId);
    outbox.add(message("t/a", "2"));
    outbox.add(message("t/a", "3"));
    EXPECT_EQ(sendAll(outbox, nextId), std::vector<QByteArray>{"t/a=3"});
    outbox.acknowledged(1);
    outbox.acknowledged(2);
    EXPECT_TRUE(outbox.empty());
}

TEST(OutboxTest, lostConnection_sendsTheUnacknowledgedAgain_unlessANewerOneOfItsTopicWaits)
{
    Outbox outbox;
    outbox.add(message("t/a", "1"));
    outbox.add(message("t/b", "1"));
    outbox.add(message("t/c", "1"));
    int nextId = 1;
    sendAll(outbox, nextId);
    outbox.acknowledged(1);
    outbox.add(message("t/b", "2"));

    outbox.connectionLost();
    // A new connection numbers its messages from 1 again; old ids mean nothing now.
    nextId = 1;
    EXPECT_EQ(sendAll(outbox, nextId), (std::vector<QByteArray>{"t/c=1", "t/b=2"}));
    outbox.acknowledged(1);
    outbox.acknowledged(2);
    EXPECT_TRUE(outbox.empty());
}

TEST(OutboxTest, sendsAheadOnlyAWindowOfMessages)
{
    Outbox outbox;
    for (std::size_t number = 0; number < Outbox::Window + 3; ++number)
        outbox.add({"t/" + QByteArray::number(qulonglong(number)), "1"});
    int nextId = 1;
    EXPECT_EQ(sendAll(outbox, nextId).size(), Outbox::Window);
    outbox.acknowledged(1);
    EXPECT_EQ(
        sendAll(outbox, nextId),
        std::vector<QByteArray>{"t/" + QByteArray::number(qulonglong(Outbox::Window)) + "=1"});
}
