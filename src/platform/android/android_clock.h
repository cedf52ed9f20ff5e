#pragma once
// Wall-clock time for saved-game metadata (played time, descriptions) and leaderboard dates.
#include <cstdint>
#include <functional>
#include <string>

namespace CorvaneStudios::CorvaneSDK::Android {

namespace WallClock {
// Milliseconds since 1970-01-01 UTC.
int64_t NowUnixMs();
void SetForTests(std::function<int64_t()> now);
void ResetForTests();
}  // namespace WallClock

// The default text form of a date-time in local time: "MM/dd/yyyy HH:mm:ss".
std::string DateTimeText(int64_t unixMs);

}  // namespace CorvaneStudios::CorvaneSDK::Android
