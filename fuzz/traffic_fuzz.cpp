// The traffic log fed arbitrary frames in both directions: every byte is kept or counted,
// replies read together are split without losing or inventing bytes, masked bytes are zeroed
// and lie inside the frame, and the texts shown never read past what is kept.
#include "fuzzcheck.h"
#include "trafficlog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: where the input splits between a request sent and the bytes received after
    // it; second: the link.
    const std::size_t split = std::min<std::size_t>(data[0], size - 2);
    const auto link = TrafficLink(data[1] % 3);
    const QByteArrayView sent(reinterpret_cast<const char *>(data + 2), qsizetype(split));
    const QByteArrayView received(reinterpret_cast<const char *>(data + 2 + split),
                                  qsizetype(size - 2 - split));

    // Room for every frame the input can make (each holds at least one byte), so that the
    // byte count below is not cut short by the oldest frames leaving the log.
    TrafficLog log(QDateTime(QDate(2026, 1, 1), QTime(0, 0)), qsizetype(size));
    log.bytesSent(link, sent, 0);
    log.bytesReceived(link, received, 1);
    log.replyMissing(link, 2);

    qsizetype receivedTotal = 0;
    for (qsizetype i = 0; i < log.size(); ++i) {
        const TrafficFrame &frame = log.at(i);
        FUZZ_CHECK(frame.bytes.size() == std::min(frame.length, TrafficFrame::StoredBytes));
        for (const auto &[first, length] : frame.masked) {
            FUZZ_CHECK(first >= 0 && length > 0 && first + length <= frame.bytes.size());
            for (qsizetype at = first; at < first + length; ++at)
                FUZZ_CHECK(frame.bytes[at] == '\0');
        }
        if (frame.direction == TrafficDirection::Received)
            receivedTotal += frame.length;
        FUZZ_CHECK(!frameLine(frame).isEmpty());
    }
    FUZZ_CHECK(receivedTotal == received.size());
    return 0;
}
