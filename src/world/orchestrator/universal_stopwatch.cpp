#include "world/orchestrator/universal_stopwatch.h"

#include "engine/clock.h"
#include "engine/time.h"

namespace Kestrow {

namespace {
// Reads the engine's runtime clock, so a test's manual clock drives the budget too.
engine::Stopwatch stopwatch;
int64_t lastFrame = -1;
}  // namespace

bool UniversalStopwatch::StartCounting() {
    const int64_t frame = engine::Time::frameCount();
    if (frame == lastFrame) return false;
    stopwatch.Restart();
    lastFrame = frame;
    return true;
}

bool UniversalStopwatch::KeepGoing() { return stopwatch.ElapsedMilliseconds() < budgetMilliseconds; }

int64_t UniversalStopwatch::ElapsedMilliseconds() { return stopwatch.ElapsedMilliseconds(); }

int64_t UniversalStopwatch::lastCountFrame() { return lastFrame; }

void UniversalStopwatch::ResetForTests() {
    stopwatch.Reset();
    lastFrame = -1;
}

}  // namespace Kestrow
