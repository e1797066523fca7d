/*
 * Turns the quantities a poll cycle accepted into log entries, each paired with the index of the
 * log column whose name matches the value's logColumn. The static_assert checks at compile time
 * that every row of measuredValues finds its column, so the past-the-end result of logColumnOf
 * never reaches an entry.
 */
#include "loggedvalues.h"

#include "loggedquantity.h"
#include "measuredvalues.h"

#include <algorithm>
#include <string_view>

namespace {

// The log's column of a measured value, found by its name; past the end for none.
constexpr std::size_t logColumnOf(const MeasuredValue &value)
{
    for (std::size_t column = 0; column < LoggedQuantityCount; ++column) {
        // The names are compared as text, since the table and the log each hold their own strings.
        if (value.logColumn && std::string_view(loggedQuantities[column].column) == value.logColumn)
            return column;
    }
    return LoggedQuantityCount;
}
static_assert(std::ranges::all_of(measuredValues,
                                  [](const MeasuredValue &value) {
                                      return logColumnOf(value) < LoggedQuantityCount;
                                  }),
              "every measured value has its column in the log");

} // namespace

std::vector<LoggedValue> loggedValues(const std::vector<Quantity> &accepted,
                                      const MeasuredValues &values)
{
    std::vector<LoggedValue> logged;
    for (const Quantity quantity : accepted) {
        const MeasuredValue &value = measuredValue(quantity);
        // reading() gives NaN for a value sent as missing, so that column gets NaN.
        logged.push_back({logColumnOf(value), value.reading(values)});
    }
    return logged;
}
