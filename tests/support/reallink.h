#pragma once

#include "devicelink.h"
#include "qtserialport.h"
#include "qttcpclient.h"
#include "realclock.h"

#include <memory>

// The device link on the real Qt serial ports and TCP client, for tests against corvalen-sim
// in its own process. The test sets the transports up itself (port names, the simulator's TCP
// port) through the pointers it keeps.
struct RealLink
{
    RealLink()
    {
        auto meter = std::make_unique<QtSerialPort>(clock);
        auto usb = std::make_unique<QtSerialPort>(clock);
        auto tcp = std::make_unique<QtTcpClient>(clock);
        meterPort = meter.get();
        usbPort = usb.get();
        lan = tcp.get();
        link =
            std::make_unique<DeviceLink>(clock, std::move(meter), std::move(usb), std::move(tcp));
    }

    RealClock clock;
    QtSerialPort *meterPort = nullptr;
    QtSerialPort *usbPort = nullptr;
    QtTcpClient *lan = nullptr;
    std::unique_ptr<DeviceLink> link;
};
