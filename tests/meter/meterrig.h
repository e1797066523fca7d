#pragma once

#include "commandrunner.h"
#include "mainwindowrig.h"

#include <QWidget>

#include <gtest/gtest.h>

// Runs virtual time until the main window's own command (a connect) has ended.
inline void settle(MainWindowRig &rig)
{
    const auto *commands =
        rig.form->findChild<CommandRunner *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(commands, nullptr);
    EXPECT_TRUE(
        rig.sim.clock.runUntil([&] { return !commands->busy() && !rig.form->link().busy(); }));
}

// The program connected to the meter.
inline void connectMeter(MainWindowRig &rig)
{
    rig.form->connectToMeter();
    settle(rig);
    ASSERT_TRUE(rig.sim.meterPort->isOpen());
}

// Runs virtual time until the command of `window` has ended; returns how long that took.
inline std::int64_t runCommand(VirtualClock &clock, const QWidget &window)
{
    const auto *commands = window.findChild<CommandRunner *>();
    EXPECT_NE(commands, nullptr);
    const std::int64_t start = clock.elapsedMs();
    EXPECT_TRUE(clock.runUntil([commands] { return !commands->busy(); }));
    return clock.elapsedMs() - start;
}
