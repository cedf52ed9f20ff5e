#pragma once
// The time-sliced routine runner. A routine's steps yield true (go on at once) or false (wait for
// the next frame); the runner drives it as an engine routine of a host component and lets it take
// several steps in one frame while each step stays under a budget in whole milliseconds. The budget
// is per step: the shared stopwatch restarts before every step, and the step's own loops ask
// KeepGoing() whether it is used up.
//
// A first-in-first-out queue of routines and actions, drained by FastCoroutineUpdater, sits beside
// it; items are served strictly in order, so an unfinished routine at the front holds back the rest.
#include <deque>
#include <functional>

#include "engine/clock.h"
#include "engine/component.h"
#include "engine/generator.h"

namespace Kestrow {

class FastCoroutines {
public:
    FastCoroutines() = delete;

    struct Item {
        bool isAction = false;
        engine::Routine enumerator;
        std::function<void()> action;
    };

    // Starts the wrapped routine on the host; its first slice runs inside this call.
    static engine::Coroutine StartFastCoroutine(engine::Component& host, engine::Routine routine, int milliseconds = 6);
    // The wrapper itself, for callers that relay it inside a routine of their own.
    static engine::Routine Wrap(engine::Routine routine, int milliseconds);

    // Fewer whole milliseconds on the shared stopwatch than the budget of the step in progress.
    static bool KeepGoing();

    static void Queue(engine::Routine routine);
    static void Queue(std::function<void()> action);
    // Drains the queue for up to `milliseconds`; true while items remain.
    static bool FastIterate(int milliseconds);

    static engine::Stopwatch& stopwatch();
    static int& staticMilliseconds();
    static std::deque<Item>& items();

    static void ResetForTests();
};

// Drains the queue every frame under a 16 ms budget.
class FastCoroutineUpdater : public engine::Component {
public:
    FastCoroutineUpdater() { WantCallbacks(kUpdate); }

protected:
    void Update() override { FastCoroutines::FastIterate(16); }
};

struct Extensions {
    Extensions() = delete;
    // The runner's budget test on any stopwatch: elapsed whole milliseconds strictly below the budget.
    static bool KeepGoing(const engine::Stopwatch& stopwatch, int milliseconds) {
        return stopwatch.ElapsedMilliseconds() < milliseconds;
    }
};

}  // namespace Kestrow
