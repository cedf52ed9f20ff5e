#pragma once
// Marks a measured region ("SaveSystem.SortAll", "AoBaker.BakeAo") from construction to the end
// of its scope. No profiler is attached, so it does nothing; the marks stay in the code so one
// can be wired in here without touching the callers.
#include <string_view>

namespace Veln::Utils {

class ScopedProfiler {
public:
    explicit ScopedProfiler(std::string_view sampleName, const void* target = nullptr) {}
    ~ScopedProfiler() {}

    ScopedProfiler(const ScopedProfiler&) = delete;
    ScopedProfiler& operator=(const ScopedProfiler&) = delete;

    void Dispose() {}
};

}  // namespace Veln::Utils
