/*
 * Checks a stopwatch on a hand-advanced clock, and which log lines nested captures see; no real
 * time passes.
 */
#include "engine/clock.h"
#include "engine/log.h"

#include <gtest/gtest.h>

namespace engine {

TEST(Stopwatch, CountsWholeMillisecondsOfItsClock) {
    ManualClock clock;
    Stopwatch watch(&clock);
    watch.Restart();
    // Advance counts microseconds: 7999 are 7 whole milliseconds, and one more makes 8.
    clock.Advance(7999);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 7);
    clock.Advance(1);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 8);
    watch.Stop();
    clock.Advance(5000);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 8);
    // Start resumes from the 8 ms held by Stop, so 2000 more read as 10.
    watch.Start();
    clock.Advance(2000);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 10);
    watch.Restart();
    EXPECT_EQ(watch.ElapsedMilliseconds(), 0);
}

TEST(LogCapture, SeesLinesWhileAliveOnly) {
    Log::SetEcho(false);
    Log::Error("before");
    {
        LogCapture outer;
        {
            LogCapture inner;
            Log::Warning("Voxel already exists at 1 2");
            EXPECT_TRUE(inner.Contains(LogLevel::Warning, "already exists"));
            EXPECT_FALSE(inner.Contains(LogLevel::Error, "already exists"));
        }
        Log::Error("No Modules");
        // Two, because captures nest: the warning reached both.
        EXPECT_EQ(outer.Entries().size(), 2u);
        EXPECT_EQ(outer.Count(LogLevel::Error), 1);
        EXPECT_FALSE(outer.Contains("before"));
    }
    Log::SetEcho(true);
}

}  // namespace engine
