#pragma once

#include "linkstate.h"
#include "modbus.h"

#include <cstdint>
#include <QByteArray>
#include <span>

// The link a request travels on.
enum class Route {
    MeterPort,     // the meter's serial port
    ControllerLan, // the controller's TCP link
    ControllerUsb, // the controller's own USB serial port
};

// Why an exchange brought no answer.
enum class ExchangeFailure {
    None,
    // The link was not up, or went down during the exchange: nothing more could be sent.
    LinkDown,
    // Nothing came back within the waits, or only frames that were not the answer.
    Unanswered,
    // Another exchange holds the link: nothing was sent.
    Busy,
    // The wait was cut short: the program is closing, or the command's window was closed.
    Abandoned,
};

// What makes a received frame the answer to a request.
struct Expect
{
    enum class Kind {
        // Function 3 from `slave` with `count` data bytes.
        ReadReply,
        // An 8-byte echo with `function` in byte 1 and `count` in byte 5; the address bytes are
        // not compared.
        Echo,
        // The echo of the request's slave, function, register and count or value.
        SameHeader,
        // Any byte arriving within the waits; the answer is left on the link unread.
        AnyData,
        // No answer is awaited: the write is followed by its pause, and what the meter answers
        // meanwhile is read and dropped.
        Nothing,
    };

    Kind kind = Kind::Nothing;
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint8_t count = 0;

    static constexpr Expect readReply(std::uint8_t slave, std::uint8_t byteCount)
    {
        return {Kind::ReadReply, slave, 3, byteCount};
    }
    // The reply a read request asks for: its slave, function 3 and twice its register count.
    static Expect replyTo(const modbus::Frame &readRequest);
    static constexpr Expect echo(std::uint8_t function, std::uint8_t byte5)
    {
        return {Kind::Echo, 0, function, byte5};
    }
    static constexpr Expect sameHeader() { return {Kind::SameHeader}; }
    static constexpr Expect anyData() { return {Kind::AnyData}; }
    static constexpr Expect nothing() { return {Kind::Nothing}; }

    // The length of the frame the LAN receiver looks for.
    qsizetype replyLength() const;
    bool accepts(QByteArrayView frame, QByteArrayView request) const;
};

// When a request is written again within one exchange.
enum class Resend {
    // At the start of every waiting pass.
    EachPass,
    // Only after something came back that was not the answer, up to `writeBound` writes.
    AfterWrongAnswer,
    // Never: the passes only wait.
    Never,
};

// The waits and attempts of one kind of exchange. Every wait for an answer ends as soon as
// the answer is complete; the times here bound it. On the LAN link a write is followed by up
// to `passes` waiting passes of `passWait` plus `dataWait` each (the first also `afterWrite`)
// for the first byte of an answer, and the answer then has LanAnswerCompleteWait to become
// whole; a write whose answer is not read is followed by the whole `afterWrite`. On a serial
// port each of the `passes` attempts writes the request and waits up to `passWait` for the
// reply; a serial write whose answer is not read is followed by the whole `passWait`.
struct ExchangePolicy
{
    // What waits on both links is dropped first.
    bool drainFirst = false;
    std::uint32_t afterWrite = 0;
    int passes = RetryCount;
    std::uint32_t passWait = 0;
    int dataWait = 0;
    Resend resend = Resend::Never;
    int writeBound = RetryCount;
    // An answer first seen in the last pass is read too; when false it is left unread.
    bool lastPassCounts = true;
    // The progress window advances at the write and at each pass.
    bool stepsProgress = false;
    // Serial: after an attempt that went unanswered the line must fall quiet before the next
    // write, not only before the first.
    bool quietBeforeEachWrite = false;
};

// One policy per kind of exchange the program makes; each keeps its frames and their order.
namespace policy {

// The main window's serial reads: five attempts, each writing the request and waiting up to
// SerialReplyWait for the reply.
inline constexpr ExchangePolicy SerialRead{.passWait = SerialReplyWait, .resend = Resend::EachPass};
// The meter settings window's reads and writes: as SerialRead, waiting LanReplyWait.
inline constexpr ExchangePolicy SerialQuickRead{
    .passWait = LanReplyWait, .resend = Resend::EachPass, .quietBeforeEachWrite = true};
// A serial command whose answer is not examined, followed by a wait of its own.
inline constexpr ExchangePolicy SerialResetCommand{.passes = 1, .passWait = SerialReplyWait};
inline constexpr ExchangePolicy SerialCommand{.passes = 1, .passWait = LanReplyWait};

// The main window's LAN read: written once, then five passes of LanReplyWait and 100 ms; an
// answer first seen in the fifth pass is left unread.
inline constexpr ExchangePolicy LanRead{
    .passWait = LanReplyWait, .dataWait = 100, .lastPassCounts = false, .stepsProgress = true};
// The meter's output records over the controller's link: as LanRead with 1000 ms for data.
inline constexpr ExchangePolicy LanOutputRecordRead{
    .passWait = LanReplyWait, .dataWait = 1000, .lastPassCounts = false};
// The controller's outputs block: after draining both links, written at each of five passes.
inline constexpr ExchangePolicy ControllerOutputsRead{.drainFirst = true,
                                                      .passWait = LanReplyWait,
                                                      .dataWait = 1000,
                                                      .resend = Resend::EachPass,
                                                      .lastPassCounts = false};
// An alert message: after draining both links, written once, then five passes, the first
// longer.
inline constexpr ExchangePolicy AlertMessageRead{.drainFirst = true,
                                                 .afterWrite = LanReplyWait,
                                                 .passWait = LanReplyWait,
                                                 .dataWait = 500,
                                                 .lastPassCounts = false};
// A calibration command: the controller's answer is waited for but not read.
inline constexpr ExchangePolicy CalibrationCommand{.passWait = LanReplyWait, .dataWait = 1000};

// Echoed LAN writes: written again while answers come that are not the echo.
inline constexpr ExchangePolicy ControllerOutputWrite{
    .passWait = LanReplyWait, .dataWait = 1000, .resend = Resend::AfterWrongAnswer};
// Alert messages, recipients and the meter's output records: the first pass is longer.
inline constexpr ExchangePolicy RecordWrite{.afterWrite = LanReplyWait,
                                            .passWait = LanReplyWait,
                                            .dataWait = 1000,
                                            .resend = Resend::AfterWrongAnswer};
// The WiFi name and key: ten long passes.
inline constexpr ExchangePolicy NetworkTextWrite{.passes = 10,
                                                 .passWait = SerialReplyWait,
                                                 .dataWait = 1000,
                                                 .resend = Resend::AfterWrongAnswer};

// LAN commands whose answer is not read: the write, then the wait of each.
inline constexpr ExchangePolicy LanCommand{.afterWrite = LanReplyWait, .passes = 0};
inline constexpr ExchangePolicy DisconnectNotice{.afterWrite = 1000, .passes = 0};
// Frames written once with no wait and no answer (the network addresses, anything on the
// controller's USB port).
inline constexpr ExchangePolicy WriteOnly{.passes = 0};

} // namespace policy

// What an exchange brought back: the accepted frame, or why there is none.
struct Reply
{
    ExchangeFailure failure = ExchangeFailure::Unanswered;
    // The accepted frame, from its slave address to its checksum.
    QByteArray frame;
    // How often the request was written.
    int writes = 0;

    bool ok() const { return failure == ExchangeFailure::None; }
    explicit operator bool() const { return ok(); }
    // The data bytes of a read reply: after slave, function and byte count, before the
    // checksum.
    std::span<const std::uint8_t> data() const;
};
