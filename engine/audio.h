#pragma once
// Sound as data: clips, the sources that play them and the listener that hears them. The mixer
// (engine/audio_mixer.h), which the frame loop runs once per frame on the main thread, keeps every
// voice's position and gains; the sources only say what should sound.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/component.h"

namespace engine {

// The mixer's groups. Every bus but Master feeds Master.
enum class AudioBus : uint8_t { Master = 0, Music = 1, World = 2, Interface = 3, Ambience = 4 };
inline constexpr int kAudioBusCount = 5;
const char* AudioBusName(AudioBus bus);

// Frames made while they play (music). Read asks for frames in order; a read that does not carry
// on where the last one stopped (a loop starting over) may be slower.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Fills `out` with the frames from `firstFrame` on, interleaved by channel.
    virtual void Read(int64_t firstFrame, std::span<float> out) = 0;
};

class AudioClip {
public:
    AudioClip(std::string name, int frequency, int channels, std::vector<float> samples)
        : name(std::move(name)), frequency(frequency), channels(channels), samples(std::move(samples)) {}

    // A clip whose frames come from a stream opened for every voice that plays it.
    using StreamFactory = std::function<std::unique_ptr<AudioStream>()>;
    static std::shared_ptr<AudioClip> Streamed(std::string name, int frequency, int channels, int64_t frames,
                                               StreamFactory open);

    std::string name;
    int frequency = 44100;
    int channels = 1;
    std::vector<float> samples;  // interleaved, -1..1; empty for a streamed clip

    bool streamed() const { return openStream != nullptr; }
    std::unique_ptr<AudioStream> OpenStream() const { return openStream ? openStream() : nullptr; }
    int64_t frameCount() const {  // inline: the mixer asks for every voice in every chunk
        if (openStream) return streamFrames;
        return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
    }
    int sampleFrames() const { return static_cast<int>(frameCount()); }
    float length() const;

private:
    StreamFactory openStream;
    int64_t streamFrames = 0;
};

namespace detail {
struct AudioVoice;
}
class AudioMixer;

class AudioSource : public Component {
public:
    AudioSource();
    AudioSource(const AudioSource& other);  // settings only: a copy starts silent
    ~AudioSource() override;

    std::shared_ptr<AudioClip> clip;
    float volume = 1.0f;
    float pitch = 1.0f;          // playback rate; 0 or less holds the position
    float panStereo = 0.0f;      // -1 left .. 1 right
    float spatialBlend = 0.0f;   // 0 flat, 1 placed by its position relative to the listener
    float minDistance = 1.0f;    // full volume up to here, then minDistance / distance
    float maxDistance = 500.0f;  // no quieter beyond here
    bool loop = false;
    bool mute = false;
    bool playOnAwake = false;
    AudioBus bus = AudioBus::Master;

    // From the start of the clip; a sound still playing fades out under the new one.
    void Play();
    void Stop();
    void Pause();
    void UnPause();
    // A fire-and-forget play of `clip` over whatever the source is playing; it follows the source's
    // pitch, pan and volume and stops with it.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);
    bool isPlaying() const { return playing && !paused; }
    float time() const;  // seconds into the clip, as far as the mixer has played it
    int oneShotCount() const { return static_cast<int>(shots.size()); }

    static const std::vector<AudioSource*>& allEnabled();
    static void ResetForTests();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AudioMixer;
    bool playing = false;
    bool paused = false;
    bool restart = false;  // Play was called since the mixer last looked
    std::unique_ptr<detail::AudioVoice> voice;
    std::vector<std::unique_ptr<detail::AudioVoice>> shots;
};

// Hears the sources from its object's position and facing. The first enabled one is the ear.
class AudioListener : public Component {
public:
    static inline float volume = 1.0f;  // over everything, after the master bus
    static inline bool pause = false;   // holds every voice, silent
    static AudioListener* current();
    static void ResetForTests();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace engine
