#pragma once
// The world's frame budget: 8 ms of wall-clock time, counted in whole milliseconds from the first
// StartCounting of a frame. The orchestrator starts it at the top of its update, but an edit made
// in a pointer handler earlier in the same frame may already have started it; the later call then
// leaves the count alone, so the edit's own work is paid from the same 8 ms.
#include <cstdint>

namespace Kestrow {

class UniversalStopwatch {
public:
    static constexpr int64_t budgetMilliseconds = 8;

    // Restarts the count on the first call of a frame (true); later calls in that frame do nothing.
    static bool StartCounting();
    // Less than the budget has passed since the frame's count started.
    static bool KeepGoing();
    static int64_t ElapsedMilliseconds();
    // The frame of the last restart; -1 before the first, so that no frame number ever matches it.
    static int64_t lastCountFrame();

    static void ResetForTests();
};

}  // namespace Kestrow
