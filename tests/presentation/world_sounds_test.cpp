/*
 * Plays world sounds without a device and checks which sources sound, where and how. PlaySound
 * only gathers weighted requests in the ManySound of their kind; the manager's OnUpdate then turns
 * them into one source taken from the pool. The tests call these two by hand and read the result
 * from the engine's list of enabled sources. Game time moves only when a test ticks the runtime,
 * so spacing, recovery and the sea's position are exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "architecture/sandbanker.h"
#include "core/layer_master.h"
#include "engine/engine.h"
#include "engine/physics/physics_world.h"
#include "presentation/audio/ambience.h"
#include "presentation/audio/audio_source_pool.h"
#include "presentation/audio/many_sounds_manager.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Audio {
namespace {

using SoundType = IManySoundsManager::SoundType;

// One channel at 48000 samples a second, so the default 0.2 s is 9600 equal samples. The name lets
// a test tell which kind was played.
std::shared_ptr<engine::AudioClip> Clip(const char* name, float seconds = 0.2f) {
    return std::make_shared<engine::AudioClip>(name, 48000, 1,
                                               std::vector<float>(static_cast<size_t>(seconds * 48000), 0.1f));
}

// A camera at (0, 0, -10) looking along +z with a square view 60 degrees high, so the plane z = 0
// shows x and y from -5.77 to 5.77; a pool of sixteen sources; a manager with the kinds asked for.
class WorldSoundsTest : public ::testing::Test {
protected:
    // 10 * tan(30 degrees), the camera's distance from the plane times the tangent of half its
    // view. It holds only while the constructor leaves the camera's field of view at its default.
    static constexpr float kHalf = 5.7735027f;

    WorldSoundsTest() {
        engine::GameObject& eye = engine::GameObject::Create("Camera");
        eye.transform().SetPosition({0.0f, 0.0f, -10.0f});
        camera = &eye.AddComponent<engine::Camera>();
        // A square view lets At use kHalf for x and y alike.
        camera->aspectOverride = 1.0f;

        engine::GameObject& poolObject = engine::GameObject::Create("AudioSourcePool");
        engine::GameObject::Create("Source", &poolObject.transform()).AddComponent<engine::AudioSource>();
        pool = &poolObject.AddComponent<AudioSourcePool>();
        // A tick of zero length: the pool gets its start without moving game time.
        runtime.Tick(0.0f);  // the pool starts and copies its source

        master.isDimmed = false;
        master.clickEffect = &clicks;
    }

    // The manager goes on last, so it finds its children when it is enabled.
    ManySoundsManager& Manager(std::initializer_list<const char*> kinds) {
        engine::GameObject& root = engine::GameObject::Create("ManySoundsManager");
        for (const char* kind : kinds) {
            // The object's name is what ties the child to a SoundType, so it must match an
            // enumerator exactly.
            ManySound& s = engine::GameObject::Create(kind, &root.transform()).AddComponent<ManySound>();
            s.audioSourcePool = pool;
            s.clips = {Clip(kind)};
            s.usePropPitch = 0.0f;  // no wobble: pitches exact
        }
        ManySoundsManager& m = root.AddComponent<ManySoundsManager>();
        // These come after AddComponent, which has already built the table; they must be set
        // before the first request.
        m.master = &master;
        m.mainCamera = camera;
        m.physics = &physics;
        return m;
    }
    // The entry is null for a kind that was not passed to Manager, so ask only for those that
    // were.
    ManySound& Kind(ManySoundsManager& m, SoundType t) { return *m.soundDict[static_cast<size_t>(t)]; }
    // At viewport (x, y) on the plane z = 0.
    static glm::vec3 At(float x, float y) { return {(2.0f * x - 1.0f) * kHalf, (2.0f * y - 1.0f) * kHalf, 0.0f}; }
    // Looks at all enabled sources, not just the pool's, and in the engine's order, so an index
    // says nothing about which was played first.
    std::vector<engine::AudioSource*> Playing() const {
        std::vector<engine::AudioSource*> out;
        for (engine::AudioSource* s : engine::AudioSource::allEnabled()) {
            if (s->isPlaying()) out.push_back(s);
        }
        return out;
    }

    // Declared before runtime, which is initialised with it.
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    engine::physics::PhysicsWorld physics;
    WorldMaster master;
    Fakes::FakeClickEffect clicks;
    engine::Camera* camera = nullptr;
    AudioSourcePool* pool = nullptr;
};

TEST_F(WorldSoundsTest, TwoHundredRequestsMakeOneSoundAtTheWeightedMeanOfTheElevenAccepted) {
    ManySoundsManager& m = Manager({"Tile"});
    // A fixed seed gives the same 200 points on each run.
    engine::Random rng(7);
    glm::vec3 sum(0.0f);
    float weights = 0.0f, pan = 0.0f;
    for (int i = 0; i < 200; i++) {
        // Two declarators, so x is surely drawn before y; as two arguments of one call their order
        // would be open.
        const float x = rng.Range(0.05f, 0.95f), y = rng.Range(0.05f, 0.95f);
        m.PlaySound(SoundType::Tile, At(x, y), -0.2f, 1.0f);
        // Requests after the eleventh are refused, so the expected mean leaves them out.
        if (i < 11) {
            const float w = ManySoundsManager::Weight(x, y);
            sum += At(x, y) * w;
            weights += w;
            pan += x * w;
        }
        if (i == 10) {
            // An accepted request costs 5: ten bring the counter to 50, which still lets the
            // eleventh in, and 55 shuts out the rest.
            EXPECT_EQ(m.counter, 55);
        }
    }
    EXPECT_NEAR(Kind(m, SoundType::Tile).denom, weights, 1e-4f);
    m.OnUpdate();
    EXPECT_EQ(m.counter, 0);
    const std::vector<engine::AudioSource*> playing = Playing();
    ASSERT_EQ(playing.size(), 1u);
    const glm::vec3 mean = sum / weights;
    EXPECT_NEAR(glm::distance(playing[0]->transform().position(), mean), 0.0f, 1e-4f);
    // Maps the weighted mean of viewport x from 0..1 to a pan of -1..1: 0.5 is the middle, 0.75
    // gives 0.5.
    EXPECT_NEAR(playing[0]->panStereo, 2.0f * pan / weights - 1.0f, 1e-5f);
    EXPECT_NEAR(playing[0]->pitch, std::exp(-0.2f), 1e-5f);
    EXPECT_FLOAT_EQ(playing[0]->volume, 1.0f);  // the weights add up past 1; a new kind is not damped
    EXPECT_EQ(playing[0]->clip->name, "Tile");
}

TEST_F(WorldSoundsTest, RequestsWeighByHowCentralTheyAreAndMixLogPitches) {
    struct Case {
        float x, y, weight;
    } cases[] = {
        {0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f},
        {0.5f, 0.1f, 1.0f}, {0.9f, 0.5f, 1.0f}, {0.75f, 0.75f, 0.5625f},
    };
    // A point in line with the centre keeps its full weight even near an edge; in these cases only
    // being off centre both ways lowers it.
    for (const Case& c : cases) EXPECT_NEAR(ManySoundsManager::Weight(c.x, c.y), c.weight, 1e-6f) << c.x << " " << c.y;

    // Weights 0.25 and 0.75 (the volume scales them) of log-pitches -0.2 and 0.2 give 0.1.
    ManySoundsManager& m = Manager({"Prop"});
    m.PlaySound(SoundType::Prop, At(0.5f, 0.5f), -0.2f, 0.25f);
    m.PlaySound(SoundType::Prop, At(0.5f, 0.5f), 0.2f, 0.75f);
    m.PlaySound(SoundType::Prop, At(0.0f, 1.0f), 3.0f, 1.0f);  // a corner: weight 0, counts for nothing
    m.OnUpdate();
    const std::vector<engine::AudioSource*> playing = Playing();
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_NEAR(playing[0]->pitch, std::exp(0.1f), 1e-5f);
    // The weights 0.25 and 0.75 add up to exactly 1, and that sum is the volume.
    EXPECT_NEAR(playing[0]->volume, 1.0f, 1e-6f);
}

TEST_F(WorldSoundsTest, RequestsAreDroppedWhileDimmedOffScreenRightAfterAPlayOrAClick) {
    ManySoundsManager& m = Manager({"Window"});
    ManySound& window = Kind(m, SoundType::Window);
    struct Case {
        const char* what;
        glm::vec3 at;
        bool dimmed;
        float sinceClick;  // game seconds since the last edit click
        bool accepted;
    } cases[] = {
        {"on screen", At(0.5f, 0.5f), false, 1.0f, true},
        {"dimmed", At(0.5f, 0.5f), true, 1.0f, false},
        {"left of the screen", At(-0.1f, 0.5f), false, 1.0f, false},
        {"behind the camera", {0.0f, 0.0f, -20.0f}, false, 1.0f, false},
        {"just after a click", At(0.5f, 0.5f), false, 0.05f, false},
        {"after the click's quiet", At(0.5f, 0.5f), false, 0.1f, true},
    };
    for (const Case& c : cases) {
        master.isDimmed = c.dimmed;
        // Set back from the present game time, so each case fixes the click's age without a tick.
        clicks.lastClick = static_cast<float>(engine::Time::time()) - c.sinceClick;
        // No OnUpdate runs between the cases, so the counter and the gathered weight are cleared
        // by hand.
        m.counter = 0;
        window.denom = 0.0f;
        m.PlaySound(SoundType::Window, c.at, 0.0f, 1.0f);
        EXPECT_EQ(window.denom > 0.0f, c.accepted) << c.what;
        EXPECT_EQ(m.counter, c.accepted ? 5 : 1) << c.what;  // a dropped request still costs one
    }
    // A kind that has just played stays quiet for its spacing.
    m.OnUpdate();
    // The last case was accepted and its weight left in place, so the update had one sound to
    // play.
    ASSERT_EQ(Playing().size(), 1u);
    m.PlaySound(SoundType::Window, At(0.5f, 0.5f), 0.0f, 1.0f);
    EXPECT_EQ(window.denom, 0.0f);
    // Just past the spacing, so the same request is taken again.
    runtime.Tick(0.11f);
    m.PlaySound(SoundType::Window, At(0.5f, 0.5f), 0.0f, 1.0f);
    EXPECT_GT(window.denom, 0.0f);

    // A kind without its child is logged by name.
    engine::LogCapture log;
    m.PlaySound(SoundType::Spire, At(0.5f, 0.5f), 0.0f, 1.0f);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "No sound = Spire"));
}

TEST_F(WorldSoundsTest, AHiddenPointIsMuffledAndAttenuationFallsWithEachPlay) {
    ManySoundsManager& m = Manager({"Debris"});
    ManySound& debris = Kind(m, SoundType::Debris);
    // Both spacings are zero so that plays can follow each other with no game time between them.
    debris.timeSpacing = 0.0f;
    debris.clickSoundSpacing = 0.0f;
    // In the open: full volume and pitch; attenuation 0.9 after one play, 0.81 after two.
    m.PlaySound(SoundType::Debris, At(0.5f, 0.5f), 0.0f, 1.0f);
    m.OnUpdate();
    EXPECT_FLOAT_EQ(Playing().at(0)->volume, 1.0f);
    EXPECT_NEAR(debris.attenuation, 0.9f, 1e-6f);
    m.PlaySound(SoundType::Debris, At(0.5f, 0.5f), 0.0f, 1.0f);
    m.OnUpdate();
    EXPECT_NEAR(debris.attenuation, 0.81f, 1e-6f);
    // Recovery: a time constant of 10 s of game time, frame by frame.
    for (int i = 0; i < 60; i++) {
        // Sixty steps of 1/6 s make 10 s, one time constant: the gap to 1 shrinks from 0.19 to
        // 0.19 / e, about 0.07, and attenuation ends near 0.93.
        runtime.Tick(1.0f / 6.0f);
        m.OnUpdate();
    }
    EXPECT_NEAR(debris.attenuation, 1.0f - 0.19f * std::exp(-1.0f), 1e-4f);

    // A voxel wall between the camera and the point: 0.4 of the volume, 0.8 of the pitch.
    debris.attenuation = 1.0f;
    // Centred at z = -5, halfway between the camera at -10 and the point at 0.
    physics.AddBox({0.0f, 0.0f, -5.0f}, {4.0f, 4.0f, 1.0f}, LayerMaster::voxelLayer);
    m.PlaySound(SoundType::Debris, At(0.5f, 0.5f), 0.0f, 1.0f);
    m.OnUpdate();
    engine::AudioSource* hidden = nullptr;
    // Earlier plays in the open may be in the list too, so the muffled one is found by its low
    // volume.
    for (engine::AudioSource* s : Playing()) {
        if (s->volume < 0.5f) hidden = s;
    }
    ASSERT_NE(hidden, nullptr);
    EXPECT_NEAR(hidden->volume, 0.4f, 1e-5f);
    EXPECT_NEAR(hidden->pitch, 0.8f, 1e-5f);
}

TEST_F(WorldSoundsTest, APoolHandsOutChildOneFirstAndCutsOffASourceWhenItsTurnComesRound) {
    ASSERT_EQ(pool->transform().childCount(), 16);
    engine::AudioSource* first = pool->GetAudioSource();
    EXPECT_EQ(first, pool->transform().GetChild(1).gameObject().GetComponent<engine::AudioSource>());
    // Five seconds long and no tick follows, so the clip cannot end by itself; if it stops, the
    // pool stopped it.
    first->clip = Clip("long", 5.0f);
    first->volume = 0.3f;
    first->pitch = 2.0f;
    first->panStereo = -1.0f;
    first->Play();
    // The first call gave child 1 and these give 2 to 15; the sixteenth call wraps to child 0, and
    // the seventeenth is back at child 1.
    for (int i = 0; i < 14; i++) pool->GetAudioSource();
    EXPECT_EQ(pool->GetAudioSource(), pool->transform().GetChild(0).gameObject().GetComponent<engine::AudioSource>());
    EXPECT_TRUE(first->isPlaying());
    EXPECT_EQ(pool->GetAudioSource(), first);
    EXPECT_FALSE(first->isPlaying());
    // The pool also undoes the last user's settings, so a new sound does not inherit them.
    EXPECT_EQ(first->volume, 1.0f);
    EXPECT_EQ(first->pitch, 1.0f);
    EXPECT_EQ(first->panStereo, 0.0f);
}

TEST_F(WorldSoundsTest, AMisnamedOrRepeatedKindLeavesTheTableEmptyWithoutThrowing) {
    for (const char* bad : {"Tiles", "Prop"}) {
        // Opened before the manager is made, since the table is built, and the error logged, while
        // the component is added. A fresh capture on each pass keeps the count at one.
        engine::LogCapture log;
        ManySoundsManager& m = Manager({"Prop", bad});
        // One bad child empties the whole table: the valid Prop is not kept either.
        for (ManySound* s : m.soundDict) EXPECT_EQ(s, nullptr) << bad;
        EXPECT_EQ(log.Count(engine::LogLevel::Error), 1) << bad;
        EXPECT_FALSE(m.RebuildSoundDict());
    }
    ManySoundsManager& good = Manager({"Prop", "BirdTakeoff1"});
    EXPECT_TRUE(good.RebuildSoundDict());
    EXPECT_NE(good.soundDict[static_cast<size_t>(SoundType::BirdTakeoff1)], nullptr);
}

TEST_F(WorldSoundsTest, TheSeaFollowsTheShoreVertexNearestTheCamera) {
    engine::GameObject& shore = engine::GameObject::Create("Sandbanker");
    Sandbanker& sand = shore.AddComponent<Sandbanker>();
    WaterSound& water = engine::GameObject::Create("WaterSound").AddComponent<WaterSound>();
    water.sandbanker = &sand;
    water.mainCamera = camera;
    runtime.Tick(0.016f);
    EXPECT_EQ(water.transform().position(), glm::vec3(0.0f));  // nothing built: the origin
    // From the camera at (0, 0, -10) the distances are about 31.6, 6 and 15.1, so the middle
    // vertex wins.
    sand.verts = {{30, 0, 0}, {0, 0, -4}, {2, 0, 5}};
    runtime.Tick(0.016f);
    EXPECT_EQ(water.transform().position(), glm::vec3(0, 0, -4));
    // As near as (0, 0, -4): the list is searched from its end, so the later vertex is kept.
    sand.verts.push_back({0, 0, -16});
    runtime.Tick(0.016f);
    EXPECT_EQ(water.transform().position(), glm::vec3(0, 0, -16));
}

}  // namespace
}  // namespace Kestrow::Audio
