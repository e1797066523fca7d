/*
 * Builds the quantities and output names that the publishing tests hand to the publisher and the
 * topic layout. The tests depend on the order of both lists, because they pick values and outputs
 * by index.
 */
#pragma once

#include "publishedquantity.h"

#include <QStringList>

#include <vector>

// The measured values as the program describes them to the publisher.
inline std::vector<PublishedQuantity> testQuantities()
{
    using enum PublishedDevice;
    // The layout test relies on these positions: index 0 is temperature, 4 is KH and 9 is pH(3).
    return {
        {"temperature", "Temp.", "°C", "temperature", 1, Meter},
        {"salt_density", "Gc", "g/cm³", "", 3, Meter},
        {"ph", "pH", "", "ph", 2, Meter},
        {"redox", "ORP", "mV", "voltage", 0, Meter},
        {"kh", "KH", "°dKH", "", 0, Controller},
        {"no3", "NO3", "mg/L", "", 0, Controller},
        {"po4", "PO4", "mg/L", "", 2, Controller},
        {"ca", "Ca", "mg/L", "", 0, Controller},
        {"mg", "Mg", "mg/L", "", 0, Controller},
        {"ph3", "pH(3)", "", "ph", 2, Controller},
        {"ph4", "pH(4)", "", "ph", 2, Controller},
    };
}

inline QStringList testOutputNames()
{
    // The layout test publishes index 0 as meter/output1 and index 13 as controller/output8.
    return {"Heater",      "Skimmer", "Light",  "Pump 1",     "Pump 2", "Dosing", "CO2",
            "Return pump", "Wave 1",  "Wave 2", "Moon light", "Fan",    "ATO",    "Reactor"};
}
