/*
 * Checks how SimFaults turns one reply into timed pieces of bytes and an optional close of the
 * link, according to its knobs. A table of cases sets knobs on a fresh SimFaults, delivers one
 * reply and compares each piece's delay and bytes, then the close time. Two further tests follow
 * the knobs across several deliveries: counted knobs run down per reply, while Always stays until
 * cleared.
 */
#include "bytes.h"
#include "simfaults.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One expected piece: its bytes as hex text, due afterMs virtual milliseconds after delivery.
struct ExpectedPiece
{
    int afterMs;
    const char *bytes;
};

struct FaultCase
{
    const char *name;
    std::function<void(SimFaults &)> set;
    const char *reply;
    std::vector<ExpectedPiece> pieces;
    // Empty when the link stays open; 0 closes it at once, as in dropConnection.
    std::optional<int> closeAfterMs;
};

// Compared with the input, wrongCrc changes only the last byte. The wrongByteCount and
// wrongFunction cases change one earlier byte and both trailing bytes.
const FaultCase faultCases[] = {
    {"none", [](SimFaults &) {}, "02 03 02 00 FF BC 04", {{0, "02 03 02 00 FF BC 04"}}, {}},
    {"noAnswer", [](SimFaults &f) { f.noAnswer = 1; }, "02 03 02 00 FF BC 04", {}, {}},
    {"wrongCrc",
     [](SimFaults &f) { f.wrongCrc = 1; },
     "02 03 02 00 FF BC 04",
     {{0, "02 03 02 00 FF BC 5E"}},
     {}},
    {"wrongByteCount_onRead_goodCrc",
     [](SimFaults &f) { f.wrongByteCount = 1; },
     "02 03 02 00 FF BC 04",
     {{0, "02 03 04 00 FF 5C 05"}},
     {}},
    {"wrongByteCount_onWriteEcho_goodCrc",
     [](SimFaults &f) { f.wrongByteCount = 1; },
     "03 10 0D AC 00 0A 83 61",
     {{0, "03 10 0D AC 00 0B 42 A1"}},
     {}},
    {"wrongFunction_onWriteEcho_goodCrc",
     [](SimFaults &f) { f.wrongFunction = 1; },
     "03 10 0D AC 00 0A 83 61",
     {{0, "03 06 0D AC 00 0A CA A2"}},
     {}},
    {"exception_replacesTheReply",
     [](SimFaults &f) { f.exception = 1; },
     "03 10 0D AC 00 0A 83 61",
     {{0, "03 90 04 EC 03"}},
     {}},
    {"split",
     [](SimFaults &f) { f.split = 1; },
     "02 03 02 00 FF BC 04",
     {{0, "02 03 02 00"}, {50, "FF BC 04"}},
     {}},
    {"splitElsewhere",
     [](SimFaults &f) {
         // Without splitAt and splitGapMs, a split falls after the fourth byte with a 50 ms gap,
         // as in the split case. Here 6 bytes go first and the last byte 300 ms later.
         f.split = 1;
         f.splitAt = 6;
         f.splitGapMs = 300;
     },
     "02 03 02 00 FF BC 04",
     {{0, "02 03 02 00 FF BC"}, {300, "04"}},
     {}},
    {"noise",
     [](SimFaults &f) { f.noise = 1; },
     "02 03 02 00 FF BC 04",
     {{0, "00 FF 3C 02 03 02 00 FF BC 04"}},
     {}},
    {"staleReplyBefore",
     [](SimFaults &f) {
         f.noise = 1;
         f.noiseBytes = hex("02 03 02 00 FE 7D C4");
     },
     "02 03 02 00 FF BC 04",
     {{0, "02 03 02 00 FE 7D C4 02 03 02 00 FF BC 04"}},
     {}},
    {"late",
     [](SimFaults &f) { f.late = 1; },
     "02 03 02 00 FF BC 04",
     {{2500, "02 03 02 00 FF BC 04"}},
     {}},
    {"dropConnection", [](SimFaults &f) { f.dropConnection = 1; }, "02 03 02 00 FF BC 04", {}, 0},
    {"lateDrop",
     [](SimFaults &f) {
         // late alone delays the reply to 2500 ms. Combined with a drop, no bytes go out and
         // lateMs, 700, becomes the close time.
         f.dropConnection = 1;
         f.late = 1;
         f.lateMs = 700;
     },
     "02 03 02 00 FF BC 04",
     {},
     700},
    {"noiseThenSplit",
     [](SimFaults &f) {
         // Noise puts three bytes ahead of the reply, and the split counts from the start of that
         // combined stream. So the first piece is the noise plus the reply's first byte.
         f.noise = 1;
         f.split = 1;
     },
     "02 03 02 00 FF BC 04",
     {{0, "00 FF 3C 02"}, {50, "03 02 00 FF BC 04"}},
     {}},
};

TEST(SimFaults, eachKnobShapesTheReply)
{
    for (const FaultCase &fault : faultCases) {
        SCOPED_TRACE(fault.name);
        SimFaults faults;
        fault.set(faults);
        const SimFaults::Delivery delivery = faults.deliver(hex(fault.reply));
        ASSERT_EQ(delivery.pieces.size(), fault.pieces.size());
        for (std::size_t i = 0; i < delivery.pieces.size(); ++i) {
            EXPECT_EQ(delivery.pieces[i].afterMs, fault.pieces[i].afterMs) << "piece " << i;
            EXPECT_EQ(delivery.pieces[i].bytes, hex(fault.pieces[i].bytes)) << "piece " << i;
        }
        EXPECT_EQ(delivery.closeAfterMs, fault.closeAfterMs);
    }
}

TEST(SimFaults, burst_putsTheSameGarbageBeforeEachReply)
{
    const QByteArray reply = hex("02 03 02 00 FF BC 04");
    SimFaults faults;
    faults.burst = 2;
    faults.burstBytes = 4096;
    const SimFaults::Delivery first = faults.deliver(reply);
    const SimFaults::Delivery second = faults.deliver(reply);
    ASSERT_EQ(first.pieces.size(), 1u);
    ASSERT_EQ(second.pieces.size(), 1u);
    EXPECT_EQ(first.pieces[0].bytes.size(), 4096 + reply.size());
    EXPECT_TRUE(first.pieces[0].bytes.endsWith(reply));
    // Rules out filler of one repeated byte: the 4096 bytes must not all equal the first.
    EXPECT_NE(first.pieces[0].bytes.first(4096), QByteArray(4096, first.pieces[0].bytes[0]));
    EXPECT_EQ(second.pieces[0].bytes, first.pieces[0].bytes);
    EXPECT_EQ(first.applied, "burst");
    // The two deliveries use up burst = 2, so the third reply comes through unchanged.
    EXPECT_EQ(faults.deliver(reply).pieces[0].bytes, reply);
}

TEST(SimFaults, countedKnob_actsOnTheNextRepliesOnly_alwaysUntilCleared)
{
    const QByteArray reply = hex("02 03 02 00 FF BC 04");
    SimFaults faults;
    faults.noAnswer = 2;
    faults.wrongCrc = SimFaults::Always;
    // applied names every active knob, wrong-crc included, even though no-answer leaves nothing to
    // send.
    EXPECT_EQ(faults.deliver(reply).applied, "no-answer wrong-crc");
    EXPECT_TRUE(faults.deliver(reply).pieces.empty());
    const SimFaults::Delivery third = faults.deliver(reply);
    ASSERT_EQ(third.pieces.size(), 1u);
    EXPECT_EQ(third.pieces[0].bytes, hex("02 03 02 00 FF BC 5E"));
    // Always is not counted down, unlike noAnswer, which is spent after two replies.
    EXPECT_EQ(faults.wrongCrc, SimFaults::Always);

    faults.wrongCrc = 0;
    EXPECT_EQ(faults.deliver(reply).pieces[0].bytes, reply);
    EXPECT_TRUE(faults.deliver(reply).applied.isEmpty());
}

} // namespace
