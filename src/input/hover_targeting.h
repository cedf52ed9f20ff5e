#pragma once
// The edit target under a screen point. A ray from the main camera is cast against the voxel
// columns (the click layers); a hit on a top or bottom face aims above or below the hit voxel, a
// hit on a side face at the neighbouring column across that face, at the same level. A ray that
// misses every column aims at the ground-plane vertex where it meets the sea. The result, with
// whether adding, removing or painting is valid there, is written into a HoverData.
//
// The gamepad moves the destination step by step instead (GamepadAddMove), choosing among the
// destination's grid neighbours the cell nearest to where the stick points.
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/camera.h"
#include "engine/physics/physics_world.h"
#include "services/input/input_services.h"
#include "world/graph/graph.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {

class HoverTargeting final : public IHoverTargeting {
public:
    static constexpr float maxPickDistance = 10000000.0f;

    // Set where the world is put together.
    Graphs::Graph* graph = nullptr;
    GridGenerator* grid = nullptr;
    const engine::physics::PhysicsWorld* physics = nullptr;
    // The main camera; without it every pick leaves nothing valid.
    const engine::Camera* camera = nullptr;
    int32_t clickMask = 0;  // the layers a pick hits (LayerMaster::clickMask)

    void SetHover(HoverData& hover, glm::vec2 screenPos, int32_t actionId) override;
    void GamepadAddMove(HoverData& hover, glm::vec2 screenPos, glm::vec2 stick, float actionT) override;
    void JumpForwardOnAdd(HoverData& hover) override;
    Quads::Vert TryGetVert(glm::vec2 planePos) override;
    bool IsOccupied(glm::ivec2 hexPos, int32_t level) const override;

    // The vertex record that stands for "no vertex": quad count -1, carrying the plane position.
    static Quads::Vert EmptyVert(glm::vec2 planePos = glm::vec2(0.0f));

private:
    // What the pick writes from one cast: the hit voxel's column and its level go to the source
    // (SetHover) or to the destination (the gamepad's reach past the cursor).
    enum class Target { Source, Destination };
    // Steps 4 to 6 of a pick along the ray. False when something without a voxel was hit.
    bool PickAlongRay(HoverData& hover, const engine::Ray& ray, Target target);
    void PickVoxel(HoverData& hover, Voxel& voxel, glm::vec3 point, glm::vec3 normal, Target target);
    void PickSea(HoverData& hover, const engine::Ray& ray, Target target);
    // The add rule, on whatever the destination is now.
    void UpdateValidAdd(HoverData& hover) const;
    Quads::Vert VertWithoutGenerating(glm::ivec2 hexPos) const;
};

}  // namespace Kestrow
