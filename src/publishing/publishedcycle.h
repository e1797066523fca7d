#pragma once

#include "publishedquantity.h"

#include <QDateTime>

#include <bitset>
#include <optional>
#include <vector>

// What one poll cycle gives the broker: the values it accepted and the output states it read,
// from links that were up.
struct PublishedCycle
{
    QDateTime time;
    // In the order of the publisher's quantities; empty for a value the cycle did not accept,
    // NaN for one the device had no reading of.
    std::vector<std::optional<double>> values;
    std::bitset<SettingsGlobals::OutputCount> outputsRead;
    std::bitset<SettingsGlobals::OutputCount> outputsOn;
};
