#pragma once

#include "meteroutput.h"

#include <array>
#include <QObject>
#include <QPointer>

// The meter's output programmes as last read or sent, kept for the whole run: the meter
// outputs windows show them, and the read pass that a poll tick runs on their behalf fills
// them. The main window owns the table.
class MeterOutputTable : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Marks a read as pending for as long as it lives. A window's read keeps one from the
    // click to the end of its command, so the mark goes whether the pass ran, was refused,
    // or was dropped with its window before its tick.
    class PendingRead
    {
    public:
        explicit PendingRead(MeterOutputTable &table)
            : m_table(&table)
        {
            table.m_readPending = true;
        }
        PendingRead(const PendingRead &) = delete;
        PendingRead &operator=(const PendingRead &) = delete;
        ~PendingRead()
        {
            if (!m_table)
                return;
            m_table->m_readPending = false;
            emit m_table->readRequestEnded();
        }

    private:
        QPointer<MeterOutputTable> m_table;
    };

    // Element n − 1 holds output n.
    std::array<MeterOutput, MeterOutputCount> MeterOutputs{};

    // A window asked for a read pass that has not ended yet.
    bool MeterOutputsReadPending() const { return m_readPending; }

    MeterOutput &output(int n) { return MeterOutputs.at(std::size_t(n - 1)); }
    const MeterOutput &output(int n) const { return MeterOutputs.at(std::size_t(n - 1)); }

signals:
    // A read pass has ended; the records it could not read have Number 0.
    void readPassEnded();
    // The read asked for is no longer pending: its pass ended, or it never ran.
    void readRequestEnded();

private:
    bool m_readPending = false;
};
