#pragma once

#include "alertrow.h"

// The table row of the first alert message the tests send: "Heat 01", temperature above 25.0,
// ringing the bell and sending an SMS every five minutes.
inline AlertRow heatRow()
{
    AlertRow row;
    row.number = "1";
    row.name = "Heat 01";
    row.parameter = "T - Temperature";
    row.clause = "> higher";
    row.value = "250";
    row.bell = true;
    row.sms = true;
    row.frequency = "~5 min";
    return row;
}
