#pragma once

#include "serialport.h"
#include "simfaults.h"
#include "simstream.h"
#include "simwire.h"
#include "virtualclock.h"

#include <memory>
#include <vector>

// A serial port wired to a simulated device, for tests in virtual time. Written bytes reach
// the device at once; a reply becomes readable when it would have crossed the line at the
// device's speed, and the clock is woken then. Bytes sent at another speed than the device's
// are lost, as on a real line.
class SimSerialPort final : public SerialPort
{
public:
    SimSerialPort(VirtualClock &clock, SimStream device, std::int32_t deviceBaud);

    void setPortName(const QString &name) override { m_name = name; }
    QString portName() const override { return m_name; }
    void setBaudRate(std::int32_t baud) override { m_baud = baud; }
    std::int32_t baudRate() const override { return m_baud; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QString errorString() const override { return m_error; }
    bool accessDenied() const override { return m_accessDenied; }

    void writeByte(std::uint8_t byte) override;
    void writeBytes(const QByteArray &bytes) override { send(bytes); }
    void writeText(const QString &text) override;
    QByteArray readAll() override;

    // The device goes away, as when the meter is unplugged: the port closes itself and
    // reports the loss.
    void vanish(const QString &error);

    // From now on open() fails with `error`; an empty text lets it succeed again.
    void failOpen(const QString &error, bool accessDenied = false);

    // Bytes that arrive from the line now, of no request's making: line noise, or a reply
    // to a request the test sent itself. Nothing arrives while the port is closed.
    void inject(const QByteArray &bytes);

    SimFaults &faults() { return m_faults; }
    // Everything written while open; bytes written at one virtual instant form one entry.
    const std::vector<SimWrite> &writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }

private:
    void send(const QByteArray &bytes);
    void arrive(int afterMs, const QByteArray &bytes);

    VirtualClock &m_clock;
    SimStream m_device;
    std::int32_t m_deviceBaud;
    QString m_name;
    std::int32_t m_baud = 9600;
    bool m_open = false;
    QString m_error;
    bool m_accessDenied = false;
    QString m_openFailure;
    bool m_openFailureDenied = false;
    QByteArray m_input;
    SimFaults m_faults;
    std::vector<SimWrite> m_writes;
    // Replies still on their way when the port closes, or after it is gone, are dropped.
    std::shared_ptr<int> m_session = std::make_shared<int>(0);
};
