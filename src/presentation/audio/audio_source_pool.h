#pragma once
// The two round-robin pools of audio sources the world orchestrator holds: AudioSourcePool, the
// sixteen world sources the merged sounds and the edit feedback play on, and UiAudio, the ten
// interface sources. Each copies its first child when it starts until it has its count; a source
// still playing is cut off (faded in the mixer) when its turn comes round again.
#include <memory>

#include "engine/component.h"
#include "services/presentation/presentation_services.h"

namespace engine {
class AudioClip;
class AudioSource;
}  // namespace engine

namespace Kestrow {

namespace detail {
// Copies `parent`'s first child until it has `count` children.
void CloneFirstChild(engine::Transform& parent, int count);
// The source of `parent`'s child after `index` (wrapping at `count`), and that index.
engine::AudioSource* NextChildSource(engine::Transform& parent, int& index, int count);
}  // namespace detail

class AudioSourcePool : public engine::Component {
public:
    int index = 0;  // the child handed out last
    int count = 16;

    // The next source in turn, stopped and reset to pan 0, pitch 1 and volume 1.
    engine::AudioSource* GetAudioSource();

protected:
    void Start() override;
};

class UiAudio : public engine::Component, public IUiAudio {
public:
    static constexpr int kCount = 10;
    int index = 0;

    // The next source in turn, as it is: the caller sets clip, pitch and volume.
    engine::AudioSource* GetAudioSource();
    // Pitch from 0.8 to 1.2 when randomizePitch, else 1; the clip set and played.
    engine::AudioSource* Play(std::shared_ptr<engine::AudioClip> clip, bool randomizePitch = true) override;

protected:
    void Start() override;
};

}  // namespace Kestrow
