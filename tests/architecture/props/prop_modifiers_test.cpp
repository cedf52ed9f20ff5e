// Prop modifiers and wires: draws of the transformer, the square scaler, the propeller's splash,
// the vane's wind, window variants, and the flag bunting's shape.
#include "core/material_master.h"
#include "props_fixture.h"

namespace KestrowTest {
namespace {

using PropModifiers = PlacementTest;

// Scale and rotation cost one draw each and the position three, even when just one of its
// components is set, so all spreads together cost 5. The number matters because later values come
// from the same generator: one draw more or less would change everything drawn after it.
TEST_F(PropModifiers, ATransformerDrawsOnlyForItsNonZeroSpreads) {
    engine::GameObject& o = engine::GameObject::Create("t", &world->transform());
    PropTransformer& t = o.AddComponent<PropTransformer>();
    PropModifierStruct context;
    struct Case {
        float scale, turn;
        glm::vec3 offset;
        int draws;
    } cases[] = {{0, 0, glm::vec3(0.0f), 0},
                 {0.5f, 0, glm::vec3(0.0f), 1},
                 {0, 10, glm::vec3(0.0f), 1},
                 {0, 0, glm::vec3(0, 0.1f, 0), 3},
                 {0.5f, 10, glm::vec3(0.1f, 0, 0), 5}};
    for (const Case& c : cases) {
        t.scaleVariance = c.scale;
        t.rotationVariance = c.turn;
        t.posVariance = c.offset;
        // Two generators with the same seed: one goes through Apply, the other is advanced by the
        // expected number of draws. Equal states afterwards mean equal numbers of draws.
        PropRandom used(99u), expected(99u);
        t.Apply(master, used, context);
        for (int i = 0; i < c.draws; i++) expected.Take();
        EXPECT_EQ(used.state, expected.state) << c.draws;
    }
}

// The scale is a power of two with an exponent between -1.5 and 1.5, so it lies between about
// 0.354 and 2.828. The upper bound is tested as strictly less because the generator's floats stay
// below 1. The bounds 0.45 and 2.2 make sure that the 399 seeds really use most of that range.
TEST_F(PropModifiers, ScaleSpreadStaysWithinPowersOfTwo) {
    engine::GameObject& o = engine::GameObject::Create("t", &world->transform());
    PropTransformer& t = o.AddComponent<PropTransformer>();
    t.scaleVariance = 1.5f;
    PropModifierStruct context;
    float lo = 100.0f, hi = 0.0f;
    for (uint32_t seed = 1; seed < 400; seed++) {
        // Starting from 1 for each seed keeps the result of one seed out of the next.
        o.transform().SetLocalScale(glm::vec3(1.0f));
        // The multiplier is odd, so no two of these seeds meet after the 32-bit wrap and none
        // becomes 0, a state in which the generator would stand still.
        PropRandom r(seed * 2654435761u);
        t.Apply(master, r, context);
        lo = std::min(lo, o.transform().localScale().x);
        hi = std::max(hi, o.transform().localScale().x);
    }
    EXPECT_GE(lo, std::exp2(-1.5f));
    EXPECT_LT(hi, std::exp2(1.5f));
    EXPECT_LT(lo, 0.45f);
    EXPECT_GT(hi, 2.2f);
    // Reset restores the template's pose.
    engine::GameObject& src = engine::GameObject::Create("src", &world->transform());
    src.transform().SetLocalScale(glm::vec3(0.7f));
    t.Reset(master, src.transform());
    EXPECT_EQ(o.transform().localScale(), glm::vec3(0.7f));
}

TEST_F(PropModifiers, TheSquareScalerFollowsItsDiagonal) {
    Kestrow::Graphs::Square& unit = cellWorld.AddSquare(glm::vec2(0.0f));
    // The four numbers shift the corners in x, which turns the unit square into one 2 wide and 1
    // deep.
    Kestrow::Graphs::Square& wide = cellWorld.AddSquare(glm::vec2(5.0f), {-0.5f, 0.5f, 0.5f, -0.5f});
    for (auto* sq : {&unit, &wide}) {
        // The frames' translations follow the corners.
        const glm::mat4* frames[] = {&sq->m0, &sq->m1, &sq->m2, &sq->m3};
        for (int i = 0; i < 4; i++) {
            glm::mat4 m = *frames[i];
            // Only the translation column is replaced, with the corner's offset from the centre of
            // the square; the directions in the other columns stay.
            m[3] = glm::vec4(sq->GetCorner(static_cast<int8_t>(i))->position - sq->position, 1.0f);
            // The pointers are to const but the matrices themselves are not, so writing through
            // the cast is allowed.
            const_cast<glm::mat4&>(*frames[i]) = m;
        }
    }
    engine::GameObject& o = engine::GameObject::Create("lawn", &world->transform());
    PropNgonScaler& s = o.AddComponent<PropNgonScaler>();
    PropModifierStruct context;
    // The same ts serves both squares, so the difference between the two scales comes from the
    // squares alone.
    context.ts = glm::vec4(0.25f);
    PropRandom r(1u);
    context.square = &unit;
    s.Apply(master, r, context);
    // The unit square's diagonal is sqrt(2), the 1.4142135 used as divisor below, so its scale is
    // 1. The wide square gives sqrt(5) / sqrt(2), about 1.58.
    EXPECT_NEAR(o.transform().localScale().x, 1.0f, 1e-5f);
    context.square = &wide;
    s.Apply(master, r, context);
    // Corners 0 and 2 are (-1, -0.5) and (1, 0.5): a diagonal of sqrt(5).
    EXPECT_NEAR(o.transform().localScale().x, std::sqrt(5.0f) / 1.4142135f, 1e-5f);
}

TEST_F(PropModifiers, APropellerSplashesOnlyBelowOneAndAHalf) {
    engine::GameObject& o = engine::GameObject::Create("propeller", &world->transform());
    PropPropeller& p = o.AddComponent<PropPropeller>();
    engine::GameObject& splash = engine::GameObject::Create("splash", &o.transform());
    p.waterSplashEffect = &splash;
    PropModifierStruct context;
    PropRandom r(1u);
    // The values 1.4999 and 1.5 sit on either side of the limit, and 1.5 itself is already too
    // high. As the heights rise, the splash is on before it has to go off, so Apply must also
    // switch it off and not merely leave it alone.
    const float heights[] = {0.4f, 1.4999f, 1.5f, 3.0f};
    for (float h : heights) {
        o.transform().SetPosition(glm::vec3(2.0f, h, -3.0f));
        p.Apply(master, r, context);
        EXPECT_EQ(splash.activeSelf(), h < 1.5f) << h;
        if (h < 1.5f) {
            // The splash is a child of the propeller, yet it has to lie at height 0 below it, so
            // its world position is set anew for each height.
            EXPECT_EQ(splash.transform().position(), glm::vec3(2.0f, 0.0f, -3.0f));
        }
    }
    // 250 degrees a second about y, from 15 degrees, either way round.
    auto turned = [](glm::quat q) { return q * glm::vec3(0.0f, 0.0f, 1.0f); };
    auto about = [](float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f)); };
    // After one second the angle is 15 + 250 = 265 degrees one way and 15 - 250 = -235 the other.
    // Turned vectors are compared instead of quaternions, because q and -q are the same rotation
    // and would differ by component.
    const glm::vec3 ahead = turned(PropPropeller::RotationAt(true, 1.0)) - turned(about(265.0f));
    const glm::vec3 back = turned(PropPropeller::RotationAt(false, 1.0)) - turned(about(-235.0f));
    EXPECT_LT(glm::length(ahead), 1e-5f);
    EXPECT_LT(glm::length(back), 1e-5f);
}

TEST_F(PropModifiers, EveryVaneShowsTheSameWind) {
    for (float turn : {0.0f, 75.0f, 200.0f}) {
        engine::GameObject& o = engine::GameObject::Create("vane", &world->transform());
        // The tilt of 10 degrees and the different turns must both be cancelled: the rotator has
        // to point along the wind in world space, and the compass has to stand upright and face
        // +z.
        o.transform().SetRotation(engine::Euler(10.0f, turn, 0.0f));
        WindVane& v = o.AddComponent<WindVane>();
        v.compass = &engine::GameObject::Create("compass", &o.transform()).transform();
        v.rotator = &engine::GameObject::Create("rotator", &o.transform()).transform();
        PropModifierStruct context;
        PropRandom r(1u);
        v.Apply(master, r, context);
        const glm::vec3 f = v.rotator->forward();
        EXPECT_NEAR(f.x, std::sin(WindVane::windRadians), 1e-5f);
        EXPECT_NEAR(f.z, std::cos(WindVane::windRadians), 1e-5f);
        EXPECT_NEAR(v.compass->up().y, 1.0f, 1e-5f);
        EXPECT_NEAR(v.compass->forward().z, 1.0f, 1e-5f);
    }
}

// A window prop: frame and glass on the root, and a hole part drawn with hole0.
class WindowTest : public PlacementTest {
protected:
    Kestrow::MaterialMaster materials;
    std::shared_ptr<engine::Material> hole = std::make_shared<engine::Material>("hole0");

    WindowTest() {
        // A raw pointer; the hole member keeps the material alive. WindowTemplate gives the same
        // object to the hole part, so the part can be matched with hole0.
        materials.hole0 = hole.get();
        placer->materialMaster = &materials;
    }
    Prop& WindowTemplate(bool withHole = true) {
        Prop& w = Template("Window");
        engine::GameObject& root = w.gameObject();
        root.AddComponent<Window>();
        auto glass = std::make_shared<engine::Mesh>("glass");
        glass->uv = {glm::vec2(0.1f, 0.1f)};
        root.AddComponent<engine::MeshFilter>().sharedMesh = glass;
        root.AddComponent<engine::MeshRenderer>();
        if (withHole) {
            engine::GameObject& h = Part(root, "hole");
            h.AddComponent<engine::MeshFilter>().sharedMesh = std::make_shared<engine::Mesh>("hole");
            h.AddComponent<engine::MeshRenderer>().SetSharedMaterial(hole);
        }
        return w;
    }
};

TEST_F(WindowTest, WindowsOnOneCornerAndLevelShareTheirVariant) {
    EXPECT_EQ(Window::Variation(glm::ivec2(3, -2), 4), Window::Variation(glm::ivec2(3, -2), 4));
    // Over many corners the next level up picks independently.
    int differ = 0;
    // Two independent picks out of four variants differ in three cases out of four, about 48 of
    // the 64 corners. The limit of 32 leaves room for chance but would catch levels that are tied
    // together.
    for (int x = 0; x < 64; x++)
        differ += Window::Variation(glm::ivec2(x, 1), 2) % 4 != Window::Variation(glm::ivec2(x, 1), 3) % 4;
    EXPECT_GT(differ, 32);

    Prop& w = WindowTemplate();
    const uint16_t name = Name(w);
    const uint16_t m = Module();
    // Two windows on corner 0 of the same cell.
    library.modules[m].propPlacements = {PlacementTest::At(name, glm::vec3(-0.2f, 0.1f, -0.45f), {}, 0),
                                         PlacementTest::At(name, glm::vec3(-0.4f, 0.1f, -0.45f), {}, 4)};
    CellWorld::Cell& cell = Cell(glm::vec2(0.5f), 2);
    cell.qube->possibleModules = {Candidate(m)};
    cell.qube->cornerValues = ByteQube(6);
    placer->PlacePropsInQube(*cell.qube);
    const std::vector<Prop*> placed = PropsOf(*cell.containers[0]);
    ASSERT_EQ(placed.size(), 2u);
    const auto& m0 = placed[0]->GetComponent<engine::MeshFilter>()->sharedMesh;
    const auto& m1 = placed[1]->GetComponent<engine::MeshFilter>()->sharedMesh;
    // The variants are shared meshes, so equal pointers mean that colour and variant are both the
    // same.
    EXPECT_EQ(m0.get(), m1.get());
    // The hole shows the same variant, so the wall opening matches the frame.
    EXPECT_EQ(placed[0]->transform().GetChild(0).gameObject().GetComponent<engine::MeshFilter>()->sharedMesh.get(),
              m0.get());
    // Colour 6: atlas cell (2, 1); the variant sits in the integer part of v.
    EXPECT_NEAR(m0->uv[0].x - std::floor(m0->uv[0].x), 0.1f + 0.5f, 1e-5f);
    // The integer part of v is seven times the colour plus the variant, so colour 6 starts at 42.
    // The row of the atlas and the original 0.1 add less than 1 to it.
    EXPECT_GE(m0->uv[0].y, 42.0f);
}

TEST_F(WindowTest, VariantsFormGroupsOfSixtyAndAVariantFindsItsGroup) {
    auto src = std::make_shared<engine::Mesh>("w");
    src->uv = {glm::vec2(0.0f)};
    const auto v = Window::GetMeshWithVoxelType(src, 5, 7);
    // A group holds 15 colours times 4 variants. The list is static, so the exact count also
    // relies on its being empty when the test begins.
    ASSERT_EQ(Window::materialMeshes().size(), 60u);
    // Colour 5 is column 1, row 1 of the atlas, hence 0.25 in both directions. The integer part of
    // v is 5 * 7 = 35 plus the variant, and 7 wraps to 3.
    EXPECT_NEAR(v->uv[0].x, 0.25f, 1e-6f);
    EXPECT_NEAR(v->uv[0].y, 0.25f + 35.0f + 3.0f, 1e-6f);
    // A mesh that is itself a variant leads back to its group: the same colour and variant return
    // it, colour 0 with variant 0 returns the source, and no second group is made.
    EXPECT_EQ(Window::GetMeshWithVoxelType(v, 5, 7).get(), v.get());
    EXPECT_EQ(Window::GetMeshWithVoxelType(v, 0, 0).get(), src.get());
    EXPECT_EQ(Window::materialMeshes().size(), 60u);
    // No colour at the corner: the mesh stays.
    EXPECT_EQ(Window::GetMeshWithVoxelType(src, 15, 1).get(), src.get());
}

// Colours for windows run from 0 to 14, so 15 and 17 are both outside. In the first case the
// corner value 3 is a colour, and the missing hole part alone keeps the mesh.
TEST_F(WindowTest, WithoutAHolePartOrOnANonColourCornerTheMeshesStay) {
    struct Case {
        bool hole;
        uint8_t corner;
    } cases[] = {{false, 3}, {true, 15}, {true, 17}};
    for (const Case& c : cases) {
        Prop& w = WindowTemplate(c.hole);
        const auto original = w.GetComponent<engine::MeshFilter>()->sharedMesh;
        const uint16_t m = Module();
        library.modules[m].propPlacements = {PlacementTest::At(Name(w), glm::vec3(0.0f, 0.1f, -0.45f), {}, 0)};
        CellWorld::Cell& cell = Cell();
        cell.qube->possibleModules = {Candidate(m)};
        cell.qube->cornerValues = ByteQube(c.corner);
        placer->PlacePropsInQube(*cell.qube);
        const std::vector<Prop*> placed = PropsOf(*cell.containers[0]);
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0]->GetComponent<engine::MeshFilter>()->sharedMesh.get(), original.get());
    }
}

// The expected counts fit five pairs per unit of length. Lengths 0.5 and 1.5 give 2.5 and 7.5,
// which go to the even neighbours 2 and 8; rounding halves up would give 3 for the first, rounding
// them down 7 for the second.
TEST(PropWireFlags, PairsRoundHalfToEvenAndTheSagIsSymmetric) {
    struct Case {
        float length;
        int pairs;
    } cases[] = {{0.5f, 2}, {1.5f, 8}, {0.3f, 2}, {0.09f, 0}, {0.0f, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PropWireFlagMesh::PairCount(c.length), c.pairs) << c.length;
        engine::Mesh mesh;
        PropWireFlagMesh::BuildMesh(mesh, c.length, 2, 9, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
        // Without pairs there is still one segment, so even a wire of length 0 has 8 vertices.
        const int segments = 2 * c.pairs + 1;
        // Each segment has its own two rings of four vertices.
        ASSERT_EQ(mesh.vertexCount(), 8 * segments) << c.length;
        EXPECT_EQ(mesh.triangles.size(), static_cast<size_t>(12 * segments));
        EXPECT_TRUE(mesh.Validate());
        for (const glm::vec3& v : mesh.vertices) {
            // Length 0 is the case to watch, since a division by the length or by the pair count
            // would show up here as NaN or infinity.
            EXPECT_TRUE(std::isfinite(v.y) && std::isfinite(v.z));
        }
        // From one end to the other, back at the height it started from.
        const glm::vec3 last = mesh.vertices[static_cast<size_t>(8 * segments - 4)];
        EXPECT_NEAR(mesh.vertices.front().z, -c.length / 2.0f, 1e-5f);
        EXPECT_NEAR(last.z, c.length / 2.0f, 1e-5f);
        EXPECT_NEAR(last.y, 0.0f, 1e-5f);
        // Neighbouring segments meet.
        for (int s = 1; s < segments; s++) {
            // Vertex 8 * s opens the near ring of segment s, and 8 * s - 4 opens the far ring of
            // the segment before it.
            EXPECT_EQ(mesh.vertices[static_cast<size_t>(8 * s)], mesh.vertices[static_cast<size_t>(8 * s - 4)]);
        }
        if (c.pairs == 0) {
            for (size_t i = 0; i < mesh.vertices.size(); i += 4) EXPECT_EQ(mesh.vertices[i].y, 0.0f);
        } else {
            // This is the first vertex of the middle segment, where the sag is deepest. With 2
            // pairs there are 5 segments, and index 16 opens segment 2.
            EXPECT_LT(mesh.vertices[static_cast<size_t>(8 * c.pairs)].y, -0.005f);
        }
    }
    // A segment takes one colour, that of its far ring: rings 1 and 2 belong to anchor 0 (colour
    // 2), rings 3 and 4 to anchor 1 (colour 9: column 1, row 2), and so on.
    engine::Mesh mesh;
    PropWireFlagMesh::BuildMesh(mesh, 1.0f, 2, 9, glm::vec4(0.0f));
    // Colour 2 is column 2 (0.5) and colour 9 is column 1 (0.25). The far rings of segments 0 to 4
    // are rings 1 to 5, which belong to anchors 0, 0, 1, 1 and 0.
    const float u[] = {0.5f, 0.5f, 0.25f, 0.25f, 0.5f};
    for (int s = 0; s < 5; s++) {
        for (int k = 0; k < 8; k++) EXPECT_NEAR(mesh.uv[static_cast<size_t>(8 * s + k)].x, u[s], 1e-6f) << s;
    }
    // Index 16 opens segment 2, which has colour 9: its row 2 gives the 0.5. The integer parts 0,
    // 2, 1 and 3 differ for the four vertices of the ring.
    EXPECT_NEAR(mesh.uv[16].y, 0.5f, 1e-6f);
    EXPECT_NEAR(mesh.uv[17].y, 2.5f, 1e-6f);
    EXPECT_NEAR(mesh.uv[18].y, 1.5f, 1e-6f);
    EXPECT_NEAR(mesh.uv[19].y, 3.5f, 1e-6f);
}

}  // namespace
}  // namespace KestrowTest
