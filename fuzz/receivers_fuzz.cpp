// The serial and LAN receivers of the device link, fed arbitrary bytes: whatever arrives,
// an accepted frame passed its checksum and, on the serial side, is a run of the bytes read
// since the last accepted one; nothing reads or writes outside the receive buffer.
#include "devicelink.h"
#include "fuzzcheck.h"
#include "fuzzlinks.h"
#include "virtualclock.h"

namespace {

bool frameAccepted(const ReceiveState &rx, std::size_t length)
{
    return modbus::checkCrc(std::span(rx.RxFrame).first(length));
}

// The accepted serial frame is a run of the bytes read since the previous one, checksum
// included: noise may come before it and bytes after it are dropped.
bool isPieceOf(const ReceiveState &rx, const QByteArray &read)
{
    const std::span bytes(reinterpret_cast<const std::uint8_t *>(read.constData()),
                          std::size_t(read.size()));
    for (std::size_t start = 0; start < bytes.size(); ++start) {
        const std::span rest = bytes.subspan(start);
        std::size_t same = 0;
        while (same < rx.RxFrame.size() && same < rest.size() && rest[same] == rx.RxFrame[same])
            ++same;
        for (std::size_t length = 4; length <= same; ++length) {
            if (modbus::checkCrc(rest.first(length)))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: the reply length the LAN receiver expects; second: where the input splits
    // between the two links. The serial part comes in chunks of up to 40 bytes.
    const std::uint8_t expected = data[0];
    const std::size_t split = std::min<std::size_t>(data[1], size - 2);
    const QByteArray lanBytes(reinterpret_cast<const char *>(data + 2), qsizetype(split));
    const QByteArray serialBytes(reinterpret_cast<const char *>(data + 2 + split),
                                 qsizetype(size - 2 - split));

    VirtualClock clock;
    auto serial = std::make_unique<FeedSerialPort>();
    auto lan = std::make_unique<FeedTcpClient>();
    for (qsizetype at = 0; at < serialBytes.size(); at += 40)
        serial->chunks.append(serialBytes.mid(at, 40));
    lan->input = lanBytes;
    FeedSerialPort &serialFeed = *serial;
    DeviceLink link(clock, std::move(serial), std::make_unique<FeedSerialPort>(), std::move(lan));

    link.LanRxChar(expected);
    if (link.rx.RxValid)
        FUZZ_CHECK(expected >= 2 && frameAccepted(link.rx, expected));

    QByteArray read;
    while (!serialFeed.chunks.isEmpty()) {
        read += serialFeed.chunks.first();
        link.vaComm1RxChar();
        if (link.rx.RxValid) {
            FUZZ_CHECK(isPieceOf(link.rx, read));
            read.clear();
        } else if (link.rx.FReadCount == 0) {
            read.clear();
        }
        FUZZ_CHECK(link.rx.FReadCount == read.size());
    }
    return 0;
}
