#pragma once
// The cursor highlight: the surfaces an edit at the pointer would touch, redrawn from the hover
// data in every frame someone asks for it. For a side hit, the house pieces of the cells of the two
// squares beside the hit side, at the hovered level and the one above; for a top or bottom hit,
// the house pieces of the cells round the hovered vertex at the level of the edit, or the flat
// grid quads round it on the sea. The pieces are the world's own, bent as the world mesh is, so
// the highlight lies exactly on it.
//
// Texture coordinates describe each point in a frame on an edge of the cell at the hovered
// vertex (origin at one cell corner, forward along the edge, up toward a third corner): uv0 the
// two cross coordinates, uv1 (the coordinate along the edge, measured from the vertex that lies
// on the edge's axis, and twice the tangent's share along the edge). The normal channel carries
// the bent tangent.
//
// "_HoverPos" follows the hovered vertex (plane x, plane y, 0, 0) with every draw, also when there
// is nothing to outline. A frame in which nobody draws hides the highlight.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/component.h"
#include "services/input/input_services.h"
#include "services/presentation/presentation_services.h"

namespace engine {
class Material;
class Mesh;
}  // namespace engine

namespace Kestrow {

class ModuleBuilder;
class WorldMaster;
namespace Graphs {
class Graph;
class Qube;
class Square;
}  // namespace Graphs

class HoverHightlight : public engine::Component, public IHoverHightlight {
public:
    static int hoverPosId();

    HoverHightlight();
    HoverHightlight(const HoverHightlight&) = delete;

    // --- References (set where the world is put together) ---------------------------------

    WorldMaster* master = nullptr;  // the hover data and the world's mesh pool
    const Graphs::Graph* graph = nullptr;
    ModuleBuilder* moduleBuilder = nullptr;
    const engine::Material* houseMaterial = nullptr;

    std::shared_ptr<engine::Mesh> mesh;
    int64_t lastDrawFrame = -1;

    // Takes a mesh from the world's pool for the mesh filter among the children.
    void OnStart() override;
    // Rebuilds the highlight from the orchestrator's hover data and shows it this frame.
    void Draw() override;
    // The mesh for a hover target, and "_HoverPos"; what Draw does without the showing.
    void Rebuild(const HoverData& hover);

protected:
    int ExecutionOrder() const override { return 1000; }
    void LateUpdate() override;

private:
    struct Lists;
    void AddQube(Lists& lists, const Graphs::Qube& qube, int cornerA, int cornerB, int cornerC, float& zOffset);
};

}  // namespace Kestrow
