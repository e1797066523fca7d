#pragma once

#include <array>
#include <cstdint>
#include <span>

// Attempts per serial request, and waiting passes per LAN request.
inline constexpr std::uint8_t RetryCount = 5;

// Waits in milliseconds.
inline constexpr std::uint32_t SerialReplyWait = 2000;
inline constexpr std::uint32_t LanReplyWait = 500;
inline constexpr std::uint32_t PollPause = 500;
// How long the meter's line must stay silent, after requests that went unanswered, before
// the next request goes out: a late reply then cannot pass for the next one's.
inline constexpr std::uint32_t SerialQuietWait = 2000;

inline constexpr std::uint16_t ControllerTcpPort = 5050;
inline constexpr int LanConnectTimeout = 1000;

// The receive state every exchange shares: the last reply that passed its checks, and
// whether the latest receive accepted one. Bytes beyond the newest reply's length keep
// what older replies left there.
struct ReceiveState
{
    std::array<std::uint8_t, 200> RxFrame{};
    bool RxValid = false;
    // Set while a firmware upload has the meter's port: the receivers then leave the link
    // alone.
    bool FirmwareMode = false;
    // Serial bytes read but not yet accepted as a frame.
    std::int32_t FReadCount = 0;

    // The data bytes of a read reply, after slave, function and byte count.
    std::span<const std::uint8_t> RxData() const { return std::span(RxFrame).subspan(3); }

    void clearForRequest()
    {
        std::fill_n(RxFrame.begin(), 10, std::uint8_t(0));
        RxValid = false;
    }
};
