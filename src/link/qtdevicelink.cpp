/*
 * Builds the device link on two real serial ports and one TCP client, all driven by the one clock
 * passed in.
 */
#include "qtdevicelink.h"

#include "qtserialport.h"
#include "qttcpclient.h"

std::unique_ptr<DeviceLink> makeQtDeviceLink(Clock &clock)
{
    return std::make_unique<DeviceLink>(clock, std::make_unique<QtSerialPort>(clock),
                                        std::make_unique<QtSerialPort>(clock),
                                        std::make_unique<QtTcpClient>(clock));
}
