/*
 * Keeps the frame clock in one static state. BeginFrame advances it once per frame from the
 * measured step, the accessors read it, and SetFrameTiming adds the microsecond timings
 * afterwards.
 */
#include "engine/time.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
struct TimeState {
    int64_t frameCount = 0;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    double time = 0.0;
    double unscaledTime = 0.0;
    float timeScale = 1.0f;
    // A frame stalled by a debugger or a slow load should not fling the simulation forward.
    float maximumDeltaTime = 1.0f / 3.0f;
    int64_t frameStartMicros = -1;
    int64_t lastFrameWorkMicros = -1;
};
TimeState state;
}  // namespace

int64_t Time::frameCount() { return state.frameCount; }
float Time::deltaTime() { return state.deltaTime; }
float Time::unscaledDeltaTime() { return state.unscaledDeltaTime; }
double Time::time() { return state.time; }
double Time::unscaledTime() { return state.unscaledTime; }
float Time::timeScale() { return state.timeScale; }
float Time::maximumDeltaTime() { return state.maximumDeltaTime; }
int64_t Time::frameStartMicros() { return state.frameStartMicros; }
int64_t Time::lastFrameWorkMicros() { return state.lastFrameWorkMicros; }

// Negative or non-finite scales become 0, which stops time() while unscaledTime() runs on.
void Time::SetTimeScale(float scale) { state.timeScale = (std::isfinite(scale) && scale > 0.0f) ? scale : 0.0f; }

void Time::SetMaximumDeltaTime(float seconds) {
    // An unusable limit is ignored and the previous one stays.
    if (std::isfinite(seconds) && seconds > 0.0f) state.maximumDeltaTime = seconds;
}

void Time::ResetForTests() { state = TimeState{}; }

void Time::BeginFrame(float unscaledDt) {
    if (!std::isfinite(unscaledDt) || unscaledDt < 0.0f) unscaledDt = 0.0f;
    state.frameCount++;
    state.unscaledDeltaTime = unscaledDt;
    state.unscaledTime += unscaledDt;
    // Capped first, then scaled: a 1 s step with the default limit and scale 2 gives 2/3 s. The
    // unscaled values above are not capped.
    state.deltaTime = std::min(unscaledDt, state.maximumDeltaTime) * state.timeScale;
    state.time += state.deltaTime;
    // Back to -1 each frame, so SetFrameTiming has to come after BeginFrame.
    state.frameStartMicros = -1;
    state.lastFrameWorkMicros = -1;
}

void Time::SetFrameTiming(int64_t startMicros, int64_t lastWorkMicros) {
    state.frameStartMicros = startMicros;
    state.lastFrameWorkMicros = lastWorkMicros;
}

}  // namespace engine
