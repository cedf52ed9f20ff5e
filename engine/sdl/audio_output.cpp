/*
 * Plays the runtime's mixed sound by pushing it to an SDL device that has no callback of its own.
 * Open settles the device and its rate, Attach passes that rate to the mixer and registers a tap,
 * and from then on the tap hands rendered blocks to Queue. Attach does nothing without an open
 * device, so Open has to come first; a device id of 0 stands for closed throughout.
 */
#include "engine/sdl/audio_output.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/audio_mixer.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace engine::sdl {

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Info(std::string("No sound (") + SDL_GetError() + "): carrying on silently");
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = AudioMixer::kDefaultRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // queued from the main thread
    SDL_ClearError();
    // Only the rate may differ from the request; SDL converts format and channel count itself,
    // which lets Queue count on stereo floats.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        const char* driver = SDL_GetCurrentAudioDriver();
        Log::Info(std::string("No sound device on ") + (driver ? driver : "no driver") + " (" + SDL_GetError() +
                  "): carrying on silently");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate = have.freq;
    const char* driver = SDL_GetCurrentAudioDriver();
    Log::Info(std::string("Sound on ") + (driver ? driver : "?") + " at " + std::to_string(rate) + " Hz");
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void AudioOutput::Detach() {
    // The runtime may have gone first (it owns the mixer, and the tap with it).
    if (attached && Runtime::TryCurrent() == attached) attached->audio().RemoveTap(tap);
    attached = nullptr;
    tap = 0;
}

void AudioOutput::Close() {
    // The tap's callback holds this object, so it goes before the device does.
    Detach();
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device = 0;
}

void AudioOutput::Attach(Runtime& runtime) {
    Detach();
    if (device == 0) return;
    attached = &runtime;
    runtime.audio().SetSampleRate(rate);
    tap = runtime.audio().AddTap([this](std::span<const float> stereo, int) { Queue(stereo); });
}

void AudioOutput::Queue(std::span<const float> stereo) {
    if (device == 0) return;
    const double bytesPerSecond = static_cast<double>(rate) * 2.0 * sizeof(float);
    const uint32_t queued = SDL_GetQueuedAudioSize(device);
    // Frames coming faster than the device plays (no vertical sync, a headless run): skip a block
    // rather than let the delay grow.
    if (queued > static_cast<uint32_t>(kMaxQueuedSeconds * bytesPerSecond)) return;
    std::vector<float> buffer;
    const uint32_t lead = static_cast<uint32_t>(kLeadSeconds * bytesPerSecond);
    // At 48000 Hz a second is 384000 bytes and the lead 23040: an empty queue gets 5760 zero
    // samples first, 2880 per channel, while one holding 11520 bytes or more gets none. Clearing
    // the low bit keeps the count even, so left and right stay in step.
    if (queued < lead / 2) buffer.assign((lead - queued) / sizeof(float) & ~size_t{1}, 0.0f);
    const size_t at = buffer.size();
    buffer.resize(at + stereo.size());
    std::transform(stereo.begin(), stereo.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at),
                   [](float s) { return std::clamp(s, -1.0f, 1.0f); });
    SDL_QueueAudio(device, buffer.data(), static_cast<uint32_t>(buffer.size() * sizeof(float)));
}

}  // namespace engine::sdl
