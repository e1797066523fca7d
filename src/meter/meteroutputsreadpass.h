#pragma once

class DeviceCommand;
class MeterOutputTable;

// The meter-outputs read pass, which a poll tick runs in place of a cycle when a meter outputs
// window asks for it: reads the six output records into the table (the records it could not
// read get Number 0), closes the controller's connection that answered for the meter, and
// tells the windows.
void runMeterOutputsReadPass(DeviceCommand &command, MeterOutputTable &table);
