#pragma once

#include "devicelink.h"

#include <memory>

// The device link on the real serial ports and TCP client.
std::unique_ptr<DeviceLink> makeQtDeviceLink(Clock &clock);
