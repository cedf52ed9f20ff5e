#pragma once
// A bit is the scene piece at one patch centre: the relaxed plane positions of the patch's
// vertices and the meshes that show its cells.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "world/orchestrator/world_meshes.h"

namespace engine {
class GameObject;
}

namespace Kestrow {

struct GridBit {
    enum class State : uint8_t { Verts = 0, Relax = 1, Clusters = 2, Compose = 3, Mesh = 4, Done = 5 };

    glm::ivec2 hexPos = glm::ivec2(0);
    uint8_t motivations = 0;
    uint8_t relaxationSteps = 0;  // 0 to 64
    uint8_t clusterCount = 0;     // clusters confirmed finished, 0 to 6
    bool patchDone = false;       // the patch was seen complete since the last first motivation
    State state = State::Verts;
    // One per patch vertex: relative to the bit centre until composed, absolute afterwards.
    std::vector<glm::vec2> verts;

    // Scene object: name, placement at the bit centre, shown or not, and the cell meshes (under
    // `object` when the generator makes one).
    engine::GameObject* object = nullptr;
    std::string name;
    glm::vec3 position = glm::vec3(0.0f);
    bool active = true;
    MeshHolder meshes;

    GridBit() { verts.reserve(256); }
    bool done() const { return state == State::Done; }
};

}  // namespace Kestrow
