#include "meteroutputsreadpass.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "meterexchange.h"
#include "meteroutputtable.h"

#include <QCoreApplication>

namespace {

constexpr std::uint32_t LanCloseSettle = 100;

} // namespace

void runMeterOutputsReadPass(DeviceCommand &command, MeterOutputTable &table)
{
    LinkSession &link = command.link();
    for (int n = 1; n <= MeterOutputCount; ++n) {
        command.setStatus(QCoreApplication::translate("TForm4", "Read: Output %1").arg(n));
        const std::optional<MeterOutput> output = readMeterOutput(link, n);
        command.step();
        const bool serial = link.isUp(Route::MeterPort);
        link.setLamp(serial ? LinkLamp::SerialRequest : LinkLamp::LanRequest, false);
        link.setLamp(serial ? LinkLamp::SerialReply : LinkLamp::LanReply, output.has_value());
        if (output)
            table.output(n) = *output;
        else
            table.output(n).Number = 0;
        if (command.stopped())
            break;
    }
    for (const LinkLamp lamp :
         {LinkLamp::SerialRequest, LinkLamp::SerialReply, LinkLamp::LanRequest, LinkLamp::LanReply})
        link.setLamp(lamp, false);

    // The connection that answered for the meter is closed at the end of the pass; with no
    // other link up, polling then waits for the next connect.
    if (link.isUp(Route::ControllerLan)) {
        link.closeLan();
        link.pause(LanCloseSettle);
    }
    emit table.readPassEnded();
}
