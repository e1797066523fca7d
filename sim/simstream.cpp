/*
 * Parses the byte stream a device receives. While the loader is active, every byte goes to it;
 * otherwise the loader's start command is looked for. Failing that, Modbus requests are framed by
 * length and checksum and answered by the addressed slave's register map. Incomplete input stays
 * buffered until the next receive().
 */
#include "simstream.h"

#include "modbus.h"

#include <algorithm>

namespace {

constexpr qsizetype ShortestRequest = 8;
constexpr qsizetype LongestRequest = 260;

} // namespace

SimStream::SimStream(std::vector<Slave> slaves, SimLoader *loader)
    : m_slaves(std::move(slaves))
    , m_loader(loader)
{}

std::vector<SimExchange> SimStream::receive(const QByteArray &bytes)
{
    m_input.append(bytes);
    std::vector<SimExchange> exchanges;
    const auto answer = [&exchanges](const SimExchange &exchange) {
        // Loader exchanges with an empty reply are dropped; register-map replies are kept as they
        // come.
        if (!exchange.reply.isEmpty())
            exchanges.push_back(exchange);
    };
    for (;;) {
        if (m_loader && m_loader->active()) {
            if (!m_input.isEmpty()) {
                for (const SimExchange &exchange : m_loader->receive(std::exchange(m_input, {})))
                    answer(exchange);
            }
            // The loader has taken all buffered bytes, so nothing is left to parse.
            break;
        }
        if (m_loader) {
            if (const std::optional<SimExchange> started = m_loader->takeStart(m_input)) {
                answer(*started);
                // The loop runs again so that the bytes after the start command go to the now
                // active loader.
                continue;
            }
        }
        const qsizetype length = requestLength();
        if (length == 0)
            break;
        if (length < 0) {
            // When no request starts at the first byte, that byte is dropped and the next one
            // tried, so noise before a frame is skipped one byte at a time.
            m_input.remove(0, 1);
            continue;
        }
        const QByteArray request = m_input.first(length);
        m_input.remove(0, length);
        // A request for an unknown slave is consumed without an answer.
        if (RegisterMap *registers = registersOf(std::uint8_t(request[0])))
            exchanges.push_back({request, registers->reply(request)});
    }
    return exchanges;
}

void SimStream::clear()
{
    m_input.clear();
}

RegisterMap *SimStream::registersOf(std::uint8_t slave) const
{
    const auto found = std::find_if(m_slaves.begin(), m_slaves.end(),
                                    [slave](const Slave &s) { return s.address == slave; });
    return found == m_slaves.end() ? nullptr : found->registers;
}

// Length of the request at the start of the input: positive when it is complete, 0 while
// more bytes may still complete it, negative when no request starts at the first byte.
// Function-16 requests carry no byte count; a known block gives the payload length, and
// otherwise the first length with a matching checksum ends the request.
qsizetype SimStream::requestLength() const
{
    if (m_input.size() < ShortestRequest)
        return 0;
    const auto byteAt = [this](qsizetype i) {
        return std::uint8_t(m_input[i]);
    };
    const auto checked = [this](qsizetype length) {
        if (m_input.size() < length)
            return qsizetype(0);
        return modbus::checkCrc(m_input.first(length)) ? length : qsizetype(-1);
    };
    // Every function except 16 is taken as a fixed eight-byte request.
    if (byteAt(1) != 16)
        return checked(ShortestRequest);

    const std::uint16_t first = modbus::word(byteAt(2), byteAt(3));
    const std::uint16_t count = modbus::word(byteAt(4), byteAt(5));
    if (const RegisterMap *registers = registersOf(byteAt(0))) {
        if (const auto payload = registers->blockPayloadLength(first, count))
            return checked(6 + *payload + 2);
    }
    // Without a known block, the longest candidate is 6 + 2 × count + 1 + 2, capped at 260. For
    // count 2 that is 13, and the lengths 8 to 13 are tried in order.
    const qsizetype longest = std::min<qsizetype>(6 + 2 * count + 1 + 2, LongestRequest);
    for (qsizetype length = ShortestRequest; length <= std::min(longest, m_input.size());
         ++length) {
        if (modbus::checkCrc(m_input.first(length)))
            return length;
    }
    // If no length up to the longest has a matching checksum, the first byte cannot start a
    // request. With fewer bytes than that, more may still arrive.
    return m_input.size() >= longest ? -1 : 0;
}
