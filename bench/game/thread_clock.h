#pragma once
// This thread's CPU clock: the program does all its work on one core, so its frames are timed
// on it rather than on the wall.
#include <time.h>

#include <cstdint>

namespace Kestrow::Bench {

inline int64_t ThreadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The whole process's CPU clock, every thread's time summed: for work that is spread over threads.
inline int64_t ProcessCpuNs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace Kestrow::Bench
