#pragma once
// Frame time as the game sees it. The Runtime advances it once per Tick; everything else only reads.
#include <cstdint>

namespace engine {

struct Time {
    static int64_t frameCount();  // 0 before the first Tick, 1 during the first frame
    static float deltaTime();     // unscaledDeltaTime, capped at maximumDeltaTime, times timeScale
    static float unscaledDeltaTime();
    static double time();          // sum of deltaTime
    static double unscaledTime();  // sum of unscaledDeltaTime
    static float timeScale();
    static void SetTimeScale(float scale);  // negative and non-finite values become 0
    static float maximumDeltaTime();
    static void SetMaximumDeltaTime(float seconds);

    // On the runtime's clock, in microseconds: when this frame's Tick began, and how long the
    // previous Tick worked (its render callback left out). -1 where no runtime timed the frame:
    // a frame begun by hand, as tests do, or the first one.
    static int64_t frameStartMicros();
    static int64_t lastFrameWorkMicros();

    static void ResetForTests();

    // Called by Runtime::Tick only; BeginFrame forgets the timing until SetFrameTiming gives it.
    static void BeginFrame(float unscaledDt);
    static void SetFrameTiming(int64_t startMicros, int64_t lastWorkMicros);
};

}  // namespace engine
