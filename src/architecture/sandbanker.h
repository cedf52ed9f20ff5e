#pragma once
// Sand banks and shore water. Where built ground meets the sea, the waterline edges of the
// ground-level module meshes are gathered into a closed strip of vertex pairs, relaxed and shaped
// in a fixed sequence of smoothing steps, and uploaded as the sand mesh; the shore-water band is
// derived from the same strip. Both meshes are rebuilt from scratch whenever the ground-level cells
// change. The work is a machine of 18 states, one step per Iterate, so a rebuild spreads over
// frames; only Gather walks the world and consults the frame budget.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "architecture/builder_graph.h"
#include "architecture/module_library.h"
#include "engine/component.h"
#include "engine/mesh.h"
#include "util/packed.h"
#include "world/graph/graph_services.h"
#include "world/orchestrator/world_master_services.h"

namespace engine {
class MeshFilter;
}

namespace Kestrow {

class WorldMeshes;

class Sandbanker : public engine::Component, public ISandbanker, public Graphs::IGraphSandbanks {
public:
    enum class State : uint8_t {
        Reset = 0,
        Gather = 1,
        Smooth0 = 2,
        Smooth1 = 3,
        Smooth2 = 4,
        Smooth3 = 5,
        Smooth4 = 6,
        Smooth5 = 7,
        Smooth6 = 8,
        Smooth7 = 9,
        ApplyWater0 = 10,
        ApplyWater1 = 11,
        ApplyWater2 = 12,
        ApplyWater3 = 13,
        ApplyWater4 = 14,
        ApplySand0 = 15,
        ApplySand1 = 16,
        Done = 17,
    };

    // --- References (set where the world is put together) ---------------------------------

    const Modules::ModuleLibrary* moduleLibrary = nullptr;
    Graphs::IBuilderGraph* graph = nullptr;
    WorldMeshes* worldMeshes = nullptr;
    // The frame budget for Gather; without one it never runs out.
    KeepGoingTest keepGoing;
    engine::MeshFilter* sandMf = nullptr;
    engine::MeshFilter* waterMf = nullptr;
    // Where the sand area lies in the shading texture.
    Veln::Utils::ByteFloat2 uvPos;
    Veln::Utils::ByteFloat2 uvSize;

    // --- State ------------------------------------------------------------------------------

    // One value per waterline point: how much ground surrounds it.
    std::vector<float> coverage;
    // The strip: outer copy of point k at 2k, inner copy at 2k + 1.
    std::vector<glm::vec3> verts;
    // Six indices (one quad) per waterline edge; triangles once the sand mesh is made.
    std::vector<int32_t> tris;
    // Per point: the strip's side direction. The water states use one entry per water vertex.
    std::vector<glm::vec3> normals;
    std::vector<glm::vec3> delta;
    // The shore-water mesh.
    std::vector<glm::vec3> vs;
    std::vector<glm::vec2> uvs;
    std::vector<int32_t> ts;

    State state = State::Reset;
    // Square counter of Gather; pass counter of Smooth2 and Smooth5.
    int32_t index = 0;
    int32_t vertCount = 0;
    int32_t triCount = 0;
    int32_t halfVertCount = 0;
    engine::Bounds bounds;
    // Open ends of the waterline while gathering: position key -> vertex index.
    std::unordered_map<int32_t, int32_t> dict;

    // --- Operations -------------------------------------------------------------------------

    // One state step; false in Done.
    bool Iterate() override;
    // The next pipeline pass rebuilds the shore.
    void Reset() override { state = State::Reset; }
    // Empties both meshes and starts over; before a build is loaded.
    void Clear() override;
    // Gives both mesh filters a fresh mesh from the world mesh pool.
    void OnStart() override;

    // The key of a waterline point: R(x * 100) * 6101 + R(z * 100) * 6113 in wrapping 32-bit
    // arithmetic, R rounding half to even (a product that is not finite or leaves the 32-bit range
    // gives -2147483648).
    static int32_t PointKey(glm::vec3 p);

    // Meshes the two filters show (made on demand when a filter has none).
    engine::Mesh& sandMesh();
    engine::Mesh& waterMesh();

protected:
    void OnEnable() override;

private:
    void UpdateShadeUvs();
    bool Gather();
    void Smooth0();
    void Smooth1();
    void Smooth2();
    void Smooth3();
    void Smooth4();
    void Smooth5();
    void Smooth6();
    void Smooth7();
    void ApplyWater0();
    void ApplyWater1();
    void ApplyWater2();
    void ApplyWater3();
    void ApplyWater4();
    void ApplySand0();
    void ApplySand1();
    void Upload(engine::Mesh& mesh, const char* what, const std::vector<glm::vec3>& positions,
                const std::vector<glm::vec4>* tangents, const std::vector<glm::vec2>* uv,
                const std::vector<int32_t>& triangles);
    engine::Mesh& MeshOf(engine::MeshFilter* filter, std::shared_ptr<engine::Mesh>& fallback);

    std::shared_ptr<engine::Mesh> ownSandMesh;
    std::shared_ptr<engine::Mesh> ownWaterMesh;
};

}  // namespace Kestrow
