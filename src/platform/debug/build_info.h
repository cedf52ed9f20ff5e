#pragma once
// What a build was made from, as an asset the build process fills in, and its text form.
#include <cstdint>
#include <string>

namespace CorvaneStudios::BuildSystem {

enum class DateTimeKind : int32_t { Unspecified = 0, Utc = 1, Local = 2 };

// A date-time as 100-nanosecond ticks since 0001-01-01 00:00:00.
struct DateTime {
    int64_t ticks = 0;
    DateTimeKind kind = DateTimeKind::Unspecified;
    // The default text form: "MM/dd/yyyy HH:mm:ss".
    std::string ToString() const;
};

// The stored form of a date-time in the asset.
struct DateTimeData {
    int64_t ticks = 0;
    DateTimeKind kind = DateTimeKind::Unspecified;

    DateTimeData() = default;
    DateTimeData(const DateTime& value) : ticks(value.ticks), kind(value.kind) {}  // NOLINT: implicit on purpose
    operator DateTime() const { return DateTime{ticks, kind}; }                    // NOLINT
};

class BuildInfo {
public:
    std::string repoName;
    std::string buildRevision;
    std::string buildBranch;
    DateTimeData revisionCommitTime;
    DateTimeData buildTime;
    std::string softwareVersion;
    int32_t bundleVersionCode = 0;
    std::string buildJobName;
    std::string buildJobVersion;

    const std::string& RepoName() const { return repoName; }
    const std::string& BuildRevision() const { return buildRevision; }
    const std::string& BuildBranch() const { return buildBranch; }
    DateTime RevisionCommitTime() const { return revisionCommitTime; }
    DateTime BuildTime() const { return buildTime; }
    const std::string& SoftwareVersion() const { return softwareVersion; }
    int32_t BundleVersionCode() const { return bundleVersionCode; }
    const std::string& BuildJobName() const { return buildJobName; }
    const std::string& BuildJobVersion() const { return buildJobVersion; }

    std::string ToString() const;
};

}  // namespace CorvaneStudios::BuildSystem
