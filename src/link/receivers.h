#pragma once

#include <cstdint>
#include <optional>
#include <QByteArray>

// The longest reply the receivers take: the controller's outputs block is 165 bytes.
inline constexpr qsizetype LongestReply = 200;

// The serial receiver's memory between reads: the bytes read since the last accepted reply.
// Each read may complete a reply that began in an earlier one, and stale or noise bytes may
// sit before it; once more than 30 bytes have gathered without a reply they are dropped.
class SerialReceiver
{
public:
    // Adds a block read from the port and returns the newest whole reply among the bytes
    // gathered, if there is one.
    std::optional<QByteArray> take(const QByteArray &block);
    void clear();
    // Bytes read but not yet accepted as a reply.
    std::int32_t FReadCount() const { return m_readCount; }

private:
    QByteArray m_pending;
    std::int32_t m_readCount = 0;
};

// The LAN receiver's view of what it has taken off the link in its passes: of several replies
// of the expected length the newest is kept, and between passes only what may begin a reply
// still arriving, so a flood of garbage costs no more memory than one pass takes in.
class LanReplyScanner
{
public:
    explicit LanReplyScanner(qsizetype expectedLength);

    void add(const QByteArray &received);
    // The newest reply of the expected length with a good checksum. A checksum of zero is
    // refused: an all-zero work buffer would pass its checksum test.
    std::optional<QByteArray> reply() const;

private:
    qsizetype m_expected;
    QByteArray m_received;
    QByteArray m_reply;
};
