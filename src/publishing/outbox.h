#pragma once

#include "publishedcycle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>

// The cycles the broker has not acknowledged yet, oldest first. A cycle leaves only when the
// broker has acknowledged every message of it; one sent on a connection that was lost goes
// again on the next. What waits is bounded: the cycles of the last KeptAge, and never more
// than MaxCycles.
class Outbox
{
public:
    static constexpr std::chrono::hours KeptAge{24};
    // A day of cycles at one a second, the fastest poll.
    static constexpr std::size_t MaxCycles = 24 * 3600;
    // Cycles sent ahead of the broker's acknowledgements.
    static constexpr std::size_t Window = 8;

    // Adds a cycle; returns how many of the oldest ones were dropped to keep the bounds.
    std::size_t add(PublishedCycle cycle);

    // The oldest cycle not sent yet, while fewer than Window cycles wait for acknowledgement;
    // null otherwise.
    const PublishedCycle *nextToSend() const;
    // nextToSend() went out as messages with these ids.
    void sent(std::span<const int> messageIds);
    void acknowledged(int messageId);
    // Every cycle sent but not wholly acknowledged goes again.
    void connectionLost();

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

private:
    struct Entry
    {
        PublishedCycle cycle;
        bool sent = false;
        std::size_t unacknowledged = 0;
    };

    void dropOldest();
    void removeAcknowledged();

    std::deque<Entry> m_entries;
    // The sequence number of the oldest entry; each entry's is that plus its index.
    std::uint64_t m_firstSequence = 0;
    std::size_t m_sentCount = 0;
    std::unordered_map<int, std::uint64_t> m_sequenceOfMessage;
};
