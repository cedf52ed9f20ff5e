/*
 * Builds every prop prefab in code: small meshes are put together from boxes, prisms and quads,
 * then hung on trees of game objects with nodes, colliders and landing spots. The constructor
 * fills in materials and laundry meshes first, because the build steps that follow read both.
 * Wires are built before the anchors that keep pointers to them. Install then hands the finished
 * prefabs to a placer. Apart from that, ExtendPlacements edits a module library: it derives
 * clocks, lighthouses and paddle wheels from placements already there, and may append to the name
 * list that Install passes on.
 */
#include "architecture/props/prop_templates.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "architecture/props/detail/prop_mesh_builder.h"
#include "architecture/props/prop_animation.h"
#include "architecture/props/prop_collider.h"
#include "architecture/props/prop_modifiers.h"
#include "architecture/props/prop_placement.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_wires.h"
#include "core/layer_master.h"
#include "engine/shader.h"

namespace Kestrow::Props {

using detail::PropMeshBuilder;
using detail::PropSwatch;
using Layer = PropCollider::Layer;
using Sound = IManySoundsManager::SoundType;
using Kind = PropAchievements::Achievement;

namespace {

// The default rotation is the identity, as glm::quat takes w first. Position and rotation are
// local to the parent, so a child of a turned object is given in the turned axes.
engine::GameObject& Child(engine::GameObject& parent, const std::string& name, glm::vec3 pos = glm::vec3(0.0f),
                          glm::quat rot = glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) {
    engine::GameObject& o = engine::GameObject::Create(name, &parent.transform());
    o.transform().SetLocalPositionAndRotation(pos, rot);
    return o;
}

// Adds a new node on each call, so it is for child objects only. The object made by Root already
// has its node, and the build methods fetch that one with GetComponent to set its sound or
// achievement.
PropNode& NodeOn(engine::GameObject& o, float priority, Sound sound = Sound::None, Kind kind = Kind::None) {
    PropNode& n = o.AddComponent<PropNode>();
    n.priority = priority;
    n.appearanceSound = sound;
    n.achievement = kind;
    return n;
}

// Adds both a filter and a renderer, so call it once per object; a second material for the same
// shape needs a child of its own, as the window's hole part has. Meshes and materials are shared
// pointers and may serve several objects.
engine::MeshFilter& MeshOn(engine::GameObject& o, std::shared_ptr<engine::Mesh> mesh,
                           std::shared_ptr<engine::Material> material) {
    engine::MeshFilter& mf = o.AddComponent<engine::MeshFilter>();
    mf.sharedMesh = std::move(mesh);
    o.AddComponent<engine::MeshRenderer>().SetSharedMaterial(std::move(material));
    return mf;
}

// The extents are half sizes: a centre at y 0.2 with an extent of 0.2 reaches from 0 to 0.4. An
// object may carry several boxes on different layers, as the doors do, since each call adds
// another collider.
PropCollider& ColliderOn(engine::GameObject& o, Layer layer, glm::vec3 center, glm::vec3 extents) {
    PropCollider& c = o.AddComponent<PropCollider>();
    c.layer = layer;
    c.localBounds.center = center;
    c.localBounds.extents = extents;
    return c;
}

// The spot sits on a child with its own node, and its position is in the parent's space. The
// heights passed in are written by hand to match the tops of the meshes, so a change to a mesh
// needs the same change here.
void Landing(engine::GameObject& parent, glm::vec3 pos, PropLandingSpot::Kind kind) {
    engine::GameObject& o =
        Child(parent, kind == PropLandingSpot::Kind::Bird ? "BirdLanding" : "ButterflyLanding", pos);
    NodeOn(o, 0.0f);
    o.AddComponent<PropLandingSpot>().kind = kind;
}

// Replaces only a null material; one that was handed in comes back unchanged and stays shared with
// its owner.
std::shared_ptr<engine::Material> OrPlain(std::shared_ptr<engine::Material> m, const char* name) {
    return m ? m : std::make_shared<engine::Material>(name, "props");
}

// --- Meshes ----------------------------------------------------------------------------------

// A window of half size (w, h) on the wall plane: frame, cross bars, glass and a sill.
std::shared_ptr<engine::Mesh> WindowMesh(float w, float h) {
    PropMeshBuilder b;
    const float bar = 0.022f, depth = 0.03f;
    // Boxes take a centre and half sizes. With centre and half depth both at depth / 2, the back
    // lies on the wall plane z = 0 and the front at 0.03. For h = 0.145 this top bar covers y
    // 0.123 to 0.145.
    b.WallBox({0.0f, h - bar / 2, depth / 2}, {w, bar / 2, depth / 2}, PropSwatch::Frame);
    b.WallBox({0.0f, -h + bar / 2, depth / 2}, {w, bar / 2, depth / 2}, PropSwatch::Frame);
    // The half height is h - bar, so the side bars end exactly where the top and bottom bars begin
    // and no two faces overlap in the corners.
    b.WallBox({-w + bar / 2, 0.0f, depth / 2}, {bar / 2, h - bar, depth / 2}, PropSwatch::Frame);
    b.WallBox({w - bar / 2, 0.0f, depth / 2}, {bar / 2, h - bar, depth / 2}, PropSwatch::Frame);
    // The cross bars span z 0.007 to 0.021. They stay behind the frame's front at 0.03 but stand
    // out in front of the glass at 0.012.
    b.WallBox({0.0f, 0.0f, 0.014f}, {0.006f, h - bar, 0.007f}, PropSwatch::Frame);
    b.WallBox({0.0f, 0.25f * h, 0.014f}, {w - bar, 0.006f, 0.007f}, PropSwatch::Frame);
    const float gw = w - bar, gh = h - bar, gz = 0.012f;
    b.Quad({-gw, -gh, gz}, {gw, -gh, gz}, {gw, gh, gz}, {-gw, gh, gz}, {0, 0, 1}, PropSwatch::Glass);
    // The sill's top edge is at -h, right under the frame, and it is 0.02 wider than the frame on
    // each side. It ends at -h - 0.022, which the flower box height relies on.
    b.WallBox({0.0f, -h - 0.011f, 0.032f}, {w + 0.02f, 0.011f, 0.032f}, PropSwatch::Coping);
    return b.Make("Window");
}

std::shared_ptr<engine::Mesh> ShuttersMesh(float w, float h) {
    PropMeshBuilder b;
    for (float side : {-1.0f, 1.0f}) {
        // A shutter is 0.06 in half width, so its inner edge is 0.005 away from the frame. For w =
        // 0.115 the right one runs from x 0.12 to 0.24.
        const float x = side * (w + 0.065f);
        b.WallBox({x, 0.0f, 0.008f}, {0.06f, h, 0.008f}, PropSwatch::TintWhite);
        // The slats have a fixed spacing of 0.1 from the bottom: for h = 0.145 they sit at y
        // -0.095, 0.005 and 0.105. A taller shutter would need more of them. Their backs are sunk
        // 0.001 into the board, so no gap shows.
        for (int i = 0; i < 3; i++) {
            b.WallBox({x, -h + 0.05f + 0.1f * static_cast<float>(i), 0.018f}, {0.045f, 0.008f, 0.003f},
                      PropSwatch::TintWhite);
        }
    }
    return b.Make("Shutters");
}

// Here w is the half width of the box and y the height of its centre, both in the window's space.
std::shared_ptr<engine::Mesh> FlowerBoxMesh(float w, float y) {
    PropMeshBuilder b;
    b.WallBox({0.0f, y, 0.045f}, {w, 0.022f, 0.03f}, PropSwatch::WoodDark);
    const PropSwatch blossoms[] = {PropSwatch::ClothRed, PropSwatch::ClothYellow, PropSwatch::ClothWhite,
                                   PropSwatch::ClothRed, PropSwatch::ClothBlue};
    for (int i = 0; i < 5; i++) {
        // Spreads five blossoms evenly with 0.02 left at either end; for w = 0.115 they stand at
        // -0.095, -0.0475, 0, 0.0475 and 0.095. The divisor 4, the loop count and the blossom
        // array belong together and must change as one.
        const float x = -w + 0.02f + (2.0f * w - 0.04f) * static_cast<float>(i) / 4.0f;
        b.Box({x, y + 0.035f, 0.05f}, {0.016f, 0.014f, 0.016f}, blossoms[i]);
        b.Box({x + 0.012f, y + 0.026f, 0.035f}, {0.012f, 0.01f, 0.012f}, PropSwatch::Grass);
    }
    return b.Make("FlowerBox");
}

std::shared_ptr<engine::Mesh> DoorFrameMesh(float w, float h, bool church) {
    PropMeshBuilder b;
    const PropSwatch stone = church ? PropSwatch::Quoin : PropSwatch::Frame;
    const float jamb = church ? 0.035f : 0.025f;
    // w is half the width of the opening and h its height from the ground at y = 0. The jambs
    // stand outside the opening, so the leaf built with the same w and h fits between them.
    b.WallBox({-w - jamb / 2, h / 2, 0.018f}, {jamb / 2, h / 2, 0.018f}, stone);
    b.WallBox({w + jamb / 2, h / 2, 0.018f}, {jamb / 2, h / 2, 0.018f}, stone);
    if (church) {
        // A pointed arch over the opening, in stone.
        const float top = h + w * 0.9f;
        // Each half of the arch is a sloping band from the jamb to the tip. With w = 0.15 and h =
        // 0.42 the inner tip is at 0.42 + 0.135 = 0.555 and the outer one at 0.59. DoorLeafMesh
        // and BuildDoor repeat the formula for the inner tip, so all three must change together.
        b.Quad({-w - jamb, h, 0.036f}, {0.0f, top + jamb, 0.036f}, {0.0f, top, 0.036f}, {-w, h, 0.036f}, {0, 0, 1},
               stone);
        b.Quad({w, h, 0.036f}, {0.0f, top, 0.036f}, {0.0f, top + jamb, 0.036f}, {w + jamb, h, 0.036f}, {0, 0, 1},
               stone);
        // Two steps: the lower one fills y 0 to 0.024 and reaches 0.14 out, the upper one sits on
        // it up to 0.048 and reaches 0.09.
        b.Box({0.0f, 0.012f, 0.07f}, {w + 0.06f, 0.012f, 0.07f}, PropSwatch::Coping);
        b.Box({0.0f, 0.036f, 0.045f}, {w + 0.04f, 0.012f, 0.045f}, PropSwatch::Coping);
    } else {
        // The lintel is as wide as the opening plus both jambs, so it closes the two corners above
        // them.
        b.WallBox({0.0f, h + jamb / 2, 0.018f}, {w + jamb, jamb / 2, 0.018f}, stone);
        b.Box({0.0f, 0.012f, 0.05f}, {w + 0.03f, 0.012f, 0.05f}, PropSwatch::Coping);
    }
    return b.Make(church ? "ChurchDoorFrame" : "DoorFrame");
}

std::shared_ptr<engine::Mesh> DoorLeafMesh(float w, float h, bool church) {
    PropMeshBuilder b;
    // The house door uses the white tint swatch because its leaf gets a PropColoredMesh in
    // BuildDoor. The church door keeps the colour of its own wood and gets none.
    const PropSwatch wood = church ? PropSwatch::DoorWood : PropSwatch::TintWhite;
    b.WallBox({0.0f, h / 2, 0.01f}, {w, h / 2, 0.01f}, wood);
    if (church) {
        const float top = h + w * 0.9f;
        // The pointed top lies at z 0.02, level with the front of the board below, and follows the
        // inner edge of the stone arch.
        b.Triangle({-w, h, 0.02f}, {w, h, 0.02f}, {0.0f, top, 0.02f}, {0, 0, 1}, wood);
        // Iron bands and a seam down the middle.
        for (float y : {0.12f, h - 0.12f}) b.WallBox({0.0f, y, 0.022f}, {w - 0.01f, 0.008f, 0.003f}, PropSwatch::Metal);
        b.WallBox({0.0f, h / 2, 0.022f}, {0.004f, h / 2 - 0.01f, 0.003f}, PropSwatch::WoodDark);
        // The church door has its knob just beside the middle seam, as if it had two wings; the
        // house door below has it near the edge, at x 0.08 for w = 0.115.
        b.Box({0.035f, h * 0.48f, 0.03f}, {0.008f, 0.008f, 0.008f}, PropSwatch::Brass);
    } else {
        // Two panels and a knob.
        for (float y : {h * 0.28f, h * 0.7f}) b.WallBox({0.0f, y, 0.022f}, {w - 0.03f, h * 0.16f, 0.003f}, wood);
        b.Box({w - 0.035f, h * 0.48f, 0.03f}, {0.008f, 0.008f, 0.008f}, PropSwatch::Brass);
    }
    return b.Make(church ? "ChurchDoorLeaf" : "DoorLeaf");
}

std::shared_ptr<engine::Mesh> GrassMesh() {
    PropMeshBuilder b;
    const glm::vec2 spots[] = {{0.0f, 0.0f},    {0.04f, 0.02f},    {-0.035f, 0.03f},
                               {0.02f, -0.04f}, {-0.03f, -0.025f}, {0.05f, -0.01f}};
    const float heights[] = {0.09f, 0.065f, 0.075f, 0.06f, 0.08f, 0.055f};
    for (int i = 0; i < 6; i++) {
        // A top radius of 0 makes each blade a three-sided spike. It starts 0.01 below the ground
        // so that no gap shows at its foot. Steps of 40 degrees keep neighbours in the list from
        // facing alike; a three-sided shape repeats after 120 degrees, so blades 0 and 3 match.
        b.Prism({spots[i].x, 0.0f, spots[i].y}, -0.01f, heights[i], 0.014f, 0.0f, 3, PropSwatch::Grass,
                40.0f * static_cast<float>(i));
    }
    return b.Make("Grass");
}

std::shared_ptr<engine::Mesh> FlowersMesh() {
    PropMeshBuilder b;
    const PropSwatch blossoms[] = {PropSwatch::ClothRed,   PropSwatch::ClothYellow, PropSwatch::ClothBlue,
                                   PropSwatch::ClothWhite, PropSwatch::ClothRed,    PropSwatch::ClothYellow};
    for (int i = 0; i < 6; i++) {
        // Steps of about 60 degrees in radians put six flowers round a full circle. The radius
        // alternates between 0.05 and 0.085 and the height runs through 0.07, 0.085 and 0.1, so
        // the bed does not look like a regular ring.
        const float a = 1.047f * static_cast<float>(i);
        const float r = i % 2 == 0 ? 0.05f : 0.085f;
        const glm::vec3 p(std::sin(a) * r, 0.0f, std::cos(a) * r);
        const float h = 0.07f + 0.015f * static_cast<float>(i % 3);
        b.Prism(p, -0.01f, h, 0.005f, 0.005f, 3, PropSwatch::Grass);
        // The blossom's centre is its own half height above the stem, so it rests on the stem's
        // end. The array needs one entry for each pass of the loop.
        b.Box(p + glm::vec3(0.0f, h + 0.012f, 0.0f), {0.017f, 0.012f, 0.017f}, blossoms[i]);
        b.Prism(p + glm::vec3(0.02f, 0.0f, 0.0f), -0.01f, 0.04f, 0.012f, 0.0f, 3, PropSwatch::Grass, 30.0f);
    }
    return b.Make("Flowers");
}

std::shared_ptr<engine::Mesh> LawnMesh() {
    PropMeshBuilder b;
    // Raised by 0.004 so that the disc does not flicker against the ground it lies on.
    b.Disc({0.0f, 0.004f, 0.0f}, {0, 1, 0}, 0.16f, 10, PropSwatch::ClothGreen);
    return b.Make("Lawn");
}

std::shared_ptr<engine::Mesh> SculptureMesh() {
    PropMeshBuilder b;
    // The parts are stacked without gaps: plinth to 0.08, body to 0.15, head to 0.19. BuildGrass
    // puts the bird's landing spot at that same 0.19.
    b.Box({0.0f, 0.04f, 0.0f}, {0.035f, 0.04f, 0.035f}, PropSwatch::Coping);
    b.Prism({0.0f, 0.0f, 0.0f}, 0.08f, 0.15f, 0.018f, 0.012f, 6, PropSwatch::Plaster);
    b.Prism({0.0f, 0.0f, 0.0f}, 0.15f, 0.19f, 0.016f, 0.0f, 6, PropSwatch::Plaster);
    b.Box({0.02f, 0.13f, 0.0f}, {0.018f, 0.005f, 0.005f}, PropSwatch::Plaster);
    return b.Make("Sculpture");
}

std::shared_ptr<engine::Mesh> ChimneyMesh() {
    PropMeshBuilder b;
    // Reaches down into the roof so it never floats over a slope.
    b.Box({0.0f, 0.06f, 0.0f}, {0.05f, 0.2f, 0.05f}, PropSwatch::Plaster);
    // The cap covers y 0.26 to 0.29, starting where the stack ends (0.06 + 0.2).
    b.Box({0.0f, 0.275f, 0.0f}, {0.064f, 0.015f, 0.064f}, PropSwatch::Coping);
    return b.Make("Chimney");
}

std::shared_ptr<engine::Mesh> ChimneyPotMesh() {
    PropMeshBuilder b;
    // Starts at 0.29, the top of the chimney's cap. It is a mesh of its own so that it can appear
    // on only some chimneys and keep its colour when the stack is tinted.
    b.Prism({0.0f, 0.0f, 0.0f}, 0.29f, 0.34f, 0.02f, 0.017f, 6, PropSwatch::RoofEdge);
    return b.Make("ChimneyPot");
}

std::shared_ptr<engine::Mesh> LampMesh() {
    PropMeshBuilder b;
    b.Box({0.0f, 0.012f, 0.0f}, {0.022f, 0.012f, 0.022f}, PropSwatch::Metal);
    b.Prism({0.0f, 0.0f, 0.0f}, 0.02f, 0.3f, 0.009f, 0.007f, 5, PropSwatch::Metal);
    // The glass and the roof above it are both four-sided and turned by the same 45 degrees, so
    // their edges line up. The roof ends at 0.4, just below the landing spot at 0.41.
    b.Prism({0.0f, 0.0f, 0.0f}, 0.3f, 0.36f, 0.024f, 0.03f, 4, PropSwatch::LampGlass, 45.0f);
    b.Prism({0.0f, 0.0f, 0.0f}, 0.36f, 0.4f, 0.036f, 0.0f, 4, PropSwatch::Metal, 45.0f);
    return b.Make("Lamp");
}

std::shared_ptr<engine::Mesh> RailingMesh() {
    PropMeshBuilder b;
    // Five posts for four gaps, hence the <=; they stand at x -0.4, -0.2, 0, 0.2 and 0.4, and the
    // two rails run between the outer ones.
    for (int i = 0; i <= 4; i++) {
        const float x = -0.4f + 0.2f * static_cast<float>(i);
        b.Box({x, 0.06f, 0.0f}, {0.006f, 0.06f, 0.006f}, PropSwatch::Metal);
    }
    for (float y : {0.115f, 0.065f}) b.Box({0.0f, y, 0.0f}, {0.4f, 0.005f, 0.005f}, PropSwatch::Metal);
    return b.Make("Railing");
}

std::shared_ptr<engine::Mesh> BracketMesh() {
    PropMeshBuilder b;
    // In the anchor's space: +x into the wall, so the ring sits at -x.
    b.Box({-0.02f, 0.0f, 0.0f}, {0.02f, 0.006f, 0.006f}, PropSwatch::Metal);
    // The ring covers x -0.046 to -0.038. BuildAnchor's connectPos of -0.045 lies inside that
    // range, so a wire tied there meets the metal.
    b.Box({-0.042f, 0.0f, 0.0f}, {0.004f, 0.012f, 0.012f}, PropSwatch::Metal);
    return b.Make("WireBracket");
}

std::shared_ptr<engine::Mesh> HoistBeamMesh() {
    PropMeshBuilder b;
    // The beam reaches 0.22 out from the wall, with its top at y 0.136. Rope and hook hang at z
    // 0.2, near its end, and the bird's landing spot in BuildAnchor is above them.
    b.WallBox({0.0f, 0.12f, 0.11f}, {0.016f, 0.016f, 0.11f}, PropSwatch::WoodDark);
    b.Box({0.0f, 0.09f, 0.2f}, {0.003f, 0.03f, 0.003f}, PropSwatch::Metal);
    b.Box({0.0f, 0.058f, 0.2f}, {0.01f, 0.004f, 0.006f}, PropSwatch::Metal);
    return b.Make("HoistBeam");
}

std::shared_ptr<engine::Mesh> VanePoleMesh() {
    PropMeshBuilder b;
    // The pole starts 0.04 below its origin, so its foot is buried in the roof. Its tip ends at
    // 0.28, which leaves room for the compass at 0.2 and the arrow at 0.245.
    b.Prism({0.0f, 0.0f, 0.0f}, -0.04f, 0.26f, 0.008f, 0.006f, 5, PropSwatch::Metal);
    b.Prism({0.0f, 0.0f, 0.0f}, 0.26f, 0.28f, 0.012f, 0.0f, 5, PropSwatch::Brass);
    return b.Make("VanePole");
}

std::shared_ptr<engine::Mesh> CompassMesh() {
    PropMeshBuilder b;
    b.Box({0.0f, 0.0f, 0.0f}, {0.05f, 0.003f, 0.003f}, PropSwatch::Metal);
    b.Box({0.0f, 0.0f, 0.0f}, {0.003f, 0.003f, 0.05f}, PropSwatch::Metal);
    // The brass block marks the +z arm. It is the only part that tells the four arms apart, so it
    // shows which way the compass has been turned.
    b.Box({0.0f, 0.0f, 0.056f}, {0.006f, 0.006f, 0.006f}, PropSwatch::Brass);
    return b.Make("Compass");
}

std::shared_ptr<engine::Mesh> ArrowMesh() {
    PropMeshBuilder b;
    b.Box({0.0f, 0.0f, 0.0f}, {0.003f, 0.003f, 0.07f}, PropSwatch::Metal);
    // Head and tail are flat shapes in the plane x = 0. The final true gives them both faces;
    // otherwise they would vanish when seen from the other side. The arrow points along +z.
    b.Triangle({0.0f, -0.015f, 0.07f}, {0.0f, 0.015f, 0.07f}, {0.0f, 0.0f, 0.1f}, {1, 0, 0}, PropSwatch::Brass, true);
    b.Quad({0.0f, -0.03f, -0.09f}, {0.0f, -0.01f, -0.05f}, {0.0f, 0.02f, -0.05f}, {0.0f, 0.035f, -0.09f}, {1, 0, 0},
           PropSwatch::Brass, true);
    return b.Make("VaneArrow");
}

std::shared_ptr<engine::Mesh> SpireMesh() {
    PropMeshBuilder b;
    b.Prism({0.0f, 0.0f, 0.0f}, -0.12f, 0.08f, 0.085f, 0.075f, 8, PropSwatch::RoofEdge, 22.5f);
    b.Prism({0.0f, 0.0f, 0.0f}, 0.08f, 0.56f, 0.075f, 0.0f, 8, PropSwatch::Roof, 22.5f);
    // The knob begins 0.01 below the cone's tip and so hides the point. The cross above it ends at
    // 0.62 + 0.04 = 0.66, the perch height that Build passes for the spire.
    b.Prism({0.0f, 0.0f, 0.0f}, 0.55f, 0.58f, 0.012f, 0.012f, 6, PropSwatch::Brass);
    b.Box({0.0f, 0.62f, 0.0f}, {0.004f, 0.04f, 0.004f}, PropSwatch::Metal);
    b.Box({0.0f, 0.63f, 0.0f}, {0.02f, 0.004f, 0.004f}, PropSwatch::Metal);
    return b.Make("Spire");
}

std::shared_ptr<engine::Mesh> LighthouseMesh() {
    PropMeshBuilder b;
    const PropSwatch stripes[] = {PropSwatch::ClothRed, PropSwatch::ClothWhite};
    const float y0 = -0.1f, y1 = 0.42f;
    for (int i = 0; i < 4; i++) {
        // Four bands of 0.13 each split the tower from -0.1 to 0.42 at 0.03, 0.16 and 0.29, while
        // the radius shrinks from 0.085 to 0.06. The top of a band is worked out just as the
        // bottom of the next, so the stripes meet without a step.
        const float a = y0 + (y1 - y0) * static_cast<float>(i) / 4.0f;
        const float c = y0 + (y1 - y0) * static_cast<float>(i + 1) / 4.0f;
        const float ra = 0.085f - 0.025f * static_cast<float>(i) / 4.0f;
        const float rc = 0.085f - 0.025f * static_cast<float>(i + 1) / 4.0f;
        b.Prism({0.0f, 0.0f, 0.0f}, a, c, ra, rc, 10, stripes[i % 2]);
    }
    b.Prism({0.0f, 0.0f, 0.0f}, y1, y1 + 0.015f, 0.085f, 0.085f, 10, PropSwatch::Metal);
    b.Prism({0.0f, 0.0f, 0.0f}, y1 + 0.015f, y1 + 0.085f, 0.045f, 0.045f, 8, PropSwatch::LampGlass);
    // The roof ends at 0.42 + 0.14 = 0.56, and the perch for the lighthouse is 0.01 above it.
    b.Prism({0.0f, 0.0f, 0.0f}, y1 + 0.085f, y1 + 0.14f, 0.055f, 0.0f, 8, PropSwatch::RoofEdge);
    return b.Make("Lighthouse");
}

std::shared_ptr<engine::Mesh> ClockFaceMesh() {
    PropMeshBuilder b;
    b.transform = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    // Upright prisms turned so their axis runs out of the wall (+z).
    b.Prism({0.0f, 0.0f, 0.0f}, 0.0f, 0.02f, 0.1f, 0.1f, 16, PropSwatch::Metal);
    // Must be reset before the dial and the marks, which are given directly in the wall's space
    // and would otherwise be turned as well.
    b.transform = glm::mat4(1.0f);
    b.Disc({0.0f, 0.0f, 0.021f}, {0, 0, 1}, 0.088f, 16, PropSwatch::Frame);
    for (int i = 0; i < 12; i++) {
        // 30 degrees for each hour in radians. Sine for x and cosine for y start at twelve and run
        // clockwise for a viewer in front of the wall: i = 3 gives x = 0.075, on the right. Every
        // third mark is twice as large.
        const float a = 0.5235988f * static_cast<float>(i);
        const glm::vec3 p(std::sin(a) * 0.075f, std::cos(a) * 0.075f, 0.023f);
        b.Box(p, glm::vec3(i % 3 == 0 ? 0.006f : 0.003f), PropSwatch::Metal);
    }
    return b.Make("ClockFace");
}

// A clock hand along +y in the hands' space, whose -x faces the viewer.
std::shared_ptr<engine::Mesh> HandMesh(float length, float width, float out) {
    PropMeshBuilder b;
    // The hand turns about y = 0 and has a short tail behind that point: a length of 0.05 reaches
    // from -0.008 to 0.042. The out value moves it towards the viewer, so that two hands can pass
    // each other.
    b.Box({-out, length / 2.0f - 0.008f, 0.0f}, {0.002f, length / 2.0f, width}, PropSwatch::Metal);
    return b.Make("ClockHand");
}

std::shared_ptr<engine::Mesh> WheelMesh() {
    PropMeshBuilder b;
    // In the wheel's space: it turns about its y, the paddles stand out radially in x and z.
    b.Prism({0.0f, 0.0f, 0.0f}, -0.06f, 0.06f, 0.03f, 0.03f, 8, PropSwatch::Metal);
    for (int i = 0; i < 6; i++) {
        const float a = 1.0471976f * static_cast<float>(i);
        // Each arm is modelled once along +z and turned in steps of 60 degrees. The transform is
        // replaced on every pass, not multiplied, so rounding errors do not add up. The hub is
        // added before the loop and stays unturned.
        b.transform = glm::rotate(glm::mat4(1.0f), a, glm::vec3(0.0f, 1.0f, 0.0f));
        b.Box({0.0f, 0.0f, 0.1f}, {0.006f, 0.006f, 0.08f}, PropSwatch::WoodDark);
        b.Box({0.0f, 0.0f, 0.17f}, {0.008f, 0.065f, 0.02f}, PropSwatch::DoorWood);
    }
    return b.Make("PaddleWheel");
}

std::shared_ptr<engine::Mesh> WheelFrameMesh() {
    PropMeshBuilder b;
    // Two posts down the quay face holding the axle.
    for (float x : {-0.08f, 0.08f}) b.Box({x, -0.15f, 0.16f}, {0.01f, 0.15f, 0.01f}, PropSwatch::WoodDark);
    // The bar at y -0.3 and z 0.16 is where BuildPropeller places the axle; move both together.
    // The posts leave 0.07 free on each side of the middle, and the paddles need 0.065.
    b.Box({0.0f, -0.3f, 0.16f}, {0.09f, 0.008f, 0.008f}, PropSwatch::Metal);
    return b.Make("WheelFrame");
}

std::shared_ptr<engine::Mesh> SplashMesh() {
    PropMeshBuilder b;
    b.Disc({0.0f, 0.01f, 0.0f}, {0, 1, 0}, 0.12f, 10, PropSwatch::ClothWhite);
    // The second disc lies 0.002 higher than the first, so the two do not flicker where they
    // overlap.
    b.Disc({0.05f, 0.012f, 0.03f}, {0, 1, 0}, 0.06f, 8, PropSwatch::Canvas);
    return b.Make("Splash");
}

std::shared_ptr<engine::Mesh> PlaceholderMesh(const char* name) {
    PropMeshBuilder b;
    // A cube only 0.004 wide, too small to notice. It gives the flag wire a mesh for its filter
    // and renderer, where the laundry wire has its first set of clothes.
    b.Box({0.0f, 0.0f, 0.0f}, glm::vec3(0.002f), PropSwatch::Metal);
    return b.Make(name);
}

// Laundry on a line along z from -0.5 to 0.5, hanging below y = 0; both faces of every cloth.
std::shared_ptr<engine::Mesh> LaundryMesh(int variant) {
    PropMeshBuilder b;
    b.Box({0.0f, -0.003f, 0.0f}, {0.002f, 0.002f, 0.5f}, PropSwatch::Canvas);
    struct Cloth {
        float z, halfWidth, height;
        PropSwatch swatch;
        bool shirt;
    };
    // Built on the first call and kept for later ones. The z values lie on a line of length 1, and
    // a shirt needs 0.03 more on each side for its sleeves, so leave that room when adding a
    // cloth.
    static const std::vector<Cloth> sets[3] = {
        {{-0.32f, 0.06f, 0.1f, PropSwatch::ClothBlue, true},
         {-0.1f, 0.09f, 0.15f, PropSwatch::ClothWhite, false},
         {0.12f, 0.05f, 0.09f, PropSwatch::ClothRed, true},
         {0.3f, 0.03f, 0.06f, PropSwatch::ClothYellow, false}},
        {{-0.3f, 0.1f, 0.16f, PropSwatch::ClothStripe, false},
         {-0.05f, 0.05f, 0.1f, PropSwatch::ClothGreen, true},
         {0.2f, 0.11f, 0.14f, PropSwatch::ClothWhite, false}},
        {{-0.36f, 0.03f, 0.05f, PropSwatch::ClothRed, false},
         {-0.26f, 0.03f, 0.05f, PropSwatch::ClothRed, false},
         {-0.05f, 0.07f, 0.12f, PropSwatch::ClothYellow, true},
         {0.16f, 0.06f, 0.11f, PropSwatch::ClothBlue, true},
         {0.36f, 0.05f, 0.08f, PropSwatch::ClothWhite, false}},
    };
    // The remainder wraps larger variants round to the three sets; the variant must not be
    // negative, as the remainder would keep its sign.
    for (const Cloth& c : sets[variant % 3]) {
        const float z0 = c.z - c.halfWidth, z1 = c.z + c.halfWidth, h = c.height;
        // The upper edge at -0.004 lies within the rope, which covers y -0.005 to -0.001, so the
        // cloth appears to hang from it. The blue shirt at z -0.32 with half width 0.06 runs from
        // -0.38 to -0.26.
        b.Quad({0.0f, -0.004f, z0}, {0.0f, -0.004f, z1}, {0.0f, -h, z1}, {0.0f, -h, z0}, {1, 0, 0}, c.swatch, true);
        if (c.shirt) {
            // Sleeves.
            b.Quad({0.0f, -0.004f, z0 - 0.03f}, {0.0f, -0.004f, z0}, {0.0f, -0.05f, z0}, {0.0f, -0.04f, z0 - 0.03f},
                   {1, 0, 0}, c.swatch, true);
            b.Quad({0.0f, -0.004f, z1}, {0.0f, -0.004f, z1 + 0.03f}, {0.0f, -0.04f, z1 + 0.03f}, {0.0f, -0.05f, z1},
                   {1, 0, 0}, c.swatch, true);
        }
        // Pegs sit 0.01 in from each side and are thicker than the rope, so they enclose both the
        // rope and the edge of the cloth.
        b.Box({0.0f, -0.008f, z0 + 0.01f}, {0.004f, 0.006f, 0.003f}, PropSwatch::WoodDark);
        b.Box({0.0f, -0.008f, z1 - 0.01f}, {0.004f, 0.006f, 0.003f}, PropSwatch::WoodDark);
    }
    return b.Make("Laundry" + std::to_string(variant));
}

}  // namespace

// --- Templates -------------------------------------------------------------------------------

PropTemplates::PropTemplates(PropMaterials materials) : mats(std::move(materials)) {
    // After these four lines no material used by the build methods is null, so a caller may leave
    // any of them empty. This has to come before Build, which copies the pointers into the
    // renderers.
    mats.props = OrPlain(mats.props, "Props");
    mats.window = OrPlain(mats.window, "Window");
    mats.hole0 = OrPlain(mats.hole0, "Hole");
    mats.door = OrPlain(mats.door, "Door");
    // Must be filled before Build, since BuildWire takes laundry[0] as the first mesh of the
    // laundry wire.
    for (int i = 0; i < 3; i++) laundry.push_back(LaundryMesh(i));
    Build();
}

// Starts every template: creates the prefab, adds its Prop and its root node, and records both.
// prefabs holds the objects and props points to their components, in the same order, so the
// pointers are good only as long as the prefabs are kept.
Prop& PropTemplates::Root(std::string_view name, float priority) {
    prefabs.push_back(engine::GameObject::CreatePrefab(std::string(name)));
    engine::GameObject& root = *prefabs.back();
    Prop& prop = root.AddComponent<Prop>();
    NodeOn(root, priority);
    props.push_back(&prop);
    return prop;
}

// Compares the names of the root objects in the order they were built and returns the first match,
// or nullptr when there is none. Callers must check for that.
Prop* PropTemplates::Find(std::string_view name) const {
    for (Prop* p : props) {
        if (p->gameObject().name == name) return p;
    }
    return nullptr;
}

void PropTemplates::Build() {
    BuildWindow(kWindow, false);
    BuildWindow(kWindowShutters, true);
    BuildDoor(kDoor, false);
    BuildDoor(kChurchDoor, true);
    BuildGrass();
    BuildFlowers();
    BuildChimney();
    BuildLamp();
    // The wires come first because each anchor stores a pointer to the wire component returned
    // here.
    PropWire& flagWire = BuildWire(kFlagWire, true);
    PropWire& laundryWire = BuildWire(kLaundryWire, false);
    BuildAnchor(kFlagAnchor, flagWire);
    BuildAnchor(kLaundryAnchor, laundryWire);
    BuildVane();
    // The box spans y 0.24 - 0.34 = -0.1 to 0.58. It covers the tower up to the knob and leaves
    // out the thin cross, which rises to 0.66.
    BuildTower(kSpire, 0.0f, Sound::Spire, Kind::Spire, SpireMesh(), {0.0f, 0.24f, 0.0f}, {0.085f, 0.34f, 0.085f},
               0.66f);
    BuildTower(kLighthouse, -0.75f, Sound::Lighthouse, Kind::Lighthouse, LighthouseMesh(), {0.0f, 0.22f, 0.0f},
               {0.09f, 0.33f, 0.09f}, 0.57f);
    BuildClock();
    BuildPropeller();
}

// Windows: frame and glass on the root, the hole part after it with hole0; knocked out by a door or
// by a window of higher priority on the same spot of the wall.
void PropTemplates::BuildWindow(std::string_view name, bool shutters) {
    // Half sizes: the window is 0.23 wide and 0.29 high. Meshes, collider and flower box are all
    // derived from these two values.
    const float w = 0.115f, h = 0.145f;
    Prop& p = Root(name, 0.2f);
    engine::GameObject& root = p.gameObject();
    root.GetComponent<PropNode>()->appearanceSound = Sound::Window;
    // Root and hole share one mesh, so both drawings have exactly the same outline and only the
    // material differs.
    const auto mesh = WindowMesh(w, h);
    MeshOn(root, mesh, mats.window);
    root.AddComponent<Window>();
    ColliderOn(root, Layer::InWall, {0.0f, 0.0f, 0.02f}, {w + 0.01f, h + 0.01f, 0.04f});
    MeshOn(Child(root, "Hole"), mesh, mats.hole0);
    if (shutters) {
        engine::GameObject& s = Child(root, "Shutters");
        NodeOn(s, 0.0f);
        MeshOn(s, ShuttersMesh(w, h), mats.props);
        s.AddComponent<PropColoredMesh>();
    }
    engine::GameObject& box = Child(root, "FlowerBox");
    // A node of its own lets the flower box come or go without the window. The landing spot hangs
    // on the box, not on the root, so it belongs to the flowers.
    NodeOn(box, -0.6f, Sound::Plant);
    // For h = 0.145 the box's centre is at -0.19 and its top at -0.168, just under the sill that
    // ends at -0.167.
    MeshOn(box, FlowerBoxMesh(w, -h - 0.045f), mats.props);
    Landing(box, {0.0f, -h - 0.01f, 0.05f}, PropLandingSpot::Kind::Butterfly);
}

// Doors: frame and step on the root, the leaf coloured after the wall; a door box that meets only
// doors and a box in the wall that knocks out windows.
void PropTemplates::BuildDoor(std::string_view name, bool church) {
    const float w = church ? 0.15f : 0.115f, h = church ? 0.42f : 0.44f;
    Prop& p = Root(name, church ? -0.5f : 0.0f);
    engine::GameObject& root = p.gameObject();
    PropNode& n = *root.GetComponent<PropNode>();
    n.appearanceSound = Sound::Prop;
    if (church) n.achievement = Kind::ChurchDoor;
    MeshOn(root, DoorFrameMesh(w, h, church), mats.door);
    const float top = church ? h + w * 0.9f : h;
    // Centre and extent are both top / 2, so the box stands on the ground and ends at the top of
    // the door: 0.44 for a house, 0.555 for a church.
    ColliderOn(root, Layer::Door, {0.0f, top / 2.0f, 0.03f}, {w + 0.04f, top / 2.0f, 0.04f});
    // Reaches 0.1 higher than the door and 0.01 further to each side than the door box, so a
    // window close above the door is hit too. For a house door it covers y 0 to 0.54.
    ColliderOn(root, Layer::InWall, {0.0f, top / 2.0f + 0.05f, 0.02f}, {w + 0.05f, top / 2.0f + 0.05f, 0.04f});
    engine::GameObject& leaf = Child(root, "Leaf");
    MeshOn(leaf, DoorLeafMesh(w, h, church), mats.door);
    if (!church) leaf.AddComponent<PropColoredMesh>();
}

// Grass: a tuft that varies in size and turn; now and then a garden sculpture beside it.
void PropTemplates::BuildGrass() {
    Prop& p = Root(kGrass, 0.3f);
    engine::GameObject& root = p.gameObject();
    root.GetComponent<PropNode>()->appearanceSound = Sound::Plant;
    MeshOn(root, GrassMesh(), mats.props);
    PropTransformer& t = root.AddComponent<PropTransformer>();
    t.scaleVariance = 0.35f;
    t.rotationVariance = 180.0f;
    // The y part stays 0 so that a shifted tuft neither floats nor sinks.
    t.posVariance = glm::vec3(0.05f, 0.0f, 0.05f);
    ColliderOn(root, Layer::Path, {0.0f, 0.04f, 0.0f}, {0.07f, 0.04f, 0.07f});
    Landing(root, {0.0f, 0.09f, 0.0f}, PropLandingSpot::Kind::Butterfly);
    engine::GameObject& statue = Child(root, "Sculpture", {0.09f, 0.0f, 0.05f});
    NodeOn(statue, -0.9f, Sound::Prop, Kind::GardenSculpture);
    MeshOn(statue, SculptureMesh(), mats.props);
    ColliderOn(statue, Layer::Object, {0.0f, 0.1f, 0.0f}, {0.04f, 0.1f, 0.04f});
    Landing(statue, {0.0f, 0.19f, 0.0f}, PropLandingSpot::Kind::Bird);
}

// Flowers: a flower bed on a lawn sized to its square; a garden.
void PropTemplates::BuildFlowers() {
    Prop& p = Root(kFlowers, 0.1f);
    engine::GameObject& root = p.gameObject();
    PropNode& n = *root.GetComponent<PropNode>();
    n.appearanceSound = Sound::Plant;
    n.achievement = Kind::Garden;
    MeshOn(root, FlowersMesh(), mats.props);
    root.AddComponent<PropTransformer>().rotationVariance = 180.0f;
    ColliderOn(root, Layer::Path, {0.0f, 0.05f, 0.0f}, {0.1f, 0.05f, 0.1f});
    engine::GameObject& lawn = Child(root, "Lawn");
    // The lawn has its own node and transformer, so it is fitted to the square by itself while the
    // flowers on the root only turn.
    NodeOn(lawn, -0.6f);
    MeshOn(lawn, LawnMesh(), mats.props);
    lawn.AddComponent<PropTransformer>().fitInSquare = true;
    lawn.AddComponent<PropNgonScaler>();
    Landing(root, {0.0f, 0.1f, 0.0f}, PropLandingSpot::Kind::Butterfly);
}

// Chimneys, coloured like their house, some with a pot; about half the roof spots get one.
void PropTemplates::BuildChimney() {
    Prop& p = Root(kChimney, -0.5f);
    engine::GameObject& root = p.gameObject();
    // The stack is a child so that the colouring component affects only this mesh; the pot keeps
    // its own colour.
    engine::GameObject& stack = Child(root, "Stack");
    MeshOn(stack, ChimneyMesh(), mats.props);
    stack.AddComponent<PropColoredMesh>();
    ColliderOn(root, Layer::Object, {0.0f, 0.12f, 0.0f}, {0.065f, 0.17f, 0.065f});
    engine::GameObject& pot = Child(root, "Pot");
    NodeOn(pot, -0.4f);
    MeshOn(pot, ChimneyPotMesh(), mats.props);
    Landing(root, {0.0f, 0.3f, 0.0f}, PropLandingSpot::Kind::Bird);
}

// Quay lamps, lit at night, some with a railing along the edge.
void PropTemplates::BuildLamp() {
    Prop& p = Root(kLamp, 0.2f);
    engine::GameObject& root = p.gameObject();
    MeshOn(root, LampMesh(), mats.props);
    ColliderOn(root, Layer::Object, {0.0f, 0.2f, 0.0f}, {0.04f, 0.2f, 0.04f});
    // Set 0.065 in front of the lamp. The collider on the root covers only the lamp, so the
    // railing takes no part in that box.
    engine::GameObject& railing = Child(root, "Railing", {0.0f, 0.0f, 0.065f});
    NodeOn(railing, -0.25f);
    MeshOn(railing, RailingMesh(), mats.props);
    Landing(root, {0.0f, 0.41f, 0.0f}, PropLandingSpot::Kind::Bird);
}

// Wires, strung by the anchors below.
PropWire& PropTemplates::BuildWire(std::string_view name, bool flags) {
    Prop& p = Root(name, 0.0f);
    engine::GameObject& root = p.gameObject();
    root.GetComponent<PropNode>()->appearanceSound = flags ? Sound::Prop : Sound::ItalianWire;
    PropWire& wire = root.AddComponent<PropWire>();
    // The laundry wire shares the first laundry mesh with the list that Install passes on, so it
    // must not be changed in place.
    MeshOn(root, flags ? PlaceholderMesh("Bunting") : laundry[0], mats.props);
    if (flags) {
        // One tinted swatch for every flag, so a flag shows its anchor's colour. The bunting lifts
        // the lower edge's v by a whole 1 (and the back faces' by 2, the outline byte the shaders
        // read): the lower edge starts 4 below in uv units, so after the lift both edges address
        // the same texel row and no face sweeps through the texture.
        PropWireFlagMesh& f = root.AddComponent<PropWireFlagMesh>();
        const glm::vec2 flag = Modules::AtlasUv(PropSwatch::TintWhite) * 4.0f;
        f.uv = glm::vec4(flag.x, flag.y, flag.x, flag.y - 4.0f);
    } else {
        root.AddComponent<PropWireItalianMesh>();
    }
    return wire;
}

// An anchor's own part is turned so its +x points into the wall; its box is a long diamond reaching
// out across the street, so only anchors on facing walls of a narrow street meet.
void PropTemplates::BuildAnchor(std::string_view name, PropWire& srcWire) {
    Prop& p = Root(name, 0.3f);
    engine::GameObject& root = p.gameObject();
    // Two cells place the same anchor on their shared face: one of them stays.
    ColliderOn(root, Layer::InWall, {0.0f, 0.0f, 0.02f}, {0.04f, 0.04f, 0.03f});
    engine::GameObject& a = Child(root, "Anchor", glm::vec3(0.0f), engine::Euler(0.0f, 90.0f, 0.0f));
    NodeOn(a, 0.0f);
    // In the turned space -x leads away from the wall, so the box runs from the wall to 0.75 out.
    // Two anchors directly facing each other can therefore meet across at most 1.5.
    ColliderOn(a, Layer::Anchor, {-0.375f, 0.0f, 0.0f}, {0.375f, 0.08f, 0.3f});
    PropWireAnchor& wa = a.AddComponent<PropWireAnchor>();
    // A plain pointer into the wire's prefab; it needs that prefab to live as long as the anchor
    // does.
    wa.srcWire = &srcWire;
    wa.connectPos = glm::vec3(-0.045f, 0.0f, 0.0f);
    engine::GameObject& connector = Child(a, "Connector");
    wa.wireConnectorNode = &NodeOn(connector, 0.0f);
    // Other nodes in this code keep their default motivations; this one starts at 0, and the
    // anchor holds the pointer to it.
    wa.wireConnectorNode->motivations = 0;
    MeshOn(connector, BracketMesh(), mats.props);
    // A hoist beam high on the gable now and then.
    engine::GameObject& hoist = Child(root, "HoistBeam");
    // Hangs on the root and not on the turned anchor, because its mesh is modelled with +z
    // pointing out of the wall.
    NodeOn(hoist, -0.85f, Sound::Prop, Kind::Hook);
    MeshOn(hoist, HoistBeamMesh(), mats.props);
    ColliderOn(hoist, Layer::Object, {0.0f, 0.1f, 0.12f}, {0.03f, 0.05f, 0.1f});
    Landing(hoist, {0.0f, 0.14f, 0.2f}, PropLandingSpot::Kind::Bird);
}

// Weather vanes: the compass turned to the world's axes, the arrow to the one wind.
void PropTemplates::BuildVane() {
    Prop& p = Root(kVane, 0.2f);
    engine::GameObject& root = p.gameObject();
    MeshOn(root, VanePoleMesh(), mats.props);
    ColliderOn(root, Layer::Object, {0.0f, 0.12f, 0.0f}, {0.05f, 0.14f, 0.05f});
    engine::GameObject& compass = Child(root, "Compass", {0.0f, 0.2f, 0.0f});
    MeshOn(compass, CompassMesh(), mats.props);
    // Compass and arrow are separate children because WindVane gets a transform for each and has
    // to turn them independently.
    engine::GameObject& rotator = Child(root, "Rotator", {0.0f, 0.245f, 0.0f});
    rotator.layer = LayerMaster::noShadowsLayer;
    MeshOn(rotator, ArrowMesh(), mats.props);
    WindVane& v = root.AddComponent<WindVane>();
    v.compass = &compass.transform();
    v.rotator = &rotator.transform();
    Landing(root, {0.0f, 0.29f, 0.0f}, PropLandingSpot::Kind::Bird);
}

// Spires and lighthouses on roof tops: one mesh, one box and a perch on the top.
void PropTemplates::BuildTower(std::string_view name, float priority, Sound sound, Kind kind,
                               std::shared_ptr<engine::Mesh> mesh, glm::vec3 boxCentre, glm::vec3 boxExtents,
                               float perchHeight) {
    Prop& p = Root(name, priority);
    engine::GameObject& root = p.gameObject();
    PropNode& n = *root.GetComponent<PropNode>();
    n.appearanceSound = sound;
    n.achievement = kind;
    // The mesh is moved into the renderer's object here, so the parameter is empty from this line
    // on.
    MeshOn(root, std::move(mesh), mats.props);
    ColliderOn(root, Layer::Object, boxCentre, boxExtents);
    Landing(root, {0.0f, perchHeight, 0.0f}, PropLandingSpot::Kind::Bird);
}

// A clock on a wall: hands turning about the hands' x, whose -x faces out of the wall.
void PropTemplates::BuildClock() {
    Prop& p = Root(kClock, -0.8f);
    engine::GameObject& root = p.gameObject();
    MeshOn(root, ClockFaceMesh(), mats.props);
    ColliderOn(root, Layer::InWall, {0.0f, 0.0f, 0.02f}, {0.1f, 0.1f, 0.03f});
    // The quarter turn brings the hands' -x onto the wall's outward +z, so a turn about their x
    // moves them flat over the dial. The offset of 0.024 keeps them in front of the dial at 0.021.
    engine::GameObject& hands = Child(root, "Hands", {0.0f, 0.0f, 0.024f}, engine::Euler(0.0f, 90.0f, 0.0f));
    PropClock& clock = hands.AddComponent<PropClock>();
    engine::GameObject& hour = Child(hands, "Hour");
    hour.layer = LayerMaster::noShadowsLayer;
    MeshOn(hour, HandMesh(0.05f, 0.006f, 0.003f), mats.props);
    engine::GameObject& minute = Child(hands, "Minute");
    minute.layer = LayerMaster::noShadowsLayer;
    // With out at 0.007 the minute hand fills the depth from 0.005 to 0.009, just beyond the hour
    // hand's 0.001 to 0.005. Its tip at 0.072 - 0.008 = 0.064 stays inside the hour marks, which
    // begin at 0.069.
    MeshOn(minute, HandMesh(0.072f, 0.004f, 0.007f), mats.props);
    clock.hour = &hour.transform();
    clock.minute = &minute.transform();
}

// A paddle wheel below a quay lamp, turning where it dips into the water.
void PropTemplates::BuildPropeller() {
    Prop& p = Root(kPropeller, -0.7f);
    engine::GameObject& root = p.gameObject();
    PropNode& n = *root.GetComponent<PropNode>();
    n.appearanceSound = Sound::Propeller;
    n.achievement = Kind::Propeller;
    MeshOn(root, WheelFrameMesh(), mats.props);
    ColliderOn(root, Layer::Object, {0.0f, -0.3f, 0.16f}, {0.1f, 0.2f, 0.1f});
    // The axle runs along the quay (the prop's x): the wheel's y is turned onto it.
    engine::GameObject& axle = Child(root, "Axle", {0.0f, -0.3f, 0.16f}, engine::Euler(0.0f, 0.0f, 90.0f));
    // The wheel is a child of the axle so that the fixed quarter turn stays on the axle, and the
    // spin can be applied to the wheel alone.
    engine::GameObject& wheel = Child(axle, "Wheel");
    wheel.layer = LayerMaster::noShadowsLayer;
    MeshOn(wheel, WheelMesh(), mats.props);
    PropPropeller& propeller = wheel.AddComponent<PropPropeller>();
    // Drawn by its own renderer: a batched copy would show even while the splash is off.
    engine::GameObject& splash = Child(root, "Splash", {0.0f, -0.3f, 0.16f});
    // The splash hangs on the root at the height of the axle, since a child of the wheel would go
    // round with it.
    splash.layer = LayerMaster::noShadowsLayer;
    MeshOn(splash, SplashMesh(), mats.props);
    propeller.waterSplashEffect = &splash;
}

void PropTemplates::Install(PropPlacer& placer, const Modules::ModuleLibrary& library) const {
    // The two lists do not run in parallel: propNames is indexed by the prop number of a
    // placement, while props is in the order of Build. Matching has to go by name.
    placer.SetPropTemplates(library.propNames, props);
    placer.italianMeshes = laundry;
}

// --- More placements ---------------------------------------------------------------------------

namespace {

// Finds the name or appends it. New names go to the end only, so indexes already stored in
// placements keep their meaning. The result must fit 16 bits.
uint16_t NameIndex(Modules::ModuleLibrary& library, std::string_view name) {
    for (size_t i = 0; i < library.propNames.size(); i++) {
        if (library.propNames[i] == name) return static_cast<uint16_t>(i);
    }
    library.propNames.emplace_back(name);
    return static_cast<uint16_t>(library.propNames.size() - 1);
}

// Applies each rule to one module's placements and returns how many it added: one per rule at
// most, copied from the first placement with a matching source.
int Extend(Modules::ModuleLibrary& library, std::vector<PropPlacement>& placements) {
    auto index = [&](std::string_view name) -> int {
        for (size_t i = 0; i < library.propNames.size(); i++) {
            if (library.propNames[i] == name) return static_cast<int>(i);
        }
        return -1;
    };
    auto has = [&](std::string_view name) {
        const int i = index(name);
        // The test for i >= 0 has to come first: -1 cast to 16 bits would become 65535 and be
        // compared as if it were a real index.
        return i >= 0 && std::any_of(placements.begin(), placements.end(),
                                     [i](const PropPlacement& p) { return p.prop == static_cast<uint16_t>(i); });
    };
    auto is = [&](const PropPlacement& p, std::string_view name) {
        // A prop number beyond the name list counts as no match instead of reading past its end.
        return p.prop < library.propNames.size() && library.propNames[p.prop] == name;
    };
    // Either of the two source names will do. A rule with a single source lists it twice, as the
    // lamp does, so that no entry is left empty.
    struct Rule {
        std::string_view from[2];
        std::string_view add;
        float dy;
    } rules[] = {
        {{PropTemplates::kFlagAnchor, PropTemplates::kLaundryAnchor}, PropTemplates::kClock, -0.28f},
        {{PropTemplates::kVane, PropTemplates::kSpire}, PropTemplates::kLighthouse, 0.0f},
        {{PropTemplates::kLamp, PropTemplates::kLamp}, PropTemplates::kPropeller, 0.0f},
    };
    int added = 0;
    for (const Rule& rule : rules) {
        // Leaves a module alone if it already has the prop. This also makes a second run add
        // nothing, since the added props are not sources of any rule.
        if (has(rule.add)) continue;
        const size_t count = placements.size();
        for (size_t i = 0; i < count; i++) {
            const PropPlacement& src = placements[i];
            if (!is(src, rule.from[0]) && !is(src, rule.from[1])) continue;
            // A full copy, so the new prop keeps everything of its source except the name index
            // and the height.
            PropPlacement p = src;
            p.prop = NameIndex(library, rule.add);
            // The sum is done in floats and converted back to the stored type. Only the clock
            // moves, 0.28 down from its anchor; the other two keep the position of their source.
            p.pos = Veln::Utils::SbyteFloat3(glm::vec3(src.pos) + glm::vec3(0.0f, rule.dy, 0.0f));
            // May move the vector's storage and leave src dangling. Nothing reads src after this,
            // and the break leaves the loop.
            placements.push_back(p);
            added++;
            break;
        }
    }
    return added;
}

}  // namespace

// Goes through the modules and the decor modules with the same name list, so a name added for one
// is reused by the others. Returns the total added, 0 when no module has a source or all have the
// props already.
int PropTemplates::ExtendPlacements(Modules::ModuleLibrary& library) {
    int added = 0;
    for (Module& m : library.modules) added += Extend(library, m.propPlacements);
    for (DecorModule& m : library.decorModules) added += Extend(library, m.propPlacements);
    return added;
}

}  // namespace Kestrow::Props
