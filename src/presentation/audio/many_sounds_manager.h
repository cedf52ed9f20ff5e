#pragma once
// Merged world sounds. Rebuilding a district can place hundreds of tiles and props in one frame;
// every request of one kind within a frame becomes a single sound, weighted by how central each
// request is on screen, averaged into one position, pan and pitch, damped when the kind has played
// often lately and muffled when the merged point is hidden behind voxels. Requests are cheap: the
// manager looks at no more than 51 and accepts no more than 11 a frame, and drops those off
// screen, those of a kind that has just played and all of them right after an edit click.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/component.h"
#include "services/presentation/presentation_services.h"

namespace engine {
class AudioClip;
class Camera;
namespace physics {
class PhysicsWorld;
}
}  // namespace engine

namespace Kestrow {
class AudioSourcePool;
class WorldMaster;
namespace Graphs {
class Graph;
}
}  // namespace Kestrow

namespace Kestrow::Audio {

// One kind's settings and this frame's sums; on a child of the manager named after its kind.
class ManySound : public engine::Component {
public:
    AudioSourcePool* audioSourcePool = nullptr;
    std::vector<std::shared_ptr<engine::AudioClip>> clips;  // one at random per play
    float timeSpacing = 0.1f;                               // game seconds of quiet after a play
    float clickSoundSpacing = 0.1f;                         // and after an edit click
    float attenuator = 0.9f;                                // attenuation's factor per play
    float usePropPitch = 1.0f;                              // weight of the pitch wobble

    glm::vec3 pos{0.0f};  // weighted sum of this frame's positions, then their mean
    float denom = 0.0f;   // sum of the weights
    float volume = 0.0f;
    float pan = 0.0f;             // weighted sum of the viewport x, then its mean
    float pitch = 0.0f;           // weighted sum of the log-pitches, then the play pitch
    float lastTimePlayed = 0.0f;  // earliest game time of the next play
    // Recent use, recovering toward 1 with a time constant of 10 s. It starts at 1: a kind that
    // has not played yet is not damped.
    float attenuation = 1.0f;
};

class ManySoundsManager : public engine::Component, public IManySoundsManager {
public:
    using SoundType = IManySoundsManager::SoundType;
    static constexpr int kKinds = 14;
    static constexpr int kExamined = 51;  // requests looked at per frame

    WorldMaster* master = nullptr;
    // The world camera the requests are seen through (there is no global main camera).
    engine::Camera* mainCamera = nullptr;
    // Where the merged point is pushed out of buildings and tested for being hidden.
    const Graphs::Graph* graph = nullptr;
    const engine::physics::PhysicsWorld* physics = nullptr;

    std::array<ManySound*, kKinds> soundDict{};  // by kind; null where there is none
    int counter = 0;                             // this frame's request budget used

    struct SingleSound {
        std::string audioClip;
        glm::vec3 pos{0.0f};
    };
    std::vector<SingleSound> soundQueue;  // kept for its record; nothing fills or reads it

    // Finds the ManySound children again, by name. A name that is no kind, or a kind found twice,
    // is logged and leaves the table empty (false).
    bool RebuildSoundDict();

    void PlaySound(SoundType soundType, glm::vec3 pos, float pitch, float volume) override;
    void OnUpdate() override;

    // How much a request at viewport point (x, y) counts: 1 on the screen's centre lines, 0 in
    // its corners.
    static float Weight(float viewportX, float viewportY);

protected:
    void OnEnable() override { RebuildSoundDict(); }
};

}  // namespace Kestrow::Audio
