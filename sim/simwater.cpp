#include "simwater.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double MinuteMs = 60'000;
constexpr double DayMs = 24 * 60 * MinuteMs;

// A value's resting point and the sizes of its daily swing, its ripple of about an hour and
// a half and its quick ripple of a few minutes.
struct Drift
{
    double base;
    double daily;
    double slow;
    double quick;
};

struct Tank
{
    Drift temperature, saltDensity, pH, redox, kh, no3, po4, ca, mg, pH3, pH4;
};

constexpr Tank SaltTank = {
    {25.5, 0.3, 0.1, 0.05},     {1.0250, 0.0003, 0.0001, 0.00005},
    {8.2, 0.08, 0.02, 0.01},    {350, 15, 5, 2},
    {8, 0.4, 0.1, 0.05},        {5, 1, 0.5, 0.2},
    {0.05, 0.01, 0.005, 0.002}, {420, 10, 4, 1},
    {1300, 20, 8, 2},           {8.1, 0.06, 0.02, 0.01},
    {8.1, 0.05, 0.02, 0.01},
};

constexpr Tank FreshTank = {
    {24.0, 0.4, 0.1, 0.05},   {1.0002, 0.0001, 0.00005, 0.00002},
    {7.0, 0.1, 0.03, 0.01},   {250, 15, 5, 2},
    {6, 0.4, 0.1, 0.05},      {10, 2, 0.5, 0.2},
    {0.1, 0.02, 0.01, 0.003}, {40, 3, 1, 0.5},
    {10, 1, 0.3, 0.2},        {7.0, 0.08, 0.02, 0.01},
    {7.0, 0.08, 0.02, 0.01},
};

double wave(std::int64_t ms, double periodMs, double phase)
{
    return std::sin(2 * std::numbers::pi * double(ms) / periodMs + phase);
}

// `channel` shifts each value's phases and ripple periods, so the values do not move in step.
double drifting(const Drift &drift, std::int64_t ms, int channel)
{
    return drift.base + drift.daily * wave(ms, DayMs, 0.7 * channel) +
           drift.slow * wave(ms, (83 + 7 * channel) * MinuteMs, 1.9 * channel) +
           drift.quick * wave(ms, (5 + 0.6 * channel) * MinuteMs, 2.3 * channel);
}

} // namespace

WaterValues waterValuesAt(Water water, std::int64_t ms)
{
    const Tank &tank = water == Water::Salt ? SaltTank : FreshTank;
    return {
        drifting(tank.temperature, ms, 0),
        drifting(tank.saltDensity, ms, 1),
        drifting(tank.pH, ms, 2),
        int(std::lround(drifting(tank.redox, ms, 3))),
        drifting(tank.kh, ms, 4),
        int(std::lround(drifting(tank.no3, ms, 5))),
        drifting(tank.po4, ms, 6),
        int(std::lround(drifting(tank.ca, ms, 7))),
        int(std::lround(drifting(tank.mg, ms, 8))),
        drifting(tank.pH3, ms, 9),
        drifting(tank.pH4, ms, 10),
    };
}

bool outputOnAt(int output, std::int64_t ms)
{
    const std::int64_t periodMs = (60 + 23 * output) * 1000;
    const std::int64_t phaseMs = output * 17'000;
    return (ms + phaseMs) % periodMs < periodMs * 3 / 5;
}
