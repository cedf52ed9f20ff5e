#pragma once
// A lazy, move-only C++20 generator. Nothing runs until the first Next(); an exception thrown inside
// the body comes out of the Next() that resumed it. Nest one generator in another by relaying:
//     for (bool b : Inner()) co_yield b;
// Lambdas that are coroutines must not capture what may die before the generator does: pass state
// as parameters (they are copied into the coroutine frame) instead.
#include <coroutine>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

namespace engine {

template <class T>
class Generator {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr error;

        Generator get_return_object() { return Generator(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        template <class U>
        std::suspend_always yield_value(U&& v) {
            value.emplace(std::forward<U>(v));
            return {};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Generator() = default;
    Generator(Generator&& o) noexcept : handle(std::exchange(o.handle, {})) {}
    Generator& operator=(Generator&& o) noexcept {
        if (this != &o) {
            Reset();
            handle = std::exchange(o.handle, {});
        }
        return *this;
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    ~Generator() { Reset(); }

    // Runs to the next co_yield. False once the body has finished (or for an empty generator).
    bool Next() {
        if (!handle || handle.done()) return false;
        handle.resume();
        if (handle.promise().error) std::rethrow_exception(std::exchange(handle.promise().error, nullptr));
        return !handle.done();
    }
    // The value of the last co_yield; valid after Next() returned true.
    const T& Value() const { return *handle.promise().value; }
    bool Done() const { return !handle || handle.done(); }
    explicit operator bool() const { return static_cast<bool>(handle); }
    void Reset() {
        if (handle) handle.destroy();
        handle = {};
    }

    class iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(Generator* g) : g(g) {}
        const T& operator*() const { return g->Value(); }
        iterator& operator++() {
            if (!g->Next()) g = nullptr;
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return g == nullptr; }

    private:
        Generator* g = nullptr;
    };
    iterator begin() {
        if (!Next()) return iterator();
        return iterator(this);
    }
    std::default_sentinel_t end() const { return {}; }

private:
    explicit Generator(Handle h) : handle(h) {}
    Handle handle;
};

// An engine routine: each co_yield waits one frame. The time-sliced runner reads the values.
using Routine = Generator<bool>;

}  // namespace engine
