/*
 * Writes a frame on the LAN link while holding a claim on the device link, then waits in pumped
 * pauses for the controller to echo it. Each send clears the receive state and any waiting input,
 * writes the frame, and waits up to the configured passes for a first byte. Whatever arrived is
 * read into the link's receive state and checked against the rule. Only an answer that is not the
 * echo leads to another write; silence, a dropped link or a cut-short wait ends the routine.
 */
#include "echoexchange.h"

#include "clock.h"
#include "devicelink.h"
#include "tcpclient.h"

namespace {

constexpr std::uint8_t EchoLength = 8;
// The header names the request; the rest of a frame may hold a WiFi key or a phone number,
// which never goes to a log.
constexpr qsizetype LoggedHeader = 6;

bool echoAccepted(const ReceiveState &rx, EchoRule rule)
{
    // RxValid must hold, so a partial or stale frame never counts as the echo.
    return rx.RxValid && rx.RxFrame[1] == rule.function && rx.RxFrame[5] == rule.byte5;
}

} // namespace

EchoResult sendUntilEcho(DeviceLink &link, const QByteArray &frame, EchoRule rule, EchoWaits waits,
                         int resendBound, const std::function<bool()> &stop)
{
    // The claim lasts for every send, so no other exchange can write between them.
    const LinkClaim claim(link);
    if (!claim.held())
        return EchoResult::Busy;
    TcpClient &lan = link.IdTCPClient1();
    const auto cutShort = [&] {
        return link.clock().waitsAbandoned() || (stop && stop());
    };
    // The delay always runs in full; false afterwards means the caller must abandon.
    const auto pause = [&](std::uint32_t ms) {
        link.Delay(ms);
        return !cutShort();
    };
    const auto abandon = [&] {
        link.setLamp(LinkLamp::LanRequest, false);
        return EchoResult::Abandoned;
    };

    // With resendBound 3 and the controller answering each write with a wrong frame, the frame
    // goes out three times and the routine returns Unconfirmed.
    for (int sends = 0; sends < resendBound; ++sends) {
        if (!lan.isConnected())
            return EchoResult::LinkDown;
        link.rx.clearForRequest();
        // Whatever waits on the link now came before this write and cannot be its echo.
        lan.clearInput();
        qCDebug(lcLinkFrames).noquote()
            << "lan tx" << frame.first(std::min(LoggedHeader, frame.size())).toHex(' ')
            << QStringLiteral("… (%1 bytes)").arg(frame.size());
        if (!lan.write(frame))
            qCDebug(lcLink) << "lan write failed:" << lan.errorString();
        link.setLamp(LinkLamp::LanRequest, true);
        link.setLamp(LinkLamp::LanReply, false);
        if (waits.afterSend > 0 && !pause(waits.afterSend))
            return abandon();

        bool dataSeen = false;
        for (int pass = 0; pass < waits.passes && !dataSeen && lan.isConnected(); ++pass) {
            link.rx.RxValid = false;
            if (!pause(waits.pass))
                return abandon();
            dataSeen = lan.waitForData(waits.data);
        }
        link.setLamp(LinkLamp::LanRequest, false);

        // Only the bytes read just below may mark a reply valid.
        link.rx.RxValid = false;
        if (lan.bytesAvailable() > 0) {
            link.LanRxChar(EchoLength);
            if (cutShort())
                return EchoResult::Abandoned;
        }
        if (echoAccepted(link.rx, rule)) {
            link.setLamp(LinkLamp::LanReply, true);
            return EchoResult::Confirmed;
        }
        link.reportReplyMissing(TrafficLink::ControllerTcp);
        if (!lan.isConnected())
            return EchoResult::LinkDown;
        // A send met with silence is not repeated; only a wrong answer leads to another write.
        if (!dataSeen)
            return EchoResult::Unconfirmed;
        qCDebug(lcLink) << "no echo to the frame, writing it again";
    }
    return EchoResult::Unconfirmed;
}
