#pragma once

#include "serialport.h"

#include <QSerialPort>

class Clock;

// SerialPort on QSerialPort, 8 data bits, no parity, one stop bit. Arriving bytes and a lost
// device wake the clock, so a wait for an answer ends with it.
class QtSerialPort final : public QObject, public SerialPort
{
    Q_OBJECT
public:
    explicit QtSerialPort(Clock &clock, QObject *parent = nullptr);

    void setPortName(const QString &name) override;
    QString portName() const override;
    void setBaudRate(std::int32_t baud) override;
    std::int32_t baudRate() const override;

    bool open() override;
    void close() override;
    bool isOpen() const override;
    QString errorString() const override;
    bool accessDenied() const override;

    void writeByte(std::uint8_t byte) override;
    void writeBytes(const QByteArray &bytes) override;
    void writeText(const QString &text) override;
    QByteArray readAll() override;

    // What to tell the user about an open of `portName` that failed with the system's
    // `errorNumber`, and whether the user lacks the right to open it: never so for the
    // `superUser`.
    struct OpenError
    {
        QString text;
        bool accessDenied = false;

        friend bool operator==(const OpenError &, const OpenError &) = default;
    };
    static OpenError openError(const QString &portName, int errorNumber, bool superUser);

private:
#ifdef Q_OS_LINUX
    void failOpen(int errorNumber);
#endif
    void onError(QSerialPort::SerialPortError error);

    Clock &m_clock;
    QSerialPort m_port;
    QString m_error;
    bool m_accessDenied = false;
};
