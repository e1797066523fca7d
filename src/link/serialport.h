#pragma once

#include "lostlink.h"

#include <cstdint>
#include <QByteArray>
#include <QString>

// The serial port as the device link needs it: 8 data bits, no parity, one stop bit, a
// chosen name and speed, byte writes and a read of whatever has arrived.
class SerialPort : public LostLink
{
public:
    virtual ~SerialPort() = default;

    virtual void setPortName(const QString &name) = 0;
    virtual QString portName() const = 0;
    virtual void setBaudRate(std::int32_t baud) = 0;
    virtual std::int32_t baudRate() const = 0;

    // False on failure; errorString() then tells why and accessDenied() whether the user
    // lacks the right to open the device.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString errorString() const = 0;
    virtual bool accessDenied() const = 0;

    virtual void writeByte(std::uint8_t byte) = 0;
    // Writes the bytes back to back, as one piece.
    virtual void writeBytes(const QByteArray &bytes) = 0;
    // Writes the low 8 bits of each character, one byte at a time.
    virtual void writeText(const QString &text) = 0;
    virtual QByteArray readAll() = 0;
};
