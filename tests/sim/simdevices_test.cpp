/*
 * Drives the simulated meter and controller in-process, with no port or process involved. Each
 * test builds a Devices whose streams take request bytes and return the exchanges they answer,
 * then compares the replies with expected bytes. Table-driven tests cover written records read
 * back, requests with fixed reply lengths, and the cutting of requests from a byte stream. Others
 * check the clocks, settings, command counters and how the measured values drift over a simulated
 * day. Time is the `now` the meter reads through its callback, so tests move it by hand.
 */
#include "bytes.h"
#include "simcontroller.h"
#include "simmeter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>

namespace {

// Names the stream a request goes to: Tcp and Usb both lead to the controller, Meter to the
// meter's serial stream.
enum class Port { Meter, Tcp, Usb };

struct Devices
{
    // Simulated time in milliseconds, declared first so it is initialised before `meter` stores
    // the callback; the callback reads it afresh on each call, so assigning it moves the clock.
    std::int64_t now = 0;
    SimMeter meter{[this] {
        return now;
    }};
    // Built on the meter, so it must be declared after it; the three streams follow both devices
    // for the same reason.
    SimController controller{meter};
    SimStream meterSerial = meter.serialStream();
    SimStream tcp = controller.tcpStream();
    SimStream usb = controller.usbStream();

    SimStream &port(Port port)
    {
        return port == Port::Meter ? meterSerial : port == Port::Tcp ? tcp : usb;
    }

    // The reply to one whole request; empty when there is none.
    QByteArray ask(Port on, const QByteArray &request)
    {
        // One whole request may give at most one exchange, so more fails the test; a partial or
        // dropped request gives none and thus an empty reply.
        const std::vector<SimExchange> exchanges = port(on).receive(request);
        EXPECT_LE(exchanges.size(), 1u);
        return exchanges.empty() ? QByteArray() : exchanges.front().reply;
    }
};

// A write and the echo it must get, then a read, possibly on another port, and the reply it must
// get; pairs that cross ports show that both ports reach one device's state.
struct RoundTrip
{
    const char *name;
    Port writeOn;
    const char *write; // without checksum
    // Like `write`, `echo`, `read` and `reply` are given without checksum; withCrc adds it to
    // each.
    const char *echo;
    Port readOn;
    const char *read;
    const char *reply;
};

const RoundTrip roundTrips[] = {
    {"meterOutput3", Port::Meter,
     "02 10 01 06 00 08 03 11 1E 07 2D 16 0C 01 2C 01 0A 00 14 00 00 00", "02 10 01 06 00 08",
     Port::Meter, "02 03 01 06 00 08", "02 03 10 03 11 1E 07 2D 16 0C 01 2C 01 0A 00 14 00 00 00"},
    {"meterOutput6_writtenOverTcp_readOnSerial", Port::Tcp,
     "02 10 01 42 00 08 06 00 00 00 3B 17 05 02 00 00 00 00 00 00 00 00", "02 10 01 42 00 08",
     Port::Meter, "02 03 01 42 00 08", "02 03 10 06 00 00 00 3B 17 05 02 00 00 00 00 00 00 00 00"},
    {"meterOutput1_writtenOnSerial_readOverTcp", Port::Meter,
     "02 10 00 DE 00 08 01 43 00 08 00 14 01 01 FF FF 34 12 00 01 00 00", "02 10 00 DE 00 08",
     Port::Tcp, "02 03 00 DE 00 08", "02 03 10 01 43 00 08 00 14 01 01 FF FF 34 12 00 01 00 00"},
    {"controllerOutput9", Port::Tcp,
     "03 10 0D D4 00 0A 09 11 00 07 1E 16 05 01 90 01 0A 00 0B 00 1E 28 C8 32", "03 10 0D D4 00 0A",
     Port::Tcp, "03 03 18 4C 00 0A",
     "03 03 14 09 11 00 07 1E 16 05 01 90 01 0A 00 0B 00 1E 28 C8 32 00 00"},
    {"alertMessage20", Port::Tcp,
     "03 10 0F F0 00 0A 14 50 75 6D 70 31 00 00 02 03 70 11 01 00 01 00 03 01", "03 10 0F F0 00 0A",
     Port::Tcp, "03 03 0F F0 00 0A",
     "03 03 14 14 50 75 6D 70 31 00 00 02 03 70 11 01 00 01 00 03 01 00 00"},
    {"recipient", Port::Tcp, "03 10 0C E4 00 08 01 01 30 36 31 32 33 34 35 36 37 38 39 30 FF FF",
     "03 10 0C E4 00 08", Port::Tcp, "03 03 0C E4 00 08",
     "03 03 10 01 01 30 36 31 32 33 34 35 36 37 38 39 30 FF FF"},
    {"wifiName_writtenOverUsb_readOverTcp", Port::Usb,
     "03 10 07 66 00 0F 04 52 45 45 46 FF FF FF FF FF FF FF FF FF FF "
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
     "03 10 07 66 00 0F", Port::Tcp, "03 03 07 66 00 0F",
     "03 03 1E 04 52 45 45 46 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
     "FF FF"},
    {"emptyWifiKey", Port::Tcp,
     "03 10 07 76 00 0F 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
     "FF FF FF FF FF",
     "03 10 07 76 00 0F", Port::Usb, "03 03 07 76 00 0F",
     "03 03 1E 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
     "FF FF"},
    {"wifiAddresses", Port::Tcp,
     "03 10 07 86 00 08 C0 A8 00 70 FF FF FF 00 C0 A8 00 01 00 00 00 00", "03 10 07 86 00 08",
     Port::Tcp, "03 03 07 86 00 08", "03 03 10 C0 A8 00 70 FF FF FF 00 C0 A8 00 01 00 00 00 00"},
    {"wiredAddressesWithActivePort", Port::Usb,
     "03 10 07 9E 00 08 C0 A8 01 6F FF FF FF 00 C0 A8 01 01 00 00 00 01", "03 10 07 9E 00 08",
     Port::Usb, "03 03 07 9E 00 08", "03 03 10 C0 A8 01 6F FF FF FF 00 C0 A8 01 01 00 00 00 01"},
    {"controllerDate_inStatusBlock", Port::Tcp, "03 10 01 90 00 02 05 03 18 02",
     "03 10 01 90 00 02", Port::Tcp, "03 03 18 9C 00 03", "03 03 06 00 05 00 03 00 18"},
    {"controllerTime_inStatusBlock", Port::Tcp, "03 06 01 95 07 2D", "03 06 01 95 07 2D", Port::Tcp,
     "03 03 18 AD 00 01", "03 03 02 07 2D"},
    {"pH3CalibrationAtPH9_readsBackTimesTen", Port::Tcp, "03 06 0C 1E 02 BC", "03 06 0C 1E 02 BC",
     Port::Tcp, "03 03 18 A0 00 01", "03 03 02 1B 58"},
    {"no3HighPoint", Port::Tcp, "03 06 0C 3C 00 96", "03 06 0C 3C 00 96", Port::Tcp,
     "03 03 18 A5 00 01", "03 03 02 00 96"},
    {"po4LowPoint", Port::Tcp, "03 06 0C 42 00 04", "03 06 0C 42 00 04", Port::Tcp,
     "03 03 18 A8 00 01", "03 03 02 00 04"},
    {"magnesiumLowPoint", Port::Tcp, "03 06 0C 4A 04 4C", "03 06 0C 4A 04 4C", Port::Tcp,
     "03 03 0C 4A 00 01", "03 03 02 04 4C"},
    {"analogModeOn_inStatusBlock", Port::Tcp, "03 06 01 F4 00 64", "03 06 01 F4 00 64", Port::Tcp,
     "03 03 18 AE 00 01", "03 03 02 00 64"},
    {"language", Port::Tcp, "03 06 01 F5 00 05", "03 06 01 F5 00 05", Port::Tcp,
     "03 03 01 F5 00 01", "03 03 02 00 05"},
    {"meterDate", Port::Meter, "02 10 01 90 00 02 03 06 18 01", "02 10 01 90 00 02", Port::Meter,
     "02 03 01 90 00 03", "02 03 06 00 03 00 06 00 18"},
    {"meterTime", Port::Meter, "02 06 01 95 0E 05", "02 06 01 95 0E 05", Port::Meter,
     "02 03 01 95 00 01", "02 03 02 0E 05"},
};

TEST(SimDevices, everyWrittenRecordAndSetting_readsBackExactly)
{
    // A fresh Devices per trip keeps one trip's writes from reaching the next.
    for (const RoundTrip &trip : roundTrips) {
        SCOPED_TRACE(trip.name);
        Devices devices;
        EXPECT_EQ(devices.ask(trip.writeOn, withCrc(trip.write)), withCrc(trip.echo));
        EXPECT_EQ(devices.ask(trip.readOn, withCrc(trip.read)), withCrc(trip.reply));
    }
}

// Requests whose checksum is already in the text, so hex() is used as is; only a reply's length
// and shape are checked, not its content.
struct FixedRequest
{
    const char *name;
    Port port;
    const char *request; // checksum included
    // Whole reply length in bytes, checksum included.
    qsizetype replyLength;
};

const FixedRequest fixedRequests[] = {
    {"temperature", Port::Meter, "02 03 00 65 00 01 94 26", 7},
    {"saltDensity", Port::Meter, "02 03 00 67 00 02 75 E7", 9},
    {"pH", Port::Meter, "02 03 00 6B 00 01 F5 E5", 7},
    {"redox", Port::Meter, "02 03 00 6D 00 01 15 E4", 7},
    {"meterOutputStates", Port::Meter, "02 03 00 D0 00 06 C4 02", 17},
    {"meterOutput5", Port::Meter, "02 03 01 2E 00 08 25 CA", 21},
    {"meterOutput2OverTcp", Port::Tcp, "02 03 00 F2 00 08 E5 CC", 21},
    {"meterSetting8", Port::Meter, "02 03 00 08 00 01 05 FB", 7},
    {"meterSetting2", Port::Meter, "02 03 00 02 00 01 25 F9", 7},
    {"meterClockMonth", Port::Meter, "02 03 01 91 00 01 D4 28", 7},
    {"measurementBlock", Port::Tcp, "02 03 17 D4 00 1B 40 7E", 59},
    {"controllerOutputs", Port::Tcp, "03 03 18 38 00 50 C3 79", 165},
    {"statusBlock", Port::Tcp, "03 03 18 9C 00 13 C3 6B", 43},
    {"alertMessage1", Port::Tcp, "03 03 0E 74 00 0A 86 DD", 25},
    {"alertMessage20", Port::Tcp, "03 03 0F F0 00 0A C7 08", 25},
    {"alertMessage1Write", Port::Tcp,
     "03 10 0E 74 00 0A 01 48 65 61 74 20 30 31 01 03 FA 00 01 00 01 00 03 00 4E 20", 8},
    {"meterDate3June2024", Port::Meter, "02 10 01 90 00 02 03 06 18 01 1F 8D", 8},
    {"meterTime1405", Port::Meter, "02 06 01 95 0E 05 5C 4A", 8},
    {"sampleSound", Port::Tcp, "03 06 07 D0 11 11 44 F9", 8},
    {"controllerReset", Port::Tcp, "03 06 03 E7 00 99 F8 31", 8},
    {"disconnectNotice", Port::Tcp, "03 06 0B B0 11 11 47 B7", 8},
    {"languageOverUsb", Port::Usb, "03 06 01 F5 00 07 D8 24", 8},
};

TEST(SimDevices, fixedRequests_getRepliesOfTheirLength)
{
    for (const FixedRequest &fixed : fixedRequests) {
        SCOPED_TRACE(fixed.name);
        Devices devices;
        const QByteArray request = hex(fixed.request);
        const QByteArray reply = devices.ask(fixed.port, request);
        ASSERT_EQ(reply.size(), fixed.replyLength);
        EXPECT_TRUE(modbus::checkCrc(reply));
        // The first two bytes, device address and function code, must come back unchanged.
        EXPECT_EQ(reply.first(2), request.first(2));
        // For function 3 the third reply byte counts the data bytes, two per register asked for in
        // the request's sixth byte: `02 03 00 65 00 01 94 26` asks for 1, so the count must be 2
        // and the reply is 3 + 2 + 2 = 7 bytes. Any other function must echo the request's first
        // six bytes.
        if (request[1] == 3)
            EXPECT_EQ(std::uint8_t(reply[2]), 2 * std::uint8_t(request[5]));
        else
            EXPECT_EQ(reply.first(6), request.first(6));
    }
}

TEST(SimDevices, controllerOutputsReply_holdsEightRecordsOfTwentyBytes)
{
    Devices devices;
    // The 18 bytes written for output 14 must read back as its 20-byte record, with two zero bytes
    // after them.
    const QByteArray record14 = hex("0E 43 0F 06 00 15 05 01 64 00 00 00 00 00 0A 05 FF 10");
    devices.ask(Port::Tcp, withCrc("03 10 0E 38 00 0A 0E 43 0F 06 00 15 05 01 64 00 00 00 00 00 "
                                   "0A 05 FF 10"));
    const QByteArray reply = devices.ask(Port::Tcp, hex("03 03 18 38 00 50 C3 79"));
    // 165 bytes are 3 of header, 8 records of 20 (0xA0 = 160, the count in the third byte) and 2
    // of checksum.
    ASSERT_EQ(reply.size(), 165);
    EXPECT_EQ(reply.first(3), hex("03 03 A0"));
    // The record of output n starts at 3 + 20 * (n - 7) and begins with n: output 7 at byte 3,
    // output 14 at byte 143.
    for (int n = 7; n <= 14; ++n)
        EXPECT_EQ(std::uint8_t(reply[3 + 20 * (n - 7)]), n) << "record of output " << n;
    EXPECT_EQ(reply.mid(3 + 140, 20), record14 + hex("00 00"));
}

TEST(SimDevices, measurementBlock_carriesTheMeterRegistersAndBothOutputStates)
{
    Devices devices;
    // The block and the single meter reads below are all taken at this one time, so their bytes
    // can be compared directly.
    devices.now = 5 * 60'000;
    // mid(3, 54) drops the 3 header bytes and the trailing checksum; offsets below count from the
    // first data byte.
    const QByteArray block = devices.ask(Port::Tcp, hex("02 03 17 D4 00 1B 40 7E")).mid(3, 54);
    const auto meterData = [&](const char *request) {
        return devices.ask(Port::Meter, withCrc(request)).mid(3);
    };
    // Offsets 0 to 9 and 26 to 37 must equal the data the meter gives for the matching single
    // reads.
    EXPECT_EQ(block.mid(0, 2), meterData("02 03 00 65 00 01").first(2));
    EXPECT_EQ(block.mid(2, 4), meterData("02 03 00 67 00 02").first(4));
    EXPECT_EQ(block.mid(6, 2), meterData("02 03 00 6B 00 01").first(2));
    EXPECT_EQ(block.mid(8, 2), meterData("02 03 00 6D 00 01").first(2));
    EXPECT_EQ(block.mid(26, 12), meterData("02 03 00 D0 00 06").first(12));
    const std::array<bool, 8> controllerOn = devices.controller.outputStates();
    // Each of the controller's eight states fills one 16-bit word from byte 38, high byte 0 and
    // low byte 1 when on: state 0 at bytes 38 and 39, state 7 at 52 and 53.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(block[38 + 2 * i], 0);
        EXPECT_EQ(block[39 + 2 * i], controllerOn[std::size_t(i)] ? 1 : 0);
    }
}

// A stream fed in pieces and the replies it must give, in order; pieces need not match request
// boundaries.
struct StreamCase
{
    const char *name;
    Port port;
    std::vector<const char *> pieces;
    std::vector<const char *> replies; // without checksum
};

const StreamCase streamCases[] = {
    {"writeWithoutByteCount_inThreePieces",
     Port::Tcp,
     {"03 10 0D AC 00 0A 07 00 00", "00 3B 17 05 02 00 00 00 00 00 00", "00 00 00 00 19 CF"},
     {"03 10 0D AC 00 0A"}},
    {"twoRequestsInOneBlock",
     Port::Meter,
     {"02 06 01 95 0E 05 5C 4A 02 03 01 95 00 01 95 E9"},
     {"02 06 01 95 0E 05", "02 03 02 0E 05"}},
    {"badChecksum_ignored_nextRequestAnswered",
     Port::Meter,
     {"02 03 00 65 00 01 94 27 02 03 01 95 00 01 95 E9"},
     {"02 03 02 0C 00"}},
    {"otherSlave_ignored",
     Port::Meter,
     {"03 06 01 F5 00 07 D8 24", "02 03 01 95 00 01 95 E9"},
     {"02 03 02 0C 00"}},
    {"slave2OnUsb_ignored", Port::Usb, {"02 03 17 D4 00 1B 40 7E"}, {}},
    {"noiseBeforeRequest_skipped",
     Port::Meter,
     {"FF 00 13 02 03 01 95 00 01 95 E9"},
     {"02 03 02 0C 00"}},
    {"unknownRegister_illegalAddress", Port::Meter, {"02 03 00 C8 00 01 05 C7"}, {"02 83 02"}},
    {"readAcrossRecords_illegalAddress", Port::Meter, {"02 03 00 DE 00 10 24 0F"}, {"02 83 02"}},
    {"unknownBlockWrite_endedByItsChecksum",
     Port::Tcp,
     {"03 10 00 0A 00 02 11 22 33 44 2F FD", "03 03 01 F5 00 01 94 26"},
     {"03 90 02", "03 03 02 00 01"}},
    {"impossibleDate_illegalValue",
     Port::Meter,
     {"02 10 01 90 00 02 1F 02 18 01 59 DC"},
     {"02 90 03"}},
    {"unknownFunction_illegalFunction", Port::Tcp, {"03 04 18 38 00 50 76 B9"}, {"03 84 01"}},
};

TEST(SimStream, requestsAreCutFromTheByteStream)
{
    for (const StreamCase &stream : streamCases) {
        SCOPED_TRACE(stream.name);
        Devices devices;
        std::vector<QByteArray> replies;
        // Pieces go in one after another on the same stream, so bytes left from one piece join the
        // next; every exchange of every piece is collected.
        for (const char *piece : stream.pieces) {
            for (const SimExchange &exchange : devices.port(stream.port).receive(hex(piece)))
                replies.push_back(exchange.reply);
        }
        // The count must match exactly, so a request the stream drops shows as a missing reply.
        ASSERT_EQ(replies.size(), stream.replies.size());
        for (std::size_t i = 0; i < replies.size(); ++i)
            EXPECT_EQ(replies[i], withCrc(stream.replies[i])) << "reply " << i;
    }
}

TEST(SimStream, byteByByteRequest_answeredOnlyWithItsLastByte)
{
    Devices devices;
    const QByteArray request = hex("02 03 00 65 00 01 94 26");
    // Every byte but the last leaves the request incomplete, so no exchange may come before it.
    for (qsizetype i = 0; i + 1 < request.size(); ++i)
        EXPECT_TRUE(devices.meterSerial.receive(request.mid(i, 1)).empty()) << "byte " << i;
    EXPECT_EQ(devices.meterSerial.receive(request.right(1)).size(), 1u);
}

TEST(SimDevices, clocksRun_andKeepTheTimeTheyWereSetTo)
{
    Devices devices;
    // Sets the meter's time, then the controller's time and date, then lets 90'000 ms pass; the
    // reads below expect the set values moved on by that much. This request carries its own
    // checksum.
    devices.ask(Port::Meter, hex("02 06 01 95 0E 05 5C 4A"));
    devices.ask(Port::Tcp, withCrc("03 06 01 95 17 3B"));
    devices.ask(Port::Tcp, withCrc("03 10 01 90 00 02 1F 0C 18 02"));
    devices.now += 90'000;
    EXPECT_EQ(devices.ask(Port::Meter, withCrc("02 03 01 95 00 01")), withCrc("02 03 02 0E 06"));
    EXPECT_EQ(devices.ask(Port::Tcp, withCrc("03 03 18 9C 00 03")),
              withCrc("03 03 06 00 01 00 01 00 19"));
    EXPECT_EQ(devices.ask(Port::Tcp, withCrc("03 03 18 AD 00 01")), withCrc("03 03 02 00 00"));
}

TEST(SimDevices, meterSettingsSetOnTheMeter_readBackOverItsPort)
{
    Devices devices;
    // 1025 is 0x0401, so it reads back as 04 01, and 0xFFF6 as FF F6; setting 3, not set here,
    // reads 00 00 between them.
    devices.meter.setSetting(2, 0xFFF6);
    devices.meter.setSetting(4, 1025);
    EXPECT_EQ(devices.ask(Port::Meter, withCrc("02 03 00 02 00 03")),
              withCrc("02 03 06 FF F6 00 00 04 01"));
}

TEST(SimDevices, commandsWithoutState_areCounted)
{
    Devices devices;
    // Sent twice so that each request counts, not only the first.
    devices.ask(Port::Tcp, hex("03 06 07 D0 11 11 44 F9"));
    devices.ask(Port::Tcp, hex("03 06 07 D0 11 11 44 F9"));
    devices.ask(Port::Tcp, hex("03 06 03 E7 00 99 F8 31"));
    devices.ask(Port::Tcp, hex("03 06 0B B0 11 11 47 B7"));
    EXPECT_EQ(devices.controller.samplesPlayed(), 2);
    EXPECT_EQ(devices.controller.resets(), 1);
    EXPECT_EQ(devices.controller.disconnectNotices(), 1);
}

// The measured values as the program decodes them from the block: temperature, salt
// density, pH, redox, KH, NO3, PO4, Ca, Mg, pH(3), pH(4).
using Decoded = std::array<double, 11>;

// Words come from bytes k and k+1 through modbus::word; `real` joins two words as the high and low
// halves of a 32-bit float, so real(2) covers bytes 2 to 5. Scaled fields divide by 10 or 100, and
// signed ones go through int16_t, so 0xFFF6 gives -10.
Decoded decodeBlock(const QByteArray &data)
{
    const auto word = [&](int k) {
        return modbus::word(std::uint8_t(data[k]), std::uint8_t(data[k + 1]));
    };
    const auto signedWord = [&](int k) {
        return double(std::int16_t(word(k)));
    };
    const auto real = [&](int k) {
        return double(std::bit_cast<float>(std::uint32_t(word(k)) << 16 | word(k + 2)));
    };
    return {word(0) / 10.0,   real(2),          word(6) / 100.0, signedWord(8),
            double(word(10)), signedWord(12),   real(14),        signedWord(18),
            signedWord(20),   word(22) / 100.0, word(24) / 100.0};
}

// Largest change from one minute to the next; the values travel rounded.
const Decoded maxStepPerMinute = {0.1, 0.0002, 0.03, 5, 1, 1, 0.005, 3, 5, 0.03, 0.03};

struct Plausible
{
    // Lowest and highest value each of the 11 fields may take over the day for this kind of water.
    Water water;
    Decoded low;
    Decoded high;
};

const Plausible plausibleRanges[] = {
    {Water::Salt,
     {24.5, 1.0235, 7.9, 300, 7, 2, 0.02, 380, 1230, 7.9, 7.9},
     {26.5, 1.0265, 8.5, 400, 9, 8, 0.08, 460, 1370, 8.3, 8.3}},
    {Water::Fresh,
     {23.0, 0.9990, 6.7, 200, 5, 6, 0.05, 30, 5, 6.7, 6.7},
     {25.0, 1.0010, 7.3, 300, 7, 14, 0.15, 50, 15, 7.3, 7.3}},
};

TEST(SimDevices, valuesDriftPlausiblyOverADay)
{
    for (const Plausible &range : plausibleRanges) {
        SCOPED_TRACE(range.water == Water::Salt ? "salt" : "fresh");
        std::int64_t now = 0;
        // Each kind of water gets its own meter and controller; the callback reads `now` by
        // reference, so the loop variable is the clock.
        SimMeter meter([&now] { return now; }, range.water);
        SimController controller(meter);
        SimStream tcp = controller.tcpStream();
        std::optional<Decoded> previous;
        int outputChanges = 0;
        QByteArray previousStates;
        // One sample a minute from minute 0 through minute 1440, 1441 blocks in all.
        for (now = 0; now <= 24 * 3'600'000; now += 60'000) {
            const std::vector<SimExchange> exchanges = tcp.receive(hex("02 03 17 D4 00 1B 40 7E"));
            ASSERT_EQ(exchanges.size(), 1u);
            const QByteArray data = exchanges.front().reply.mid(3, 54);
            const Decoded value = decodeBlock(data);
            for (std::size_t i = 0; i < value.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "value " << i << " at minute " << now / 60'000);
                ASSERT_GE(value[i], range.low[i]);
                ASSERT_LE(value[i], range.high[i]);
                // The first sample has no previous one, so only its range is checked.
                if (previous) {
                    ASSERT_LE(std::abs(value[i] - (*previous)[i]), maxStepPerMinute[i] + 1e-6);
                }
            }
            // From byte 26 to the end the block holds the output states of both devices; a change
            // in any of them counts once for that minute.
            const QByteArray states = data.mid(26);
            // An empty previousStates marks the first sample, which never counts as a change.
            outputChanges += !previousStates.isEmpty() && states != previousStates;
            previousStates = states;
            previous = value;
        }
        // More than 100 changes in 1440 steps shows the outputs switch during the day instead of
        // staying fixed.
        EXPECT_GT(outputChanges, 100);
    }
}

} // namespace
