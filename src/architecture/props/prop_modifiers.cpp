/*
 * Fits a placed copy of a prop to its spot and undoes that for reuse. Apply receives the
 * placement's generator and the cell's data; some classes here change the pose, others move, show
 * or recolour linked objects. Where Apply builds on the current scale or turn, Reset copies the
 * template's local pose back, so a second Apply does not add to the first. Propellers, vanes and
 * windows send their object pointers through the clone map when they are copied. Window variants
 * live in one static list that all windows share.
 */
#include "architecture/props/prop_modifiers.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "architecture/props/detail/prop_math.h"
#include "architecture/props/detail/world_links.h"
#include "architecture/props/prop_animation.h"
#include "core/material_master.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "world/graph/graph_types.h"

namespace Kestrow::Props {

namespace {

glm::quat TurnY(float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f)); }

void CopyLocal(engine::Transform& to, const engine::Transform& from) {
    to.SetLocalScale(from.localScale());
    to.SetLocalPositionAndRotation(from.localPosition(), from.localRotation());
}

}  // namespace

// --- PropTransformer -------------------------------------------------------------------------

void PropTransformer::Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) {
    engine::Transform& t = transform();
    if (scaleVariance != 0.0f) {
        // The exponent is drawn evenly around 0, so growing and shrinking are equally likely: a
        // variance of 1 gives factors from 0.5 to 2.
        const float f = std::exp2(random.NextFloat(-scaleVariance, scaleVariance));
        t.SetLocalScale(t.localScale() * f);
    }
    if (rotationVariance != 0.0f) {
        const float a = random.NextFloat(-rotationVariance, rotationVariance);
        // Multiplying on the right turns about the object's own up axis, whatever way it already
        // leans.
        t.SetLocalRotation(t.localRotation() * TurnY(a));
    }
    if (posVariance.x != 0.0f || posVariance.y != 0.0f || posVariance.z != 0.0f) {
        const glm::vec3 d = random.NextFloat3(-posVariance, posVariance);
        // TransformVector uses the scale and turn set above, so moving this step ahead of them
        // would change the offset.
        t.SetPosition(t.position() + t.TransformVector(d));
    }
}

void PropTransformer::Reset(WorldMaster* master, engine::Transform& srcT) { CopyLocal(transform(), srcT); }

// --- PropNgonScaler --------------------------------------------------------------------------

void PropNgonScaler::Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) {
    if (!context.square) return;
    const glm::vec4 ts = context.ts;
    // True when x and y lie on the same side of one half: (0.2, 0.2) measures from m1 to m3, while
    // (0.7, 0.2) measures from m0 to m2.
    const bool diagonal13 = (ts.x > 0.5f) != (ts.y < 0.5f);
    const glm::mat4& a = diagonal13 ? context.square->m1 : context.square->m0;
    const glm::mat4& b = diagonal13 ? context.square->m3 : context.square->m2;
    const float d = glm::length(glm::vec3(a[3]) - glm::vec3(b[3]));
    // 1.4142135 is the diagonal of a unit square, so a diagonal of 2.1213 enlarges the prop 1.5
    // times.
    transform().SetLocalScale(transform().localScale() * (d / 1.4142135f));
}

void PropNgonScaler::Reset(WorldMaster* master, engine::Transform& srcT) { CopyLocal(transform(), srcT); }

// --- PropPropeller ---------------------------------------------------------------------------

void PropPropeller::Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) {
    if (!waterSplashEffect) return;
    const glm::vec3 p = transform().position();
    if (p.y < splashHeight) {
        // The effect lies at height 0 straight below the propeller; a propeller at exactly
        // splashHeight hides it.
        waterSplashEffect->transform().SetPosition(glm::vec3(p.x, 0.0f, p.z));
        waterSplashEffect->SetActive(true);
    } else {
        waterSplashEffect->SetActive(false);
    }
}

glm::quat PropPropeller::RotationAt(bool forward, double t) {
    // Reduced in double precision: a float angle of a long session would stutter.
    const double degrees = std::fmod((forward ? t : -t) * static_cast<double>(degreesPerSecond) + 15.0, 360.0);
    return TurnY(static_cast<float>(degrees));
}

// The angle comes from absolute time instead of being accumulated, so uneven frames cause no
// drift. The whole local rotation is replaced at each update.
void PropPropeller::Update() { transform().SetLocalRotation(RotationAt(forward, engine::Time::time())); }

void PropPropeller::OnCloned(const engine::CloneMap& map) { waterSplashEffect = map.Remap(waterSplashEffect); }

// --- WindVane --------------------------------------------------------------------------------

void WindVane::Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) {
    // Both turns are set in world space, which cancels the way the prop was turned when placed.
    if (compass) compass->SetRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    if (rotator) rotator->SetRotation(glm::angleAxis(windRadians, glm::vec3(0.0f, 1.0f, 0.0f)));
}

void WindVane::OnCloned(const engine::CloneMap& map) {
    compass = map.Remap(compass);
    rotator = map.Remap(rotator);
}

// --- Window ----------------------------------------------------------------------------------

std::vector<std::shared_ptr<engine::Mesh>>& Window::materialMeshes() {
    static std::vector<std::shared_ptr<engine::Mesh>> meshes;
    return meshes;
}

uint32_t Window::Variation(glm::ivec2 hexPos, int32_t level) {
    const uint32_t hash = static_cast<uint32_t>(hexPos.x) * 0x4C7F6DD1u +
                          static_cast<uint32_t>(hexPos.y) * 0x4822A3E9u + static_cast<uint32_t>(level) * 0xAAC3C25Du +
                          0xD21D0945u;
    const int32_t h = static_cast<int32_t>(hash);
    // The magnitude of the signed reading, taken in unsigned arithmetic so that the smallest
    // integer cannot overflow. Corner (0, 0) at level 0 hashes to 0xD21D0945, which is negative
    // and becomes 0x2DE2F6BB; modulo 4 that is variant 3.
    return h < 0 ? 0u - hash : hash;
}

std::shared_ptr<engine::Mesh> Window::GetMeshWithVoxelType(const std::shared_ptr<engine::Mesh>& srcMesh,
                                                           uint8_t voxelType, uint32_t variation) {
    if (!srcMesh || voxelType > 14) return srcMesh;
    auto& meshes = materialMeshes();
    // The search covers variants as well as sources, so a mesh that is already coloured leads back
    // to its own group instead of starting a new one.
    auto found = std::find(meshes.begin(), meshes.end(), srcMesh);
    size_t index;
    if (found == meshes.end()) {
        index = meshes.size();
        meshes.push_back(srcMesh);
        for (int c = 0; c < 15; c++) {
            for (int v = 0; v < 4; v++) {
                // Colour 0 with variant 0 is the source itself, already pushed; with the 59 copies
                // the group has exactly groupSize entries.
                if (c == 0 && v == 0) continue;
                auto copy = std::make_shared<engine::Mesh>(*srcMesh);
                copy->rendererData.reset();
                copy->name = srcMesh->name + " " + std::to_string(c) + "." + std::to_string(v);
                // c / 4 is an integer division. Colour 6 with variant 2 shifts by (0.5, 44.25);
                // the whole part 44 leaves the fractional uv unchanged.
                const glm::vec2 shift((c % 4) * 0.25f, (c / 4) * 0.25f + static_cast<float>(7 * c + v));
                for (glm::vec2& uv : copy->uv) uv += shift;
                copy->UploadMeshData();
                meshes.push_back(std::move(copy));
            }
        }
    } else {
        index = static_cast<size_t>(found - meshes.begin());
    }
    // Groups start at multiples of 60. Index 67 gives base 60, and voxel type 3 with variation 5
    // then picks 60 + 1 + 12 = 73.
    const size_t base = index - index % groupSize;
    return meshes[base + variation % 4 + 4u * voxelType];
}

void Window::Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) {
    if (!context.square || !context.qube) return;
    // The parts are looked up once and kept for later calls, even when no hole part was found.
    if (!mf0) {
        const PropMeshReference* ref = GetComponent<PropMeshReference>();
        const MaterialMaster* mm = detail::Materials(master);
        if (ref && !ref->items.empty()) {
            mf0 = ref->items[0].mf;
            for (size_t i = 1; i < ref->items.size() && mm && mm->hole0; i++) {
                const engine::MeshFilter* mf = ref->items[i].mf;
                const engine::MeshRenderer* r = mf ? mf->gameObject().GetComponent<engine::MeshRenderer>() : nullptr;
                if (r && r->sharedMaterial().get() == mm->hole0) {
                    mf1 = ref->items[i].mf;
                    break;
                }
            }
        }
    }
    // Without the hole part, or on a corner that holds no colour, the window keeps its meshes.
    if (!mf0 || !mf1 || !mf0->sharedMesh || context.cornerValue > 14) return;
    // Cell corners run from 0 to 7 but a square has four, so the mask maps corner 5 to square
    // corner 1.
    const Graphs::Corner* corner = context.square->GetCorner(static_cast<int8_t>(context.cornerIndex & 3));
    if (!corner) return;
    const glm::ivec2 hexPos = corner->hexPos;
    const int32_t level = detail::RoundToInt(context.cellWorldPosition.y);
    // mf0 may still carry a variant from an earlier placement. The group lookup copes with that,
    // which is why Reset can be empty.
    const std::shared_ptr<engine::Mesh> mesh =
        GetMeshWithVoxelType(mf0->sharedMesh, context.cornerValue, Variation(hexPos, level));
    mf0->sharedMesh = mesh;
    mf1->sharedMesh = mesh;
}

void Window::OnCloned(const engine::CloneMap& map) {
    mf0 = map.Remap(mf0);
    mf1 = map.Remap(mf1);
}

// --- ShiftingMesh ----------------------------------------------------------------------------

int ShiftingMesh::CompareTo(const ShiftingMesh& other) const { return CompareTo(other.transform().position()); }

int ShiftingMesh::CompareTo(glm::vec3 p) const {
    // A NaN on either side fails both comparisons and counts as equal.
    const float x = transform().position().x;
    return x < p.x ? -1 : (x > p.x ? 1 : 0);
}

}  // namespace Kestrow::Props
