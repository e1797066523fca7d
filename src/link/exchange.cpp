/*
 * Expect describes what makes a received frame the answer to a request, and Reply holds the
 * accepted frame. replyLength gives the LAN receiver a fixed length to look for, or 0 when there
 * is none. accepts then checks a candidate frame against that expectation, and for SameHeader also
 * against the request. Reply::data cuts the data bytes out of an accepted read reply.
 */
#include "exchange.h"

namespace {

constexpr qsizetype EchoLength = 8;
constexpr qsizetype ReadHeaderLength = 3;
// Slave, function, register and register count or value: what an echo repeats.
constexpr qsizetype EchoedHeader = 6;

} // namespace

Expect Expect::replyTo(const modbus::Frame &readRequest)
{
    return readReply(readRequest[0],
                     std::uint8_t(2 * modbus::word(readRequest[4], readRequest[5])));
}

qsizetype Expect::replyLength() const
{
    switch (kind) {
    case Kind::ReadReply:
        // A read of 27 registers gives count 54, so the reply is 3 header bytes, 54 data bytes and
        // 2 checksum bytes: 59 bytes.
        return ReadHeaderLength + count + 2;
    case Kind::Echo:
    case Kind::SameHeader:
        return EchoLength;
    case Kind::AnyData:
    case Kind::Nothing:
        break;
    }
    // AnyData and Nothing have no fixed answer length, so they report 0.
    return 0;
}

bool Expect::accepts(QByteArrayView frame, QByteArrayView request) const
{
    const auto at = [&frame](qsizetype i) {
        return std::uint8_t(frame[i]);
    };
    switch (kind) {
    case Kind::ReadReply:
        return frame.size() == replyLength() && at(0) == slave && at(1) == function &&
               at(2) == count;
    case Kind::Echo:
        return frame.size() >= EchoLength && at(1) == function && at(5) == count;
    case Kind::SameHeader:
        // Both sizes are checked before first(), so a short frame or request is refused rather
        // than sliced past its end.
        return frame.size() >= EchoedHeader && request.size() >= EchoedHeader &&
               frame.first(EchoedHeader) == request.first(EchoedHeader);
    case Kind::AnyData:
    case Kind::Nothing:
        break;
    }
    return false;
}

std::span<const std::uint8_t> Reply::data() const
{
    constexpr qsizetype ChecksumLength = 2;
    // A frame with no room for the header and checksum yields an empty span.
    if (frame.size() < ReadHeaderLength + ChecksumLength)
        return {};
    return std::span(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                     std::size_t(frame.size()))
        .subspan(ReadHeaderLength, std::size_t(frame.size() - ReadHeaderLength - ChecksumLength));
}
