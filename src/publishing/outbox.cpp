/*
 * Keeps MQTT messages in a deque split in two: the first m_sentCount entries went out and wait for
 * acknowledgement, and the rest wait to be sent. add() appends, nextToSend() and sent() move the
 * boundary forward, acknowledged() removes a sent entry, and connectionLost() turns every entry
 * back into unsent.
 */
#include "outbox.h"

#include <algorithm>

void Outbox::add(MqttMessage message)
{
    // Only unsent entries give way; a sent one stays until acknowledged, even when a newer message
    // of its topic arrives.
    const auto unsent = m_entries.begin() + qsizetype(m_sentCount);
    const auto older = std::find_if(unsent, m_entries.end(), [&message](const Entry &entry) {
        return entry.message.topic == message.topic;
    });
    if (older != m_entries.end())
        m_entries.erase(older);
    m_entries.push_back({std::move(message), std::nullopt});
}

const MqttMessage *Outbox::nextToSend() const
{
    if (m_sentCount >= Window || m_sentCount >= m_entries.size())
        return nullptr;
    return &m_entries[m_sentCount].message;
}

// Needs nextToSend() to have been non-null; at() throws when no unsent entry exists.
void Outbox::sent(int messageId)
{
    m_entries.at(m_sentCount).messageId = messageId;
    ++m_sentCount;
}

void Outbox::acknowledged(int messageId)
{
    const auto sentEnd = m_entries.begin() + qsizetype(m_sentCount);
    const auto found = std::find_if(m_entries.begin(), sentEnd, [messageId](const Entry &entry) {
        return entry.messageId == messageId;
    });
    // An unknown or repeated id leaves the outbox unchanged.
    if (found == sentEnd)
        return;
    m_entries.erase(found);
    --m_sentCount;
}

void Outbox::connectionLost()
{
    std::deque<Entry> waiting;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        Entry &entry = m_entries[index];
        // Only a sent entry can be dropped, and only when a later entry has its topic; with sent
        // A1 and unsent A2 of one topic, only A2 stays, now first.
        const bool superseded = index < m_sentCount &&
                                std::any_of(m_entries.begin() + qsizetype(index) + 1,
                                            m_entries.end(), [&entry](const Entry &later) {
                                                return later.message.topic == entry.message.topic;
                                            });
        if (!superseded)
            waiting.push_back({std::move(entry.message), std::nullopt});
    }
    m_entries = std::move(waiting);
    m_sentCount = 0;
}
