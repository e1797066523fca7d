/*
 * Turns one device reply into what a faulty link delivers. deliver() asks each fault counter in
 * turn whether it acts on this reply and counts it down, then replaces, edits, prefixes, splits,
 * delays or withholds the bytes. Frame edits recompute the checksum, and the checksum fault is
 * applied after them so that its damage survives.
 */
#include "simfaults.h"

#include "modbus.h"

#include <algorithm>
#include <array>
#include <QRandomGenerator>
#include <utility>

namespace {

// Takes one reply from a count; true when the fault acts on this reply.
bool take(int &count)
{
    // Zero means inactive. A positive count is spent one at a time: 2 acts on this reply and the
    // next, then stops. A negative count such as Always is never spent.
    if (count == 0)
        return false;
    if (count > 0)
        --count;
    return true;
}

QByteArray withWrongByteCount(QByteArray reply)
{
    if (reply.size() < 7) // exception replies carry no count
        return reply;
    switch (reply[1]) {
    case 3:
        // For function 3 the data byte count at offset 2 grows by 2. For function 16 the low byte
        // of the echoed register count grows by 1. Other functions come back unchanged, checksum
        // included.
        reply[2] = char(reply[2] + 2);
        break;
    case 16:
        reply[5] = char(reply[5] + 1);
        break;
    default:
        return reply;
    }
    modbus::setCrc(reply);
    return reply;
}

QByteArray withWrongFunction(QByteArray reply)
{
    reply[1] = char(reply[1] == 6 ? 3 : 6);
    modbus::setCrc(reply);
    return reply;
}

QByteArray exceptionFor(const QByteArray &reply)
{
    constexpr char DeviceFailure = 4;
    // Keeps slave and function, sets the function's high bit, and adds code 4 and two bytes of
    // room for the checksum, giving a five-byte frame.
    QByteArray frame = reply.first(2);
    frame[1] = char(frame[1] | 0x80);
    frame.append(DeviceFailure);
    frame.append(2, '\0');
    modbus::setCrc(frame);
    return frame;
}

// The same bytes on every run, so a test that meets them sees what the last run saw.
QByteArray garbage(int size)
{
    // A negative size gives an empty result.
    QByteArray bytes(std::max(size, 0), '\0');
    QRandomGenerator random(0x5EED);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

} // namespace

SimFaults::Delivery SimFaults::deliver(const QByteArray &reply)
{
    // This order fixes the order of names in `applied`, and it must match the structured binding
    // below.
    const std::array<std::pair<int *, const char *>, 10> faults = {{
        {&noAnswer, "no-answer"},
        {&wrongCrc, "wrong-crc"},
        {&wrongByteCount, "wrong-byte-count"},
        {&wrongFunction, "wrong-function"},
        {&exception, "exception"},
        {&split, "split"},
        {&noise, "noise"},
        {&late, "late"},
        {&dropConnection, "drop"},
        {&burst, "burst"},
    }};
    std::array<bool, faults.size()> acts{};
    Delivery delivery;
    // Every counter is consulted on every call, so all active faults are spent even when a drop or
    // no-answer makes the others moot.
    for (std::size_t i = 0; i < faults.size(); ++i) {
        acts[i] = take(*faults[i].first);
        if (!acts[i])
            continue;
        if (!delivery.applied.isEmpty())
            delivery.applied.append(' ');
        delivery.applied.append(faults[i].second);
    }
    const auto [silent, badCrc, badCount, badFunction, refused, inPieces, noisy, delayed, drop,
                flood] = acts;

    const int startMs = delayed ? lateMs : 0;
    // A drop combined with late closes after lateMs as well. A drop or a no-answer sends nothing.
    if (drop)
        delivery.closeAfterMs = startMs;
    if (drop || silent)
        return delivery;

    // An exception frame is only five bytes, so the byte-count fault leaves it alone, while the
    // function fault overwrites its marked code with 6.
    QByteArray bytes = refused ? exceptionFor(reply) : reply;
    if (badCount)
        bytes = withWrongByteCount(bytes);
    if (badFunction)
        bytes = withWrongFunction(bytes);
    // Corrupting the last byte after the edits above keeps it wrong even though those edits
    // recompute the checksum.
    if (badCrc)
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5A);
    if (noisy)
        bytes.prepend(noiseBytes);
    // Because it is prepended after the noise, the garbage goes out before the noise on the wire.
    if (flood)
        bytes.prepend(garbage(burstBytes));
    // splitAt counts from the start of everything sent, noise and garbage included; out of range,
    // the reply goes out as one piece. With an 8-byte reply and the defaults, 4 bytes go at
    // startMs and the other 4 bytes 50 ms later.
    if (!inPieces || splitAt <= 0 || splitAt >= bytes.size()) {
        delivery.pieces = {{startMs, bytes}};
    } else {
        delivery.pieces = {{startMs, bytes.first(splitAt)},
                           {startMs + splitGapMs, bytes.mid(splitAt)}};
    }
    return delivery;
}
