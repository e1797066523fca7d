#pragma once

#include "meteroutput.h"

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <qcoro/qcorotask.h>
#include <QLoggingCategory>

class LinkSession;
struct Reply;

Q_DECLARE_LOGGING_CATEGORY(lcMeter)

// The exchanges of the meter's configuration windows. None of them sends anything on a link
// that is down.

// Reads output n's record, on the meter's port when it is open and otherwise (or when the
// port brought no answer) over the controller's LAN link, which answers for the meter. A
// reply is taken only when it is a whole read reply from the meter for this output.
QCoro::Task<std::optional<MeterOutput>> readMeterOutput(LinkSession &link, int n);

// How writing an output's record went on each link that was up.
struct MeterOutputWrite
{
    // Some link was up, and the record was written on it.
    bool sent = false;
    // Every link that was up echoed it.
    bool confirmed = false;
    // The command's window was closed, or the program is closing.
    bool abandoned = false;
};

// Writes output n's record on each link that is up until that link echoes it: on the
// meter's port at most RetryCount times, then on the LAN link.
QCoro::Task<MeterOutputWrite> writeMeterOutput(LinkSession &link, int n, MeterOutput output);

// Reads one register on the meter's port: at most RetryCount attempts, each waiting
// LanReplyWait for the reply.
QCoro::Task<std::optional<std::uint16_t>> readMeterRegister(LinkSession &link, std::uint16_t reg);

// Writes a function-6 or function-16 request on the meter's port until the meter echoes
// its slave, function, register and count or value: at most RetryCount attempts, each
// waiting LanReplyWait.
QCoro::Task<Reply> sendToMeterUntilEcho(LinkSession &link, QByteArray request);
