/*
 * Reads outputs 1 to 6 in turn into the shared table, setting the status text and the link lamps
 * for each one. An unanswered output gets Number 0 and the pass goes on, unless the command was
 * stopped, which ends the loop and reports the outputs from there on. Afterwards every lamp is
 * switched off and any LAN connection is closed. readPassEnded is emitted whether the pass ran to
 * the end or not.
 */
#include "meteroutputsreadpass.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "meterexchange.h"
#include "meteroutputtable.h"

#include <QCoreApplication>

namespace {

QString unreadText(int first)
{
    // first is the first output not read. Example: first = 4 gives "Outputs 4-6". Only the last
    // output takes the singular text.
    if (first == MeterOutputCount) {
        return QCoreApplication::translate("MeterOutputProgrammesWindow",
                                           "Output %1 was not read from VELM.")
            .arg(first);
    }
    return QCoreApplication::translate("MeterOutputProgrammesWindow",
                                       "Outputs %1-%2 were not read from VELM.")
        .arg(first)
        .arg(MeterOutputCount);
}

} // namespace

QCoro::Task<> runMeterOutputsReadPass(DeviceCommand &command, MeterOutputTable &table)
{
    LinkSession &link = command.link();
    int n = 1;
    // n is declared outside the loop so that after a break it still names the first output not
    // read.
    for (; n <= MeterOutputCount; ++n) {
        command.setStatus(
            QCoreApplication::translate("MeterOutputProgrammesWindow", "Read: Output %1").arg(n));
        const std::optional<MeterOutput> output = co_await readMeterOutput(link, n);
        // A failed read while the command is running is only marked in the table. The same failure
        // after a stop ends the pass and leaves the records that follow untouched.
        if (!output && command.stopped())
            break;
        command.step();
        // The lamps used are those of the route that is up. The request lamp goes off, and the
        // reply lamp shows whether this output answered.
        const bool serial = link.isUp(Route::MeterPort);
        link.setLamp(serial ? LinkLamp::SerialRequest : LinkLamp::LanRequest, false);
        link.setLamp(serial ? LinkLamp::SerialReply : LinkLamp::LanReply, output.has_value());
        if (output)
            table.output(n) = *output;
        else
            table.output(n).Number = 0;
    }
    // n stays within range only after a break, so this report is made only for a stopped pass.
    if (n <= MeterOutputCount)
        command.report(unreadText(n));
    for (const LinkLamp lamp :
         {LinkLamp::SerialRequest, LinkLamp::SerialReply, LinkLamp::LanRequest, LinkLamp::LanReply})
        link.setLamp(lamp, false);

    // The connection that answered for the meter is closed at the end of the pass; with no
    // other link up, polling then waits for the next connect.
    if (link.isUp(Route::ControllerLan))
        link.closeLan();
    // The windows are told even after a stop, so they show the records that were read.
    emit table.readPassEnded();
}
