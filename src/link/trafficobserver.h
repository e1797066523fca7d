#pragma once

#include "trafficframe.h"

#include <cstdint>
#include <QByteArrayView>

// Told of every byte that crosses a device link. `atMs` is the link clock's time.
class TrafficObserver
{
public:
    virtual ~TrafficObserver() = default;

    // One frame: a block written at once, or bytes written one by one with no wait between.
    virtual void bytesSent(TrafficLink link, QByteArrayView bytes, std::int64_t atMs) = 0;
    // What one read took from the link, or what was thrown away unread.
    virtual void bytesReceived(TrafficLink link, QByteArrayView bytes, std::int64_t atMs) = 0;
    // An exchange on `link` gave up waiting for the reply to its latest request.
    virtual void replyMissing(TrafficLink link, std::int64_t atMs) = 0;
};
