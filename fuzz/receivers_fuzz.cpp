// The serial and LAN receivers of the device link, fed arbitrary bytes: whatever arrives,
// an accepted frame passed its checksum and, on the serial side, is the newest bytes read
// since the last accepted one; nothing reads or writes outside the receive buffer.
#include "devicelink.h"
#include "fuzzcheck.h"
#include "fuzzlinks.h"
#include "virtualclock.h"

#include <QCoreApplication>

namespace {

bool frameAccepted(const ReceiveState &rx, std::size_t length)
{
    return modbus::checkCrc(std::span(rx.RxFrame).first(length));
}

// The accepted serial frame is a tail of the bytes read since the previous one.
bool isTailOf(const ReceiveState &rx, const QByteArray &read)
{
    for (qsizetype start = 0; start < read.size(); ++start) {
        const QByteArray tail = read.sliced(start);
        if (std::size_t(tail.size()) <= rx.RxFrame.size() && modbus::checkCrc(tail) &&
            std::equal(tail.cbegin(), tail.cend(), rx.RxFrame.cbegin(),
                       [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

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
            FUZZ_CHECK(isTailOf(link.rx, read));
            read.clear();
        } else if (link.rx.FReadCount == 0) {
            read.clear();
        }
        FUZZ_CHECK(link.rx.FReadCount == read.size());
    }
    return 0;
}
