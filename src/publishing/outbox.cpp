#include "outbox.h"

std::size_t Outbox::add(PublishedCycle cycle)
{
    const QDateTime oldestKept = cycle.time.addSecs(-std::chrono::seconds(KeptAge).count());
    std::size_t dropped = 0;
    while (!m_entries.empty() &&
           (m_entries.size() >= MaxCycles || m_entries.front().cycle.time < oldestKept)) {
        dropOldest();
        ++dropped;
    }
    m_entries.push_back({std::move(cycle)});
    return dropped;
}

const PublishedCycle *Outbox::nextToSend() const
{
    if (m_sentCount >= Window || m_sentCount >= m_entries.size())
        return nullptr;
    return &m_entries[m_sentCount].cycle;
}

void Outbox::sent(std::span<const int> messageIds)
{
    Entry &entry = m_entries.at(m_sentCount);
    entry.sent = true;
    entry.unacknowledged = messageIds.size();
    for (const int id : messageIds)
        m_sequenceOfMessage[id] = m_firstSequence + m_sentCount;
    ++m_sentCount;
    removeAcknowledged();
}

void Outbox::acknowledged(int messageId)
{
    const auto found = m_sequenceOfMessage.find(messageId);
    if (found == m_sequenceOfMessage.end())
        return;
    const std::uint64_t sequence = found->second;
    m_sequenceOfMessage.erase(found);
    // A cycle dropped for its age may still be acknowledged.
    if (sequence < m_firstSequence)
        return;
    Entry &entry = m_entries[std::size_t(sequence - m_firstSequence)];
    if (entry.unacknowledged > 0)
        --entry.unacknowledged;
    removeAcknowledged();
}

void Outbox::connectionLost()
{
    for (Entry &entry : m_entries) {
        entry.sent = false;
        entry.unacknowledged = 0;
    }
    m_sentCount = 0;
    m_sequenceOfMessage.clear();
}

void Outbox::dropOldest()
{
    if (m_entries.front().sent)
        --m_sentCount;
    m_entries.pop_front();
    ++m_firstSequence;
}

void Outbox::removeAcknowledged()
{
    while (!m_entries.empty() && m_entries.front().sent && m_entries.front().unacknowledged == 0) {
        m_entries.pop_front();
        ++m_firstSequence;
        --m_sentCount;
    }
}
