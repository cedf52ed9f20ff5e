#pragma once
// Listener lists that carry one value: FloatEvent (a slider's value change) and IntEvent.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Veln::Utils {

template <class T>
class ValueEvent {
public:
    using Listener = std::function<void(T)>;
    using ListenerId = uint64_t;

    ValueEvent() = default;
    ValueEvent(const ValueEvent&) = delete;
    ValueEvent& operator=(const ValueEvent&) = delete;

    // Returns the id to remove the listener with; an empty function is not added (id 0).
    ListenerId AddListener(Listener listener) {
        if (!listener) {
            return 0;
        }
        const ListenerId id = nextId++;
        listeners.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
        return id;
    }

    void RemoveListener(ListenerId id) {
        for (size_t i = 0; i < listeners.size(); i++) {
            if (listeners[i].first == id) {
                listeners.erase(listeners.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    void RemoveAllListeners() { listeners.clear(); }
    int ListenerCount() const { return static_cast<int>(listeners.size()); }

    // Calls the listeners present when the call starts, in the order they were added. A listener
    // may add or remove listeners (itself too); that takes effect from the next call.
    void Invoke(T value) const {
        if (listeners.empty()) {
            return;
        }
        std::vector<std::shared_ptr<Listener>> snapshot;
        snapshot.reserve(listeners.size());
        for (const auto& entry : listeners) {
            snapshot.push_back(entry.second);
        }
        for (const auto& listener : snapshot) {
            (*listener)(value);
        }
    }

private:
    std::vector<std::pair<ListenerId, std::shared_ptr<Listener>>> listeners;
    ListenerId nextId = 1;
};

class FloatEvent : public ValueEvent<float> {};
class IntEvent : public ValueEvent<int> {};

}  // namespace Veln::Utils
