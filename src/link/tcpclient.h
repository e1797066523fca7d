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
    virtual void setConnectTimeout(int ms) = 0;

    // Blocks (through the clock) for at most the connect time-out. False on failure, with
    // errorString() telling why.
    virtual bool connectToHost() = 0;
    virtual bool isConnected() const = 0;
    virtual void disconnectFromHost() = 0;
    virtual QString errorString() const = 0;

    virtual bool write(const QByteArray &block) = 0;
    // Waits up to `ms` for input, handling window events meanwhile; true when input is waiting.
    virtual bool waitForData(int ms) = 0;
    virtual std::int64_t bytesAvailable() const = 0;
    virtual QByteArray take(std::int64_t count) = 0;
    virtual QByteArray takeAll() = 0;
    virtual void clearInput() = 0;
    virtual void closeSocket() = 0;
};
