#include "engine/audio.h"

#include <algorithm>
#include <cmath>

#include "engine/time.h"

namespace engine {

namespace {
std::vector<AudioSource*>& Registry() {
    static std::vector<AudioSource*> sources;
    return sources;
}
double Now() { return Time::unscaledTime(); }
}  // namespace

const std::vector<AudioSource*>& AudioSource::allEnabled() { return Registry(); }
void AudioSource::ResetForTests() { Registry().clear(); }

void AudioSource::Awake() {
    if (playOnAwake && clip) Play();
}
void AudioSource::OnEnable() { Registry().push_back(this); }
void AudioSource::OnDisable() {
    std::erase(Registry(), this);
    Stop();
}

void AudioSource::Play() {
    playing = clip != nullptr;
    paused = false;
    startedAt = Now();
}

void AudioSource::Stop() {
    playing = false;
    paused = false;
    shots.clear();
}

void AudioSource::Pause() {
    if (!playing || paused) return;
    paused = true;
    pausedAt = Now();
}

void AudioSource::UnPause() {
    if (!paused) return;
    paused = false;
    startedAt += Now() - pausedAt;
}

float AudioSource::time() const { return TimeAt(Now()); }

float AudioSource::TimeAt(double unscaledTime) const {
    if (!playing || !clip) return 0.0f;
    const double elapsed = ((paused ? pausedAt : unscaledTime) - startedAt) * std::max(0.0f, pitch);
    const double len = clip->length();
    if (len <= 0.0) return 0.0f;
    return static_cast<float>(loop ? std::fmod(elapsed, len) : std::min(elapsed, len));
}

bool AudioSource::isPlaying() const {
    if (!playing || !clip) return false;
    if (paused || loop) return !paused;
    const double elapsed = (Now() - startedAt) * std::max(0.0f, pitch);
    return elapsed < clip->length();
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> c, float volumeScale) {
    if (!c) return;
    shots.push_back({std::move(c), volumeScale, Now()});
}

const std::vector<AudioSource::OneShot>& AudioSource::oneShots() const {
    const double now = Now();
    const float p = std::max(0.0f, pitch);
    std::erase_if(shots, [&](const OneShot& s) { return (now - s.startedAt) * p >= s.clip->length(); });
    return shots;
}

}  // namespace engine
