#pragma once
// Clocks and the millisecond stopwatch. Tests swap in a ManualClock so budgets are deterministic.
#include <cstdint>

namespace engine {

struct Clock {
    virtual ~Clock() = default;
    virtual int64_t NowMicros() = 0;
};

struct SteadyClock final : Clock {
    int64_t NowMicros() override;
};

// Advances only when told, plus stepPerRead on every read (so polling loops still finish).
struct ManualClock final : Clock {
    int64_t now = 0;
    int64_t stepPerRead = 0;
    int64_t NowMicros() override { return now += stepPerRead; }
    void Advance(int64_t micros) { now += micros; }
    void AdvanceMs(double ms) { now += static_cast<int64_t>(ms * 1000.0); }
};

// The clock the program's stopwatches read unless given another. Tests may replace it;
// passing nullptr restores the steady clock.
Clock& RuntimeClock();
void SetRuntimeClock(Clock* clock);

class Stopwatch {
public:
    explicit Stopwatch(Clock* clock = nullptr) : clock(clock) {}
    void Restart();  // zero and run
    void Start();    // run from the current elapsed time
    void Stop();
    void Reset();  // zero and stopped
    bool IsRunning() const { return running; }
    int64_t ElapsedMicroseconds() const;
    int64_t ElapsedMilliseconds() const { return ElapsedMicroseconds() / 1000; }  // whole ms, floored

private:
    Clock& Source() const { return clock ? *clock : RuntimeClock(); }
    Clock* clock;
    bool running = false;
    int64_t startedAt = 0;
    int64_t accumulated = 0;
};

}  // namespace engine
