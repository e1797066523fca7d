#pragma once

#include "registermap.h"

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QString>
#include <vector>

// One request a simulated device answered, and its reply (checksum included).
struct SimExchange
{
    QByteArray request;
    QByteArray reply;
    // How a log names an exchange that is no Modbus request (a firmware loader's).
    QString note = {};
};

// A firmware loader that can take a device's serial line over from its Modbus slave.
class SimLoader
{
public:
    virtual ~SimLoader() = default;

    // While the device runs its program: takes the command that starts the loader, when it
    // waits at the start of `input`, and returns the answer.
    virtual std::optional<SimExchange> takeStart(QByteArray &input) = 0;
    // True while the loader has the line: its bytes never reach the Modbus slave.
    virtual bool active() const = 0;
    virtual std::vector<SimExchange> receive(const QByteArray &bytes) = 0;
};

// One byte stream into a simulated device: a serial port or a TCP connection. It collects
// the bytes that arrive, in whatever pieces, cuts them into requests and answers those
// addressed to its slaves. Requests for other slaves and bytes that form no request with a
// good checksum get no reply; such bytes are dropped one at a time until a request starts.
// A device with a firmware loader hands the line to the loader while it runs.
class SimStream
{
public:
    struct Slave
    {
        std::uint8_t address;
        RegisterMap *registers;
    };

    explicit SimStream(std::vector<Slave> slaves, SimLoader *loader = nullptr);

    std::vector<SimExchange> receive(const QByteArray &bytes);
    // Forgets a partly received request, as a device does after a pause on the line.
    void clear();

private:
    RegisterMap *registersOf(std::uint8_t slave) const;
    qsizetype requestLength() const;

    std::vector<Slave> m_slaves;
    SimLoader *m_loader;
    QByteArray m_input;
};
