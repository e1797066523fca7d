#pragma once

#include <functional>
#include <qcoro/qcorotask.h>

class Clock;
class LoaderDialogue;
class SerialPort;
struct LoaderStep;

enum class LoaderRun {
    Finished,
    // `stopped` said so during or after a wait, or the program is closing.
    Stopped,
    // The port closed under the upload (the device went away).
    PortClosed,
};

// Binds a dialogue to a port and the clock: writes what the dialogue asks for, waits (a wait
// for the loader's answer only until it comes), reads what arrived and hands it back, until
// the dialogue finishes. `shown` runs after every step is written, before its wait, so a
// window can follow the text and the progress. Every wait ends as soon as `stopped` holds
// once the clock is woken: whoever makes it hold wakes the clock.
QCoro::Task<LoaderRun> runLoaderDialogue(LoaderDialogue &dialogue, SerialPort &port, Clock &clock,
                                         std::function<bool()> stopped,
                                         std::function<void(const LoaderStep &step)> shown = {});
