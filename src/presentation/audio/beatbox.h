#pragma once
// The beat of the music: 100 beats a minute. GetBeat counts beats (of a fraction `divisor` of a
// beat, moved by `offset`) at a time; IsBeat says whether one falls within the coming frame.
#include <climits>
#include <cmath>

#include "engine/time.h"

namespace Kestrow {

struct Beatbox {
    static constexpr float bpm = 100.0f;
    static constexpr float beatLength = 0.6f;       // seconds
    static constexpr float beatScale = 1.6666666f;  // beats per second

    static int GetBeat(double time, float divisor, float offset) {
        const double x = time * beatScale * divisor + offset;
        if (!std::isfinite(x) || x >= 2147483647.0 || x <= -2147483648.0) return INT_MIN;
        return static_cast<int>(std::nearbyint(x));
    }
    static bool IsBeat(float divisor, float offset) {
        const double now = engine::Time::time();
        return GetBeat(now, divisor, offset) != GetBeat(now + engine::Time::deltaTime(), divisor, offset);
    }
};

}  // namespace Kestrow
