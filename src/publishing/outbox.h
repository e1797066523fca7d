#pragma once

#include "topiclayout.h"

#include <cstddef>
#include <deque>
#include <optional>

// The messages the broker has not acknowledged yet, oldest first. Only the newest message of a
// topic waits: after an outage each state goes out once, as it is now, and the cycles between
// are in the measurement log rather than replayed as if they were live. A message leaves when
// the broker has acknowledged it; one sent on a connection that was lost goes again on the
// next, unless a newer one of its topic waits.
class Outbox
{
public:
    // Messages sent ahead of the broker's acknowledgements.
    static constexpr std::size_t Window = 256;

    // A waiting message of the same topic that was not sent yet gives way to `message`.
    void add(MqttMessage message);

    // The oldest message not sent yet, while fewer than Window wait for acknowledgement; null
    // otherwise.
    const MqttMessage *nextToSend() const;
    // nextToSend() went out with this id.
    void sent(int messageId);
    void acknowledged(int messageId);
    // Every message sent but not acknowledged goes again.
    void connectionLost();

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

private:
    struct Entry
    {
        MqttMessage message;
        // Set once sent.
        std::optional<int> messageId;
    };

    // The messages sent come first; m_sentCount of them.
    std::deque<Entry> m_entries;
    std::size_t m_sentCount = 0;
};
