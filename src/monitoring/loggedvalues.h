#pragma once

#include "measurementlog.h"
#include "measurements.h"

#include <vector>

// The values a poll cycle accepted, in the order it accepted them, as the measurement log
// takes them: each by its column, with the value as the main window shows it.
std::vector<LoggedValue> loggedValues(const std::vector<Quantity> &accepted,
                                      const MeasuredValues &values);
