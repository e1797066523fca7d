#pragma once

struct WindowContext;

// The meter-outputs read pass, run by a poll tick while PollFlag is false and a meter
// outputs window has asked for it: reads the six output records into the table, hands the
// tick back to the poll cycle (PollFlag set, the request cleared), closes the progress window
// and tells the windows. Timer1 runs again afterwards while a link is up.
void runMeterOutputsReadPass(const WindowContext &context);
