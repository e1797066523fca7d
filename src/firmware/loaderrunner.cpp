#include "loaderrunner.h"

#include "clock.h"
#include "loaderdialogue.h"
#include "serialport.h"

LoaderRun runLoaderDialogue(LoaderDialogue &dialogue, SerialPort &port, Clock &clock,
                            const std::function<bool()> &stopped,
                            const std::function<void()> &shown)
{
    LoaderStep step = dialogue.start();
    for (;;) {
        for (const char byte : step.write)
            port.writeByte(std::uint8_t(byte));
        if (shown)
            shown();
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
