#pragma once

#include "trafficobserver.h"

#include <array>
#include <deque>
#include <optional>
#include <QDateTime>
#include <QObject>

// The frames of the device links, newest last, at most `capacity` of them: the oldest goes
// when a new one comes. Requests after which nothing came back are marked, and so are those
// whose exchange gave up waiting.
class TrafficLog : public QObject, public TrafficObserver
{
    Q_OBJECT
public:
    static constexpr qsizetype DefaultCapacity = 10000;

    // `wallAtZero` is the wall-clock time at the link clock's time 0.
    explicit TrafficLog(QDateTime wallAtZero, qsizetype capacity = DefaultCapacity,
                        QObject *parent = nullptr);

    qsizetype size() const { return qsizetype(m_frames.size()); }
    qsizetype capacity() const { return m_capacity; }
    // Oldest first.
    const TrafficFrame &at(qsizetype index) const { return m_frames[std::size_t(index)]; }
    // The sequence number of the oldest frame kept; the next frame's while none is kept.
    std::uint64_t firstSequence() const;

    // While paused nothing is recorded.
    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    void clear();

    void bytesSent(TrafficLink link, QByteArrayView bytes, std::int64_t atMs) override;
    void bytesReceived(TrafficLink link, QByteArrayView bytes, std::int64_t atMs) override;
    void replyMissing(TrafficLink link, std::int64_t atMs) override;

signals:
    // Frames were added at the end, and the oldest ones may have gone to make room.
    void framesAdded();
    void frameChanged(std::uint64_t sequence);
    void cleared();

private:
    // The latest request on a link, and whether anything came back since.
    struct LinkState
    {
        std::optional<std::uint64_t> request;
        bool replySeen = false;
        std::optional<RequestContext> readContext;
    };

    void add(TrafficFrame frame, std::int64_t atMs);
    TrafficFrame *find(std::uint64_t sequence);
    void markLatestRequest(LinkState &state, bool timedOut);
    LinkState &stateOf(TrafficLink link) { return m_links[std::size_t(link)]; }

    QDateTime m_wallAtZero;
    qsizetype m_capacity;
    std::deque<TrafficFrame> m_frames;
    std::uint64_t m_nextSequence = 0;
    std::array<LinkState, 3> m_links;
    bool m_paused = false;
};
