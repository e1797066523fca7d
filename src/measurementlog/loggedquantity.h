#pragma once

#include <array>
#include <cstddef>

// The measured values the log keeps, in the order of the poll cycle's `Quantity`: a value's
// index here is its quantity number in the log.
struct LoggedQuantity
{
    // Column name in the database; never changes once files exist.
    const char *column;
    // Name shown in the log window and in its export.
    const char *name;
    // Digits after the point in the export.
    int decimals;
};

inline constexpr std::array<LoggedQuantity, 11> loggedQuantities{{
    {"temperature", "Temperature", 1},
    {"salt_density", "Salt density", 3},
    {"ph", "pH", 2},
    {"redox", "Redox", 0},
    {"kh", "KH", 1},
    {"no3", "NO3", 0},
    {"po4", "PO4", 2},
    {"ca", "Ca", 0},
    {"mg", "Mg", 0},
    {"ph3", "pH(3)", 2},
    {"ph4", "pH(4)", 2},
}};

inline constexpr std::size_t LoggedQuantityCount = loggedQuantities.size();
