#include "world/hub/rapid_button.h"

#include <cmath>

#include "engine/time.h"

namespace Kestrow {

const RapidButton RapidButton::undoRedo(2.0f, 10.0f, 2);
const RapidButton RapidButton::palette(3.0f, 6.0f, 2);
const RapidButton RapidButton::uiNavigation(2.0f, 6.0f, 2);

bool RapidButton::Press(float intensity) {
    return Press(intensity, engine::Time::frameCount(), engine::Time::unscaledDeltaTime());
}

bool RapidButton::Press(float intensity, int64_t frame, float unscaledDeltaTime) {
    if (frame == lastFrame) return false;
    if (frame != lastFrame + 1) {
        lastFrame = frame;
        count = 0;
        t = 0.0f;
        return true;
    }
    const float speed = count < countThreshold ? slowSpeed : fastSpeed;
    t += speed * unscaledDeltaTime * intensity;
    lastFrame = frame;
    // A non-finite stick value would otherwise leave t stuck (NaN) or never shrinking (inf).
    if (!std::isfinite(t)) t = 0.0f;
    if (!(t > 1.0f)) return false;
    // Missed repeats collapse into one: the same as taking 1 off until t is at most 1, without a
    // loop that a huge step could make endless.
    t -= std::ceil(t - 1.0f);
    if (!(t >= 0.0f && t <= 1.0f)) t = 0.0f;
    count++;
    return true;
}

}  // namespace Kestrow
