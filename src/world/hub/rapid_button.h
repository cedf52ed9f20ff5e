#pragma once
// Key repeat for held buttons: the first press fires at once, then a few repeats at the slow rate,
// then the fast rate. A plain value, copied from one of the presets and stepped once per frame.
#include <cstdint>

namespace Kestrow {

struct RapidButton {
    // A frame number that is neither a real frame nor the one before one, so the very first press
    // of the program always counts as a new press.
    static constexpr int64_t noFrame = -2;

    int64_t lastFrame = noFrame;  // frame of the last call that counted
    int32_t count = 0;            // repeats fired while held
    float t = 0.0f;               // progress towards the next repeat
    int32_t countThreshold = 0;   // repeats at the slow rate before the fast rate applies
    float slowSpeed = 0.0f;       // repeats per second
    float fastSpeed = 0.0f;

    RapidButton() = default;
    RapidButton(float slowSpeed, float fastSpeed, int32_t countThreshold)
        : countThreshold(countThreshold), slowSpeed(slowSpeed), fastSpeed(fastSpeed) {}

    // Called every frame while held; true when the button fires this frame. intensity scales the
    // rate (1 for keys, the deflection for a stick). Reads the engine's frame and unscaled time.
    bool Press(float intensity);
    bool Press(float intensity, int64_t frame, float unscaledDeltaTime);

    static const RapidButton undoRedo;      // 2 per second, then 10
    static const RapidButton palette;       // 3, then 6
    static const RapidButton uiNavigation;  // 2, then 6
};

}  // namespace Kestrow
