/*
 * Gives the current time in milliseconds, from the system clock or from a function a test has set,
 * and turns such a time into local text.
 */
#include "platform/android/android_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace CorvaneStudios::CorvaneSDK::Android {

namespace {

std::mutex clockMutex;
std::function<int64_t()> testNow;

}  // namespace

namespace WallClock {

int64_t NowUnixMs() {
    {
        // Held while testNow runs, so that function must not call back into WallClock.
        std::lock_guard<std::mutex> lock(clockMutex);
        if (testNow) {
            return testNow();
        }
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SetForTests(std::function<int64_t()> now) {
    std::lock_guard<std::mutex> lock(clockMutex);
    testNow = std::move(now);
}

void ResetForTests() { SetForTests(nullptr); }

}  // namespace WallClock

std::string DateTimeText(int64_t unixMs) {
    int64_t seconds = unixMs / 1000;
    // Division rounds toward zero, so times before 1970 need a step down: -1 ms belongs to second
    // -1, not 0.
    if (unixMs % 1000 < 0) {
        seconds--;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) {
        return std::string();
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace CorvaneStudios::CorvaneSDK::Android
