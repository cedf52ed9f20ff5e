// The edit target under a screen point, on a small built world: the real graph and grid, the
// voxel columns as physics colliders, and a camera aimed at faces, the sea and the sky.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "core/layer_master.h"
#include "engine/engine.h"
#include "input/hover_targeting.h"
#include "tests/world/graph/graph_rig.h"

namespace Kestrow {
namespace {

using Quads::Vert;

glm::vec3 World(glm::vec2 plane, float y) { return glm::vec3(plane.x, y, plane.y); }

class HoverTest : public ::testing::Test {
protected:
    HoverTest() : runtime(clock) {
        engine::Screen::SetSize(320, 180);
        camera = &engine::GameObject::Create("Main Camera").AddComponent<engine::Camera>();
        camera->nearClipPlane = 0.05f;
        targeting.graph = &rig.graph;
        targeting.grid = &rig.grid;
        targeting.physics = &rig.physics;
        targeting.camera = camera;
        targeting.clickMask = LayerMaster::clickMask;
        hover.targeting = &targeting;

        // A column of three at a, a ground voxel at its edge neighbour c, and one voxel floating
        // at level 4 at a vertex f a little farther off. b, the other edge neighbour, is empty;
        // so is the sea on the side `away` from all of them.
        a = rig.VertNear(glm::vec2(0.0f));
        Quads::Quad quad = a.GetQuad(0);
        while (quad.v0 != a.hexPos) quad.Rotate();
        b = rig.grid.GetVertOrIterate(quad.v1, [] { return true; });
        c = rig.grid.GetVertOrIterate(quad.v3, [] { return true; });
        f = rig.VertNear(a.planePos + 2.5f * glm::normalize(a.planePos - b.planePos));
        away = Veln::Utils::ExtraMath::Rotate2D90(glm::normalize(a.planePos - b.planePos));
        if (glm::dot(away, c.planePos - a.planePos) > 0.0f) away = -away;
        for (uint8_t h = 0; h < 3; h++)
            column[h] = rig.graph.AddVoxel(a.hexPos, h, h ? VoxelType::Red : VoxelType::Ground, true);
        ground = rig.graph.AddVoxel(c.hexPos, 0, VoxelType::Ground, true);
        floating = rig.graph.AddVoxel(f.hexPos, 4, VoxelType::Blue, true);
        rig.Settle();
    }
    ~HoverTest() override { engine::Screen::ResetForTests(); }

    // Puts the camera at from, looking at target, and gives the target's screen point.
    glm::vec2 Aim(glm::vec3 from, glm::vec3 target) {
        const glm::vec3 forward = glm::normalize(target - from);
        const glm::vec3 up = std::fabs(forward.y) > 0.99f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
        camera->transform().SetPositionAndRotation(from, glm::quatLookAtLH(forward, up));
        return glm::vec2(camera->WorldToScreenPoint(target));
    }
    const Graphs::Corner* CornerAt(glm::ivec2 hexPos) const { return GraphTest::CornerAt(rig.graph, hexPos); }
    void PickAt(glm::vec3 from, glm::vec3 target, int32_t actionId = 1) { hover.SetHover(Aim(from, target), actionId); }

    engine::ManualClock clock;
    engine::Runtime runtime;
    GraphTest::Rig rig;
    engine::Camera* camera = nullptr;
    HoverTargeting targeting;
    HoverData hover;
    Vert a, b, c, f;
    glm::vec2 away = glm::vec2(0.0f);
    Voxel* column[3] = {};
    Voxel* ground = nullptr;
    Voxel* floating = nullptr;
};

TEST_F(HoverTest, TheWorldIsBuilt) {
    ASSERT_TRUE(a.full() && b.full() && c.full() && f.full());
    ASSERT_TRUE(column[2] && ground && floating);
    EXPECT_TRUE(column[2]->collider.valid() && floating->collider.valid());
}

// Top, bottom and side faces, the sea and the sky: what each aims at.
TEST_F(HoverTest, FacesTheSeaAndTheSky) {
    const glm::vec2 toB = glm::normalize(b.planePos - a.planePos);
    const glm::vec2 toC = glm::normalize(c.planePos - a.planePos);
    const glm::vec2 sea = a.planePos + 2.5f * away;
    struct Case {
        std::string name;
        glm::vec3 from, target;
        Voxel* voxel;
        int srcHeight, dstHeight;
        glm::ivec2 dstHex;
        bool side, occupied, validAdd;
    };
    const Case cases[] = {
        // The top of the column aims above it.
        {"top", World(a.planePos, 12.0f), World(a.planePos, 2.8f), column[2], 2, 3, a.hexPos, false, false, true},
        // Under a floating voxel, below it.
        {"bottom", World(f.planePos, -6.0f), World(f.planePos, 3.8f), floating, 4, 3, f.hexPos, false, false, true},
        // Below the ground voxel of the column: level -1 is no place for a voxel.
        {"bottom at level 0", World(a.planePos, -6.0f), World(a.planePos, -0.2f), column[0], 0, -1, a.hexPos, false,
         false, false},
        // A side face facing b aims at b, on the same level.
        {"side", World(a.planePos + 6.0f * toB, 1.3f), World(a.planePos + 0.3f * toB, 1.3f), column[1], 1, 1, b.hexPos,
         true, false, true},
        // The far side of c's ground voxel, at level 0.
        {"side of the ground", World(a.planePos + 6.0f * toC, 0.3f), World(c.planePos, 0.3f), ground, 0, 0,
         glm::ivec2(0), true, false, true},
        // Open sea: a new ground voxel at the vertex under the point.
        {"sea", World(sea, 10.0f), World(sea, 0.0f), nullptr, -1, 0, rig.VertNear(sea).hexPos, false, false, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        PickAt(t.from, t.target);
        EXPECT_EQ(hover.voxel, t.voxel);
        EXPECT_EQ(hover.srcHeight, t.srcHeight);
        EXPECT_EQ(hover.dstHeight, t.dstHeight);
        if (t.dstHex != glm::ivec2(0)) {
            EXPECT_EQ(hover.dstVert.hexPos, t.dstHex);
        }
        EXPECT_EQ(hover.side >= 0, t.side);
        EXPECT_EQ(hover.occupied, t.occupied);
        EXPECT_EQ(hover.validAdd, t.validAdd);
        EXPECT_EQ(hover.validRemove, t.voxel != nullptr);
        EXPECT_EQ(hover.validPaint, t.voxel != nullptr);
        EXPECT_TRUE(hover.dstVert.validPosition());
        EXPECT_LT(
            glm::distance(glm::vec2(hover.pointerHitPos.x, hover.pointerHitPos.z), glm::vec2(t.target.x, t.target.z)),
            0.5f);
        if (t.voxel) {
            EXPECT_EQ(hover.srcVert.hexPos, t.voxel->corner->hexPos);
        }
        if (t.side) {
            // A neighbour of the source across the face, carrying its own position on the plane.
            const Graphs::Corner& source = *t.voxel->corner;
            const Graphs::Corner* next = CornerAt(hover.dstVert.hexPos);
            ASSERT_TRUE(next);
            EXPECT_EQ(hover.dstVert.planePos, glm::vec2(next->position.x, next->position.z));
            EXPECT_LT(hover.side, static_cast<int>(source.squares.size()));
            EXPECT_LT(glm::distance(hover.dstVert.planePos, glm::vec2(t.from.x, t.from.z)),
                      glm::distance(glm::vec2(source.position.x, source.position.z), glm::vec2(t.from.x, t.from.z)));
        }
    }

    // An upward ray meets neither a column nor the sea: nothing is aimed at.
    PickAt(World(sea, 1.0f), World(sea, 9.0f));
    EXPECT_EQ(hover.voxel, nullptr);
    EXPECT_FALSE(hover.srcVert.validPosition() || hover.dstVert.validPosition());
    EXPECT_FALSE(hover.validAdd || hover.validRemove || hover.validPaint || hover.validBucket);
}

// A ground voxel whose column the ray misses is still found through the sea.
TEST_F(HoverTest, TheSeaOverGroundFindsTheGroundVoxel) {
    rig.physics.SetEnabled(ground->collider, false);
    PickAt(World(c.planePos, 10.0f), World(c.planePos, 0.0f));
    EXPECT_EQ(hover.voxel, ground);
    EXPECT_EQ(hover.srcHeight, -1);
    EXPECT_TRUE(hover.occupied);
    EXPECT_TRUE(hover.validRemove);
    EXPECT_FALSE(hover.validAdd);
}

// On top of the highest level the world-size budget allows, nothing more may be added.
TEST_F(HoverTest, AddsAboveTheBudgetAreRefused) {
    int top = 0;
    while (rig.graph.IsCoordinateAllowed(f.hexPos, top + 1)) top++;
    ASSERT_GT(top, 4);
    ASSERT_TRUE(rig.graph.AddVoxel(f.hexPos, static_cast<uint8_t>(top), VoxelType::Blue, true));
    rig.Settle();
    ASSERT_FALSE(rig.graph.IsCoordinateAllowed(f.hexPos, top + 1));

    PickAt(World(f.planePos, top + 12.0f), World(f.planePos, top + 0.8f));
    EXPECT_EQ(hover.dstHeight, top + 1);
    EXPECT_FALSE(hover.occupied);
    EXPECT_FALSE(hover.insideBorders);
    EXPECT_FALSE(hover.validAdd);
    EXPECT_TRUE(hover.validRemove);
}

// No camera, a point that is no number, a window without area, a ray along the sea: nothing is
// valid and nothing written is NaN.
TEST_F(HoverTest, DegenerateRaysAimAtNothing) {
    PickAt(World(a.planePos, 12.0f), World(a.planePos, 2.8f));
    ASSERT_TRUE(hover.validAdd);
    targeting.camera = nullptr;
    hover.SetHover(glm::vec2(160.0f, 90.0f), 1);
    EXPECT_FALSE(hover.validAdd || hover.validRemove || hover.validPaint || hover.validBucket);
    targeting.camera = camera;

    auto finite = [](glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    hover.SetHover(glm::vec2(std::nanf(""), 10.0f), 1);
    EXPECT_FALSE(hover.validAdd || hover.validRemove);

    // Looking straight along the sea, away from the build.
    const glm::vec2 away = f.planePos + 10.0f * glm::normalize(f.planePos - a.planePos);
    camera->transform().SetPositionAndRotation(
        World(away, 0.0f), glm::quatLookAtLH(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
    hover.SetHover(glm::vec2(160.0f, 90.0f), 1);
    EXPECT_FALSE(hover.validAdd || hover.validRemove);
    EXPECT_TRUE(finite(hover.pointerHitPos));

    engine::Screen::SetSize(0, 0);
    PickAt(World(a.planePos, 12.0f), World(a.planePos, 2.8f));
    EXPECT_TRUE(finite(hover.pointerHitPos) && finite(hover.ray.direction));
    EXPECT_TRUE(std::isfinite(hover.dstVert.planePos.x));
}

// The flood seed starts afresh with each edit action, and only then.
TEST_F(HoverTest, TheFloodSeedFollowsTheActionId) {
    PickAt(World(a.planePos, 12.0f), World(a.planePos, 2.8f), 7);
    ASSERT_EQ(hover.floodVoxels, std::vector<Voxel*>{column[2]});
    hover.floodVoxels.push_back(column[1]);  // as a flood would have grown it
    hover.floodIndex = 1;
    PickAt(World(a.planePos, 12.0f), World(a.planePos, 2.8f), 7);
    EXPECT_EQ(hover.floodVoxels.size(), 2u);
    EXPECT_EQ(hover.floodIndex, 1);
    // A voxel already in the flood does not restart it either.
    PickAt(World(a.planePos + 6.0f * glm::normalize(b.planePos - a.planePos), 1.3f), World(a.planePos, 1.3f), 7);
    ASSERT_EQ(hover.voxel, column[1]);
    EXPECT_EQ(hover.floodVoxels.size(), 2u);

    PickAt(World(a.planePos, 12.0f), World(a.planePos, 2.8f), 8);
    EXPECT_EQ(hover.floodVoxels, std::vector<Voxel*>{column[2]});
    EXPECT_EQ(hover.floodIndex, 0);
    EXPECT_EQ(hover.lastId, 8);
}

// --- The gamepad's build moves ----------------------------------------------------------------------

class GamepadMoveTest : public HoverTest {
protected:
    // The cursor over the sea beside the build, looking down at it from farther out.
    void StartOnSea(Vert at) {
        PickAt(World(at.planePos + 6.0f * away, 9.0f), World(at.planePos, 0.0f));
        ASSERT_EQ(hover.dstVert.hexPos, at.hexPos);
        ASSERT_TRUE(hover.validAdd);
    }
    // The screen direction of a step on the plane from the destination toward a point.
    glm::vec2 StickToward(glm::vec2 plane) {
        const glm::vec3 from = camera->WorldToScreenPoint(World(hover.dstVert.planePos, 0.0f));
        const glm::vec3 to = camera->WorldToScreenPoint(World(plane, 0.0f));
        return glm::normalize(glm::vec2(to - from)) * 40.0f;
    }
    glm::vec2 Cursor() const { return glm::vec2(camera->WorldToScreenPoint(World(hover.dstVert.planePos, 0.0f))); }
};

// Short holds keep the level; the destination follows the cursor and the stick cell by cell.
TEST_F(GamepadMoveTest, ShortHoldsStepAlongTheStickOnOneLevel) {
    const Vert start = rig.VertNear(a.planePos + 2.0f * away);
    ASSERT_NO_FATAL_FAILURE(StartOnSea(start));
    const glm::vec2 target = start.planePos + 3.0f * Veln::Utils::ExtraMath::Rotate2D90(away);
    const glm::ivec2 goal = rig.VertNear(target).hexPos;
    int moves = 0;
    for (int step = 0; step < 12 && hover.dstVert.hexPos != goal; step++) {
        const glm::ivec2 before = hover.dstVert.hexPos;
        const float distanceBefore = glm::distance(hover.dstVert.planePos, target);
        const glm::vec2 cursor = hover.dstVert.planePos + 0.6f * glm::normalize(target - hover.dstVert.planePos);
        hover.GamepadAddMove(glm::vec2(camera->WorldToScreenPoint(World(cursor, 0.0f))), StickToward(target), 1.0f);
        EXPECT_EQ(hover.dstHeight, 0);
        EXPECT_LE(glm::distance(hover.dstVert.planePos, target), distanceBefore);
        EXPECT_TRUE(hover.validAdd);
        moves += hover.dstVert.hexPos != before;
    }
    EXPECT_EQ(hover.dstVert.hexPos, goal);
    EXPECT_GE(moves, 2);
}

// Longer holds may change the level by one from the source, never below 0 or to the top.
TEST_F(GamepadMoveTest, LongerHoldsMoveByOneLevelAtMost) {
    const glm::vec2 toB = glm::normalize(b.planePos - a.planePos);
    for (const float actionT : {3.0f, 3.5f, 4.0f}) {
        for (const int source : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(actionT) + " from level " + std::to_string(source));
            PickAt(World(a.planePos + 6.0f * toB, source + 0.3f), World(a.planePos + 0.3f * toB, source + 0.3f));
            ASSERT_EQ(hover.srcHeight, source);
            for (const glm::vec2 stick : {glm::vec2(0.0f, 60.0f), glm::vec2(0.0f, -60.0f), glm::vec2(60.0f, 0.0f)}) {
                HoverData moved = hover;
                moved.GamepadAddMove(glm::vec2(camera->WorldToScreenPoint(moved.GetDstPos())), stick, actionT);
                EXPECT_LE(std::abs(moved.dstHeight - source), 1);
                EXPECT_GE(moved.dstHeight, 0);
                EXPECT_LT(moved.dstHeight, rig.graph.maxHeight);
            }
        }
    }
}

// A cursor far from every candidate leaves the destination where it was.
TEST_F(GamepadMoveTest, NothingFarAwayIsChosen) {
    const Vert start = rig.VertNear(a.planePos + 2.0f * away);
    ASSERT_NO_FATAL_FAILURE(StartOnSea(start));
    const HoverData before = hover;
    const glm::vec2 far = glm::vec2(camera->WorldToScreenPoint(World(start.planePos + 5.0f * away, 0.0f)));
    hover.GamepadAddMove(far, glm::vec2(0.0f, 30.0f), 1.0f);
    EXPECT_EQ(hover.dstVert.hexPos, before.dstVert.hexPos);
    EXPECT_EQ(hover.dstHeight, before.dstHeight);
}

// A hold long enough to reach past the cursor re-aims along the pointer ray. When that lands on
// top of a voxel at the highest level the budget allows, no add may go there, though the cell the
// cursor chose first was free.
TEST_F(GamepadMoveTest, TheReachPastTheCursorKeepsTheAddRule) {
    int top = 0;
    while (rig.graph.IsCoordinateAllowed(f.hexPos, top + 1)) top++;
    ASSERT_TRUE(rig.graph.AddVoxel(f.hexPos, static_cast<uint8_t>(top), VoxelType::Blue, true));
    rig.Settle();

    const glm::vec2 screen = Aim(World(f.planePos + 0.05f * away, top + 9.0f), World(f.planePos, top + 0.8f));
    hover.srcVert = hover.dstVert = f;
    hover.srcHeight = hover.dstHeight = top - 2;
    hover.side = -1;
    HoverData cursorOnly = hover;
    cursorOnly.GamepadAddMove(screen, glm::vec2(0.0f, 1.0f), 3.5f);
    ASSERT_EQ(cursorOnly.dstVert.hexPos, f.hexPos);
    ASSERT_GE(cursorOnly.dstHeight, top - 2);
    ASSERT_TRUE(cursorOnly.validAdd);

    hover.GamepadAddMove(screen, glm::vec2(0.0f, 1.0f), 4.5f);
    EXPECT_EQ(hover.dstVert.hexPos, f.hexPos);
    EXPECT_EQ(hover.dstHeight, top + 1);
    EXPECT_FALSE(hover.insideBorders);
    EXPECT_FALSE(hover.validAdd);
}

// The first gamepad add picks stacking or building sideways from how steeply the camera looks.
TEST_F(GamepadMoveTest, JumpForwardChoosesTheBuildMode) {
    struct Case {
        float forwardY;
        int8_t sideBefore, sideAfter;
    };
    const Case cases[] = {{-0.9f, 0, -1}, {-0.5f, 0, 0}, {-0.5f, -1, -1}, {-0.2f, -1, 0}, {0.85f, 0, -1}};
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.forwardY) + " " + std::to_string(t.sideBefore));
        const float flat = std::sqrt(1.0f - t.forwardY * t.forwardY);
        camera->transform().SetRotation(
            glm::quatLookAtLH(glm::vec3(flat, t.forwardY, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
        HoverData h;
        h.targeting = &targeting;
        h.dstVert = b;
        h.dstHeight = 2;
        h.side = t.sideBefore;
        h.validAdd = true;
        h.JumpForwardOnAdd();
        EXPECT_EQ(h.side, t.sideAfter);
        EXPECT_EQ(h.srcHeight, 2);
        EXPECT_EQ(h.srcVert.hexPos, b.hexPos);
        EXPECT_FALSE(h.validAdd);
        EXPECT_TRUE(h.occupied);
    }
}

}  // namespace
}  // namespace Kestrow
