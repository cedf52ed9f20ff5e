#include "presentation/life/life_meshes.h"

#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/mesh.h"
#include "presentation/life/detail/low_poly.h"

namespace Kestrow::Life {

using detail::LowPoly;
using detail::Paint;
using Modules::Swatch;

namespace {

constexpr float kDegrees = 0.017453292f;

// The gull's colours: untinted swatches, so no palette colour reaches them.
const Paint kWhite{Swatch::ClothWhite};
// The stone cell tints the tinted white to a neutral grey, cooler than any untinted grey swatch.
const Paint kGrey{Swatch::TintWhite, 15};
const Paint kPale{Swatch::Coping};  // the underwing
const Paint kBlack{Swatch::Metal};
const Paint kBill{Swatch::ClothYellow};
const Paint kBillSpot{Swatch::ClothRed};
const Paint kLegs{Swatch::Brass};

// Rotation about x that lifts +z toward +y (a nose-up pitch), about z that lifts +x toward +y,
// and about y that turns +x toward -z (sweeps a right wing back).
glm::mat4 Pitch(float degrees) {
    const float a = degrees * kDegrees, c = std::cos(a), s = std::sin(a);
    glm::mat4 m(1.0f);
    m[1] = glm::vec4(0.0f, c, -s, 0.0f);
    m[2] = glm::vec4(0.0f, s, c, 0.0f);
    return m;
}
glm::mat4 Roll(float degrees) {
    const float a = degrees * kDegrees, c = std::cos(a), s = std::sin(a);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(c, s, 0.0f, 0.0f);
    m[1] = glm::vec4(-s, c, 0.0f, 0.0f);
    return m;
}
glm::mat4 Sweep(float degrees) {
    const float a = degrees * kDegrees, c = std::cos(a), s = std::sin(a);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(c, 0.0f, -s, 0.0f);
    m[2] = glm::vec4(s, 0.0f, c, 0.0f);
    return m;
}
glm::vec3 Apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }
glm::vec3 Turn(const glm::mat4& m, glm::vec3 v) { return glm::vec3(m * glm::vec4(v, 0.0f)); }
glm::vec3 MirrorX(glm::vec3 p, float side) { return glm::vec3(p.x * side, p.y, p.z); }

struct GullShape {
    float bodyY = 0.02f;                  // body centre above the origin
    float pitch = 0.0f;                   // nose up, degrees
    glm::vec3 head{0.0f, 0.035f, 0.06f};  // head centre, body space
    float headPitch = 0.0f;
    float legs = 0.0f;         // how far the legs reach below the body; 0 tucked
    float legsForward = 0.0f;  // feet ahead of the hips
    bool folded = true;
    float armLift = 0.0f;      // spread wings: dihedral of the arm, degrees
    float handLift = 0.0f;     // and of the hand, relative to the arm
    float sweep = 0.0f;        // the hand swept back, degrees
    float wingForward = 0.0f;  // the whole wing turned forward (braking), degrees
    float tailSpread = 1.0f;
    float tailPitch = 0.0f;  // tail down, degrees
};

void Body(LowPoly& b) {
    // Tail point to chest, flat on top and below.
    b.Tube({{0.0f, 0.006f, -0.075f},
            {0.0f, 0.003f, -0.045f},
            {0.0f, 0.0f, -0.01f},
            {0.0f, 0.0f, 0.025f},
            {0.0f, 0.004f, 0.05f},
            {0.0f, 0.013f, 0.064f}},
           {{0.01f, 0.006f}, {0.024f, 0.02f}, {0.032f, 0.029f}, {0.031f, 0.028f}, {0.022f, 0.021f}, {0.011f, 0.011f}},
           6, kWhite, 30.0f);
}

void Head(LowPoly& b, const GullShape& s, const glm::mat4& body) {
    const glm::mat4 saved = b.transform;
    b.transform = body * glm::translate(glm::mat4(1.0f), s.head) * Pitch(s.headPitch);
    // Neck down into the chest.
    const glm::vec3 neckBase = glm::vec3(glm::inverse(b.transform) * body * glm::vec4(0.0f, 0.01f, 0.045f, 1.0f));
    b.Tube({neckBase, {0.0f, -0.004f, -0.006f}}, {{0.018f, 0.017f}, {0.015f, 0.015f}}, 6, kWhite, 30.0f);
    b.Tube({{0.0f, 0.0f, -0.02f},
            {0.0f, 0.001f, -0.01f},
            {0.0f, 0.001f, 0.006f},
            {0.0f, -0.001f, 0.018f},
            {0.0f, -0.002f, 0.024f}},
           {{0.012f, 0.012f}, {0.019f, 0.02f}, {0.02f, 0.02f}, {0.014f, 0.013f}, {0.008f, 0.007f}}, 6, kWhite, 30.0f);
    // The bill, with the red spot near the tip of the lower half and a slight hook.
    b.Tube({{0.0f, -0.003f, 0.02f}, {0.0f, -0.004f, 0.036f}, {0.0f, -0.006f, 0.047f}},
           {{0.0048f, 0.0055f}, {0.0032f, 0.004f}, {0.0012f, 0.0016f}}, 4, kBill, 45.0f);
    b.Box({-0.0025f, -0.0086f, 0.038f}, {0.0025f, -0.0064f, 0.0425f}, kBillSpot);
    // Eyes.
    for (float side : {-1.0f, 1.0f}) {
        const float x = side * 0.0188f;
        b.Box({x - 0.0022f, 0.0035f, 0.0075f}, {x + 0.0022f, 0.0085f, 0.0125f}, kBlack);
    }
    b.transform = saved;
}

void Tail(LowPoly& b, const GullShape& s, const glm::mat4& body) {
    const glm::mat4 saved = b.transform;
    b.transform = body * glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.008f, -0.055f)) * Pitch(-s.tailPitch);
    const float w0 = 0.017f, w1 = 0.026f * s.tailSpread;
    b.Face({{-w0, 0.0f, 0.0f}, {w0, 0.0f, 0.0f}, {w1, -0.002f, -0.05f}, {-w1, -0.002f, -0.05f}}, {0, 1, 0}, kWhite,
           kWhite);
    b.transform = saved;
}

// Folded along the flanks: grey coverts, black primaries crossing over the tail with white tips,
// and the grey back between them.
void FoldedWings(LowPoly& b) {
    for (float side : {-1.0f, 1.0f}) {
        auto p = [side](float x, float y, float z) { return MirrorX({x, y, z}, side); };
        const glm::vec3 out(side, 0.15f, 0.0f);
        b.Face({p(0.027f, 0.021f, 0.035f), p(0.031f, 0.0245f, -0.01f), p(0.029f, 0.021f, -0.048f),
                p(0.031f, -0.006f, -0.03f), p(0.034f, -0.004f, 0.01f), p(0.031f, 0.004f, 0.03f)},
               out, kGrey, kPale);
        // Black primaries (every face convex: a fan of a bent one folds over itself).
        b.Face({p(0.029f, 0.021f, -0.048f), p(0.026f, 0.003f, -0.05f), p(0.031f, -0.006f, -0.03f)}, out, kBlack,
               kBlack);
        const glm::vec3 top0 = p(0.029f, 0.021f, -0.048f), top1 = p(0.012f, 0.0205f, -0.1f);
        const glm::vec3 low1 = p(0.014f, 0.012f, -0.094f), low0 = p(0.026f, 0.003f, -0.05f);
        const glm::vec3 tip = p(-0.004f, 0.019f, -0.118f);
        b.Face({top0, top1, low1, low0}, out, kBlack, kBlack);
        b.Face({top1, tip, low1}, glm::vec3(side, 1.0f, 0.0f), kBlack, kBlack);
        b.Face({tip, p(-0.006f, 0.0188f, -0.124f), p(0.002f, 0.016f, -0.113f)}, glm::vec3(0, 1, 0), kWhite, kWhite);
    }
    // The grey back, on the body's top between the wing roots.
    const glm::vec3 back[3] = {{0.018f, 0.0256f, 0.03f}, {0.02f, 0.0265f, -0.01f}, {0.015f, 0.0215f, -0.046f}};
    for (int i = 0; i < 2; i++) {
        const glm::vec3 a = back[i], b2 = back[i + 1];
        b.Face({{-a.x, a.y, a.z}, {a.x, a.y, a.z}, {b2.x, b2.y, b2.z}, {-b2.x, b2.y, b2.z}}, {0, 1, 0}, kGrey, kGrey);
    }
}

// Spread: the arm out to the wrist and the hand beyond it, each lifted, the hand swept; grey
// above, pale below, the outer primaries black with a white spot.
void SpreadWings(LowPoly& b, const GullShape& s) {
    for (float side : {-1.0f, 1.0f}) {
        const glm::mat4 root = glm::translate(glm::mat4(1.0f), glm::vec3(0.022f * side, 0.022f, 0.012f)) *
                               Sweep(-s.wingForward * side) * Roll(s.armLift * side);
        const float wristU = 0.085f;
        const glm::mat4 hand = root * glm::translate(glm::mat4(1.0f), glm::vec3(wristU * side, 0.0f, 0.0f)) *
                               Roll(s.handLift * side) * Sweep(s.sweep * side);
        auto arm = [&](float u, float z) { return Apply(root, {u * side, 0.0f, z}); };
        auto hnd = [&](float u, float z) { return Apply(hand, {u * side, 0.0f, z}); };
        const glm::vec3 upArm = Turn(root, {0.0f, 1.0f, 0.0f});
        const glm::vec3 upHand = Turn(hand, {0.0f, 1.0f, 0.0f});
        b.Face({arm(0.0f, 0.022f), arm(wristU, 0.024f), arm(wristU, -0.026f), arm(0.0f, -0.034f)}, upArm, kGrey, kPale);
        // A thin white trailing edge along the arm.
        b.Face({arm(0.0f, -0.034f), arm(wristU, -0.026f), arm(wristU, -0.031f), arm(0.0f, -0.04f)}, upArm, kWhite,
               kWhite);
        // The hand: inner grey, then the black tip with its white mirror.
        b.Face({hnd(0.0f, 0.024f), hnd(0.05f, 0.012f), hnd(0.05f, -0.022f), hnd(0.0f, -0.026f)}, upHand, kGrey, kPale);
        b.Face(
            {hnd(0.05f, 0.012f), hnd(0.088f, -0.004f), hnd(0.1f, -0.016f), hnd(0.084f, -0.024f), hnd(0.05f, -0.022f)},
            upHand, kBlack, kBlack);
        b.Face({hnd(0.081f, -0.007f), hnd(0.09f, -0.011f), hnd(0.086f, -0.016f), hnd(0.079f, -0.013f)}, upHand, kWhite,
               kWhite);
    }
    // The grey back between the wing roots.
    b.Face(
        {{-0.019f, 0.0258f, 0.028f}, {0.019f, 0.0258f, 0.028f}, {0.018f, 0.0262f, -0.01f}, {-0.018f, 0.0262f, -0.01f}},
        {0, 1, 0}, kGrey, kGrey);
}

void Legs(LowPoly& b, const GullShape& s, const glm::mat4& body) {
    if (s.legs <= 0.0f) return;
    for (float side : {-1.0f, 1.0f}) {
        const glm::vec3 hip = Apply(body, {0.011f * side, -0.018f, 0.004f});
        const glm::vec3 foot = glm::vec3(hip.x, hip.y - s.legs, hip.z + s.legsForward);
        const glm::vec3 mid = (hip + foot) * 0.5f;
        const glm::mat4 saved = b.transform;
        // A thin upright box along the leg.
        const glm::vec3 along = foot - hip;
        const float lean = std::atan2(along.z, -along.y) / kDegrees;
        b.transform = saved * glm::translate(glm::mat4(1.0f), mid) * Pitch(lean);
        const float h = glm::length(along) * 0.5f;
        b.Box({-0.0022f, -h, -0.0022f}, {0.0022f, h, 0.0022f}, kLegs);
        b.transform = saved;
        // A webbed foot flat under it.
        const float y = foot.y + 0.0012f;
        b.Face({{foot.x - 0.002f, y, foot.z - 0.004f},
                {foot.x + 0.008f * side + 0.002f, y, foot.z + 0.014f},
                {foot.x - 0.008f * side, y, foot.z + 0.015f}},
               {0, 1, 0}, kLegs, kLegs);
    }
}

std::shared_ptr<engine::Mesh> Gull(const GullShape& s, const char* name) {
    LowPoly b;
    const glm::mat4 body = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, s.bodyY, 0.0f)) * Pitch(s.pitch);
    b.transform = body;
    Body(b);
    if (s.folded) {
        FoldedWings(b);
    } else {
        SpreadWings(b, s);
    }
    b.transform = glm::mat4(1.0f);
    Head(b, s, body);
    Tail(b, s, body);
    Legs(b, s, body);
    return b.Make(name);
}

// --- Butterflies ------------------------------------------------------------------------------------

struct Colouring {
    Paint wing, edge, spot;
};

// Forewing and hindwing of one side, lifted about the body axis by `lift` degrees.
void ButterflyWings(LowPoly& b, const Colouring& c, float lift) {
    for (float side : {-1.0f, 1.0f}) {
        const glm::mat4 m =
            glm::translate(glm::mat4(1.0f), glm::vec3(0.0025f * side, 0.002f, 0.0f)) * Roll(lift * side);
        auto p = [&](float u, float z) { return Apply(m, {u * side, 0.0f, z}); };
        const glm::vec3 up = Turn(m, {0.0f, 1.0f, 0.0f});
        b.Face({p(0.0f, 0.006f), p(0.024f, 0.013f), p(0.026f, 0.0f), p(0.0f, -0.004f)}, up, c.wing, c.wing);
        b.Face({p(0.024f, 0.013f), p(0.036f, 0.012f), p(0.039f, 0.003f), p(0.026f, 0.0f)}, up, c.edge, c.edge);
        b.Face({p(0.029f, 0.009f), p(0.033f, 0.009f), p(0.033f, 0.005f), p(0.029f, 0.005f)}, up, c.spot, c.spot);
        b.Face({p(0.0f, -0.003f), p(0.022f, -0.004f), p(0.027f, -0.014f), p(0.02f, -0.025f), p(0.006f, -0.02f)}, up,
               c.wing, c.wing);
        b.Face({p(0.022f, -0.004f), p(0.026f, -0.006f), p(0.031f, -0.015f), p(0.027f, -0.014f)}, up, c.edge, c.edge);
    }
}

std::shared_ptr<engine::Mesh> ButterflyMesh(const Colouring& c, float lift, const std::string& name) {
    LowPoly b;
    const Paint body{Swatch::Metal};
    b.Tube({{0.0f, 0.0f, -0.016f}, {0.0f, 0.0f, -0.004f}, {0.0f, 0.0f, 0.008f}, {0.0f, 0.0f, 0.012f}},
           {{0.0012f, 0.0012f}, {0.0032f, 0.0032f}, {0.0035f, 0.0035f}, {0.0026f, 0.0026f}}, 4, body, 45.0f);
    // Head and antennae with their clubs.
    b.Box({-0.0025f, -0.002f, 0.011f}, {0.0025f, 0.0025f, 0.016f}, body);
    for (float side : {-1.0f, 1.0f}) {
        const glm::vec3 base(0.001f * side, 0.002f, 0.015f), tip(0.006f * side, 0.009f, 0.027f);
        b.Face({base, tip, tip + glm::vec3(0.0f, 0.0008f, 0.0f), base + glm::vec3(0.0f, 0.0008f, 0.0f)},
               {side, 0.0f, 0.0f}, body);
        b.Box(tip - glm::vec3(0.0012f), tip + glm::vec3(0.0012f), body);
    }
    ButterflyWings(b, c, lift);
    return b.Make(name);
}

}  // namespace

GullPoses MakeGullPoses() {
    GullPoses p;
    GullShape sit;
    sit.bodyY = -0.012f;
    sit.head = {0.0f, 0.03f, 0.057f};
    p.sit = Gull(sit, "GullSit");

    GullShape half = sit;
    half.bodyY = -0.004f;
    half.pitch = 4.0f;
    half.head = {0.0f, 0.037f, 0.06f};
    half.legs = 0.018f;
    p.halfSit = Gull(half, "GullHalfSit");

    GullShape stand;
    stand.bodyY = 0.012f;
    stand.pitch = 10.0f;
    stand.head = {0.0f, 0.046f, 0.058f};
    stand.headPitch = -8.0f;
    stand.legs = 0.034f;
    p.stand = Gull(stand, "GullStand");

    GullShape land;
    land.bodyY = 0.02f;
    land.pitch = 28.0f;
    land.head = {0.0f, 0.032f, 0.064f};
    land.headPitch = -24.0f;
    land.legs = 0.03f;
    land.legsForward = 0.012f;
    land.folded = false;
    land.armLift = 58.0f;
    land.handLift = 12.0f;
    land.sweep = -6.0f;
    land.wingForward = 16.0f;
    land.tailSpread = 1.5f;
    land.tailPitch = 22.0f;
    p.land = Gull(land, "GullLand");

    GullShape fly;
    fly.bodyY = 0.02f;
    fly.head = {0.0f, 0.018f, 0.072f};
    fly.folded = false;
    fly.armLift = 14.0f;
    fly.handLift = -16.0f;
    fly.sweep = 18.0f;
    p.fly = Gull(fly, "GullFly");

    GullShape flap = fly;
    flap.armLift = 44.0f;
    flap.handLift = 22.0f;
    flap.sweep = 8.0f;
    p.flap = Gull(flap, "GullFlap");

    GullShape glide = fly;
    glide.armLift = 6.0f;
    glide.handLift = -3.0f;
    glide.sweep = 26.0f;
    p.glide = Gull(glide, "GullGlide");
    return p;
}

std::vector<ButterflyFlock::Meshes> MakeButterflyColourings() {
    const Colouring colourings[] = {
        {{Swatch::ClothYellow}, {Swatch::Metal}, {Swatch::ClothYellow}},  // a brimstone with dark tips
        {{Swatch::ClothBlue}, {Swatch::Metal}, {Swatch::ClothWhite}},     // a blue, white-spotted rim
        {{Swatch::ClothRed}, {Swatch::Metal}, {Swatch::ClothWhite}},      // a red admiral's band and spot
        {{Swatch::ClothWhite}, {Swatch::Metal}, {Swatch::Metal}},         // a cabbage white
    };
    std::vector<ButterflyFlock::Meshes> out;
    int i = 0;
    for (const Colouring& c : colourings) {
        const std::string n = std::to_string(i++);
        out.push_back({ButterflyMesh(c, 62.0f, "ButterflyFlap" + n), ButterflyMesh(c, 86.0f, "ButterflySit" + n),
                       ButterflyMesh(c, 18.0f, "ButterflySitFlap" + n)});
    }
    return out;
}

std::shared_ptr<engine::Mesh> MakeShadeMesh() {
    auto mesh = std::make_shared<engine::Mesh>("Shade");
    constexpr int sides = 12;
    mesh->vertices.push_back({0.0f, 0.004f, 0.0f});
    mesh->normals.push_back({0.0f, 1.0f, 0.0f});
    mesh->uv.push_back({0.0f, 0.0f});
    for (int i = 0; i < sides; i++) {
        const float a = 6.2831853f * static_cast<float>(i) / sides;
        const glm::vec2 c(std::sin(a), std::cos(a));
        mesh->vertices.push_back({0.5f * c.x, 0.004f, 0.5f * c.y});
        mesh->normals.push_back({0.0f, 1.0f, 0.0f});
        mesh->uv.push_back(c);
    }
    // Clockwise seen from above.
    for (int i = 0; i < sides; i++) {
        mesh->triangles.insert(mesh->triangles.end(),
                               {0, static_cast<uint16_t>(1 + i), static_cast<uint16_t>(1 + (i + 1) % sides)});
    }
    mesh->RecalculateBounds();
    mesh->UploadMeshData();
    return mesh;
}

}  // namespace Kestrow::Life
