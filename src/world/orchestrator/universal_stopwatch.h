#pragma once
// The world's frame budget: 8 ms of wall-clock time from the first StartCounting of a frame, read
// to the microsecond. The orchestrator starts it at the top of its update, but an edit made in a
// pointer handler earlier in the same frame may already have started it; the later call then
// leaves the count alone, so the edit's own work is paid from the same 8 ms.
//
// Where the runtime times its frames, the budget also ends early enough for the whole frame
// (everything but rendering) to end by frameAimMilliseconds: what the frame did before the count
// began is paid from it, and so is what the previous frame did after the budget first said no
// (the world's late update, the clocks, the interface), kept as an estimate for this one.
#include <cstdint>

namespace Kestrow {

class UniversalStopwatch {
public:
    static constexpr double budgetMilliseconds = 8.0;
    static constexpr double frameAimMilliseconds = 8.4;
    // A frame whose tail ran long once (a save, a hitch) does not starve the next ones beyond this.
    static constexpr double maxTailMilliseconds = 2.0;

    // Restarts the count on the first call of a frame (true); later calls in that frame do nothing.
    static bool StartCounting();
    // Less than the budget has passed since the frame's count started, and the frame's aim leaves
    // room for its tail.
    static bool KeepGoing();
    static double ElapsedMilliseconds();
    // What is kept for the rest of the frame after the budget ends, from the frames before.
    static double TailMilliseconds();
    // The frame of the last restart; -1 before the first, so that no frame number ever matches it.
    static int64_t lastCountFrame();

    static void ResetForTests();
};

}  // namespace Kestrow
