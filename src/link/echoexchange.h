#pragma once

#include "linkstate.h"

#include <cstdint>
#include <functional>
#include <QByteArray>

class DeviceLink;

// What makes a reply the echo of a write: its function byte and its byte 5 (the low byte of
// the register count). The address bytes are not compared.
struct EchoRule
{
    std::uint8_t function;
    std::uint8_t byte5;
};

// The waits of one send: a pause right after the frame is written, then up to `passes`
// waiting passes, each a pumped wait of `pass` ms followed by up to `data` ms of waiting for
// the first reply byte.
struct EchoWaits
{
    std::uint32_t afterSend;
    std::uint32_t pass;
    int data;
    int passes;
};

enum class EchoResult {
    // The echo came back.
    Confirmed,
    // The link was not connected, or the controller dropped it: nothing more can be sent.
    LinkDown,
    // Nothing came back within the waits, or only replies that were not the echo, however
    // often the frame was sent.
    Unconfirmed,
    // The wait was cut short: the program is closing, or `stop` said the caller has gone.
    Abandoned,
    // Another exchange holds the link (the caller runs inside one of its waits): nothing was
    // sent.
    Busy,
};

// Writes `frame` on the LAN link and waits for its 8-byte echo. A frame answered with
// something other than the echo is written again, at most `resendBound` times in all; a
// frame that gets no answer at all within the waits is not written again. Bytes waiting on
// the link before a write are discarded; the reply is taken into the link's receive state.
//
// `stop`, when given, is asked after every wait; once it holds the routine returns at once
// without writing again (a window closed while its handler waits, for instance).
EchoResult sendUntilEcho(DeviceLink &link, const QByteArray &frame, EchoRule rule, EchoWaits waits,
                         int resendBound = RetryCount, const std::function<bool()> &stop = {});
