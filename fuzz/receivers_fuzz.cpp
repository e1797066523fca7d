// The serial and LAN receivers, fed arbitrary bytes: whatever arrives, an accepted frame
// passed its checksum and is a run of the bytes read since the last accepted one (the LAN
// receiver's of the length it expects), and nothing unaccepted piles up past its limit.
#include "fuzzcheck.h"
#include "modbus.h"
#include "receivers.h"

namespace {

bool contains(const QByteArray &read, const QByteArray &frame)
{
    return !frame.isEmpty() && read.contains(frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    // First byte: the reply length the LAN receiver expects; second: where the input splits
    // between the two links; third: the size of the pieces the bytes arrive in.
    const qsizetype expected = data[0];
    const std::size_t split = std::min<std::size_t>(data[1], size - 3);
    const qsizetype piece = 1 + data[2] % 64;
    const QByteArray lanBytes(reinterpret_cast<const char *>(data + 3), qsizetype(split));
    const QByteArray serialBytes(reinterpret_cast<const char *>(data + 3 + split),
                                 qsizetype(size - 3 - split));

    LanReplyScanner scanner(expected);
    for (qsizetype at = 0; at < lanBytes.size(); at += piece)
        scanner.add(lanBytes.mid(at, piece));
    if (const std::optional<QByteArray> reply = scanner.reply()) {
        FUZZ_CHECK(reply->size() == expected && modbus::checkCrc(*reply));
        FUZZ_CHECK(modbus::ModbusCRC16(*reply, std::size_t(reply->size())) != 0);
        FUZZ_CHECK(contains(lanBytes, *reply));
    }

    SerialReceiver receiver;
    QByteArray read;
    for (qsizetype at = 0; at < serialBytes.size(); at += piece) {
        const QByteArray block = serialBytes.mid(at, piece);
        read += block;
        if (const std::optional<QByteArray> reply = receiver.take(block)) {
            FUZZ_CHECK(modbus::checkCrc(*reply) && reply->size() <= LongestReply);
            FUZZ_CHECK(contains(read, *reply));
            read.clear();
        } else if (receiver.FReadCount() == 0) {
            read.clear();
        }
        FUZZ_CHECK(receiver.FReadCount() == read.size());
    }
    return 0;
}
