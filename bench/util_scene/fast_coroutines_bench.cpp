// What the time-sliced runner costs per step, so the boot's budget is spent on its own work.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "util/scene/fast_coroutines.h"

namespace {

struct Host : engine::Component {};

engine::Routine ShortSteps(int n, int* sink) {
    for (int i = 0; i < n; i++) {
        ++*sink;
        co_yield true;
    }
}

// Steps that all go on at once finish inside StartFastCoroutine: wrapper, stopwatch restart and
// budget test per step.
void BM_FastCoroutineTrueSteps(benchmark::State& state) {
    engine::Runtime runtime;
    Kestrow::FastCoroutines::ResetForTests();
    engine::Component& host = engine::GameObject::Create("host").AddComponent<Host>();
    const int steps = static_cast<int>(state.range(0));
    int sink = 0;
    for (auto _ : state) {
        Kestrow::FastCoroutines::StartFastCoroutine(host, ShortSteps(steps, &sink), 6);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_FastCoroutineTrueSteps)->Arg(1)->Arg(64)->Arg(4096);

// One false-yielding step per frame: the cost of a frame's resume through the engine scheduler.
void BM_FastCoroutineOneStepPerFrame(benchmark::State& state) {
    engine::Runtime runtime;
    Kestrow::FastCoroutines::ResetForTests();
    engine::Component& host = engine::GameObject::Create("host").AddComponent<Host>();
    auto forever = []() -> engine::Routine {
        for (;;) co_yield false;
    };
    Kestrow::FastCoroutines::StartFastCoroutine(host, forever(), 6);
    for (auto _ : state) runtime.Tick(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FastCoroutineOneStepPerFrame);

void BM_KeepGoing(benchmark::State& state) {
    engine::Runtime runtime;
    Kestrow::FastCoroutines::ResetForTests();
    Kestrow::FastCoroutines::staticMilliseconds() = 6;
    Kestrow::FastCoroutines::stopwatch().Restart();
    for (auto _ : state) benchmark::DoNotOptimize(Kestrow::FastCoroutines::KeepGoing());
}
BENCHMARK(BM_KeepGoing);

void BM_FastIterateActions(benchmark::State& state) {
    engine::Runtime runtime;
    Kestrow::FastCoroutines::ResetForTests();
    const int n = static_cast<int>(state.range(0));
    int sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; i++) Kestrow::FastCoroutines::Queue([&sink] { ++sink; });
        while (Kestrow::FastCoroutines::FastIterate(16)) {
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FastIterateActions)->Arg(256);

}  // namespace
