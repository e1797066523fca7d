#pragma once

#include <qcoro/qcorotask.h>

class DeviceCommand;
class MeterOutputTable;

// The meter-outputs read pass, which a poll tick runs in place of a cycle when a meter outputs
// window asks for it: reads the six output records into the table (the records it could not
// read get Number 0), closes the controller's connection that answered for the meter, and
// tells the windows. Stopped with its window, it keeps the records it did not read and says
// which they are.
QCoro::Task<> runMeterOutputsReadPass(DeviceCommand &command, MeterOutputTable &table);
