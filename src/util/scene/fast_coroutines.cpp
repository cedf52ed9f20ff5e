/*
 * Runs routines and queued work in time slices, measured on one stopwatch that both Wrap and
 * FastIterate restart. Wrap gives control back after a step that asks to wait or uses up its
 * budget, while FastIterate spends a single budget on a whole drain of the queue. The shared state
 * sits in function statics, so each piece is built on first use.
 */
#include "util/scene/fast_coroutines.h"

#include <utility>

namespace Kestrow {

engine::Stopwatch& FastCoroutines::stopwatch() {
    static engine::Stopwatch watch;  // on the runtime's clock
    return watch;
}

int& FastCoroutines::staticMilliseconds() {
    static int ms = 0;
    return ms;
}

std::deque<FastCoroutines::Item>& FastCoroutines::items() {
    static std::deque<Item> queue;
    return queue;
}

void FastCoroutines::ResetForTests() {
    items().clear();
    stopwatch().Reset();
    staticMilliseconds() = 0;
}

bool FastCoroutines::KeepGoing() { return Extensions::KeepGoing(stopwatch(), staticMilliseconds()); }

engine::Routine FastCoroutines::Wrap(engine::Routine routine, int milliseconds) {
    for (;;) {
        // Set again before each step, because another routine may have changed both shared values
        // while this one was suspended. With a budget of 6, a step yielding true at 5 ms is
        // followed by the next one at once; at 6 ms control goes back first.
        stopwatch().Restart();
        staticMilliseconds() = milliseconds;
        if (!routine.Next()) co_return;
        if (!(routine.Value() && KeepGoing())) co_yield false;
    }
}

engine::Coroutine FastCoroutines::StartFastCoroutine(engine::Component& host, engine::Routine routine,
                                                     int milliseconds) {
    return host.StartCoroutine(Wrap(std::move(routine), milliseconds));
}

void FastCoroutines::Queue(engine::Routine routine) {
    Item item;
    item.enumerator = std::move(routine);
    items().push_back(std::move(item));
}

void FastCoroutines::Queue(std::function<void()> action) {
    Item item;
    item.isAction = true;
    item.action = std::move(action);
    items().push_back(std::move(item));
}

bool FastCoroutines::FastIterate(int milliseconds) {
    std::deque<Item>& queue = items();
    engine::Stopwatch& watch = stopwatch();
    watch.Restart();
    // The clock is tested after the body, so even a zero budget serves at least one action or
    // routine step.
    do {
        if (queue.empty()) break;
        Item& front = queue.front();  // deque references survive pushes at the back
        if (front.isAction) {
            // Off the queue before it runs, so an action that throws cannot come back every frame.
            std::function<void()> action = std::move(front.action);
            queue.pop_front();
            if (action) action();
        } else {
            for (;;) {
                if (!front.enumerator.Next()) {
                    queue.pop_front();
                    break;
                }
                // An unfinished routine stays at the front and resumes there. The value it yielded
                // is not read, so yielding false does not end the slice here.
                if (!(watch.ElapsedMilliseconds() < milliseconds)) break;
            }
        }
    } while (watch.ElapsedMilliseconds() <= milliseconds);
    return !queue.empty();
}

}  // namespace Kestrow
