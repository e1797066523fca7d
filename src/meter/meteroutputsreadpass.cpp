#include "meteroutputsreadpass.h"

#include "clock.h"
#include "devicelink.h"
#include "meterexchange.h"
#include "meteroutputtable.h"
#include "progressinfo.h"
#include "serialport.h"
#include "tcpclient.h"
#include "windowcontext.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

constexpr std::uint32_t LanCloseSettle = 100;

} // namespace

void runMeterOutputsReadPass(const WindowContext &context)
{
    DeviceLink &link = context.link;
    const LinkClaim claim(link);
    if (!claim.held())
        return;
    MeterOutputTable &table = context.meterOutputs;
    TProgressInfoForm1 &progress = context.progress;
    context.Timer1.stop();
    link.SlaveAddress = modbus::MeterSlave;

    for (int n = 1; n <= MeterOutputCount; ++n) {
        progress.setStatusText(QCoreApplication::translate("TForm4", "Read: Output %1").arg(n));
        const std::optional<MeterOutput> output = readMeterOutput(link, n);
        progress.Next();
        const bool serial = link.ComPort1().isOpen();
        link.setLamp(serial ? LinkLamp::SerialRequest : LinkLamp::LanRequest, false);
        link.setLamp(serial ? LinkLamp::SerialReply : LinkLamp::LanReply, output.has_value());
        if (output)
            table.output(n) = *output;
        else
            table.output(n).Number = 0;
    }
    progress.Stop();
    for (const LinkLamp lamp :
         {LinkLamp::SerialRequest, LinkLamp::SerialReply, LinkLamp::LanRequest, LinkLamp::LanReply})
        link.setLamp(lamp, false);

    // The connection that answered for the meter is closed at the end of the pass; with no
    // other link up, polling then waits for the next connect.
    TcpClient &lan = link.IdTCPClient1();
    if (lan.isConnected()) {
        lan.clearInput();
        lan.closeSocket();
        lan.disconnectFromHost();
        link.Delay(LanCloseSettle);
    }

    table.MeterOutputsReadPending = false;
    context.PollFlag = true;
    emit table.readPassEnded();
    if (!link.clock().waitsAbandoned() && (link.ComPort1().isOpen() || lan.isConnected()))
        context.Timer1.start();
}
