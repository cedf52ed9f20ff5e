#pragma once
// The picture every saved build carries for the save menu: the world from a fixed 15 degrees of
// elevation with the saved camera's yaw, framed so that every voxel column fits, rendered at twice
// the size with multisampling, halved, and kept as a 512 x 512 JPEG in SaveData::bigJpg.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/component.h"
#include "services/save/save_services.h"
#include "util/extra_math.h"

namespace engine {
class Camera;
}

namespace Kestrow {

class WorldMaster;
namespace Graphs {
class Graph;
}

class SaveCamera : public engine::Component, public ISaveCamera {
public:
    static constexpr int saveTexSize = 512;
    static constexpr int jpgQuality = 80;
    static constexpr float pitch = 15.0f;
    static constexpr float fieldOfView = 16.0f;
    static constexpr float backOff = 6.974829f;  // distance per unit of framing at 16 degrees

    WorldMaster* master = nullptr;
    const Graphs::Graph* graph = nullptr;
    // Kept disabled and used for this render only; made under this object when unset.
    engine::Camera* cam = nullptr;

    // Where the camera goes for one picture.
    struct Framing {
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 pivot{0.0f};
        glm::vec3 position{0.0f};
        float distance = 0.0f;  // d, in framing units
    };
    // The rotation for a saved yaw byte: 15 degrees down, yaw / 255 of a turn.
    static glm::quat Rotation(uint8_t yaw);
    // The centre of the built area's hex bounds on the plane, raised to half the built height.
    static glm::vec3 Pivot(const Veln::Utils::int3x2& bounds, int32_t boundsHeight);
    // Frames the world points (the lowest and highest voxel of each column) from the pivot.
    static Framing Frame(glm::vec3 pivot, glm::quat rotation, std::span<const glm::vec3> points);
    // The points Frame takes from the graph: every column's first voxel and, where it holds more
    // than one, its last, the columns from last to first.
    static void ColumnPoints(const Graphs::Graph& graph, std::vector<glm::vec3>& out);

    void Save(SaveData& saveData) override;
    // The JPEG of the world now, reading only saveData.cam.y; empty (logged once) when there is
    // no renderer to draw it.
    std::vector<uint8_t> GetImage(const SaveData& saveData);

protected:
    void Awake() override;

private:
    bool warned = false;
};

}  // namespace Kestrow
