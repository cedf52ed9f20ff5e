#pragma once
// The shared record of what the fakes were asked to do, in order, and the scripted "more work"
// answers of their Iterate-style calls.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace Kestrow::Fakes {

struct CallLog {
    std::vector<std::string> calls;

    void Add(std::string call) { calls.push_back(std::move(call)); }
    void Clear() { calls.clear(); }
    int Count(std::string_view call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), std::string(call)));
    }
    bool Contains(std::string_view call) const { return Count(call) > 0; }
    // Index of the first occurrence, or -1.
    int IndexOf(std::string_view call) const {
        for (size_t i = 0; i < calls.size(); i++) {
            if (calls[i] == call) return static_cast<int>(i);
        }
        return -1;
    }
};

// An Iterate-style answer: true `more` times, then false once, then the same again. So every
// entry into a pipeline state calls its callee more + 1 times.
struct Repeat {
    int more = 0;
    int left = -1;

    bool Next() {
        if (left < 0) left = more;
        if (left > 0) {
            left--;
            return true;
        }
        left = -1;
        return false;
    }
};

// Writes to a log when one is given; fakes work without one too.
struct Recorder {
    CallLog* log = nullptr;
    void Record(std::string call) const {
        if (log) log->Add(std::move(call));
    }
};

}  // namespace Kestrow::Fakes
