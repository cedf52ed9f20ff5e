/*
 * Plays one music source and fades its volume. StartPlaying and StopPlaying set a target volume
 * and a speed and enable the component; Update then moves the volume each frame and disables the
 * component once the target is reached.
 */
#include "presentation/audio/menu_music.h"

#include <algorithm>

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/runtime.h"
#include "engine/time.h"

namespace Kestrow::Ui {

void MenuMusic::OnSetup(UiMaster&) { audioSource = GetComponent<engine::AudioSource>(); }

void MenuMusic::StartPlaying() {
    SetEnabled(true);
    targetVolume = 1.0f;
    speed = 1.0f;
    // A source still fading out keeps its clip and only turns back toward full volume, taking up
    // to one game second.
    if (!audioSource || audioSource->isPlaying()) return;  // the fade brings it back up
    if (!audioClips.empty()) {
        const int pick = engine::Runtime::Current().random().Range(0, static_cast<int>(audioClips.size()));
        audioSource->clip = audioClips[static_cast<size_t>(pick)];
    }
    audioSource->Play();
    audioSource->volume = 1.0f;
}

void MenuMusic::StartPlaying(std::shared_ptr<engine::AudioClip> clip) {
    if (audioSource) audioSource->clip = std::move(clip);
    StartPlaying();
}

void MenuMusic::StopPlaying(float timer) {
    SetEnabled(true);
    targetVolume = 0.0f;
    // Written as a negation so that a timer that is not a number also stops at once.
    if (!(timer > 0.0f)) {
        // 1 / timer would be infinite, and infinite times a frame time of 0 is not a number.
        speed = 1.0f;
        if (audioSource) {
            audioSource->volume = 0.0f;
            audioSource->Stop();
        }
        SetEnabled(false);
        return;
    }
    // A timer of 4 gives 0.25 per second, so a fade that begins at half volume ends after 2
    // seconds.
    speed = 1.0f / timer;
}

void MenuMusic::Update() {
    if (!audioSource) {
        SetEnabled(false);
        return;
    }
    float& volume = audioSource->volume;
    if (volume != targetVolume) {
        const float step = speed * engine::Time::deltaTime();
        // The min and max make the volume land exactly on the target, which the equality test
        // below relies on to end the fade.
        volume = volume < targetVolume ? std::min(targetVolume, volume + step) : std::max(targetVolume, volume - step);
    }
    if (volume == targetVolume) {
        SetEnabled(false);
        if (targetVolume == 0.0f) audioSource->Stop();
    }
}

}  // namespace Kestrow::Ui
