/*
 * Records what should sound and leaves the sounding to the mixer. Enabled sources and listeners
 * register themselves in two process-wide lists, which the mixer reads on each render. Play, Stop
 * and Pause mostly set flags; the mixer acts on them at its next block, starting, silencing or
 * fading the voices. A source that is disabled gives its audible voices to the mixer, so they can
 * fade without it.
 */
#include "engine/audio.h"

#include <algorithm>

#include "engine/audio_mixer.h"
#include "engine/detail/audio_voice.h"
#include "engine/runtime.h"

namespace engine {

namespace {
std::vector<AudioSource*>& Sources() {
    static std::vector<AudioSource*> sources;
    return sources;
}
std::vector<AudioListener*>& Listeners() {
    static std::vector<AudioListener*> listeners;
    return listeners;
}

// A voice that still sounds goes to the mixer to fade out rather than stop dead.
void HandOver(std::unique_ptr<detail::AudioVoice>& voice, AudioBus bus) {
    if (!voice) return;
    // With no runtime, or a voice already silent, nothing is adopted and the reset destroys it;
    // after a move the pointer is already empty.
    if (Runtime* rt = Runtime::TryCurrent(); rt && voice->Audible()) rt->audio().Adopt(std::move(voice), bus);
    voice.reset();
}
}  // namespace

const char* AudioBusName(AudioBus bus) {
    switch (bus) {
    case AudioBus::Master: return "Master";
    case AudioBus::Music: return "Music";
    case AudioBus::World: return "World";
    case AudioBus::Interface: return "Interface";
    case AudioBus::Ambience: return "Ambience";
    }
    return "?";
}

std::shared_ptr<AudioClip> AudioClip::Streamed(std::string name, int frequency, int channels, int64_t frames,
                                               StreamFactory open) {
    auto clip = std::make_shared<AudioClip>(std::move(name), frequency, channels, std::vector<float>{});
    clip->openStream = std::move(open);
    // A negative length counts as no frames, and the mixer ends such a voice at once.
    clip->streamFrames = std::max<int64_t>(0, frames);
    return clip;
}

float AudioClip::length() const {
    // 22050 frames at 44100 Hz give 0.5 seconds.
    return frequency > 0 ? static_cast<float>(static_cast<double>(frameCount()) / frequency) : 0.0f;
}

AudioSource::AudioSource() = default;
// Voices, shots and play flags are left at their defaults. A new setting must be added to this
// list by hand, or copies lose it.
AudioSource::AudioSource(const AudioSource& other)
    : Component(other),
      clip(other.clip),
      volume(other.volume),
      pitch(other.pitch),
      panStereo(other.panStereo),
      spatialBlend(other.spatialBlend),
      minDistance(other.minDistance),
      maxDistance(other.maxDistance),
      loop(other.loop),
      mute(other.mute),
      playOnAwake(other.playOnAwake),
      bus(other.bus) {}
AudioSource::~AudioSource() = default;

const std::vector<AudioSource*>& AudioSource::allEnabled() { return Sources(); }
void AudioSource::ResetForTests() { Sources().clear(); }

void AudioSource::Awake() {
    if (playOnAwake && clip) Play();
}
void AudioSource::OnEnable() { Sources().push_back(this); }
void AudioSource::OnDisable() {
    std::erase(Sources(), this);
    HandOver(voice, bus);
    for (auto& shot : shots) HandOver(shot, bus);
    // Emptied before Stop, whose loop would otherwise dereference the pointers just handed over.
    shots.clear();
    Stop();
}

void AudioSource::Play() {
    // Without a clip this acts as a stop: the mixer fades out the voice still held.
    playing = clip != nullptr;
    paused = false;
    restart = playing;
}

void AudioSource::Stop() {
    playing = false;
    paused = false;
    restart = false;
    // The mixer fades the voices out on its next block and lets them go.
    for (auto& shot : shots) shot->stopping = true;
}

void AudioSource::Pause() {
    if (playing) paused = true;
}

void AudioSource::UnPause() { paused = false; }

float AudioSource::time() const {
    // After Play the old voice stays until the mixer's next block, so a pending restart reads as
    // 0, not as the old position.
    if (!playing || restart || !voice || !voice->clip || voice->clip->frequency <= 0) return 0.0f;
    return static_cast<float>(voice->Frame() / voice->clip->frequency);
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> c, float volumeScale) {
    if (!c) return;
    shots.push_back(detail::AudioVoice::Start(std::move(c), volumeScale));
}

// The list is in order of enabling, so disabling the front listener passes the role to the next.
AudioListener* AudioListener::current() { return Listeners().empty() ? nullptr : Listeners().front(); }
void AudioListener::ResetForTests() {
    volume = 1.0f;
    pause = false;
    Listeners().clear();
}
void AudioListener::OnEnable() { Listeners().push_back(this); }
void AudioListener::OnDisable() { std::erase(Listeners(), this); }

}  // namespace engine
