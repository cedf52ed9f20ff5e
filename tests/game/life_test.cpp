// Birds and butterflies in the running game: a town with many props is built through the real
// pipeline, played for some seconds of game time with a few edits among the birds, and
// photographed from afar and close up (the frames land in life_frames/ beside the test). The
// flocks must have found the props' spots, perched birds, startled and flown some, let butterflies
// rest and flutter, and kept all of them where they belong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/particles/particle_system.h"
#include "engine/transform.h"
#include "game_fixture.h"
#include "presentation/life/bird_flock.h"
#include "presentation/life/butterfly_flock.h"
#include "presentation/screenshot_camera.h"
#include "util/extra_math.h"
#include "world/grid/grid_generator.h"

namespace Kestrow::GameTest {
namespace {

using Life::BirdState;

class LifeGame : public ::testing::Test {
protected:
    void SetUp() override {
        // On the manual clock: how far the build gets in a frame, and so what the flocks have drawn
        // from the random source by the time the town stands, is the same however loaded the
        // machine is.
        run = std::make_unique<GameRun>(640, 360, GameRun::Budget::ManualClock);
        if (!run->ready()) GTEST_SKIP() << "no OpenGL 4 context";
        ASSERT_TRUE(run->Boot());
        const Game::TownPlan plan = MakeSeededTown(5, 800);
        run->log.Clear();
        const Game::ShareCodeShot shot = run->Shoot(plan.ShareCode(), 40000, false);
        ASSERT_EQ(shot.status(), Game::ShareCodeShot::Status::Done) << shot.error();
        std::filesystem::create_directories(kFrames);
    }

    Life::BirdFlock& birds() const { return *run->game().birds; }
    Life::ButterflyFlock& butterflies() const { return *run->game().butterflies; }
    engine::Camera& camera() const { return *run->game().mainCamera; }

    void Play(float seconds) {
        const int frames = static_cast<int>(seconds * 60.0f);
        for (int i = 0; i < frames; i++) run->Tick();
    }

    // The whole window through the screenshot capture, written to the frames folder.
    void Capture(const std::string& name) {
        const int w = engine::Screen::width, h = engine::Screen::height;
        const ScreenRect whole{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
        const engine::Image image = run->game().screenshots->Capture(whole, w, h, w, h, camera());
        ASSERT_FALSE(image.empty());
        WriteImage(image, std::string(kFrames) + "/" + name + ".png");
    }

    // The camera at `distance` from a point, looking at it from the direction `from`.
    void LookAt(glm::vec3 target, float distance, glm::vec3 from = glm::vec3(0.6f, 0.55f, -0.6f)) {
        const glm::vec3 dir = glm::normalize(from);
        camera().transform().SetPosition(target + dir * distance);
        camera().transform().SetRotation(glm::quatLookAtLH(-dir, glm::vec3(0.0f, 1.0f, 0.0f)));
        camera().nearClipPlane = std::max(0.02f, distance * 0.1f);
    }

    // The seven poses and every butterfly colouring side by side, close up, in the town's light.
    void Gallery() {
        std::vector<glm::vec3> points;
        run->game().BuildPoints(points);
        glm::vec3 lo(1e9f);
        for (const glm::vec3& p : points) lo = glm::min(lo, p);
        const glm::vec3 origin(lo.x - 1.5f, 1.2f, lo.z + 2.0f);
        engine::GameObject& root = engine::GameObject::Create("Gallery", &run->game().transform());
        const Life::BirdFlock& f = birds();
        const std::shared_ptr<engine::Mesh> poses[] = {f.sitMesh,  f.halfSitMesh, f.standMesh, f.landMesh,
                                                       f.flapMesh, f.flyMesh,     f.glideMesh};
        const auto place = [&](const std::shared_ptr<engine::Mesh>& mesh, glm::vec3 p, float yaw) {
            engine::GameObject& o = engine::GameObject::Create(mesh->name, &root.transform());
            o.AddComponent<engine::MeshFilter>().sharedMesh = mesh;
            o.AddComponent<engine::MeshRenderer>().SetSharedMaterial(run->game().materials.props);
            o.transform().SetPositionAndRotation(p, engine::Euler(0.0f, yaw, 0.0f));
        };
        for (int i = 0; i < 7; i++)
            place(poses[i], origin + glm::vec3(0.3f * static_cast<float>(i), 0.0f, 0.0f), -60.0f);
        int i = 0;
        for (const auto& c : butterflies().colourings) {
            const glm::vec3 p = origin + glm::vec3(0.12f * static_cast<float>(i++), -0.3f, 0.0f);
            place(c.flap, p, -30.0f);
            place(c.sit, p + glm::vec3(0.0f, 0.0f, 0.12f), -30.0f);
            place(c.sitFlap, p + glm::vec3(0.0f, 0.0f, 0.24f), -30.0f);
        }
        run->Tick();
        LookAt(origin + glm::vec3(0.9f, 0.0f, 0.0f), 2.8f, glm::vec3(-0.1f, 0.3f, 1.0f));
        Capture("gallery_gulls");
        LookAt(origin + glm::vec3(0.2f, -0.3f, 0.12f), 0.5f, glm::vec3(-0.3f, 0.9f, 0.6f));
        Capture("gallery_butterflies");
        LookAt(origin + glm::vec3(1.5f, 0.0f, 0.0f), 0.45f, glm::vec3(-0.2f, 0.25f, 1.0f));
        Capture("gallery_flight");
        // The puff a bird leaves in when its spot goes while there are too many birds.
        engine::ParticleSystem& puff = *birds().featherEffect;
        const glm::vec3 at = origin + glm::vec3(0.9f, 0.6f, 0.0f);
        puff.transform().SetPosition(at);
        puff.Play();
        for (int frame = 0; frame < 12; frame++) run->Tick();
        EXPECT_GT(puff.particleCount(), 10);
        LookAt(at, 0.8f, glm::vec3(-0.2f, 0.3f, 1.0f));
        Capture("feathers");
    }

    static constexpr const char* kFrames = "life_frames";
    std::unique_ptr<GameRun> run;
};

TEST_F(LifeGame, ATownWithManyPropsGetsBirdsAndButterflies) {
    // Built: the spots are counted and the first birds sit on them.
    ASSERT_GE(birds().birdLandingCount, 88);
    ASSERT_GE(birds().minBirdCount, 1);
    EXPECT_GE(birds().activeBirdsCount, birds().minBirdCount);
    EXPECT_LE(birds().activeBirdsCount, birds().maxBirdCount);
    for (const Life::Bird* b : birds().birds) {
        EXPECT_TRUE(b->stateNext == BirdState::Stopping || b->stateNext == BirdState::Stopped);
        ASSERT_NE(b->landing, nullptr);
    }
    // Spots come and go while a town is built: the count lies within the margin, never above 16.
    EXPECT_GE(butterflies().liveCount(), 1);
    EXPECT_LE(butterflies().liveCount(), std::min(Life::ButterflyFlock::AddTarget(butterflies().landingCount), 16));

    Play(1.0f);
    // Edits beside perched birds startle the birds round them, as a player building would: each on
    // top of the column nearest a bird, when the new voxel comes within reach of the bird.
    int edits = 0;
    for (size_t k = 0; k < birds().birds.size() && edits < 3; k++) {
        const Life::Bird* b = birds().birds[k];
        if (b->stateNext != BirdState::Stopped) continue;
        const Quads::Vert v = run->game().grid.GetClostestVertPosition(glm::vec2(b->pos.x, b->pos.z));
        HoverData hover = run->AddOnTop(v.hexPos);
        const glm::vec3 click(v.planePos.x, static_cast<float>(hover.dstHeight) + 0.5f, v.planePos.y);
        if (glm::length(click - b->pos) > 0.9f) continue;
        Voxel* added = run->maker().AddClick(hover, VoxelType::Yellow);
        if (!added) continue;
        run->game().clickEffect->Click(hover, true, added);
        EXPECT_NE(b->stateNext, BirdState::Stopped) << "the bird beside the edit stayed put";
        edits++;
        Play(0.5f);
    }
    ASSERT_GT(edits, 0) << "no perched bird had a column top within reach";
    Play(2.0f);

    int perched = 0, flying = 0;
    // The flock's orbit point wanders up to 7 units (about 70 hex steps) outside the built area and
    // the birds swing past it, so a free bird 3 units out (30 steps) is no stray; one that flies off
    // for good or turns to NaN is.
    constexpr int kStrayMargin = 150;
    const Veln::Utils::int3x2 bounds = run->graph().bounds;
    for (const Life::Bird* b : birds().birds) {
        perched += b->stateNext == BirdState::Stopped;
        flying += b->stateNext == BirdState::Boiding || b->stateNext == BirdState::Landing ||
                  b->stateNext == BirdState::Leaving;
        ASSERT_TRUE(std::isfinite(b->pos.x) && std::isfinite(b->pos.y) && std::isfinite(b->pos.z));
        const glm::vec3 hex = GridGenerator::PlaneToHex(glm::vec2(b->pos.x, b->pos.z));
        EXPECT_TRUE(Veln::Utils::ExtraMath::Contains(
            Veln::Utils::int3x2(bounds.c0 - kStrayMargin, bounds.c1 + kStrayMargin), hex))
            << "a bird strayed far from the town: state " << static_cast<int>(b->stateNext) << " at " << b->pos.x << " "
            << b->pos.y << " " << b->pos.z;
        EXPECT_GT(b->pos.y, 0.0f);
    }
    EXPECT_GT(perched, 0);
    EXPECT_GT(flying, 0);
    int resting = 0, fluttering = 0;
    for (int i = 0; i < butterflies().activeButterflies->childCount(); i++) {
        const Life::Butterfly& b =
            *butterflies().activeButterflies->GetChild(i).gameObject().GetComponent<Life::Butterfly>();
        resting += b.state == Life::ButterflyState::Stopped;
        fluttering += b.state == Life::ButterflyState::Flying;
        ASSERT_NE(b.landing, nullptr);
        EXPECT_LT(glm::length(b.pos - b.landing->transform().position()), 2.0f) << "a butterfly strayed from its spot";
    }
    EXPECT_GT(resting, 0);
    EXPECT_GT(fluttering, 0);
    EXPECT_EQ(ReportErrors(run->log), 0);

    // The frames: the whole town as the orbit camera frames it, then close-ups of perched and
    // flying birds and of butterflies.
    Capture("town");
    int shotPerched = 0, shotFlying = 0;
    for (const Life::Bird* b : birds().birds) {
        if (b->stateNext == BirdState::Stopped && shotPerched < 3) {
            LookAt(b->pos, 0.6f);
            Capture("perched_" + std::to_string(shotPerched++));
        } else if (b->stateNext == BirdState::Boiding && shotFlying < 3) {
            LookAt(b->pos, 0.9f);
            Capture("flying_" + std::to_string(shotFlying++));
        }
    }
    for (int i = 0; i < std::min(3, butterflies().activeButterflies->childCount()); i++) {
        LookAt(butterflies().activeButterflies->GetChild(i).position(), 0.3f, glm::vec3(0.5f, 1.0f, -0.5f));
        Capture("butterfly_" + std::to_string(i));
    }
    Gallery();
}

}  // namespace
}  // namespace Kestrow::GameTest
