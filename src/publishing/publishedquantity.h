#pragma once

#include "settingsglobals.h"

#include <QString>

#include <cstddef>

// The two devices of a setup. Home Assistant shows each as a device of its own, and each has
// an availability of its own.
enum class PublishedDevice { Meter, Controller };

// The switched outputs go in the order the publisher takes their states and names: the
// meter's first, then the controller's.
constexpr PublishedDevice deviceOfOutput(std::size_t output)
{
    return output < SettingsGlobals::MeterOutputCount ? PublishedDevice::Meter
                                                      : PublishedDevice::Controller;
}

// One measured value as the broker gets it.
struct PublishedQuantity
{
    // Part of its topic and of Home Assistant's unique id, in letters, digits and '_'. It never
    // changes once published, or Home Assistant keeps the old entity beside the new one.
    QString id;
    // What it measures, as the export and the enlarged windows name it.
    QString name;
    // The unit the main window shows the value in; empty for none. Home Assistant refuses a
    // unit on a class that takes none, such as "ph".
    QString unit;
    // Home Assistant's sensor device class ("temperature", "ph", "voltage"); empty for none.
    QString deviceClass;
    // Digits after the point, as the main window shows the value.
    int decimals = 0;
    PublishedDevice device = PublishedDevice::Meter;
};
