#pragma once

#include "simfaults.h"

// Replies of the simulated controller that a window must not take: each leaves the window
// as it was, and the next load works.
struct BadReply
{
    const char *name;
    void (*arm)(SimFaults &faults);
};

inline constexpr BadReply badReplies[] = {
    {"bad checksum",
     [](SimFaults &f) {
         f.wrongCrc = SimFaults::Always;
     }},
    {"wrong function",
     [](SimFaults &f) {
         f.wrongFunction = SimFaults::Always;
     }},
    {"wrong byte count",
     [](SimFaults &f) {
         f.wrongByteCount = SimFaults::Always;
     }},
    {"exception",
     [](SimFaults &f) {
         f.exception = SimFaults::Always;
     }},
    {"silent",
     [](SimFaults &f) {
         f.noAnswer = SimFaults::Always;
     }},
    {"connection dropped",
     [](SimFaults &f) {
         f.dropConnection = SimFaults::Always;
     }},
};
