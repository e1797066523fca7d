#pragma once

#include "meteroutput.h"

#include <array>
#include <QObject>

// The meter's output programmes as last read or sent, kept for the whole run: the meter
// outputs windows show them, and the read pass that a poll tick runs on their behalf fills
// them. The main window owns the table.
class MeterOutputTable : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Element n − 1 holds output n.
    std::array<MeterOutput, MeterOutputCount> MeterOutputs{};
    // A window asked for a read pass that has not run yet.
    bool MeterOutputsReadPending = false;

    MeterOutput &output(int n) { return MeterOutputs.at(std::size_t(n - 1)); }
    const MeterOutput &output(int n) const { return MeterOutputs.at(std::size_t(n - 1)); }

signals:
    // A read pass has ended; the records it could not read have Number 0.
    void readPassEnded();
};
