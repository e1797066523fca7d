/*
 * Turns what the device links report into TrafficFrame entries in a bounded deque, each numbered
 * one above the last. Each sent frame becomes its link's latest request, and received bytes are
 * cut into replies and decoded against that link's last read request. The previous request is
 * flagged, and frameChanged names it, when a new request follows with no reply seen or the
 * exchange gives up.
 */
#include "trafficlog.h"

#include "modbus.h"

// A capacity of zero or less still keeps one frame, so add always has room once the oldest is
// dropped.
TrafficLog::TrafficLog(QDateTime wallAtZero, qsizetype capacity, QObject *parent)
    : QObject(parent)
    , m_wallAtZero(std::move(wallAtZero))
    , m_capacity(std::max<qsizetype>(capacity, 1))
{}

std::uint64_t TrafficLog::firstSequence() const
{
    return m_frames.empty() ? m_nextSequence : m_frames.front().sequence;
}

void TrafficLog::setPaused(bool paused)
{
    m_paused = paused;
    // Requests sent while paused are not kept, so their replies must not count for older ones.
    m_links = {};
}

void TrafficLog::clear()
{
    m_frames.clear();
    // Sequence numbers are not reset, so frames added after clearing continue the count.
    m_links = {};
    emit cleared();
}

void TrafficLog::bytesSent(TrafficLink link, QByteArrayView bytes, std::int64_t atMs)
{
    if (m_paused || bytes.isEmpty())
        return;
    LinkState &state = stateOf(link);
    // The request before this one got nothing back, so it is marked unanswered before the link
    // moves on.
    if (!state.replySeen)
        markLatestRequest(state, false);
    TrafficFrame frame = TrafficFrame::make(link, TrafficDirection::Sent, bytes, std::nullopt);
    // Only a read request with a first register gives its replies a context; any other request
    // drops the old one, so its reply is not read against a stale register.
    state.readContext.reset();
    if (frame.modbus && frame.modbus->firstRegister &&
        (frame.modbus->function == 3 || frame.modbus->function == 4))
        state.readContext = RequestContext{frame.modbus->slave, *frame.modbus->firstRegister};
    // add gives this frame m_nextSequence, so the link now points at the frame about to be added.
    state.request = m_nextSequence;
    state.replySeen = false;
    add(std::move(frame), atMs);
    emit framesAdded();
}

void TrafficLog::bytesReceived(TrafficLink link, QByteArrayView bytes, std::int64_t atMs)
{
    if (m_paused || bytes.isEmpty())
        return;
    LinkState &state = stateOf(link);
    state.replySeen = true;
    // Replies that came back to back are shown one by one; what no header accounts for is
    // shown as it came.
    while (!bytes.isEmpty()) {
        const qsizetype length = modbus::replyLength(bytes);
        // A header of unknown length, or one longer than what is left, takes the rest; 12 bytes
        // whose header tells 7 give a 7-byte frame, and the remaining 5 are judged the same way.
        const qsizetype taken = length > 0 && length <= bytes.size() ? length : bytes.size();
        add(TrafficFrame::make(link, TrafficDirection::Received, bytes.first(taken),
                               state.readContext),
            atMs);
        bytes = bytes.sliced(taken);
    }
    emit framesAdded();
}

void TrafficLog::replyMissing(TrafficLink link, std::int64_t)
{
    if (m_paused)
        return;
    LinkState &state = stateOf(link);
    markLatestRequest(state, true);
}

void TrafficLog::add(TrafficFrame frame, std::int64_t atMs)
{
    frame.sequence = m_nextSequence++;
    frame.time = m_wallAtZero.addMSecs(atMs);
    // Dropping only the oldest keeps the kept numbers consecutive, so find can turn a number into
    // a deque index by subtracting firstSequence.
    if (qsizetype(m_frames.size()) == m_capacity)
        m_frames.pop_front();
    m_frames.push_back(std::move(frame));
}

TrafficFrame *TrafficLog::find(std::uint64_t sequence)
{
    if (m_frames.empty() || sequence < firstSequence() || sequence >= m_nextSequence)
        return nullptr;
    return &m_frames[std::size_t(sequence - firstSequence())];
}

void TrafficLog::markLatestRequest(LinkState &state, bool timedOut)
{
    if (!state.request)
        return;
    TrafficFrame *request = find(*state.request);
    if (!request)
        return;
    const bool unanswered = request->unanswered || !state.replySeen;
    const bool wasTimedOut = request->timedOut || timedOut;
    // Flags are only ever set, never cleared, and nothing is emitted when they already hold.
    if (unanswered == request->unanswered && wasTimedOut == request->timedOut)
        return;
    request->unanswered = unanswered;
    request->timedOut = wasTimedOut;
    emit frameChanged(request->sequence);
}
