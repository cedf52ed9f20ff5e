/*
 * Eases sound towards what window focus and the dim layer ask for, and moves the sea's sound along
 * the shore. The ambient fade and the snapshot switch disable themselves once settled, so an idle
 * frame costs nothing; a focus change, or for snapshots a new dim target, enables them again.
 */
#include "presentation/audio/ambience.h"

#include <algorithm>
#include <limits>

#include "architecture/sandbanker.h"
#include "engine/application.h"
#include "engine/audio.h"
#include "engine/audio_mixer.h"
#include "engine/camera.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "services/ui/ui_services.h"
#include "world/hub/update_state.h"

namespace Kestrow {

void AmbientSound::Update() {
    if (!audioSource) {
        SetEnabled(false);
        return;
    }
    const float goal = engine::Application::isFocused ? kFocusedVolume : 0.0f;
    if (audioSource->volume == goal) {
        SetEnabled(false);
        return;
    }
    // Full silence to 0.5 takes two seconds. min and max land exactly on the goal, which the
    // equality test above needs to end the fade.
    const float step = kFadeSpeed * engine::Time::unscaledDeltaTime();
    audioSource->volume = audioSource->volume < goal ? std::min(goal, audioSource->volume + step)
                                                     : std::max(goal, audioSource->volume - step);
}

void AudioSnapshotManager::OnSetup(UiMaster& master) {
    if (!master.dim) return;
    UpdateState& alpha = master.dim->alphaState();
    auto onTarget = [this](float target) {
        alphaDim = target > 0.0f;
        SetEnabled(true);
    };
    // Takes the current target by hand, since the subscription below tells of changes.
    onTarget(alpha.target());
    dimTarget = alpha.onTargetChange.AddScoped(onTarget);
}

void AudioSnapshotManager::OnApplicationFocus(bool hasFocus) {
    windowFocused = hasFocus;
    SetEnabled(true);
}

void AudioSnapshotManager::Update() {
    // Both flags are read here, so several changes before one frame make a single transition.
    engine::AudioMixerSnapshot* goal = !alphaDim && windowFocused ? inFocusSnapshot : outOfFocusSnapshot;
    if (goal) goal->TransitionTo(kTransitionSeconds);
    SetEnabled(false);
}

void WaterSound::Update() {
    glm::vec3 best(0.0f);
    if (sandbanker && mainCamera) {
        const glm::vec3 eye = mainCamera->transform().position();
        float bestDistance = std::numeric_limits<float>::max();
        const std::vector<glm::vec3>& verts = sandbanker->verts;
        // Squared distance ranks the vertices without a root. On a tie the higher index wins, and
        // with no vertices the sound goes to the world origin.
        for (size_t i = verts.size(); i-- > 0;) {
            const glm::vec3 d = verts[i] - eye;
            const float d2 = glm::dot(d, d);
            if (d2 < bestDistance) {
                bestDistance = d2;
                best = verts[i];
            }
        }
    }
    transform().SetPosition(best);
}

}  // namespace Kestrow
