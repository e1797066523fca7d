#include "loaderrunner.h"

#include "clock.h"
#include "loaderdialogue.h"
#include "serialport.h"

LoaderRun runLoaderDialogue(LoaderDialogue &dialogue, SerialPort &port, Clock &clock,
                            const std::function<bool()> &stopped,
                            const std::function<void(const LoaderStep &step)> &shown)
{
    LoaderStep step = dialogue.start();
    for (;;) {
        if (!step.write.isEmpty())
            port.writeBytes(step.write);
        if (shown)
            shown(step);
        if (dialogue.finished())
            return LoaderRun::Finished;
        clock.delay(step.waitMs);
        if (stopped() || clock.waitsAbandoned())
            return LoaderRun::Stopped;
        if (!port.isOpen())
            return LoaderRun::PortClosed;
        step = dialogue.next(port.readAll());
    }
}
