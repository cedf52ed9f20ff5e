/*
 * Covers three small helpers: cached number texts, value events and a profiling scope. The tests
 * watch object addresses, the order of calls and side effects.
 */
#include "util/events.h"
#include "util/number_strings.h"
#include "util/scoped_profiler.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Veln::Utils {
namespace {

TEST(NumberStrings, MakesEachTextOnceAndKeepsIt) {
    NumberStrings::ResetForTests();
    // A reference is held across 2000 further lookups, so growth of the cache must not move texts
    // already made.
    const std::string& seven = NumberStrings::Get(7);
    EXPECT_EQ(seven, "7");
    // Many more numbers later, the first text is still the same object.
    for (int i = -1000; i < 1000; i++) {
        EXPECT_EQ(NumberStrings::Get(i), std::to_string(i));
    }
    EXPECT_EQ(&NumberStrings::Get(7), &seven);
    EXPECT_EQ(NumberStrings::Get(INT_MIN), "-2147483648");
    EXPECT_EQ(NumberStrings::Get(INT_MAX), "2147483647");
    NumberStrings::ResetForTests();
}

TEST(ValueEvent, CallsListenersInOrderAndLetsThemUnsubscribeWhileRaised) {
    FloatEvent changed;
    std::vector<std::string> calls;
    FloatEvent::ListenerId second = 0;
    changed.AddListener([&](float v) { calls.push_back("a" + std::to_string(static_cast<int>(v))); });
    // The listener captures `second` by reference because its id is known only after AddListener
    // returns. Removing itself during the first Invoke must not skip "c"; the second Invoke then
    // runs only a and c.
    second = changed.AddListener([&](float v) {
        calls.push_back("b" + std::to_string(static_cast<int>(v)));
        changed.RemoveListener(second);
    });
    changed.AddListener([&](float v) { calls.push_back("c" + std::to_string(static_cast<int>(v))); });
    // A null listener gets id 0 and is not counted.
    EXPECT_EQ(changed.AddListener(nullptr), 0u);
    EXPECT_EQ(changed.ListenerCount(), 3);

    changed.Invoke(1.0f);
    changed.Invoke(2.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2"}));

    changed.RemoveAllListeners();
    changed.Invoke(3.0f);
    EXPECT_EQ(calls.size(), 5u);

    IntEvent counted;
    int total = 0;
    counted.AddListener([&](int v) { total += v; });
    counted.Invoke(4);
    counted.Invoke(-1);
    EXPECT_EQ(total, 3);
}

TEST(ScopedProfiler, MarksARegionWithoutEffect) {
    int work = 0;
    {
        ScopedProfiler sample("AoBaker.BakeAo");
        ScopedProfiler targeted("Boiding", &work);
        work++;
        // Ended by hand before its scope closes; `work` still rises only once.
        targeted.Dispose();
    }
    EXPECT_EQ(work, 1);
}

}  // namespace
}  // namespace Veln::Utils
