#include "world/orchestrator/universal_stopwatch.h"

#include <algorithm>

#include "engine/clock.h"
#include "engine/time.h"

namespace Kestrow {

namespace {

constexpr int64_t Micros(double ms) { return static_cast<int64_t>(ms * 1000.0); }

// Read from the engine's runtime clock, so a test's manual clock drives the budget too.
struct Count {
    bool running = false;
    int64_t startedAt = 0;
    int64_t frame = -1;
    // The frame's start on the runtime's clock, when the runtime timed it; else -1.
    int64_t frameStart = -1;
    // Where, from its frame's start, the budget first said no, and in which frame.
    int64_t refusedAt = -1;
    int64_t refusedFrame = -1;
    int64_t tail = 0;
    // The longest stretch between two polls lately: a unit of work that one more yes may start.
    int64_t lastPollAt = -1;
    int64_t unit = 0;
};
Count count;

}  // namespace

bool UniversalStopwatch::StartCounting() {
    const int64_t frame = engine::Time::frameCount();
    if (frame == count.frame) return false;
    // The previous frame's tail: its work after the budget first said no.
    const int64_t lastWork = engine::Time::lastFrameWorkMicros();
    if (count.refusedFrame == frame - 1 && count.refusedAt >= 0 && lastWork >= 0) {
        const int64_t measured = std::clamp<int64_t>(lastWork - count.refusedAt, 0, Micros(maxTailMilliseconds));
        // The larger of the last one and a fading memory of the ones before, so that one quiet
        // frame does not hand the next its whole budget back; it fades fast, since on a busy
        // machine a stretch the thread spent waiting for a core looks like work too.
        count.tail = std::max(measured, count.tail * 3 / 4);
    }
    count.refusedAt = count.refusedFrame = -1;
    count.unit = count.unit / 2;
    count.lastPollAt = -1;
    count.frameStart = engine::Time::frameStartMicros();
    count.startedAt = engine::RuntimeClock().NowMicros();
    count.running = true;
    count.frame = frame;
    return true;
}

bool UniversalStopwatch::KeepGoing() {
    if (!count.running) return true;
    const int64_t now = engine::RuntimeClock().NowMicros();
    bool keepGoing = now - count.startedAt < Micros(budgetMilliseconds);
    const bool timedFrame = count.frameStart >= 0 && count.frame == engine::Time::frameCount();
    if (timedFrame) {
        if (count.lastPollAt >= 0)
            count.unit = std::clamp<int64_t>(now - count.lastPollAt, count.unit, Micros(maxTailMilliseconds));
        count.lastPollAt = now;
        if (keepGoing) keepGoing = now - count.frameStart + count.unit + count.tail < Micros(frameAimMilliseconds);
    }
    if (!keepGoing && timedFrame && count.refusedFrame != count.frame) {
        count.refusedAt = now - count.frameStart;
        count.refusedFrame = count.frame;
    }
    return keepGoing;
}

double UniversalStopwatch::ElapsedMilliseconds() {
    if (!count.running) return 0.0;
    return static_cast<double>(engine::RuntimeClock().NowMicros() - count.startedAt) / 1000.0;
}

double UniversalStopwatch::TailMilliseconds() { return static_cast<double>(count.tail) / 1000.0; }

int64_t UniversalStopwatch::lastCountFrame() { return count.frame; }

void UniversalStopwatch::ResetForTests() { count = Count{}; }

}  // namespace Kestrow
