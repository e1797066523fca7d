#include "shorttimeslices.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// The shortest slice Linux grants.
constexpr std::uint64_t SliceNs = 100'000;

#ifdef Q_OS_LINUX
// The kernel's struct sched_attr, and the calls that take it: glibc has them only from 2.41.
struct SchedulingAttributes
{
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    // For the normal policy: the time slice.
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilizationMinimum;
    std::uint32_t utilizationMaximum;
};

bool threadAttributes(SchedulingAttributes &attributes)
{
    attributes = {};
    attributes.size = sizeof attributes;
    return syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) == 0;
}

bool setSlice(std::uint64_t sliceNs)
{
    SchedulingAttributes attributes;
    // Only a thread of the normal policy has a slice to set; the rest of its settings stay.
    if (!threadAttributes(attributes) || attributes.policy != SCHED_OTHER)
        return false;
    attributes.flags = 0;
    attributes.runtime = sliceNs;
    return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}
#endif

} // namespace

ShortTimeSlices::ShortTimeSlices()
{
#ifdef Q_OS_LINUX
    m_asked = setSlice(SliceNs);
#endif
}

ShortTimeSlices::~ShortTimeSlices()
{
#ifdef Q_OS_LINUX
    // A slice of 0 gives the thread back to the system's default; giving back the length it
    // had would keep that length fixed even where the default changes.
    if (m_asked)
        setSlice(0);
#endif
}

std::uint64_t ShortTimeSlices::currentSliceNs()
{
#ifdef Q_OS_LINUX
    SchedulingAttributes attributes;
    if (threadAttributes(attributes))
        return attributes.runtime;
#endif
    return 0;
}
