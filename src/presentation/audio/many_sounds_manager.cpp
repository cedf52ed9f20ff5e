/*
 * Gathers a frame's sound requests and plays at most one merged sound per kind. RebuildSoundDict
 * fills the table of kinds from the objects below the manager. PlaySound plays nothing itself: it
 * only adds weighted sums to a kind's entry. OnUpdate turns those sums into means, plays them,
 * then clears them and the request counter, so a new round of requests starts after each update.
 */
#include "presentation/audio/many_sounds_manager.h"

#include <algorithm>
#include <cmath>

#include "core/layer_master.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/noise.h"
#include "engine/physics/physics_world.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "presentation/audio/audio_source_pool.h"
#include "util/scene/scene_functions.h"
#include "world/graph/graph.h"
#include "world/orchestrator/time_manager.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Audio {

namespace {
float GameTime() { return static_cast<float>(engine::Time::time()); }

bool ParseKind(const std::string& name, int& kind) {
    for (int k = 0; k < ManySoundsManager::kKinds; k++) {
        if (IManySoundsManager::SoundTypeName(static_cast<IManySoundsManager::SoundType>(k)) == name) {
            kind = k;
            return true;
        }
    }
    return false;
}
}  // namespace

// The product is 1 only in a corner, so the middle of an edge still counts fully: (0, 0.5) gives
// 1, (0.25, 0.25) gives (1 - 0.25)^2 = 0.5625 and (0, 0) gives 0. Squaring makes the fall toward
// the corners steeper.
float ManySoundsManager::Weight(float x, float y) {
    const float w = 1.0f - std::fabs(2.0f * x - 1.0f) * std::fabs(2.0f * y - 1.0f);
    return w * w;
}

bool ManySoundsManager::RebuildSoundDict() {
    // Cleared first and filled from a local table only at the end, so a bad name or a duplicate
    // never leaves a half-filled table behind.
    soundDict.fill(nullptr);
    std::array<ManySound*, kKinds> found{};
    for (engine::Transform& t : Veln::Utils::SceneFunctions::EnumerateHirearchy(transform(), true)) {
        ManySound* sound = t.gameObject().GetComponent<ManySound>();
        // Objects without a ManySound are skipped before the name check, so they may have any
        // name.
        if (!sound) continue;
        int kind = 0;
        const std::string& name = t.gameObject().name;
        if (!ParseKind(name, kind)) {
            engine::Log::Error("ManySoundsManager: \"" + name + "\" is not a sound kind; no merged sounds");
            return false;
        }
        if (found[static_cast<size_t>(kind)]) {
            engine::Log::Error("ManySoundsManager: the sound kind " + name + " is there twice; no merged sounds");
            return false;
        }
        found[static_cast<size_t>(kind)] = sound;
    }
    soundDict = found;
    return true;
}

void ManySoundsManager::PlaySound(SoundType type, glm::vec3 p, float pitch, float volume) {
    const int old = counter;
    // Counted before any test, so a refused request costs one too. Accepted requests alone start
    // at 0, 5, 10 and so on up to 50, which makes the eleventh the last.
    counter += 1;
    if (old >= kExamined) return;
    if (!mainCamera || !master || master->isDimmed) return;
    const glm::vec3 v = mainCamera->WorldToViewportPoint(p);
    // A point behind the camera can still land inside the 0 to 1 square, hence the test on z.
    if (v.x < 0.0f || v.x > 1.0f || v.y < 0.0f || v.y > 1.0f || v.z < 0.0f) return;
    const int kind = static_cast<int>(type);
    ManySound* s = kind >= 0 && kind < kKinds ? soundDict[static_cast<size_t>(kind)] : nullptr;
    if (!s) {
        engine::Log::Info("No sound = " + SoundTypeName(type));
        return;
    }
    const float now = GameTime();
    // lastTimePlayed moves only in OnUpdate, so requests of the same frame do not shut each other
    // out and can merge.
    if (now < s->lastTimePlayed) return;
    if (master->clickEffect && now < master->clickEffect->lastClick + s->clickSoundSpacing) return;
    counter += 4;  // an accepted request costs five
    const float w = Weight(v.x, v.y) * volume;
    s->pos += p * w;
    s->denom += w;
    s->pan += v.x * w;
    s->pitch += pitch * w;
}

void ManySoundsManager::OnUpdate() {
    counter = 0;
    const float k = std::min(std::exp(-0.1f * engine::Time::deltaTime()), 1.0f);
    for (ManySound* s : soundDict) {
        if (!s) continue;
        if (s->denom > 0.0f) {
            s->pos /= s->denom;
            s->pan /= s->denom;
            s->pitch /= s->denom;
            // The weights' sum sets the loudness: a lone request near a corner is faint, while
            // many together stop at 1.
            s->volume = std::clamp(s->denom, 0.0f, 1.0f) * s->attenuation;
            // Lowered after the volume is taken, so the first play is undamped. With a factor of
            // 0.9, quick repeats get about 1, 0.9 and 0.81.
            s->attenuation *= s->attenuator;

            // Out of the building the point sits in, then seen from the camera.
            glm::vec3 pushed = s->pos;
            if (graph) {
                const Graphs::NormalCoverage nc = graph->SampleNormalCoverage(s->pos);
                pushed += nc.normal * nc.value;
            }
            const float now = GameTime();
            glm::vec3 v(0.5f, 0.5f, 1.0f);
            if (mainCamera) v = mainCamera->WorldToViewportPoint(pushed);
            // The sum held log-pitches, so a mean of 0 with noise at 0.5 gives exp(0) = 1, the
            // clip's own pitch. The noise is read at the screen point shifted by the time, so the
            // wobble changes with both.
            s->pitch = std::exp(s->pitch + (engine::PerlinNoise(v.x + now, v.y + now) - 0.5f) * s->usePropPitch);
            if (mainCamera && physics) {
                const engine::Ray ray = mainCamera->ViewportPointToRay(glm::vec2(v));
                const engine::physics::Ray cast{ray.origin, ray.direction};
                // The ray ends at the pushed point's distance, so voxels behind the sound do not
                // muffle it.
                if (physics->Raycast(cast, glm::length(pushed - ray.origin),
                                     static_cast<uint32_t>(LayerMaster::voxelMask))) {
                    s->volume *= 0.4f;
                    s->pitch *= 0.8f;
                }
            }
            engine::AudioSource* source = s->audioSourcePool ? s->audioSourcePool->GetAudioSource() : nullptr;
            if (source && !s->clips.empty()) {
                source->volume = s->volume;
                source->pitch = s->pitch * TimeManager::slowmoScale();
                // Viewport x runs from 0 to 1 and stereo pan from -1 to 1: 0.75 becomes 0.5.
                source->panStereo = 2.0f * s->pan - 1.0f;
                source->transform().SetPosition(s->pos);  // the mean, not the pushed point
                const int pick = engine::Runtime::Current().random().Range(0, static_cast<int>(s->clips.size()));
                source->clip = s->clips[static_cast<size_t>(pick)];
                source->Play();
            }
            // Set even when no source or clip was found, so the kind keeps its quiet time either
            // way.
            s->lastTimePlayed = now + s->timeSpacing;
        }
        s->pos = glm::vec3(0.0f);
        s->denom = s->volume = s->pan = s->pitch = 0.0f;
        // Runs for silent kinds too, which is how they recover: a gap of 0.1 below 1 shrinks to
        // about 0.037 after ten seconds.
        s->attenuation = 1.0f + k * (s->attenuation - 1.0f);
    }
}

}  // namespace Kestrow::Audio
