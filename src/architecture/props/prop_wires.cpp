#include "architecture/props/prop_wires.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "architecture/props/detail/prop_math.h"
#include "architecture/props/prop_placer.h"
#include "engine/game_object.h"
#include "util/pools.h"
#include "world/orchestrator/world_master.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow::Props {

using Veln::Utils::ListPool;

void PropWire::OnCloned(const engine::CloneMap& map) {
    anchor0 = map.Remap(anchor0);
    anchor1 = map.Remap(anchor1);
}

void PropWireAnchor::OnCloned(const engine::CloneMap& map) {
    wireConnectorNode = map.Remap(wireConnectorNode);
    // Hanging wires belong to placed instances, never to a copy.
    propWires.clear();
}

// --- Flag bunting ----------------------------------------------------------------------------

int PropWireFlagMesh::PairCount(float length) { return detail::RoundToInt(5.0f * length); }

void PropWireFlagMesh::BuildMesh(engine::Mesh& mesh, float length, uint8_t voxelType0, uint8_t voxelType1,
                                 glm::vec4 uv) {
    const int n = std::max(PairCount(length), 0);
    const int count = 2 * n + 1;
    auto cell = [](uint8_t voxelType) {
        const uint8_t v = std::min<uint8_t>(voxelType, 15);
        return glm::vec2((v & 3) * 0.25f, (v >> 2) * 0.25f);
    };
    const glm::vec2 colour0 = cell(voxelType0);
    const glm::vec2 colour1 = cell(voxelType1);

    // The rings: the wire and, 0.2 below it square to the wire, the flags' lower edge. The slope
    // falls by dd every segment, from d down to -d, so the wire sags and ends level. A wire too
    // short for a pair of flags hangs straight.
    struct Ring {
        glm::vec3 top, bottom;
        glm::vec2 uv0, uv1, uv2, uv3;
    };
    std::vector<Ring> rings;
    rings.reserve(static_cast<size_t>(count) + 1);
    float d = n > 0 ? -0.01f * length - 0.03f : 0.0f;
    const float dd = n > 0 ? -2.0f * d / static_cast<float>(2 * n) : 0.0f;
    float y = 0.0f;
    float z = -length / 2.0f;
    const float e = length / static_cast<float>(count);
    for (int r = 0; r <= count; r++) {
        const glm::vec3 t = detail::NormalizeOrZero(glm::vec3(0.0f, d, e));
        Ring ring;
        ring.top = glm::vec3(0.0f, y, z);
        ring.bottom = glm::vec3(0.0f, y - 0.2f * t.z, z + 0.2f * t.y);
        const glm::vec2 colour = ((r + 1) / 2) % 2 == 1 ? colour0 : colour1;
        const float u = ((r / 2) % 2 == 1 ? uv.z : uv.x) * 0.25f + colour.x;
        // Back faces (1 and 3) carry 2 more in v: the outline byte the shaders read.
        ring.uv0 = glm::vec2(u, uv.y * 0.25f + colour.y);
        ring.uv1 = glm::vec2(u, uv.y * 0.25f + 2.0f + colour.y);
        ring.uv2 = glm::vec2(u, uv.w * 0.25f + 1.0f + colour.y);
        ring.uv3 = glm::vec2(u, uv.w * 0.25f + 3.0f + colour.y);
        rings.push_back(ring);
        z += e;
        y += d;
        d += dd;
    }

    // Every segment has vertices of its own, all with the texture coordinates of one ring: a face
    // between rings of different colours would otherwise sweep across the colour atlas. A
    // segment takes the colour of its far ring, so the colours change every second segment.
    std::vector<glm::vec3>* verts = ListPool<glm::vec3>::Get(count * 8);
    std::vector<glm::vec3>* normals = ListPool<glm::vec3>::Get(count * 8);
    std::vector<glm::vec2>* uvs = ListPool<glm::vec2>::Get(count * 8);
    for (int s = 0; s < count; s++) {
        const Ring& colourRing = rings[static_cast<size_t>(s + 1)];
        for (int k = 0; k < 2; k++) {
            const Ring& ring = rings[static_cast<size_t>(s + k)];
            verts->insert(verts->end(), {ring.top, ring.top, ring.bottom, ring.bottom});
            normals->insert(normals->end(), {glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f),
                                             glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f)});
            uvs->insert(uvs->end(), {colourRing.uv0, colourRing.uv1, colourRing.uv2, colourRing.uv3});
        }
    }
    mesh.Clear();
    mesh.vertices.assign(verts->begin(), verts->end());
    mesh.normals.assign(normals->begin(), normals->end());
    mesh.uv.assign(uvs->begin(), uvs->end());
    mesh.triangles.reserve(static_cast<size_t>(count) * 12);
    for (int s = 0; s < count; s++) {
        const uint16_t b = static_cast<uint16_t>(8 * s);
        // (b, b+2, b+4), (b+4, b+2, b+6) face -x; (b+1, b+5, b+3), (b+3, b+5, b+7) face +x.
        const uint16_t tris[12] = {b,
                                   static_cast<uint16_t>(b + 2),
                                   static_cast<uint16_t>(b + 4),
                                   static_cast<uint16_t>(b + 4),
                                   static_cast<uint16_t>(b + 2),
                                   static_cast<uint16_t>(b + 6),
                                   static_cast<uint16_t>(b + 1),
                                   static_cast<uint16_t>(b + 5),
                                   static_cast<uint16_t>(b + 3),
                                   static_cast<uint16_t>(b + 3),
                                   static_cast<uint16_t>(b + 5),
                                   static_cast<uint16_t>(b + 7)};
        mesh.triangles.insert(mesh.triangles.end(), std::begin(tris), std::end(tris));
    }
    mesh.RecalculateBounds();
    mesh.UploadMeshData();
    ListPool<glm::vec3>::Return(verts);
    ListPool<glm::vec3>::Return(normals);
    ListPool<glm::vec2>::Return(uvs);
}

void PropWireFlagMesh::Setup(PropPlacer& placer, PropWire& wire, float length) {
    engine::MeshFilter* mf = GetComponent<engine::MeshFilter>();
    if (!mf) return;
    WorldMeshes* pool = placer.master ? placer.master->worldMeshes : nullptr;
    std::shared_ptr<engine::Mesh> mesh = pool ? pool->GetMesh() : std::make_shared<engine::Mesh>("Bunting");
    const uint8_t v0 = wire.anchor0 ? wire.anchor0->voxelType : 15;
    const uint8_t v1 = wire.anchor1 ? wire.anchor1->voxelType : 15;
    BuildMesh(*mesh, length, v0, v1, uv);
    mf->sharedMesh = std::move(mesh);
}

void PropWireFlagMesh::Reset(WorldMaster* master, engine::Transform& srcT) {
    engine::MeshFilter* mf = GetComponent<engine::MeshFilter>();
    if (!mf || !mf->sharedMesh) return;
    if (master && master->worldMeshes) master->worldMeshes->ReturnMesh(mf->sharedMesh);
    mf->sharedMesh = nullptr;
}

// --- Laundry lines ---------------------------------------------------------------------------

void PropWireItalianMesh::Setup(PropPlacer& placer, PropWire& wire, float length) {
    PropRandom random(static_cast<uint32_t>(PositionHash(transform().position())));
    transform().SetLocalScale(glm::vec3(1.0f, random.NextFloat(0.7f, 1.3f), length));
    if (random.NextBool()) {
        transform().SetLocalRotation(transform().localRotation() *
                                     glm::angleAxis(glm::radians(180.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
    }
    const auto& meshes = placer.italianMeshes;
    const uint32_t index = random.NextInt(static_cast<uint32_t>(meshes.size()));
    const bool first = random.NextBool();
    if (meshes.empty()) return;
    const uint8_t colour =
        first ? (wire.anchor0 ? wire.anchor0->voxelType : 15) : (wire.anchor1 ? wire.anchor1->voxelType : 15);
    if (engine::MeshFilter* mf = GetComponent<engine::MeshFilter>()) {
        mf->sharedMesh = placer.GetMeshWithVoxelType(meshes[index], colour);
    }
}

}  // namespace Kestrow::Props
