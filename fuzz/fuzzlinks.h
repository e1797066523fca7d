/*
 * Implements the serial port and TCP client interfaces so that every setting and write is ignored,
 * every open or connect succeeds, and the only bytes the code under test ever reads are the ones a
 * fuzzer placed in `chunks` or `input`.
 */
#pragma once

#include "serialport.h"
#include "tcpclient.h"

#include <QByteArray>
#include <QList>

// Ports whose input is what the fuzzer gives them: each read of the serial port takes the
// next chunk, the TCP client holds one block in its input buffer.
class FeedSerialPort final : public SerialPort
{
public:
    // Each readAll removes and returns the front element, so one element is one read; an empty
    // list yields an empty array on every later read.
    QList<QByteArray> chunks;

    void setPortName(const QString &) override {}
    QString portName() const override { return QStringLiteral("fuzz"); }
    void setBaudRate(std::int32_t) override {}
    std::int32_t baudRate() const override { return 19200; }
    bool open() override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    QString errorString() const override { return {}; }
    bool accessDenied() const override { return false; }
    void writeByte(std::uint8_t) override {}
    void writeBytes(const QByteArray &) override {}
    void writeText(const QString &) override {}
    QByteArray readAll() override { return chunks.isEmpty() ? QByteArray() : chunks.takeFirst(); }
};

class FeedTcpClient final : public TcpClient
{
public:
    QByteArray input;

    void setHost(const QString &) override {}
    QString host() const override { return QStringLiteral("fuzz"); }
    void setPort(std::uint16_t) override {}
    std::uint16_t port() const override { return 5050; }
    void setConnectTimeout(int) override {}
    bool connectToHost() override { return true; }
    bool isConnected() const override { return true; }
    void disconnectFromHost() override {}
    QString errorString() const override { return {}; }
    bool write(const QByteArray &) override { return true; }
    // Returns at once without waiting: true while unread bytes remain, false after the last one is
    // taken.
    bool waitForData(int) override { return !input.isEmpty(); }
    std::int64_t bytesAvailable() const override { return input.size(); }
    QByteArray take(std::int64_t count) override
    {
        // A count larger than what is held is cut to the held size, so a request for 10 bytes with
        // 4 left returns those 4 and empties the buffer.
        const QByteArray taken = input.first(std::min<qsizetype>(count, input.size()));
        input.remove(0, taken.size());
        return taken;
    }
    // Leaves `input` empty, so a following waitForData returns false.
    QByteArray takeAll() override { return std::exchange(input, QByteArray()); }
    void clearInput() override { input.clear(); }
    void closeSocket() override {}
};
