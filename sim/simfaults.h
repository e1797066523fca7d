#pragma once

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <vector>

// Faults a simulated link applies to a device's replies, shared by the in-process links and
// corvalen-sim. Each count says how many of the next replies the fault affects: 0 leaves
// them alone, Always affects every reply until the count is set back to 0. Several faults
// may act on the same reply.
struct SimFaults
{
    static constexpr int Always = -1;

    int noAnswer = 0;
    int wrongCrc = 0;
    // A read reply claims 2 more data bytes, a function-16 echo one more register; the
    // checksum fits the changed frame.
    int wrongByteCount = 0;
    // The reply carries another function code (3 and 6 swap, anything else becomes 6); the
    // checksum fits the changed frame.
    int wrongFunction = 0;
    // The device refuses the request with an exception reply (code 4, device failure).
    int exception = 0;
    // The reply goes out in two pieces, the second splitGapMs after the first.
    int split = 0;
    // noiseBytes go out right before the reply.
    int noise = 0;
    // The reply comes lateMs later than usual.
    int late = 0;
    // burstBytes of garbage go out right before the reply, as from a device gone mad.
    int burst = 0;
    // TCP: the device closes the connection instead of replying. Serial: no answer.
    int dropConnection = 0;

    int splitAt = 4;
    int splitGapMs = 50;
    QByteArray noiseBytes = QByteArray("\x00\xFF\x3C", 3);
    int lateMs = 2500;
    int burstBytes = 1 << 20;

    // What reaches the link for one reply: pieces at times relative to the moment the reply
    // would normally be complete, and whether the connection is closed then.
    struct Piece
    {
        int afterMs;
        QByteArray bytes;
    };
    struct Delivery
    {
        std::vector<Piece> pieces;
        std::optional<int> closeAfterMs;
        // Names of the faults that acted, for logs: "no-answer", "wrong-crc", ...
        QByteArray applied;
    };

    // Applies the active faults to one reply and counts them down.
    Delivery deliver(const QByteArray &reply);
};

// Faults of the simulated firmware loaders; each loader uses the ones of its protocol.
struct SimLoaderFaults
{
    // Meter: no "?????" when the loader starts.
    bool noPrompt = false;
    // Meter: the page size the loader tells after "&".
    QByteArray pageSizeDigits = QByteArrayLiteral("128");
    // Meter: the page, from 1, whose "+" never comes; 0 for none.
    int pageWithoutPlus = 0;
    // Controller: the block, from 1, answered with `blockAnswer` instead of 0x06; 0 for none.
    int faultyBlock = 0;
    // No value: the faulty block gets no answer at all.
    std::optional<std::uint8_t> blockAnswer = 0x15;
    // Controller: no 0x15 after the wake-up.
    bool noStartRequest = false;
};
