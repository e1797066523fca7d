/*
 * Wires a device link to a simulated meter and controller that all run on one virtual clock. The
 * meter reads its time from that clock, and the controller is built on the meter. Their streams
 * are wrapped in simulated serial and TCP transports, which the DeviceLink then owns. Raw pointers
 * to those transports are kept so tests can drive them directly.
 */
#pragma once

#include "devicelink.h"
#include "simcontroller.h"
#include "simmeter.h"
#include "simserialport.h"
#include "simtcpclient.h"
#include "virtualclock.h"

#include <memory>

// A device link wired to a simulated meter and controller, in virtual time.
struct SimRig
{
    // The initializers depend on declaration order: clock comes before meter, and meter before
    // controller, which is handed the meter.
    SimRig()
        : meter([this] { return clock.elapsedMs(); })
        , controller(meter)
    {
        auto meterLink =
            std::make_unique<SimSerialPort>(clock, meter.serialStream(), SimMeter::Baud);
        auto usbLink =
            std::make_unique<SimSerialPort>(clock, controller.usbStream(), SimController::UsbBaud);
        auto lanLink = std::make_unique<SimTcpClient>(clock, controller.tcpStream());
        // The pointers are taken before the moves, and they stay valid only as long as link owns
        // the transports.
        meterPort = meterLink.get();
        usbPort = usbLink.get();
        lan = lanLink.get();
        link = std::make_unique<DeviceLink>(clock, std::move(meterLink), std::move(usbLink),
                                            std::move(lanLink));
    }

    // Connects the LAN link as a test's starting point, without a session.
    bool connectLan(const QString &host = QStringLiteral("127.0.0.1"))
    {
        lan->setHost(host);
        if (!lan->startConnect())
            return false;
        // The result comes from isConnected rather than from runUntil, so a connect that ends
        // badly within the 1000 virtual ms still gives false.
        clock.runUntil([this] { return !lan->connecting(); }, 1000);
        return lan->isConnected();
    }

    VirtualClock clock;
    SimMeter meter;
    SimController controller;
    SimSerialPort *meterPort = nullptr;
    SimSerialPort *usbPort = nullptr;
    SimTcpClient *lan = nullptr;
    std::unique_ptr<DeviceLink> link;
};
