/*
 * Hands out audio sources in rotation from the children of one object. Start fills the children up
 * from a template, and a shared helper then steps an index through them; the world pool resets
 * what it hands out, while the interface pool leaves that to its caller.
 */
#include "presentation/audio/audio_source_pool.h"

#include <algorithm>

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/runtime.h"
#include "engine/transform.h"

namespace Kestrow {

namespace detail {
// The first child is the template; without one nothing is made, and later requests yield null.
void CloneFirstChild(engine::Transform& parent, int count) {
    if (parent.childCount() == 0) return;
    engine::GameObject& first = parent.GetChild(0).gameObject();
    while (parent.childCount() < count) engine::Instantiate(first, &parent);
}

engine::AudioSource* NextChildSource(engine::Transform& parent, int& index, int count) {
    // Before the copies are made (the pool has not started) only the children there are take turns.
    const int n = std::min(count, parent.childCount());
    if (n <= 0) return nullptr;
    // The index moves before use: from 0 the first source handed out is child 1, and child 15 of
    // 16 is followed by child 0.
    index = (index + 1) % n;
    return parent.GetChild(index).gameObject().GetComponent<engine::AudioSource>();
}
}  // namespace detail

void AudioSourcePool::Start() { detail::CloneFirstChild(transform(), count); }

engine::AudioSource* AudioSourcePool::GetAudioSource() {
    engine::AudioSource* source = detail::NextChildSource(transform(), index, count);
    if (!source) return nullptr;
    source->panStereo = 0.0f;
    source->pitch = 1.0f;
    source->volume = 1.0f;
    source->Stop();
    return source;
}

void UiAudio::Start() { detail::CloneFirstChild(transform(), kCount); }

engine::AudioSource* UiAudio::GetAudioSource() { return detail::NextChildSource(transform(), index, kCount); }

engine::AudioSource* UiAudio::Play(std::shared_ptr<engine::AudioClip> clip, bool randomizePitch) {
    engine::AudioSource* source = GetAudioSource();
    if (!source) return nullptr;
    // Pitch is set on both paths, because a reused source still has the pitch of its last sound.
    source->pitch = randomizePitch ? engine::Runtime::Current().random().Range(0.8f, 1.2f) : 1.0f;
    source->clip = std::move(clip);
    source->Play();
    return source;
}

}  // namespace Kestrow
