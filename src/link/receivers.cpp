/*
 * Gathers read bytes until modbus::scanReplies finds a reply: the serial receiver keeps everything
 * since its last reply and starts over on a find or too much noise, while the LAN scanner keeps
 * only the newest reply of the expected length and the tail that may still begin one.
 */
#include "receivers.h"

#include "modbus.h"

namespace {

// Unaccepted serial bytes are dropped once more than this many have gathered.
constexpr std::int32_t SerialPendingLimit = 30;

} // namespace

std::optional<QByteArray> SerialReceiver::take(const QByteArray &block)
{
    m_pending += block;
    m_readCount += std::int32_t(block.size());

    const modbus::ReplyScan scan = modbus::scanReplies(m_pending, LongestReply);
    if (scan.length > 0) {
        QByteArray reply = m_pending.sliced(scan.start, scan.length);
        clear();
        return reply;
    }
    // A reply split across reads survives until more than 30 bytes have come without one.
    if (m_readCount > SerialPendingLimit)
        clear();
    return std::nullopt;
}

void SerialReceiver::clear()
{
    m_pending.clear();
    m_readCount = 0;
}

LanReplyScanner::LanReplyScanner(qsizetype expectedLength)
    : m_expected(expectedLength)
{}

void LanReplyScanner::add(const QByteArray &received)
{
    // A non-positive or oversized expected length makes the scanner take nothing, so reply() stays
    // empty.
    if (m_expected <= 0 || m_expected > LongestReply)
        return;
    m_received += received;
    const modbus::ReplyScan scan = modbus::scanReplies(m_received, LongestReply, m_expected);
    if (scan.length > 0)
        m_reply = m_received.sliced(scan.start, scan.length);
    m_received.remove(0, scan.pendingFrom);
}

std::optional<QByteArray> LanReplyScanner::reply() const
{
    if (m_reply.isEmpty() || modbus::ModbusCRC16(m_reply, std::size_t(m_reply.size())) == 0)
        return std::nullopt;
    return m_reply;
}
