/*
 * Keeps the handlers in a shared State that the event owns and scoped connections watch weakly, so
 * either side may go first. While an Invoke runs, the slot list neither grows nor shrinks: a
 * removal zeroes the slot's id and an addition waits in pending. The last Invoke to leave applies
 * both through Settle.
 */
#pragma once
// Multicast events. Invoke calls the handlers present when it started; handlers added meanwhile wait
// for the next Invoke, handlers removed meanwhile are skipped. A ScopedConnection removes its handler
// when it dies, so a component that holds one never gets called after its destruction.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

struct Connection {
    // 0 means no connection; State hands out ids from 1 and also uses 0 to mark a removed slot.
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

namespace detail {
// Free of the event's argument types, so one ScopedConnection type serves events of any signature.
struct EventStateBase {
    virtual ~EventStateBase() = default;
    virtual void Remove(uint64_t id) = 0;
};
}  // namespace detail

class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(std::weak_ptr<detail::EventStateBase> state, Connection c)
        : state(std::move(state)), connection(c) {}
    ~ScopedConnection() { Disconnect(); }
    ScopedConnection(ScopedConnection&& o) noexcept : state(std::move(o.state)), connection(o.connection) {
        o.connection = {};
    }
    ScopedConnection& operator=(ScopedConnection&& o) noexcept {
        if (this != &o) {
            // Lets go of the handler held so far, which would otherwise stay subscribed with
            // nobody to remove it.
            Disconnect();
            state = std::move(o.state);
            connection = o.connection;
            o.connection = {};
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    void Disconnect() {
        // The lock fails once the event is gone, and then there is nothing left to remove.
        if (auto s = state.lock()) s->Remove(connection.id);
        state.reset();
        connection = {};
    }
    bool connected() const { return connection.id != 0 && !state.expired(); }

private:
    std::weak_ptr<detail::EventStateBase> state;
    Connection connection;
};

template <class... A>
class Event {
public:
    using Handler = std::function<void(A...)>;

    Event() : state(std::make_shared<State>()) {}
    // A copy starts without handlers: subscriptions belong to the object that made them, not to clones.
    Event(const Event&) : Event() {}
    // The assigned-to event keeps its own handlers and takes none from the other.
    Event& operator=(const Event&) { return *this; }

    Connection Add(Handler handler) {
        State& s = *state;
        Connection c{s.nextId++};
        // Growing slots during a call could reallocate it and move the very function that is
        // running.
        if (s.invoking > 0) s.pending.push_back({c.id, std::move(handler)});
        else s.slots.push_back({c.id, std::move(handler)});
        return c;
    }
    [[nodiscard]] ScopedConnection AddScoped(Handler handler) {
        Connection c = Add(std::move(handler));
        return ScopedConnection(std::weak_ptr<detail::EventStateBase>(state), c);
    }
    void Remove(Connection c) { state->Remove(c.id); }
    void Clear() {
        for (auto& slot : state->slots) state->Remove(slot.id);
        state->pending.clear();
    }
    int Count() const {
        int n = static_cast<int>(state->pending.size());
        // Zeroed slots are still in the list until Settle, so they are left out of the count.
        for (const auto& slot : state->slots) n += slot.id != 0;
        return n;
    }

    void Invoke(A... args) const {
        std::shared_ptr<State> keep = state;  // a handler may destroy the event's owner
        State& s = *keep;
        const size_t count = s.slots.size();
        s.invoking++;
        struct Guard {
            State& s;
            ~Guard() {
                // Being a destructor, this also runs when a handler throws. A handler that invokes
                // the same event raises the counter to 2, so the inner call leaves the slots alone
                // and the outer one settles them.
                if (--s.invoking == 0) s.Settle();
            }
        } guard{s};
        for (size_t i = 0; i < count; i++) {
            // The arguments are passed on without being moved, so a handler cannot leave the next
            // one an emptied value.
            if (s.slots[i].id != 0) s.slots[i].fn(args...);
        }
    }

private:
    struct Slot {
        uint64_t id;
        Handler fn;
    };
    struct State final : detail::EventStateBase {
        std::vector<Slot> slots;
        std::vector<Slot> pending;
        uint64_t nextId = 1;
        int invoking = 0;
        bool holes = false;

        void Remove(uint64_t id) override {
            // Without this, an empty connection would match a slot already zeroed.
            if (id == 0) return;
            for (auto& slot : slots) {
                if (slot.id != id) continue;
                if (invoking > 0) {
                    slot.id = 0;  // the handler may be running right now; drop it after Invoke
                    holes = true;
                } else {
                    slot.id = 0;
                    holes = true;
                    Settle();
                }
                return;
            }
            for (size_t i = 0; i < pending.size(); i++) {
                if (pending[i].id == id) {
                    // Invoke does not walk pending, so an entry can be erased here even during a
                    // call.
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                    return;
                }
            }
        }
        // Must not run while invoking is above 0. Waiting handlers go behind the older ones, which
        // keeps the order in which they were added.
        void Settle() {
            if (holes) {
                std::erase_if(slots, [](const Slot& slot) { return slot.id == 0; });
                holes = false;
            }
            for (auto& p : pending) slots.push_back(std::move(p));
            pending.clear();
        }
    };
    std::shared_ptr<State> state;
};

}  // namespace engine
