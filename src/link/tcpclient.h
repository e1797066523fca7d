#pragma once

#include "lostlink.h"

#include <cstdint>
#include <QByteArray>
#include <QString>

// A TCP client carrying raw RTU frames, with an input buffer the caller drains itself.
class TcpClient : public LostLink
{
public:
    virtual ~TcpClient() = default;

    virtual void setHost(const QString &host) = 0;
    virtual QString host() const = 0;
    virtual void setPort(std::uint16_t port) = 0;
    virtual std::uint16_t port() const = 0;

    // Starts connecting and returns at once; false when no attempt can start, with
    // errorString() telling why. The clock is woken when the attempt ends either way.
    virtual bool startConnect() = 0;
    // True while the attempt started last is under way.
    virtual bool connecting() const = 0;
    // Gives up the attempt under way: it took longer than the caller would wait.
    virtual void abandonConnect() = 0;
    virtual bool isConnected() const = 0;
    virtual void disconnectFromHost() = 0;
    virtual QString errorString() const = 0;

    // Writes the block; arriving input wakes the clock.
    virtual bool write(const QByteArray &block) = 0;
    virtual std::int64_t bytesAvailable() const = 0;
    virtual QByteArray take(std::int64_t count) = 0;
    virtual QByteArray takeAll() = 0;
    virtual void clearInput() = 0;
    virtual void closeSocket() = 0;
};
