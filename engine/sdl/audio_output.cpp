#include "engine/sdl/audio_output.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/log.h"
#include "engine/time.h"

namespace engine::sdl {

namespace {
void MixClip(std::span<float> out, int frequency, const AudioClip& clip, double t0, float pitch, bool loop, float volume,
             float left, float right) {
    const double len = clip.length();
    const int frames = clip.sampleFrames();
    if (len <= 0.0 || frames <= 0 || pitch <= 0.0f) return;
    const double step = static_cast<double>(pitch) / frequency;
    const size_t n = out.size() / 2;
    for (size_t i = 0; i < n; i++) {
        double t = t0 + static_cast<double>(i) * step;
        if (t < 0.0) continue;
        if (loop) t = std::fmod(t, len);
        else if (t >= len) break;
        const int frame = std::min(frames - 1, static_cast<int>(t * clip.frequency));
        const size_t at = static_cast<size_t>(frame) * static_cast<size_t>(clip.channels);
        const float a = clip.samples[at];
        const float b = clip.channels > 1 ? clip.samples[at + 1] : a;
        out[2 * i] += a * volume * left;
        out[2 * i + 1] += b * volume * right;
    }
}
}  // namespace

void AudioOutput::Mix(std::span<float> out, int frequency, double start) {
    if (AudioListener::pause || frequency <= 0) return;
    for (const AudioSource* src : AudioSource::allEnabled()) {
        if (src->mute) continue;
        const float volume = std::clamp(src->volume, 0.0f, 1.0f) * AudioListener::volume;
        const float pan = std::clamp(src->panStereo, -1.0f, 1.0f);
        const float left = pan > 0.0f ? 1.0f - pan : 1.0f;
        const float right = pan < 0.0f ? 1.0f + pan : 1.0f;
        if (src->isPlaying()) {
            MixClip(out, frequency, *src->clip, src->TimeAt(start), src->pitch, src->loop, volume, left, right);
        }
        for (const AudioSource::OneShot& shot : src->oneShots()) {
            const double t0 = (start - shot.startedAt) * std::max(0.0f, src->pitch);
            MixClip(out, frequency, *shot.clip, t0, src->pitch, false, volume * shot.volumeScale, left, right);
        }
    }
}

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Info(std::string("No sound (") + SDL_GetError() + "): carrying on silently");
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // queued from the main thread
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        Log::Info(std::string("No sound device (") + SDL_GetError() + "): carrying on silently");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate = have.freq;
    mixedUntil = -1.0;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void AudioOutput::Close() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device = 0;
}

void AudioOutput::Pump() {
    if (device == 0) return;
    const double now = Time::unscaledTime();
    if (mixedUntil < now) mixedUntil = now;  // the first frame, or the game fell behind the device
    const double target = now + kLeadSeconds;
    const int frames = static_cast<int>((target - mixedUntil) * rate);
    if (frames <= 0) return;
    const double start = mixedUntil;
    mixedUntil += static_cast<double>(frames) / rate;
    // When frames come faster than the device plays (no vertical sync), do not let the queue grow.
    const uint32_t queued = SDL_GetQueuedAudioSize(device);
    if (queued > static_cast<uint32_t>(rate) * 2u * sizeof(float) / 4u) return;
    std::vector<float> buffer(static_cast<size_t>(frames) * 2, 0.0f);
    Mix(buffer, rate, start);
    for (float& s : buffer) s = std::clamp(s, -1.0f, 1.0f);
    SDL_QueueAudio(device, buffer.data(), static_cast<uint32_t>(buffer.size() * sizeof(float)));
}

}  // namespace engine::sdl
