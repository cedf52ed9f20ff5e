// Placing the props of a built cell.
#include "architecture/props/prop_placement.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "architecture/props/detail/prop_math.h"
#include "architecture/props/prop_modifiers.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_wires.h"
#include "core/module_math.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "util/scoped_profiler.h"
#include "world/graph/graph_types.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Props {

using Graphs::QubeData;
using Veln::Utils::ListPool;

// --- The pose of a placement -------------------------------------------------------------------

glm::vec3 PropPlacementMath::rotation(const PropPlacement& p) {
    // The angles come back in steps of byteToAngle degrees, so a rotation that went through
    // set_rotation is rounded to the nearest step.
    return glm::vec3(p.rotationByte.x, p.rotationByte.y, p.rotationByte.z) * byteToAngle;
}

void PropPlacementMath::set_rotation(PropPlacement& p, glm::vec3 degrees) {
    auto toByte = [](float a) {
        // Adding a full turn first brings negative angles down to -360 into range: -90 becomes
        // 270. Adding one half before the conversion rounds to the nearest step, and the narrowing
        // to a byte would turn 256 into 0.
        const float wrapped = std::fmod(a + 360.0f, 360.0f);
        return static_cast<uint8_t>(static_cast<int32_t>(detail::ClampToInt(wrapped * angleToByte + 0.5f)));
    };
    p.rotationByte.x = toByte(degrees.x);
    p.rotationByte.y = toByte(degrees.y);
    p.rotationByte.z = toByte(degrees.z);
}

glm::vec3 PropPlacementMath::position(const PropPlacement& p) { return glm::vec3(p.pos); }

// The stored value is half the real scale: 0.5 stands for a scale of 1.
glm::vec3 PropPlacementMath::scale(const PropPlacement& p) { return 2.0f * glm::vec3(p.scale); }

glm::mat4 PropPlacementMath::GetMatrix(const PropPlacement& p) {
    const glm::mat4 t = glm::translate(glm::mat4(1.0f), position(p));
    const glm::mat4 r = glm::mat4_cast(engine::Euler(rotation(p)));
    const glm::mat4 s = glm::scale(glm::mat4(1.0f), scale(p));
    // Read from right to left, a point is scaled, then rotated, then moved. Another order would
    // skew the prop or scale its offset.
    return t * r * s;
}

// --- Templates of the library's prop names ---------------------------------------------------

void PropPlacer::SetPropTemplates(const std::vector<std::string>& propNames, const std::vector<Prop*>& templates) {
    // Both lists run parallel to the library's prop names. A name without a template keeps null,
    // which Handle reports when a placement asks for it. Resetting the flags lets a missing
    // template be reported again after a reload.
    placementProps.assign(propNames.size(), nullptr);
    placementPropMissingLogged.assign(propNames.size(), false);
    for (size_t i = 0; i < propNames.size(); i++) {
        for (Prop* t : templates) {
            // The first template with a matching name wins; later ones of that name are ignored.
            if (t && t->gameObject().name == propNames[i]) {
                placementProps[i] = t;
                break;
            }
        }
    }
}

void PropPlacer::SetPropTemplate(uint16_t propIndex, Prop* prop) {
    // Grows both lists together, so that one index is valid in either; entries in between stay
    // null.
    if (placementProps.size() <= propIndex) {
        placementProps.resize(size_t{propIndex} + 1, nullptr);
        placementPropMissingLogged.resize(size_t{propIndex} + 1, false);
    }
    placementProps[propIndex] = prop;
}

Prop* PropPlacer::GetPlacementProp(uint16_t propIndex) const {
    // An index past the end gives null just like a missing template, so callers have one case to
    // handle.
    return propIndex < placementProps.size() ? placementProps[propIndex] : nullptr;
}

// --- Colour variants -------------------------------------------------------------------------

std::shared_ptr<engine::Mesh> PropPlacer::GetMeshWithVoxelType(const std::shared_ptr<engine::Mesh>& srcMesh,
                                                               uint8_t voxelType) {
    if (!srcMesh) return srcMesh;
    // Codes above 15 are not colours; they would address the next group.
    const size_t colour = std::min<uint8_t>(voxelType, 15);
    size_t index;
    // The map is keyed by raw address. That works because materialMeshes shares ownership of the
    // meshes it lists, so their addresses are not reused while they stay there.
    const auto found = materialMeshIndex.find(srcMesh.get());
    if (found != materialMeshIndex.end()) {
        index = found->second;
    } else {
        index = materialMeshes.size();
        materialMeshes.push_back(srcMesh);
        materialMeshIndex.emplace(srcMesh.get(), index);
        // Starts at 1 because the source itself serves as colour 0.
        for (int c = 1; c < 16; c++) {
            auto copy = std::make_shared<engine::Mesh>(*srcMesh);
            copy->rendererData.reset();
            copy->name = srcMesh->name + " " + std::to_string(c);
            // Each colour is one tile of a four by four grid in uv space: colour 6 moves by (0.5,
            // 0.25) and colour 15 by (0.75, 0.75).
            const glm::vec2 shift((c % 4) * 0.25f, (c / 4) * 0.25f);
            for (glm::vec2& uv : copy->uv) uv += shift;
            copy->UploadMeshData();
            // Variants are indexed too, so recolouring a coloured mesh stays within its group. The
            // size is read before the push and is therefore the copy's own index.
            materialMeshIndex.emplace(copy.get(), materialMeshes.size());
            materialMeshes.push_back(std::move(copy));
        }
    }
    // Groups hold 16 meshes and start at multiples of 16. Index 35 belongs to the group at 32, and
    // colour 9 gives entry 41.
    return materialMeshes[index - index % 16 + colour];
}

// --- Placement -------------------------------------------------------------------------------

namespace {

// Per-cell state of one PlacePropsInQube call.
struct CellPlacement {
    QubeData& qube;
    const Graphs::Square& square;
    const Graphs::IQubeTopology& topology;
    const Modules::ModuleLibrary& library;
    glm::vec3 cellPosition;
    // Taken from the cell's position; it seeds the generator of each placement in the cell.
    uint32_t hash;
    // The cell's first module. BendAcross reads its sides, even while props of another module are
    // being placed.
    Graphs::OrientedModuleSides main;
    bool lowest;
};

float CornerX(const Graphs::Square& square, int corner) {
    // The mask lets callers pass cell corners from 0 to 7 as well; a corner that does not exist
    // counts as x = 0.
    const Graphs::Corner* c = square.GetCorner(static_cast<int8_t>(corner & 3));
    return c ? c->position.x : 0.0f;
}

// The forward axis of a prop in the middle of a side, blended with the neighbour's deformation.
void BendAcross(const CellPlacement& cell, int side, float offset, glm::vec3 c3, glm::vec3 axis, glm::vec3& fwd) {
    if (offset == 0.0f) return;
    const uint16_t pid = cell.main.sides.Get0(side);
    if (pid == 0) return;
    // At the lowest level a water side is not blended, so the prop keeps the direction its own
    // cell gave it.
    if (cell.lowest && cell.library.IsWaterSide(pid)) return;
    const QubeData::Relation r = cell.topology.GetQubeRelation(cell.qube, static_cast<int8_t>(side));
    if (!r.exists() || !r.qube) return;
    const Graphs::Square* square2 = static_cast<const Graphs::Qube*>(r.qube)->square;
    if (!square2) return;
    // The side's number in this cell and its number in the other together select the turn that
    // carries directions into the neighbour's frame.
    const glm::mat4 o2 = ModuleMath::orientations[static_cast<size_t>((r.indexInOther + side) & 3)].matrix();
    // The prop's place is shifted by one turned axis and by one half into the 0 to 1 range. The
    // clamp keeps the weights within the neighbour's square.
    const glm::vec3 q = glm::clamp(c3 + detail::Column(o2, 0) + glm::vec3(0.5f), 0.0f, 1.0f);
    const glm::vec4 ts2 = ModuleBuilder::GetTs(q);
    // The share grows towards the side: an offset of 0.25 weighs the neighbour by 0.5, and at the
    // face, 0.5, it counts fully. The sum is not normalised, since fwd serves as a direction.
    const float w = 2.0f * std::fabs(offset);
    fwd += w * ModuleBuilder::MultiplyVector(*square2, ts2, glm::mat3(o2) * axis);
}

}  // namespace

// Carries one cell's placement work. Handle decides whether a placement yields a prop, PlaceOne
// poses it and walks its objects, and CreateWire appends wires to that same walk. The three lists
// are scratch space borrowed from the caller; PlaceOne clears walk itself, but the caller must
// empty roots between props once it has checked them.
struct PlacementWalk {
    PropPlacer& placer;
    CellPlacement& cell;
    std::vector<IPropModifier*>& modifiers;
    std::vector<PropNode*>& roots;
    std::vector<engine::Transform*>& walk;

    // Returns true when a prop was placed (so the budget is to be consulted).
    bool Handle(Graphs::ModuleContainer& container, int k, const Graphs::OrientedModuleSides& cand,
                const Orientation& orientation, const PropPlacement& pl, int i);
    void PlaceOne(Graphs::ModuleContainer& container, Prop& srcProp, const glm::mat4& m, glm::vec3 up, glm::vec3 fwd,
                  glm::vec3 pos, float pr, const PropModifierStruct& baseContext, int8_t corner, uint8_t cornerValue,
                  PropRandom& random);
    void CreateWire(PropWireAnchor& a, PropNode& node, PropWireAnchor& a2, PropNode& other);
};

bool PlacementWalk::Handle(Graphs::ModuleContainer& container, int k, const Graphs::OrientedModuleSides& cand,
                           const Orientation& orientation, const PropPlacement& pl, int i) {
    // Each placement has its own generator, seeded from the cell, the placement index and the
    // module index. Results therefore do not depend on how many draws earlier props made or on
    // where the work was interrupted. For i = 2 and k = 1 the seed is the hash plus 53.
    PropRandom random(cell.hash + 17u * static_cast<uint32_t>(i) + 19u * static_cast<uint32_t>(k));
    // Consumed whether it is placed or skipped.
    container.propIndex = i + 1;

    Prop* srcProp = placer.GetPlacementProp(pl.prop);
    if (!srcProp) {
        // The index comes from the placement and may lie beyond the flags, so they grow before
        // being read.
        if (pl.prop >= placer.placementPropMissingLogged.size()) {
            placer.placementPropMissingLogged.resize(size_t{pl.prop} + 1, false);
        }
        // Logged once per prop index, because many cells can ask for the same missing template.
        if (!placer.placementPropMissingLogged[pl.prop]) {
            placer.placementPropMissingLogged[pl.prop] = true;
            const std::string name =
                pl.prop < cell.library.propNames.size() ? cell.library.propNames[pl.prop] : std::to_string(pl.prop);
            engine::Log::Error("No prop template for " + name);
        }
        return false;
    }
    const PropNode* templateNode = srcProp->gameObject().GetComponent<PropNode>();
    const float p = templateNode ? templateNode->priority : 0.0f;
    // The range is one wide, so a negative base makes a prop optional: with a base of -0.25 and no
    // addition, about a quarter of the draws fall below 0 and the prop is left out.
    const float pr = random.NextFloat(p + pl.prioAdd, p + pl.prioAdd + 1.0f);
    if (pr < 0.0f) return false;

    uint8_t cornerIndex = 0;
    uint8_t cornerValue = 0;
    const bool hasCorner = pl.corner >= 0 && pl.corner < 8;
    if (hasCorner) {
        // The placement names a corner of the unturned module; the orientation's table translates
        // it into the cell's own numbering, in which cornerValues is indexed.
        cornerIndex = orientation.cornerTransform1[pl.corner];
        cornerValue = cell.qube.cornerValues[cornerIndex];
    }
    // A placement without a corner has value 0 here, so bit 0 of the mask decides. Value 6 tests
    // bit 2.
    if (((srcProp->voxelTypeMask >> (cornerValue & 3)) & 1) == 0) return false;

    // The placement is posed in the module first and then turned with it. The translation column
    // is an offset from the cell's centre, so adding one half gives the 0 to 1 coordinates from
    // which the weights are taken.
    const glm::mat4 m = orientation.matrix() * PropPlacementMath::GetMatrix(pl);
    const glm::vec3 c1 = detail::Column(m, 1);
    const glm::vec3 c2 = detail::Column(m, 2);
    const glm::vec3 c3 = detail::Column(m, 3);
    const glm::vec3 s = c3 + glm::vec3(0.5f);
    const glm::vec4 ts = ModuleBuilder::GetTs(s);
    // Axes and position are warped with the same weights, so the prop leans and turns with the
    // distorted square at the very point where it stands.
    const glm::vec3 up = ModuleBuilder::MultiplyVector(cell.square, ts, c1);
    glm::vec3 fwd = ModuleBuilder::MultiplyVector(cell.square, ts, c2);
    const glm::vec3 pos = ModuleBuilder::MultiplyPoint(cell.square, ts, s);

    // Sides are numbered 0 for -z, 1 for +x, 2 for +z and 3 for -x; side n joins square corners n
    // and n + 1, wrapping after 3.
    const int xSide = c3.x > 0.0f ? 1 : 3;
    const int zSide = c3.z > 0.0f ? 2 : 0;
    // Faces lie 0.5 from the centre, so more than 0.4 counts as standing at the side. A side id of
    // 0 means the flag stays off.
    const bool flagX = std::fabs(c3.x) > 0.4f && cand.sides.Get0(xSide) != 0;
    const bool flagZ = std::fabs(c3.z) > 0.4f && cand.sides.Get0(zSide) != 0;
    if (flagX && flagZ) {
        // A prop in a closed corner: of the cells that meet there, one places it.
        const bool eq = ((xSide + 1) & 2) == zSide;
        // a, b and c are the x of three successive corners, with b the one where both sides meet.
        // For +x and +z these are corners 1, 2 and 3. The prop stays if x does not rise from a to
        // b or from b to c: 3, 2, 1 places it, while 2, 3, 1 does not.
        const float a = CornerX(cell.square, eq ? xSide : zSide);
        const float b = CornerX(cell.square, eq ? zSide : xSide);
        const float c = CornerX(cell.square, (eq ? (zSide | 1) : xSide + 1) & 3);
        if (a < b || c > b) return false;
    } else {
        BendAcross(cell, xSide, c3.x, c3, c2, fwd);
        // For modules after the first, a prop on an occupied side is dropped when the side's first
        // corner has the larger x. On side 1 with corners 1 and 2 at x = 4 and 3 it is dropped; at
        // 3 and 4 it stays. The first module skips this test.
        if (k > 0 && flagX && CornerX(cell.square, xSide) > CornerX(cell.square, (xSide + 1) & 2)) return false;
        BendAcross(cell, zSide, c3.z, c3, -c2, fwd);
        if (k > 0 && flagZ && CornerX(cell.square, zSide) > CornerX(cell.square, zSide | 1)) return false;
    }

    PropModifierStruct context;
    context.square = &cell.square;
    context.qube = &cell.qube;
    context.ts = ts;
    context.cornerIndex = cornerIndex;
    context.orientedModule = &cand;
    context.cornerValue = cornerValue;
    context.cellWorldPosition = cell.cellPosition;
    // The corner goes along separately as -1 when there is none, because a corner value of 0 alone
    // could also be a real code.
    PlaceOne(container, *srcProp, m, up, fwd, pos, pr, context, hasCorner ? pl.corner : int8_t(-1), cornerValue,
             random);
    return true;
}

void PlacementWalk::PlaceOne(Graphs::ModuleContainer& container, Prop& srcProp, const glm::mat4& m, glm::vec3 up,
                             glm::vec3 fwd, glm::vec3 pos, float pr, const PropModifierStruct& baseContext,
                             int8_t corner, uint8_t cornerValue, PropRandom& random) {
    Prop& prop = placer.GetProp(srcProp, &container.transform());

    // The mirror of an orientation lies on the module's z: its sign goes on z, and a mirrored
    // prop turns round with its x negated, so it faces the way an unmirrored one would.
    glm::vec3 sc(glm::length(detail::Column(m, 0)), glm::length(detail::Column(m, 1)),
                 glm::length(detail::Column(m, 2)));
    // Lengths lose their sign, so mirroring is read from the triple product of the columns, which
    // is negative for a left-handed matrix.
    const glm::vec3 c0 = detail::Column(m, 0), c1 = detail::Column(m, 1), c2 = detail::Column(m, 2);
    if (glm::dot(glm::cross(c0, c1), c2) < 0.0f) sc.z = -sc.z;
    const bool mirrored = ((sc.x < 0.0f) + (sc.y < 0.0f) + (sc.z < 0.0f)) % 2 == 1;
    // A mirrored matrix arrives as (1, 1, -1) and leaves as (-1, 1, -1). Two negative signs equal
    // a half turn about y, which the reversed fwd cancels, so the mesh is not rendered inside out.
    if (mirrored) {
        sc.x = -sc.x;
        fwd = -fwd;
    }
    engine::Transform& pt = prop.transform();
    // The position is relative to the module container, while the rotation is set in world space.
    pt.SetLocalPosition(pos);
    pt.SetRotation(detail::LookRotation(-fwd, up));
    pt.SetLocalScale(sc);

    // Without a usable corner colour, coloured meshes take tile 15 instead of keeping whichever
    // tile they had.
    const uint8_t colour = (corner < 0 || cornerValue > 14) ? uint8_t(15) : cornerValue;
    // A copy, because a fitted transformer replaces ts during the walk and the objects visited
    // after it see the new weights.
    PropModifierStruct context = baseContext;

    walk.clear();
    walk.push_back(&pt);
    // The list grows inside the loop by children and wires, so it is walked by index and its size
    // is read afresh each time. Parents in the hierarchy are visited before their children.
    for (size_t w = 0; w < walk.size(); w++) {
        engine::Transform& item = *walk[w];
        engine::GameObject& object = item.gameObject();

        if (object.GetComponent<PropColoredMesh>()) {
            if (engine::MeshFilter* mf = object.GetComponent<engine::MeshFilter>()) {
                mf->sharedMesh = placer.GetMeshWithVoxelType(mf->sharedMesh, colour);
            }
        }
        if (PropTransformer* tr = object.GetComponent<PropTransformer>(); tr && tr->fitInSquare) {
            // Expresses the object's pose relative to the prop's root and applies it to the unbent
            // placement matrix. The square then bends this part at its own position instead of at
            // the root's. It has to precede the modifiers, whose random changes would otherwise be
            // overwritten.
            const glm::mat4 f = m * pt.worldToLocalMatrix() * item.localToWorldMatrix();
            const glm::vec3 f3 = detail::Column(f, 3) + glm::vec3(0.5f);
            const glm::vec4 ts = ModuleBuilder::GetTs(f3);
            const glm::vec3 up2 = ModuleBuilder::MultiplyVector(cell.square, ts, detail::Column(f, 1));
            const glm::vec3 fwd2 = ModuleBuilder::MultiplyVector(cell.square, ts, detail::Column(f, 2));
            const glm::vec3 p2 = ModuleBuilder::MultiplyPoint(cell.square, ts, f3);
            // The root of a mirrored prop was turned round, so its fitted parts take the opposite
            // forward sign to match.
            item.SetPositionAndRotation(cell.cellPosition + p2, detail::LookRotation(mirrored ? fwd2 : -fwd2, up2));
            context.ts = ts;
        }
        object.GetComponents<IPropModifier>(modifiers);
        // Runs from the last component to the first. The modifiers share one generator, so
        // changing this order would change what each of them draws.
        for (int j = static_cast<int>(modifiers.size()) - 1; j >= 0; j--) {
            modifiers[static_cast<size_t>(j)]->Apply(placer.master, random, context);
        }

        PropNode* node = object.GetComponent<PropNode>();
        if (node) {
            // A node starts hidden with a fresh count, as a reused instance may carry state from
            // its last place. RecursiveCheck decides later what is shown.
            node->turnedOn = false;
            object.SetActive(false);
            node->hideCount = 0;
            if (node->parentCount > 0) {
                float lo = node->priority;
                float hi = node->priority + 1.0f;
                for (int q = 0; q < node->parentCount; q++) {
                    const PropNode& parent = *node->Parent(q);
                    // Pulls the range down to just below the lowest parent, so a child does not
                    // outrank it. With a parent at 5, a child based at 7 draws from 4.9 to 5,
                    // while one based at 0 keeps 0 to 1. For a parent at 0.5 the lower limit is
                    // 0.45, which stays positive.
                    lo = std::min(lo, std::max(parent.priority - 0.1f, 0.9f * parent.priority));
                    hi = std::min(hi, parent.priority);
                }
                for (int q = 0; q < node->parentCount; q++) {
                    // One reason to hide is counted per parent that is off, so the node stays
                    // hidden until the last of them is on.
                    if (!node->Parent(q)->turnedOn) placer.ChangeHideCount(*node, true);
                }
                node->priority = random.NextFloat(lo, hi);
                if (node->priority < 0.0f) {
                    // This extra reason belongs to no parent, so turning the parents on does not
                    // lift it. Skipping the rest also leaves the node's children out of the walk.
                    placer.ChangeHideCount(*node, true);
                    continue;
                }
            } else {
                // A node without parents takes the priority drawn for the whole placement, and is
                // collected because the caller starts its visibility checks from these nodes.
                node->priority = pr;
                roots.push_back(node);
            }
            if (PropWireAnchor* a = object.GetComponent<PropWireAnchor>()) {
                // A code above 14 is no colour; it would index past the palette.
                a->voxelType = std::min<uint8_t>(cornerValue, 15);
                placer.AddColliderToDict(*node);
                Veln::Utils::ScopedProfiler scope("PropWireAnchor Setup");
                for (int q = 0; q < node->anchorCount; q++) {
                    // CreateWire adds a child to this node, which shifts the anchors by one place
                    // in relations. Anchor(q) works out its position from the counts on each call
                    // and so still finds the right entry.
                    PropNode& other = *node->Anchor(q);
                    if (PropWireAnchor* a2 = other.gameObject().GetComponent<PropWireAnchor>()) {
                        CreateWire(*a, *node, *a2, other);
                    }
                }
            }
        }
        for (int c = 0; c < item.childCount(); c++) walk.push_back(&item.GetChild(c));
    }
}

void PlacementWalk::CreateWire(PropWireAnchor& a, PropNode& node, PropWireAnchor& a2, PropNode& other) {
    // The wire's template comes from the first anchor; the second anchor's is not consulted.
    if (!a.srcWire) return;
    Prop* wireTemplate = a.srcWire->gameObject().GetComponent<Prop>();
    if (!wireTemplate) {
        engine::Log::Error("Wire template without a Prop " + a.srcWire->gameObject().name);
        return;
    }
    glm::vec3 p0 = a.transform().TransformPoint(a.connectPos);
    glm::vec3 p1 = a2.transform().TransformPoint(a2.connectPos);

    if (!placer.secondaryPropsContainer) placer.CreateContainers();
    Prop& wireProp = placer.GetProp(*wireTemplate, placer.secondaryPropsContainer);
    PropWire* wire = wireProp.gameObject().GetComponent<PropWire>();
    PropNode* wn = wireProp.gameObject().GetComponent<PropNode>();
    if (!wire || !wn) {
        engine::Log::Error("Wire template without a PropWire and a PropNode " + wireTemplate->gameObject().name);
        // The instance goes back before anything refers to it, so neither anchor is left with an
        // incomplete wire.
        placer.ReturnProp(wireProp);
        return;
    }
    wire->anchor0 = &a;
    wire->anchor1 = &a2;
    const float len = glm::length(p1 - p0);
    glm::vec3 dir = detail::NormalizeOrZero(p1 - p0);
    // Orders the ends by x, so anchor0 is the one with the smaller x whichever anchor created the
    // wire. The direction turns with them, and the length is unaffected.
    if (p0.x > p1.x) {
        std::swap(wire->anchor0, wire->anchor1);
        std::swap(p0, p1);
        dir = -dir;
    }
    wire->anchor0->propWires.push_back(wire);
    wire->anchor1->propWires.push_back(wire);
    wireProp.transform().SetPosition((p0 + p1) * 0.5f);
    wireProp.transform().SetLocalRotation(detail::LookRotation(dir));

    // The link is entered on both sides: each anchor can reach the wire when it changes, and the
    // wire, having two parents, shows only while both anchors do.
    node.AddChild(wn);
    other.AddChild(wn);
    wn->AddParent(&node);
    wn->AddParent(&other);
    // A connector authored with 0 motivations stays hidden until a shown wire lends it one.
    if (wire->anchor0->wireConnectorNode) wn->AddMotevee(wire->anchor0->wireConnectorNode);
    if (wire->anchor1->wireConnectorNode) wn->AddMotevee(wire->anchor1->wireConnectorNode);

    // Setup comes after the anchors, the pose and the relations are in place. Should both mesh
    // components exist, the flag mesh is the one used.
    if (PropWireFlagMesh* flags = wireProp.gameObject().GetComponent<PropWireFlagMesh>()) {
        flags->Setup(placer, *wire, len);
    } else if (PropWireItalianMesh* italian = wireProp.gameObject().GetComponent<PropWireItalianMesh>()) {
        italian->Setup(placer, *wire, len);
    }
    // Queued in the running walk, so the wire gets its colour, modifiers, priority and hide count
    // by the same steps as the prop's own objects.
    walk.push_back(&wireProp.transform());
}

const IPropCellSource* PropPlacer::CellSource() {
    // An explicitly set source wins. Otherwise a link to the master's builder and graph is cached
    // and rebuilt when either has been replaced.
    if (cells) return cells;
    if (!master) return nullptr;
    const auto* builder = dynamic_cast<const ModuleBuilder*>(master->moduleBuilder);
    const auto* graph = dynamic_cast<const Graphs::IQubeTopology*>(master->graph);
    if (!builder || !graph) return nullptr;
    if (!defaultCells || !defaultCells->Links(builder, graph))
        defaultCells = std::make_unique<PropCellLink>(builder, graph);
    return defaultCells.get();
}

void PropPlacer::PlacePropsInQube(QubeData& qube) {
    const IPropCellSource* source = CellSource();
    const Graphs::Square* square = source ? source->GetSquare(qube) : nullptr;
    // Clearing awaitingGrass here ends the wait of a cell that cannot receive props. A missing
    // source or library is logged only if the cell has modules.
    if (qube.possibleModules.empty() || !source || !square || !moduleLibrary) {
        if (!qube.possibleModules.empty() && (!source || !moduleLibrary)) {
            engine::Log::Error("Props cannot be placed without the cells and the module library");
        }
        qube.awaitingGrass = false;
        return;
    }
    const Graphs::IQubeTopology& topology = source->topology();
    const glm::vec3 cellPosition = topology.GetWorldPosition(qube);
    CellPlacement cell{qube,
                       *square,
                       topology,
                       *moduleLibrary,
                       cellPosition,
                       AbsPositionHash(cellPosition),
                       qube.possibleModules[0],
                       topology.GetLevel(qube) == 0};

    std::vector<IPropModifier*>* modifiers = ListPool<IPropModifier*>::Get();
    std::vector<PropNode*>* roots = ListPool<PropNode*>::Get();
    std::vector<engine::Transform*>* walk = ListPool<engine::Transform*>::Get();
    PlacementWalk placement{*this, cell, *modifiers, *roots, *walk};
    // Both exits below must call this, otherwise the borrowed lists would not return to their
    // pools.
    auto giveBack = [&] {
        ListPool<IPropModifier*>::Return(modifiers);
        ListPool<PropNode*>::Return(roots);
        ListPool<engine::Transform*>::Return(walk);
    };

    const int count = source->GetModuleContainerCount(qube);
    // Runs downwards, so the decor modules place their props before the main module at index 0.
    for (int k = count - 1; k >= 0; k--) {
        Graphs::ModuleContainer* container = source->GetModuleContainer(qube, k);
        if (!container || static_cast<size_t>(k) >= qube.possibleModules.size()) continue;
        const Graphs::OrientedModuleSides cand = qube.possibleModules[static_cast<size_t>(k)];
        const uint16_t moduleIndex = cand.orientedModule.moduleIndex;
        const BaseModule* module = nullptr;
        if (k == 0) {
            if (moduleIndex < moduleLibrary->modules.size()) module = &moduleLibrary->modules[moduleIndex];
        } else if (moduleIndex < moduleLibrary->decorModules.size()) {
            module = &moduleLibrary->decorModules[moduleIndex];
        }
        if (!module) {
            engine::Log::Error(std::to_string(k) + " " + std::to_string(moduleIndex) + " " +
                               std::to_string(qube.possibleModules.size()));
            continue;
        }
        const Orientation& orientation =
            ModuleMath::orientations[static_cast<size_t>(cand.orientedModule.orientation())];
        // The position is kept in the container, so a call that stopped early resumes at the next
        // placement. Handle advances it before any of its returns, which is why the continue below
        // cannot loop forever.
        while (container->propIndex >= 0 && static_cast<size_t>(container->propIndex) < module->propPlacements.size()) {
            const int i = container->propIndex;
            if (!placement.Handle(*container, k, cand, orientation, module->propPlacements[static_cast<size_t>(i)],
                                  i)) {
                continue;
            }
            // Sorted upwards and then read from the end, so the root with the highest priority is
            // checked first and lower ones meet it already decided.
            std::stable_sort(roots->begin(), roots->end(),
                             [](const PropNode* a, const PropNode* b) { return PropNode::Compare(a, b) < 0; });
            for (int r = static_cast<int>(roots->size()) - 1; r >= 0; r--)
                RecursiveCheck(*(*roots)[static_cast<size_t>(r)]);
            roots->clear();
            // Asked only after a prop was placed, so skipped placements do not end the call.
            // Returning here leaves awaitingGrass untouched, and the cell still counts as
            // unfinished.
            if (!KeepGoing()) {
                giveBack();
                return;
            }
        }
    }
    giveBack();
    qube.awaitingGrass = false;
}

}  // namespace Kestrow::Props
