// The flocks' frame on a built town at full strength: 37 birds (the most the flock ever holds),
// about half of them flying (every other one is startled every 8 s), and 16 butterflies, over 20 s of game time at 60
// frames a second. The town is the 5000-voxel seeded one, whose 1500-odd bird spots allow the full flock; the flocks
// are topped up to their maxima by perching birds on random free spots, then some are startled. What is timed is the
// two flocks' OnUpdate alone, on this thread's CPU clock.
//
// Reported:
//   birds, butterflies                 the populations
//   flying_birds                       how many birds were off their spots, on average
//   bird_us, butterfly_us              mean CPU time of one OnUpdate per frame
//   max_us                             the longest frame of both together
//
//   build-*/bench/game/game_bench --benchmark_filter=Life --benchmark_counters_tabular=true
#include <time.h>

#include <algorithm>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "presentation/life/bird_flock.h"
#include "presentation/life/butterfly_flock.h"
#include "program_run.h"

namespace {

using Kestrow::GameTest::MakeSeededTown;
using Kestrow::GameTest::ProgramRun;
using Kestrow::Life::BirdState;

int64_t ThreadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void BM_LifeOnABuiltTown(benchmark::State& state) {
    const Kestrow::Game::TownPlan plan = MakeSeededTown(5, 5000);
    ProgramRun run(1280, 720, false);
    if (!run.Boot()) {
        state.SkipWithError("the program did not boot");
        return;
    }
    // Loaded as the hub loads a pasted code; a few frames for the load to begin, then until built.
    bool built = run.hub().LoadString(plan.ShareCode());
    for (int i = 0; built && i < 10; i++) run.Tick();
    built = built && run.RunUntilSettled(40000) >= 0;
    if (!built) {
        state.SkipWithError("the town did not build");
        return;
    }
    Kestrow::Life::BirdFlock& birds = *run.game().birds;
    Kestrow::Life::ButterflyFlock& butterflies = *run.game().butterflies;
    birds.CalculateOptimalLandings();
    for (int attempt = 0; attempt < 10000 && birds.activeBirdsCount < birds.maxBirdCount; attempt++) {
        Kestrow::Life::BirdLanding* spot = nullptr;
        if (birds.TryGetRandomLanding(spot) && !spot->bird) birds.PerchBird(*spot);
    }
    // Every 8 s (when the startled ones begin to look for spots) every other bird is startled.
    const auto startle = [&birds] {
        for (size_t i = 0; i < birds.birds.size(); i += 2) birds.UprootBird(*birds.birds[i], 1.0f);
    };
    // The flocks are stepped here rather than by the orchestrator, so that only they are timed.
    run.world().flock = nullptr;
    run.world().butterflyFlock = nullptr;

    int64_t birdNs = 0, butterflyNs = 0, maxNs = 0;
    int frames = 0;
    double flyingSum = 0.0;
    for (auto _ : state) {
        if (frames % 480 == 0) startle();
        run.Tick();
        const int64_t t0 = ThreadCpuNs();
        birds.OnUpdate();
        const int64_t t1 = ThreadCpuNs();
        butterflies.OnUpdate();
        const int64_t t2 = ThreadCpuNs();
        birdNs += t1 - t0;
        butterflyNs += t2 - t1;
        maxNs = std::max(maxNs, t2 - t0);
        frames++;
        for (const Kestrow::Life::Bird* b : birds.birds) flyingSum += b->stateNext != BirdState::Stopped;
        state.SetIterationTime(static_cast<double>(t2 - t0) * 1e-9);
    }
    run.world().flock = &birds;
    run.world().butterflyFlock = &butterflies;

    state.counters["birds"] = static_cast<double>(birds.birds.size());
    state.counters["flying_birds"] = flyingSum / frames;
    state.counters["butterflies"] = butterflies.liveCount();
    state.counters["bird_us"] = static_cast<double>(birdNs) * 1e-3 / frames;
    state.counters["butterfly_us"] = static_cast<double>(butterflyNs) * 1e-3 / frames;
    state.counters["max_us"] = static_cast<double>(maxNs) * 1e-3;
}
BENCHMARK(BM_LifeOnABuiltTown)->Iterations(1200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
