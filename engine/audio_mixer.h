#pragma once
// The mixer: every enabled AudioSource into its bus, every bus through its gain and low-pass into
// Master, Master through the exposed volume and a peak limiter into interleaved stereo. It is a
// plain object: the frame loop renders the time that passed once per frame on the main thread
// (Runtime::audio()), tests render blocks of their own, and what it renders goes to its taps (the
// SDL device, a WAV recorder).
//
// Voices keep their own frame position, advanced by clip rate x pitch per output frame and read
// with linear interpolation, so a pitch change bends the sound without a jump. Gain and pan
// changes move in 5 ms linear ramps; a stopped or cut-off voice fades out in 5 ms.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio.h"

namespace engine {

namespace detail {
struct AudioVoice;
struct AudioTail;
}  // namespace detail

// Gain in decibels; -80 and below is silence.
float DecibelsToGain(float db);
float GainToDecibels(float gain);

struct AudioBusSettings {
    static constexpr float kOpenCutoff = 20000.0f;  // at or above: no filtering
    float gainDb = 0.0f;
    float cutoffHz = kOpenCutoff;  // one-pole low-pass
};

class AudioMixer;

// A stored setting of every bus. A transition moves gains linearly in decibels and cut-offs
// linearly in log frequency.
class AudioMixerSnapshot {
public:
    std::string name;
    std::array<AudioBusSettings, kAudioBusCount> buses{};

    AudioBusSettings& operator[](AudioBus b) { return buses[static_cast<size_t>(b)]; }
    const AudioBusSettings& operator[](AudioBus b) const { return buses[static_cast<size_t>(b)]; }
    void TransitionTo(float seconds);

private:
    friend class AudioMixer;
    AudioMixer* mixer = nullptr;
};

class AudioMixer {
public:
    static constexpr int kDefaultRate = 48000;
    static constexpr double kRampSeconds = 0.005;
    static constexpr const char* kMasterVolume = "MasterVolume";

    explicit AudioMixer(int sampleRate = kDefaultRate);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    int sampleRate() const { return rate; }
    void SetSampleRate(int sampleRate);  // the device's; voices keep their positions

    // Overwrites `out` (interleaved stereo) with the next out.size() / 2 frames of every enabled
    // source and advances them. Does not call the taps.
    void Render(std::span<float> out);
    // Renders up to the given time (seconds since the mixer's clock started) and hands the block
    // to the taps. The frame loop calls it with the unscaled time.
    void RenderUntil(double seconds);
    int64_t framesRendered() const { return rendered; }

    using Tap = std::function<void(std::span<const float> stereo, int sampleRate)>;
    int AddTap(Tap tap);
    void RemoveTap(int id);

    // Bus settings as they are now (during a transition, where it has got to).
    AudioBusSettings bus(AudioBus b) const;
    void SetBus(AudioBus b, AudioBusSettings settings);  // at once, ending any transition

    AudioMixerSnapshot& AddSnapshot(std::string name);  // 0 dB, open, on every bus
    AudioMixerSnapshot* FindSnapshot(std::string_view name);
    void TransitionTo(const AudioMixerSnapshot& snapshot, float seconds);
    bool inTransition() const { return transitionLeft > 0; }

    // Exposed parameters: "MasterVolume" in decibels. Once set it overrides the snapshots' master
    // gain until cleared. Unknown names are refused.
    bool SetFloat(std::string_view name, float value);
    bool GetFloat(std::string_view name, float& value) const;
    bool ClearFloat(std::string_view name);

    // Hands over a sounding voice of a source that goes away, so it fades instead of clicking.
    void Adopt(std::unique_ptr<detail::AudioVoice> voice, AudioBus bus);

private:
    struct BusState;
    void ApplySource(AudioSource& src, const AudioListener* listener);
    void RateChanged();
    void RenderChunk(int frames);
    void StepTransition(int frames);

    int rate;
    int64_t rendered = 0;
    std::vector<std::unique_ptr<AudioMixerSnapshot>> snapshots;
    std::array<AudioBusSettings, kAudioBusCount> from{}, to{}, now{};
    int64_t transitionFrames = 0, transitionLeft = 0;
    bool masterOverride = false;
    float masterVolumeDb = 0.0f;
    std::unique_ptr<BusState[]> busState;
    std::vector<std::unique_ptr<detail::AudioTail>> tails;
    std::vector<float> scratch;
    float limiterGain = 1.0f;
    float limiterRelease = 0.0f;  // per frame, toward 1
    int ramp = 1;                 // frames of a gain or pan ramp
    std::vector<std::pair<int, Tap>> taps;
    int nextTap = 1;
};

}  // namespace engine
