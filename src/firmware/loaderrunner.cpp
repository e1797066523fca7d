#include "loaderrunner.h"

#include "clock.h"
#include "loaderdialogue.h"
#include "serialport.h"
#include "shorttimeslices.h"

QCoro::Task<LoaderRun> runLoaderDialogue(LoaderDialogue &dialogue, SerialPort &port, Clock &clock,
                                         std::function<bool()> stopped,
                                         std::function<void(const LoaderStep &step)> shown)
{
    const ShortTimeSlices promptly;
    LoaderStep step = dialogue.start();
    for (;;) {
        if (!step.write.isEmpty())
            port.writeBytes(step.write);
        if (shown)
            shown(step);
        if (dialogue.finished())
            co_return LoaderRun::Finished;
        const std::int64_t began = clock.elapsedMs();
        QByteArray arrived;
        if (step.answered) {
            // The port wakes the clock as bytes arrive, so the wait ends with them and costs
            // nothing while the loader is silent; losing the port wakes it too.
            co_await clock.waitFor(step.waitMs, [&] {
                arrived += port.readAll();
                return step.answered(arrived) || stopped() || !port.isOpen();
            });
        } else {
            // The device is busy and says nothing: the pause lasts its whole time unless the
            // upload is stopped.
            co_await clock.waitFor(step.waitMs, stopped);
        }
        if (stopped() || clock.waitsAbandoned())
            co_return LoaderRun::Stopped;
        if (!port.isOpen())
            co_return LoaderRun::PortClosed;
        arrived += port.readAll();
        step = dialogue.next(arrived, std::uint32_t(clock.elapsedMs() - began));
    }
}
