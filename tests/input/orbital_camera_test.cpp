// The orbit camera driven with synthetic input over a real graph: its limits (the build's bounds,
// the zoom range, the pitch range), the spin, the empty-world pan, the save bytes, and the guards
// for a camera that was never placed and a window without area.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/engine.h"
#include "input/orbital_camera.h"
#include "persistence/save_data.h"
#include "services/ui/ui_services.h"
#include "tests/support/fakes/ui_fakes.h"
#include "tests/world/graph/graph_rig.h"
#include "world/hub/update_state.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {
namespace {

using Ui::OrbitalCamera;

bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class OrbitTest : public ::testing::Test {
protected:
    OrbitTest() : runtime(clock) {
        engine::Time::ResetForTests();
        engine::Screen::SetSize(1280, 720);
        cam = &engine::GameObject::Create("Main Camera").AddComponent<engine::Camera>();
        orbit = &engine::GameObject::Create("Orbit").AddComponent<OrbitalCamera>();
        orbit->cam = cam;
        world.graph = &rig.graph;
        world.state = WorldMaster::State::Done;
        hub.worldMaster = &world;
        dim.alpha.SnapTo(0.0f);
        hub.dim = &dim;
        orbit->OnStart(hub);
        orbit->OnSetup(hub);
    }
    ~OrbitTest() override {
        engine::Screen::ResetForTests();
        engine::Time::ResetForTests();
        UiMaster::ResetForTests();
    }

    // Frames of dt seconds: input first (what the callers do in their updates), then the placement.
    void Frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; i++) {
            engine::Time::BeginFrame(dt);
            orbit->Place(engine::Time::deltaTime());
        }
    }
    // Voxels up to a level at the full vertices near a plane point, the graph brought up to date.
    void Build(std::initializer_list<glm::vec2> places, int levels) {
        for (const glm::vec2 p : places) {
            const Quads::Vert v = rig.VertNear(p);
            for (int h = 0; h < levels; h++) {
                rig.graph.AddVoxel(v.hexPos, static_cast<uint8_t>(h), h ? VoxelType::Red : VoxelType::Ground, true);
            }
        }
        rig.Settle();
    }
    glm::vec3 Forward() const { return cam->transform().forward(); }

    engine::ManualClock clock;
    engine::Runtime runtime;
    GraphTest::Rig rig;
    WorldMaster world;
    UiMaster hub;
    Fakes::FakeDim dim;
    engine::Camera* cam = nullptr;
    OrbitalCamera* orbit = nullptr;
};

// --- The camera bytes --------------------------------------------------------------------------------

TEST(OrbitBytes, FractionsAreTruncatedAndWhatIsNoNumberStoresZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> cases[] = {{0.999f, 254}, {1.0f, 255},        {0.5f, 127}, {0.0f, 0}, {-0.2f, 0},
                                           {3.0f, 255},   {std::nanf(""), 0}, {inf, 0},    {-inf, 0}};
    for (const auto& [fraction, byte] : cases) EXPECT_EQ(OrbitalCamera::ToByte(fraction), byte) << fraction;
}

TEST_F(OrbitTest, TheViewRoundTripsThroughTheSaveRecord) {
    for (int b = 0; b < 256; b++) {
        SaveData record;
        record.cam = SaveData::Cam{static_cast<uint8_t>(b), static_cast<uint8_t>(255 - b), static_cast<uint8_t>(b)};
        world.onCameraLoad.Invoke(record);
        EXPECT_TRUE(orbit->snap);
        SaveData saved;
        world.onCameraSave.Invoke(saved);
        ASSERT_EQ(saved.cam, record.cam) << b;
    }
    SaveData full;
    full.cam.z = 255;
    orbit->Load(full);
    EXPECT_EQ(orbit->zoomTarget, 1.0f);
    EXPECT_EQ(orbit->zoomCurrent, 1.0f);

    // A loaded build opens centred, and the first placement jumps to the targets.
    Build({glm::vec2(0.0f), glm::vec2(3.0f, 0.0f)}, 2);
    orbit->panHexTargetX = orbit->panHexCurrentX = 0.1f;
    full.cam = SaveData::Cam{200, 64, 30};
    orbit->Load(full);
    Frames(1);
    EXPECT_EQ(orbit->panHexCurrentX, 0.5f);
    EXPECT_EQ(orbit->zoomCurrent, 30.0f / 255.0f);
    EXPECT_EQ(orbit->boundsCurrent, orbit->boundsTarget);
    EXPECT_EQ(orbit->heightCurrent, 2.0f);
    EXPECT_FALSE(orbit->snap);
}

// --- Turning ------------------------------------------------------------------------------------------

TEST_F(OrbitTest, YawStaysWithinOneTurn) {
    Build({glm::vec2(0.0f)}, 1);
    Frames(1);
    for (const float start : {0.0f, 0.25f}) {
        for (const float degrees : {0.0f, 359.99f, 360.0f, 720.5f, -0.0001f, -360.0f, -1e6f, 1e7f, -1e-30f}) {
            orbit->rotationY = start;
            orbit->RotateCamera(glm::vec2(degrees, 0.0f));
            EXPECT_GE(orbit->rotationY, 0.0f) << start << " " << degrees;
            EXPECT_LT(orbit->rotationY, 1.0f) << start << " " << degrees;
        }
    }
    for (const float speed : {-1e6f, -90.0f, -1e-3f, 1e-3f, 720.0f, 1e7f}) {
        orbit->rotationY = 0.0f;
        orbit->SetRotationSpeed(glm::vec2(speed, 0.0f));
        for (int i = 0; i < 30; i++) {
            Frames(1);
            ASSERT_GE(orbit->rotationY, 0.0f) << speed;
            ASSERT_LT(orbit->rotationY, 1.0f) << speed;
        }
    }
}

// A spin fades the same way at any frame rate, by the per-frame factor e^(-4 dt) - 0.4 dt.
TEST_F(OrbitTest, SpinFadesAlikeAtThirtySixtyAndOneHundredFortyFourFramesPerSecond) {
    Build({glm::vec2(0.0f)}, 1);
    Frames(1);
    float left[3];
    const int rates[3] = {30, 60, 144};
    for (int r = 0; r < 3; r++) {
        orbit->SetRotationSpeed(glm::vec2(360.0f, 0.0f));
        ASSERT_EQ(orbit->rotationSpeedY, 1.0f);
        Frames(rates[r], 1.0f / static_cast<float>(rates[r]));
        left[r] = orbit->rotationSpeedY;
        EXPECT_GT(left[r], 0.0f);
        EXPECT_LT(left[r], 0.02f) << rates[r];
    }
    EXPECT_NEAR(left[0], left[1], 0.02f);
    EXPECT_NEAR(left[1], left[2], 0.02f);
    EXPECT_NEAR(left[0], left[2], 0.02f);
}

// A pitch spin slows before either end and stops at it.
TEST_F(OrbitTest, PitchSpinStopsAtBothEnds) {
    Build({glm::vec2(0.0f), glm::vec2(2.0f, 1.0f)}, 2);
    Frames(1);
    for (const float speed : {400.0f, -400.0f, 5000.0f, -5000.0f}) {
        SCOPED_TRACE(speed);
        const float end = speed > 0.0f ? 1.0f : 0.0f;
        orbit->rotationX = 0.5f;
        orbit->SetRotationSpeed(glm::vec2(0.0f, speed));
        float last = orbit->rotationX, firstStep = -1.0f, lastStep = 0.0f;
        for (int i = 0; i < 120; i++) {
            Frames(1);
            const float step = std::fabs(orbit->rotationX - last);
            if (firstStep < 0.0f) firstStep = step;
            if (step > 0.0f) lastStep = step;
            // Never past the end, never back from it.
            ASSERT_LE(std::fabs(orbit->rotationX - end), std::fabs(last - end));
            last = orbit->rotationX;
        }
        EXPECT_LT(std::fabs(orbit->rotationX - end), 0.05f);
        if (std::fabs(speed) > 1000.0f) {
            EXPECT_EQ(orbit->rotationX, end);
        } else {
            EXPECT_LT(lastStep, firstStep / 10.0f);
        }
    }
}

// --- Limits -------------------------------------------------------------------------------------------

// With one voxel the range still spans from 2 to the far distance of a small build; under a full
// dim both ends are 3 % farther.
TEST_F(OrbitTest, DistanceRangeOfOneVoxelAndUnderTheDim) {
    Frames(1);
    EXPECT_EQ(orbit->distMin, 2.0f);
    EXPECT_FLOAT_EQ(orbit->distMax, 1.7f * 3.5f * 1.4f);  // nothing built: the smallest radius, 1.4 times

    Build({glm::vec2(0.0f)}, 1);
    Frames(200);
    EXPECT_EQ(orbit->distMin, 2.0f);
    EXPECT_GE(orbit->distMax, 4.0f * (1.4f - 0.4f * orbit->anyVoxelsCurrent));
    EXPECT_NEAR(orbit->anyVoxelsCurrent, 1.0f, 1e-4f);
    const float farEnd = orbit->distMax;

    dim.alpha.SnapTo(1.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(orbit->distMin, 2.06f);
    EXPECT_FLOAT_EQ(orbit->distMax, farEnd * 1.03f);
    dim.alpha.SnapTo(-1.0f);
    Frames(1);
    EXPECT_EQ(orbit->distMin, 2.0f);
}

TEST_F(OrbitTest, ZoomAndPitchStayInTheirRanges) {
    Build({glm::vec2(0.0f), glm::vec2(2.0f, 1.0f)}, 3);
    Frames(1);
    for (const float wheel : {-100.0f, 100.0f, 0.3f, -0.3f}) {
        orbit->ScrollZoom(wheel);
        EXPECT_GE(orbit->zoomTarget, 0.0f);
        EXPECT_LE(orbit->zoomTarget, 1.0f);
        Frames(120);
        EXPECT_GE(orbit->nonDollyDist, orbit->distMin - 1e-4f);
        EXPECT_LE(orbit->nonDollyDist, orbit->distMax + 1e-4f);
        EXPECT_GE(cam->fieldOfView, 16.0f - 1e-4f);
        EXPECT_LE(cam->fieldOfView, 35.0f + 1e-4f);
    }
    // Steepest: 88 degrees down. Lowest: the camera at sea level, looking up at the pivot.
    orbit->RotateCamera(glm::vec2(0.0f, 1e4f));
    Frames(1);
    EXPECT_NEAR(std::asin(-Forward().y) * OrbitalCamera::radToDeg, 88.0f, 1e-2f);
    orbit->RotateCamera(glm::vec2(0.0f, -1e4f));
    Frames(1);
    EXPECT_EQ(orbit->rotationX, 0.0f);
    EXPECT_NEAR(cam->transform().position().y, 0.0f, 1e-3f);
    EXPECT_GT(Forward().y, 0.0f);
}

// However far the keys push, the pivot stays inside the build.
TEST_F(OrbitTest, ThePivotStaysInsideTheBuild) {
    Build({glm::vec2(0.0f), glm::vec2(3.0f, 2.0f), glm::vec2(-2.0f, 3.0f)}, 2);
    Frames(1);
    const glm::vec3 pushes[] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {-1.0f, 1.0f, 1.0f}, {0.0f, -1.0f, 0.0f}};
    for (const glm::vec3 push : pushes) {
        for (int i = 0; i < 120; i++) {
            engine::Time::BeginFrame(1.0f / 60.0f);
            orbit->WASDCamera(push * 10.0f);
            orbit->Place(engine::Time::deltaTime());
        }
        for (const float f : {orbit->panHexTargetX, orbit->panHexTargetY, orbit->panHeightTarget, orbit->panHexCurrentX,
                              orbit->panHexCurrentY, orbit->panHeightCurrent}) {
            EXPECT_GE(f, 0.0f);
            EXPECT_LE(f, 1.0f);
        }
        const glm::vec3 pivot = orbit->Pivot();
        EXPECT_GE(pivot.y, 0.0f);
        EXPECT_LE(pivot.y, static_cast<float>(rig.graph.boundsHeight) + 1e-3f);
        const glm::vec3 hex = GridGenerator::PlaneToHex(glm::vec2(pivot.x, pivot.z));
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_GE(hex[axis], static_cast<float>(rig.graph.bounds.c0[axis]) - 1e-2f);
            EXPECT_LE(hex[axis], static_cast<float>(rig.graph.bounds.c1[axis]) + 1e-2f);
        }
    }
}

// --- Input moves the camera ---------------------------------------------------------------------------

TEST_F(OrbitTest, TurningZoomingAndMovingMoveTheCamera) {
    Build({glm::vec2(0.0f), glm::vec2(3.0f, 2.0f), glm::vec2(-2.0f, 3.0f)}, 2);
    Frames(1);
    const glm::vec3 forward = Forward();
    orbit->RotateCamera(glm::vec2(90.0f, 0.0f));
    Frames(1);
    // A quarter turn to the right about the vertical: the old right is the new forward.
    EXPECT_NEAR(orbit->rotationY, 0.25f, 1e-6f);
    EXPECT_NEAR(Forward().x, forward.z, 1e-4f);
    EXPECT_NEAR(Forward().z, -forward.x, 1e-4f);

    const float far = orbit->currentDist;
    orbit->ScrollZoom(0.25f);  // two halvings of the zoom distance
    Frames(120);
    EXPECT_LT(orbit->currentDist, far);
    EXPECT_LT(orbit->zoomTarget, 0.5f);

    // Forward on the keys: the pivot moves the way the camera looks, along the plane.
    const glm::vec3 before = orbit->Pivot();
    for (int i = 0; i < 10; i++) {
        engine::Time::BeginFrame(1.0f / 60.0f);
        orbit->WASDCamera(glm::vec3(0.0f, 0.0f, 1.0f));
        orbit->Place(engine::Time::deltaTime());
    }
    Frames(120);
    const glm::vec3 moved = orbit->Pivot() - before;
    ASSERT_GT(glm::length(glm::vec2(moved.x, moved.z)), 0.05f);
    const glm::vec2 look = glm::normalize(glm::vec2(Forward().x, Forward().z));
    EXPECT_GT(glm::dot(glm::normalize(glm::vec2(moved.x, moved.z)), look), 0.9f);

    // Focus puts the pivot on a point of the build.
    const glm::vec3 spot(3.0f, 1.0f, 2.0f);
    orbit->Focus(spot);
    Frames(300);
    EXPECT_LT(glm::distance(orbit->Pivot(), spot), 0.5f);
}

// A drag over the build carries the world with the pointer; one that does not move leaves all as
// it was.
TEST_F(OrbitTest, DragPanFollowsThePointer) {
    Build({glm::vec2(0.0f), glm::vec2(3.0f, 2.0f), glm::vec2(-2.0f, 3.0f), glm::vec2(1.0f, -3.0f)}, 3);
    Frames(1);
    const glm::vec2 start(640.0f, 360.0f), delta(-40.0f, 0.0f);
    const glm::vec3 grabbed = cam->ScreenPointToRay(start).GetPoint(orbit->currentDist);
    orbit->PanCamera(start, delta);
    Frames(1);
    const glm::vec2 seen(cam->WorldToScreenPoint(grabbed));
    EXPECT_LT(glm::distance(seen, start + delta), 4.0f);
    EXPECT_EQ(orbit->panHexTargetX, orbit->panHexCurrentX);

    const glm::vec3 pan(orbit->panHexCurrentX, orbit->panHexCurrentY, orbit->panHeightCurrent);
    orbit->PanCamera(start, glm::vec2(0.0f));
    EXPECT_EQ(glm::vec3(orbit->panHexCurrentX, orbit->panHexCurrentY, orbit->panHeightCurrent), pan);
}

// With nothing built a drag moves the empty world under the pointer, and the world is generated
// afresh only when the centre, rounded half to even, reaches another hex.
TEST_F(OrbitTest, EmptyWorldPanRecentresOnlyOnANewHex) {
    ASSERT_FALSE(rig.graph.anyVoxels());
    Frames(1);
    const glm::vec2 start(640.0f, 200.0f), delta(30.0f, 25.0f);
    const auto seaPoint = [&](glm::vec2 pixel) {
        const engine::Ray ray = cam->ScreenPointToRay(pixel);
        return ray.GetPoint(-ray.origin.y / ray.direction.y);
    };
    const glm::vec3 grabbed = seaPoint(start);
    orbit->PanCamera(start, delta);
    Frames(1);
    EXPECT_LT(glm::distance(glm::vec2(cam->WorldToScreenPoint(grabbed)), start + delta), 0.5f);

    struct Step {
        float x, y;
        glm::ivec2 centre;
        bool restarts;
    };
    // The box's centre in cube x and y, and where the empty world is centred after it.
    const Step steps[] = {
        {0.5f, 0.5f, {0, 0}, false}, {0.6f, 0.0f, {1, 0}, true},  {1.4f, 0.2f, {1, 0}, false},
        {1.5f, -0.5f, {2, 0}, true}, {2.5f, 0.4f, {2, 0}, false}, {-3.5f, -2.5f, {-4, -2}, true},
    };
    rig.graph.SetEmptyBoundsCenter(glm::ivec2(0));
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + ", " + std::to_string(s.y));
        world.state = WorldMaster::State::Done;
        orbit->boundsTarget = Ui::float3x2(glm::vec3(s.x, s.y, -s.x - s.y), glm::vec3(s.x, s.y, -s.x - s.y));
        orbit->WASDCamera(glm::vec3(0.0f));
        EXPECT_EQ(glm::ivec2(rig.graph.bounds.c0), s.centre);
        EXPECT_EQ(world.state == WorldMaster::State::NormalStart, s.restarts);
    }
}

// The gamepad cursor building at the pivot keeps the pivot where it is while the bounds grow.
TEST_F(OrbitTest, BoundsGrowingUnderTheGamepadCursorKeepThePivot) {
    Build({glm::vec2(0.0f), glm::vec2(3.0f, 2.0f)}, 2);
    Frames(1);
    orbit->panHexTargetX = 0.3f;
    orbit->panHexTargetY = 0.7f;
    orbit->panHeightTarget = 0.6f;
    Frames(300);
    const glm::vec3 pivot = orbit->Pivot();

    bool adding = true;
    orbit->gamepadIsAdding = [&adding] { return adding; };
    Build({glm::vec2(-3.0f, -2.0f)}, 4);
    Frames(300);
    EXPECT_LT(glm::distance(orbit->Pivot(), pivot), 0.05f);

    // Without the cursor the fractions stay and the pivot moves with the bounds.
    adding = false;
    const glm::vec3 fractions(orbit->panHexTargetX, orbit->panHexTargetY, orbit->panHeightTarget);
    Build({glm::vec2(5.0f, -1.0f)}, 1);
    Frames(300);
    EXPECT_EQ(glm::vec3(orbit->panHexTargetX, orbit->panHexTargetY, orbit->panHeightTarget), fractions);
    EXPECT_GT(glm::distance(orbit->Pivot(), pivot), 0.05f);
}

// --- Guards -------------------------------------------------------------------------------------------

TEST_F(OrbitTest, NothingBecomesNaNBeforeTheFirstPlacementOrInAWindowWithoutArea) {
    // Never placed: no distance yet, no height.
    orbit->RotateCamera(glm::vec2(10.0f, 10.0f));
    orbit->SetRotationSpeed(glm::vec2(10.0f, 10.0f));
    orbit->ScrollZoom(1.0f);
    orbit->GamepadZoom(1.0f);
    orbit->PinchZoom(2.0f);
    for (const float v :
         {orbit->rotationX, orbit->rotationY, orbit->rotationSpeedX, orbit->zoomTarget, orbit->zoomCurrent}) {
        EXPECT_TRUE(std::isfinite(v));
    }

    const glm::vec3 position = cam->transform().position();
    engine::Screen::SetSize(0, 0);
    Frames(3);
    EXPECT_EQ(cam->transform().position(), position);
    EXPECT_TRUE(orbit->snap);
    engine::Screen::SetSize(640, 0);
    Frames(1);
    EXPECT_TRUE(orbit->snap);

    engine::Screen::SetSize(640, 360);
    Frames(1);
    EXPECT_TRUE(Finite(cam->transform().position()));
    EXPECT_FALSE(orbit->snap);
}

}  // namespace
}  // namespace Kestrow
