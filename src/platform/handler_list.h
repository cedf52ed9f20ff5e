#pragma once
// A list of event handlers that may be changed from any thread and is raised on the main thread.
// Raising works on a snapshot, so a handler may add or remove handlers (even itself) while it runs.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/log.h"

namespace CorvaneStudios::CorvaneSDK {

using HandlerId = uint64_t;

template <class... Args>
class HandlerList {
public:
    using Handler = std::function<void(Args...)>;

    HandlerList() = default;
    HandlerList(const HandlerList&) = delete;
    HandlerList& operator=(const HandlerList&) = delete;

    HandlerId Add(Handler handler) {
        if (!handler) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(mutex);
        const HandlerId id = nextId++;
        handlers.emplace_back(id, std::make_shared<Handler>(std::move(handler)));
        return id;
    }

    void Remove(HandlerId id) {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < handlers.size(); i++) {
            if (handlers[i].first == id) {
                handlers.erase(handlers.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        handlers.clear();
    }

    bool Empty() const {
        std::lock_guard<std::mutex> lock(mutex);
        return handlers.empty();
    }

    // A throwing handler is logged and the others still run: handlers belong to callers, and their
    // faults must not unwind through whoever completed a request.
    void Invoke(std::string_view what, Args... args) const {
        std::vector<std::shared_ptr<Handler>> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex);
            snapshot.reserve(handlers.size());
            for (const auto& entry : handlers) {
                snapshot.push_back(entry.second);
            }
        }
        for (const auto& handler : snapshot) {
            try {
                (*handler)(args...);
            } catch (const std::exception& e) {
                engine::Log::Error(std::string(what) + " handler failed: " + e.what());
            } catch (...) {
                engine::Log::Error(std::string(what) + " handler failed with an unknown error");
            }
        }
    }

private:
    mutable std::mutex mutex;
    std::vector<std::pair<HandlerId, std::shared_ptr<Handler>>> handlers;
    HandlerId nextId = 1;
};

}  // namespace CorvaneStudios::CorvaneSDK
