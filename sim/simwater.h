#pragma once

#include <array>
#include <cstdint>

enum class Water { Salt, Fresh };

// What the probes of the meter and the controller measure at one moment.
struct WaterValues
{
    double temperature; // °C
    double saltDensity; // specific gravity
    double pH;
    int redox; // mV
    double kh;
    int no3;
    double po4;
    int ca;
    int mg;
    double pH3;
    double pH4;
};

// The tank's water at `ms` milliseconds after the start: every value wanders slowly around
// a value that suits the kind of water, with a daily swing and shorter ripples. The same
// moment always gives the same values.
WaterValues waterValuesAt(Water water, std::int64_t ms);

// Whether switched output `output` (1 to 6 on the meter, 7 to 14 on the controller) is on
// at `ms`: each output follows its own on/off cycle of a few minutes.
bool outputOnAt(int output, std::int64_t ms);

template<std::size_t N> std::array<bool, N> outputsOnAt(int firstOutput, std::int64_t ms)
{
    std::array<bool, N> states{};
    for (std::size_t i = 0; i < N; ++i)
        states[i] = outputOnAt(firstOutput + int(i), ms);
    return states;
}
