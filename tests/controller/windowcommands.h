#pragma once

#include "commandrunner.h"
#include "virtualclock.h"
#include "windowrig.h"

#include <QWidget>

// The runner of the commands of `window`.
inline CommandRunner *commandRunner(const QWidget &window)
{
    return window.findChild<CommandRunner *>(QString(), Qt::FindDirectChildrenOnly);
}

// Runs the command a click started in `window` to its end in virtual time; false when it does
// not end.
inline bool finishCommand(VirtualClock &clock, const QWidget &window)
{
    const CommandRunner *runner = commandRunner(window);
    return runner && clock.runUntil([runner] { return !runner->busy(); });
}

// Connects the simulated controller's TCP link and forgets what was written on it; false
// when it did not connect.
inline bool connectLan(WindowRig &rig)
{
    rig.connectLan();
    return rig.sim.lan->isConnected();
}
