#pragma once

#include <cstdint>

// Attempts per serial request, and waiting passes per LAN request.
inline constexpr std::uint8_t RetryCount = 5;

// Waits in milliseconds.
inline constexpr std::uint32_t SerialReplyWait = 2000;
inline constexpr std::uint32_t LanReplyWait = 500;
inline constexpr std::uint32_t PollPause = 500;
// The gap a Modbus RTU line keeps before a request: 3.5 characters, 2.0 ms at 19200 baud and
// less at 115200, doubled as a margin.
inline constexpr std::uint32_t RtuSilentInterval = 4;
// Once the first byte of an answer is in, how long the rest may take to arrive on the LAN
// link before what came counts as a wrong answer.
inline constexpr std::uint32_t LanAnswerCompleteWait = 500;
// How long the meter's line must stay silent, after requests that went unanswered, before
// the next request goes out: a late reply then cannot pass for the next one's.
inline constexpr std::uint32_t SerialQuietWait = 2000;

inline constexpr std::uint16_t ControllerTcpPort = 5050;
inline constexpr int LanConnectTimeout = 1000;
