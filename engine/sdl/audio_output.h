#pragma once
// Sound output: every frame the main thread mixes the playing AudioSources up to a short lead ahead
// of the game's unscaled clock and queues the samples on the SDL device, so no engine state is
// touched from the audio thread.
#include <cstdint>
#include <span>

namespace engine::sdl {

class AudioOutput {
public:
    static constexpr double kLeadSeconds = 0.06;

    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool Open();  // false (logged) when there is no device; the game goes on silently
    void Close();
    bool isOpen() const { return device != 0; }
    int frequency() const { return rate; }
    void Pump();

    // Adds the sources' sound from unscaled time `start` on, one frame per 1/frequency s, into
    // interleaved stereo `out` (which it does not clear).
    static void Mix(std::span<float> out, int frequency, double start);

private:
    uint32_t device = 0;
    int rate = 48000;
    double mixedUntil = -1.0;
};

}  // namespace engine::sdl
