#pragma once
// Sound as data. A source plays a clip from when Play is called; it counts as playing until the
// clip's length (over its pitch) has passed in unscaled time, or for ever when looping. The mixer of
// the SDL adapter reads the enabled sources; headless they are silent bookkeeping.
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"

namespace engine {

class AudioClip {
public:
    AudioClip(std::string name, int frequency, int channels, std::vector<float> samples)
        : name(std::move(name)), frequency(frequency), channels(channels), samples(std::move(samples)) {}

    std::string name;
    int frequency = 44100;
    int channels = 1;
    std::vector<float> samples;  // interleaved, -1..1

    int sampleFrames() const { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
    float length() const { return frequency > 0 ? static_cast<float>(sampleFrames()) / static_cast<float>(frequency) : 0.0f; }
};

class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    float panStereo = 0.0f;     // -1 left .. 1 right
    float spatialBlend = 0.0f;  // 0 flat, 1 positional
    bool loop = false;
    bool mute = false;
    bool playOnAwake = false;

    void Play();
    void Stop();
    void Pause();
    void UnPause();
    // A fire-and-forget play of `clip` over whatever the source is playing.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);
    bool isPlaying() const;
    float time() const;  // seconds into the clip
    // Seconds into the clip at the given unscaled time, as things stand (for the mixer's look-ahead).
    float TimeAt(double unscaledTime) const;

    struct OneShot {
        std::shared_ptr<AudioClip> clip;
        float volumeScale;
        double startedAt;
    };
    const std::vector<OneShot>& oneShots() const;  // those still sounding

    static const std::vector<AudioSource*>& allEnabled();
    static void ResetForTests();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    bool playing = false;
    bool paused = false;
    double startedAt = 0.0;  // unscaled time the clip would have started, pauses included
    double pausedAt = 0.0;
    mutable std::vector<OneShot> shots;
};

class AudioListener : public Component {
public:
    static inline float volume = 1.0f;
    static inline bool pause = false;
    static void ResetForTests() {
        volume = 1.0f;
        pause = false;
    }
};

}  // namespace engine
