/*
 * Supplies the steady time source and the stopwatch arithmetic. A stopwatch keeps the sum of its
 * finished runs and adds the current run when asked, so stopping and starting again loses nothing.
 */
#include "engine/clock.h"

#include <chrono>

namespace engine {

int64_t SteadyClock::NowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
SteadyClock steadyClock;
Clock* runtimeClock = &steadyClock;
}  // namespace

Clock& RuntimeClock() { return *runtimeClock; }
void SetRuntimeClock(Clock* clock) { runtimeClock = clock ? clock : &steadyClock; }

void Stopwatch::Restart() {
    accumulated = 0;
    startedAt = Source().NowMicros();
    running = true;
}

void Stopwatch::Start() {
    // Moving startedAt during a run would drop the time since it began.
    if (running) return;
    startedAt = Source().NowMicros();
    running = true;
}

void Stopwatch::Stop() {
    if (!running) return;
    accumulated += Source().NowMicros() - startedAt;
    running = false;
}

void Stopwatch::Reset() {
    accumulated = 0;
    running = false;
}

int64_t Stopwatch::ElapsedMicroseconds() const {
    if (!running) return accumulated;
    return accumulated + (Source().NowMicros() - startedAt);
}

}  // namespace engine
