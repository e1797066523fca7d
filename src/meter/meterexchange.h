#pragma once

#include "meteroutput.h"

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QLoggingCategory>

class DeviceLink;

Q_DECLARE_LOGGING_CATEGORY(lcMeter)

// The exchanges of the meter's configuration windows, on the device link's receive state.
// None of them sends anything on a link that is down.

// Reads output n's record, on the meter's port when it is open and otherwise (or when the
// port brought no answer) over the controller's LAN link, which answers for the meter. A
// reply is taken only when it is a whole read reply from the meter for this output.
std::optional<MeterOutput> readMeterOutput(DeviceLink &link, int n);

// Writes output n's record on each link that is up until that link echoes it: on the
// meter's port at most RetryCount times, on the LAN link as sendUntilEcho does. True when
// some link was up and every link that was up echoed it.
bool writeMeterOutput(DeviceLink &link, int n, const MeterOutput &output);

// Reads one register on the meter's port: at most RetryCount attempts, each waiting
// LanReplyWait for the reply.
std::optional<std::uint16_t> readMeterRegister(DeviceLink &link, std::uint16_t reg);

// Writes a function-6 or function-16 request on the meter's port until the meter echoes
// its slave, function, register and count or value: at most RetryCount attempts, each
// waiting LanReplyWait. False at once when the port is closed.
bool sendToMeterUntilEcho(DeviceLink &link, const QByteArray &request);
