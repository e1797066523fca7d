#pragma once

#include <QRgb>

// The status bar's link lamps, the devices' and the broker's, speak one language: green while
// the link is up, red while it fails, dark while it is off, and yellow while the broker's
// connection is being made.
inline constexpr QRgb LinkLampOn = 0xFF00FF7F;
inline constexpr QRgb LinkLampFailing = 0xFFFF0000;
inline constexpr QRgb LinkLampConnecting = 0xFFFFD700;
inline constexpr QRgb LinkLampOff = 0xFF000000;
