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

    static void ResetForTests();

    // Called by Runtime::Tick only.
    static void BeginFrame(float unscaledDt);
};

}  // namespace engine
