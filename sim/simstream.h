#pragma once

#include "registermap.h"

#include <cstdint>
#include <QByteArray>
#include <vector>

// One request a simulated device answered, and its reply (checksum included).
struct SimExchange
{
    QByteArray request;
    QByteArray reply;
};

// One byte stream into a simulated device: a serial port or a TCP connection. It collects
// the bytes that arrive, in whatever pieces, cuts them into requests and answers those
// addressed to its slaves. Requests for other slaves and bytes that form no request with a
// good checksum get no reply; such bytes are dropped one at a time until a request starts.
class SimStream
{
public:
    struct Slave
    {
        std::uint8_t address;
        RegisterMap *registers;
    };

    explicit SimStream(std::vector<Slave> slaves);

    std::vector<SimExchange> receive(const QByteArray &bytes);
    // Forgets a partly received request, as a device does after a pause on the line.
    void clear();

private:
    RegisterMap *registersOf(std::uint8_t slave) const;
    qsizetype requestLength() const;

    std::vector<Slave> m_slaves;
    QByteArray m_input;
};
