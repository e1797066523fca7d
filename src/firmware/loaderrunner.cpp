#include "loaderrunner.h"

#include "clock.h"
#include "loaderdialogue.h"
#include "serialport.h"
#include "shorttimeslices.h"

namespace {

// Waits out a step, or only until the loader's answer is in, and returns what was read of it.
QByteArray waitOut(const LoaderStep &step, SerialPort &port, Clock &clock,
                   const std::function<bool()> &stopped)
{
    QByteArray arrived;
    if (!step.answered) {
        clock.delay(step.waitMs);
        return arrived;
    }
    // The port wakes the clock as bytes arrive, so the wait ends with them and costs nothing
    // while the loader is silent; closing the window or losing the port wakes it too.
    clock.waitFor(step.waitMs, [&] {
        arrived += port.readAll();
        return step.answered(arrived) || stopped() || !port.isOpen();
    });
    return arrived;
}

} // namespace

LoaderRun runLoaderDialogue(LoaderDialogue &dialogue, SerialPort &port, Clock &clock,
                            const std::function<bool()> &stopped,
                            const std::function<void(const LoaderStep &step)> &shown)
{
    const ShortTimeSlices promptly;
    LoaderStep step = dialogue.start();
    for (;;) {
        if (!step.write.isEmpty())
            port.writeBytes(step.write);
        if (shown)
            shown(step);
        if (dialogue.finished())
            return LoaderRun::Finished;
        const std::int64_t began = clock.elapsedMs();
        QByteArray arrived = waitOut(step, port, clock, stopped);
        if (stopped() || clock.waitsAbandoned())
            return LoaderRun::Stopped;
        if (!port.isOpen())
            return LoaderRun::PortClosed;
        arrived += port.readAll();
        step = dialogue.next(arrived, std::uint32_t(clock.elapsedMs() - began));
    }
}
