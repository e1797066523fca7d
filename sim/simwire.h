#pragma once

#include <cstdint>
#include <QByteArray>

// Bytes a simulated link saw written, with the virtual time of the write.
struct SimWrite
{
    std::int64_t timeMs;
    QByteArray bytes;
};

// How long simulated devices take to answer.
namespace simwire {

// A device starts its reply this long after the request is complete.
inline constexpr int AnswerMs = 3;
// A TCP reply arrives this long after the request was written.
inline constexpr int TcpReplyMs = 3;

// Time the request and the reply spend on a serial line at `baud` (ten bits a byte), plus
// the device's answering time.
constexpr int serialReplyMs(qsizetype requestBytes, qsizetype replyBytes, std::int32_t baud)
{
    const std::int64_t bits = 10 * std::int64_t(requestBytes + replyBytes);
    return int((bits * 1000 + baud - 1) / baud) + AnswerMs;
}

} // namespace simwire
