// What mixing costs: 32 voices of short clips at assorted pitches and pans, two stereo loops among
// them, over buses with a snapshot transition running, rendered in blocks of one 60 Hz frame.
// Counters: milliseconds of one core per second of output, and that as a share of the core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/game/thread_clock.h"
#include "engine/engine.h"

namespace {

std::shared_ptr<engine::AudioClip> Tone(float hz, float seconds, int channels) {
    const int rate = engine::AudioMixer::kDefaultRate;
    std::vector<float> s(static_cast<size_t>(seconds * rate) * static_cast<size_t>(channels));
    for (size_t i = 0; i < s.size(); i++) {
        const float t = static_cast<float>(i / static_cast<size_t>(channels)) / rate;
        s[i] = 0.05f * std::sin(2.0f * std::numbers::pi_v<float> * hz * t) * std::exp(-2.0f * t);
    }
    return std::make_shared<engine::AudioClip>("tone", rate, channels, std::move(s));
}

void BM_Mix32Voices(benchmark::State& state) {
    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    engine::AudioMixer& mixer = runtime.audio();
    const engine::AudioBus buses[] = {engine::AudioBus::World, engine::AudioBus::Interface, engine::AudioBus::Music,
                                      engine::AudioBus::Ambience};
    std::vector<engine::AudioSource*> sources;
    for (int i = 0; i < 32; i++) {
        engine::AudioSource& s = engine::GameObject::Create("v").AddComponent<engine::AudioSource>();
        const bool stereoLoop = i < 2;
        s.clip = Tone(180.0f + 41.0f * i, stereoLoop ? 4.0f : 1.5f, stereoLoop ? 2 : 1);
        s.loop = true;
        s.pitch = 0.8f + 0.013f * i;
        s.panStereo = -1.0f + i / 16.0f;
        s.bus = buses[i % 4];
        s.Play();
        sources.push_back(&s);
    }
    engine::AudioMixerSnapshot& away = mixer.AddSnapshot("away");
    away[engine::AudioBus::World] = {-12.0f, 900.0f};
    away[engine::AudioBus::Ambience] = {-12.0f, 900.0f};
    constexpr int kBlock = engine::AudioMixer::kDefaultRate / 60;
    std::vector<float> out(kBlock * 2);
    int64_t frames = 0;
    double seconds = 0.0;
    int block = 0;
    for (auto _ : state) {
        // Something changes every frame, as in play: a pitch, a volume, now and then a snapshot.
        // The pitch goes up and back by turns, so the voices keep their assorted pitches however
        // many frames the benchmark runs (a pitch that only climbed made a faster mixer read its
        // clips faster, and the figure depend on how long it ran).
        sources[static_cast<size_t>(block % 32)]->pitch += (block / 32) % 2 ? -0.001f : 0.001f;
        sources[static_cast<size_t>((block + 7) % 32)]->volume = (block % 2) ? 0.8f : 1.0f;
        if (block % 120 == 0) away.TransitionTo(0.5f);
        // The thread's own processor time: what the mixing costs its core, whatever else runs.
        const int64_t t0 = Kestrow::Bench::ThreadCpuNs();
        mixer.Render(out);
        seconds += static_cast<double>(Kestrow::Bench::ThreadCpuNs() - t0) * 1e-9;
        benchmark::DoNotOptimize(out.data());
        frames += kBlock;
        block++;
    }
    const double outputSeconds = static_cast<double>(frames) / engine::AudioMixer::kDefaultRate;
    state.counters["ms_per_s_of_output"] = seconds * 1000.0 / outputSeconds;
    state.counters["core_percent"] = seconds / outputSeconds * 100.0;
}
BENCHMARK(BM_Mix32Voices)->Unit(benchmark::kMicrosecond);

}  // namespace
