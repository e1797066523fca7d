#pragma once

#include <cstdint>

// While it lives, the calling thread asks the system for short time slices, so that it runs
// as soon as it wakes even on a busy machine: an upload sends the next block or page the
// moment the loader's answer is read. The thread gets no more CPU than before, only an earlier
// turn. Linux grants it from 6.12 on; elsewhere it does nothing.
class ShortTimeSlices
{
public:
    ShortTimeSlices();
    ~ShortTimeSlices();
    ShortTimeSlices(const ShortTimeSlices &) = delete;
    ShortTimeSlices &operator=(const ShortTimeSlices &) = delete;

    // The thread's time slice in nanoseconds as the system reports it; 0 where it does not.
    static std::uint64_t currentSliceNs();

private:
    bool m_asked = false;
};
