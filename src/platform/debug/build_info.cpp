/*
 * Turns build details into readable text. BuildInfo::ToString puts the fields together line by
 * line and relies on DateTime::ToString for both times, which converts a tick count to a calendar
 * date by way of the 1970 epoch that std::chrono counts from.
 */
#include "platform/debug/build_info.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace CorvaneStudios::BuildSystem {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMaxTicks = 3155378975999999999;  // 9999-12-31 23:59:59.9999999
// 1969 years of 365 days make 718685, plus 477 leap days.
constexpr int64_t kDaysFromYearOneTo1970 = 719162;

}  // namespace

std::string DateTime::ToString() const {
    // Clamping keeps the year within 1 to 9999, so the four-digit field fits. Zero ticks give
    // 01/01/0001 00:00:00.
    const int64_t clamped = std::clamp<int64_t>(ticks, 0, kMaxTicks);
    const int64_t seconds = clamped / kTicksPerSecond;
    const int64_t days = seconds / kSecondsPerDay;
    const int64_t secondOfDay = seconds % kSecondsPerDay;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days - kDaysFromYearOneTo1970}}};
    char text[64];
    std::snprintf(text, sizeof(text), "%02u/%02u/%04d %02d:%02d:%02d", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(date.year()),
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return text;
}

std::string BuildInfo::ToString() const {
    std::string text = "Build Info";
    text += "\n\tRevision : " + buildRevision;
    text += "\n\tBranch   : " + buildBranch;
    text += "\n\tCommit   @ " + RevisionCommitTime().ToString();
    text += "\n\tbuilt    @ " + BuildTime().ToString();
    text += "\n\tVersion  : " + softwareVersion;
    if (!buildJobName.empty()) {
        text += "\n\tJob      : " + buildJobName;
    }
    if (!buildJobVersion.empty()) {
        text += "\n\tJob ver. : " + buildJobVersion;
    }
    // Zero, the field's default, is still printed; a negative code leaves the brackets out.
    if (bundleVersionCode >= 0) {
        text += " (" + std::to_string(bundleVersionCode) + ")";
    }
    return text;
}

}  // namespace CorvaneStudios::BuildSystem
