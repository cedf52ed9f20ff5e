// The edit feedback without a renderer: the click pitch run, where each burst plays, the colour
// hand-over, the bob's spring, and which particle hits sound.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/physics/physics_world.h"
#include "presentation/click_effect.h"
#include "presentation/click_particles.h"
#include "presentation/voxel_bob_effect.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "world/graph/graph_types.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {
namespace {

using engine::ParticleSystem;

// Shared ground for the fixtures below: a runtime on a hand-driven clock, and a WorldMaster whose
// flock and sound manager are fakes. The effects reach both through the master, so a test reads
// what was asked of them from the lists the fakes keep.
class FeedbackTest : public ::testing::Test {
protected:
    FeedbackTest() : runtime(clock) {
        engine::GameObject& root = engine::GameObject::Create("World");
        master = &root.AddComponent<WorldMaster>();
        master->SetEnabled(false);  // only its references are wanted; its pipeline stays idle
        master->flock = &flock;
        master->manySoundsManager = &sounds;
    }

    // Splits the wait into equal frames of about 0.05 s at most, so 0.12 s becomes three frames of
    // 0.04 s. A wait of zero gives no frames, and the division in the loop is then never reached.
    void Wait(float seconds) {
        const int frames = static_cast<int>(std::ceil(seconds / 0.05f));
        for (int i = 0; i < frames; i++) runtime.Tick(seconds / static_cast<float>(frames));
    }

    // Must be declared before the runtime: members are built in declaration order, and the runtime
    // is handed the clock as it is constructed.
    engine::ManualClock clock;
    engine::Runtime runtime;
    WorldMaster* master = nullptr;
    Fakes::FakeBirdFlock flock;
    Fakes::FakeManySoundsManager sounds;
};

// ---- The click effect ------------------------------------------------------------------------

class ClickEffectTest : public FeedbackTest {
protected:
    // Wires the effect by hand. Each particle system gets its settings from ClickParticles before
    // a test clicks, so the positions and colours checked later come from those settings together
    // with what the click changes.
    ClickEffectTest() {
        bob = &engine::GameObject::Create("Bob").AddComponent<VoxelBobEffect>();
        master->voxelBobEffect = bob;
        effect = &engine::GameObject::Create("ClickEffect").AddComponent<ClickEffect>();
        effect->master = master;
        effect->particle = &System("Burst");
        effect->dust = &System("Dust");
        effect->voxelSplash = &System("Splash");
        effect->colorPickEffect = &System("ColorPick");
        ClickParticles::Burst(*effect->particle, nullptr, 0);
        ClickParticles::Dust(*effect->dust);
        ClickParticles::Splash(*effect->voxelSplash);
        ClickParticles::ColorPick(*effect->colorPickEffect);
        for (int i = 0; i < 8; i++)
            sources.push_back(&engine::GameObject::Create("Source").AddComponent<engine::AudioSource>());
        // Hands out the eight sources in turn and stops each first, so a source that plays
        // afterwards was started by the effect. After eight hand-outs the ring repeats; a test
        // must call Played() before more than eight are taken, or a later sound overwrites an
        // earlier one it still wants to see.
        effect->getAudioSource = [this] {
            engine::AudioSource* s = sources[handedOut++ % sources.size()];
            s->Stop();
            return s;
        };
        // The prefixes overlap on purpose of the checks: "add" also begins "add1-0", while the
        // second clip of the first set is "add1", without the dash. Telling the two sets apart
        // therefore takes both a match on "add" and a mismatch on "add1-".
        effect->addClips = Clips("add", 3);
        effect->addClips1 = Clips("add1-", 3);
        effect->removeClips = Clips("remove", 3);
        effect->removeClips1 = Clips("remove1-", 3);
        effect->splashClips = Clips("splash", 4);
        effect->colorPickClips = Clips("pick", 3);
    }

    ParticleSystem& System(const char* name) { return engine::GameObject::Create(name).AddComponent<ParticleSystem>(); }
    // Clips of 4410 zero samples at 44100 per second, a tenth of a second of silence; the tests
    // look only at their names and at how they are played.
    static ClickEffect::Clips Clips(const std::string& prefix, int n) {
        ClickEffect::Clips clips;
        for (int i = 0; i < n; i++)
            clips.push_back(
                std::make_shared<engine::AudioClip>(prefix + std::to_string(i), 44100, 1, std::vector<float>(4410)));
        return clips;
    }
    // The sources handed out since the last call, in order.
    std::vector<engine::AudioSource*> Played() {
        std::vector<engine::AudioSource*> out;
        // Both counters only grow and are reduced to a ring index on use. With 2 taken and 4
        // handed out, this returns sources 2 and 3, and the next call starts at 4.
        for (; taken < handedOut; taken++) out.push_back(sources[taken % sources.size()]);
        return out;
    }
    // True when the clip's name starts with the prefix and the source is playing. The clips are
    // short, so ask before Wait moves the clock on.
    static bool Named(const engine::AudioSource* s, const std::string& prefix) {
        return s->clip && s->clip->name.rfind(prefix, 0) == 0 && s->isPlaying();
    }

    VoxelBobEffect* bob = nullptr;
    ClickEffect* effect = nullptr;
    std::vector<engine::AudioSource*> sources;
    size_t handedOut = 0, taken = 0;
};

// The pitch moves over five levels 0.32 apart, from 0.56 to 1.84. At either end one click repeats
// the level before the direction turns, which is why 1.84 and 0.56 each appear twice in a row.
TEST_F(ClickEffectTest, ThePitchClimbsAndFallsOverARunAndStartsAfreshAfterAPause) {
    const float run[] = {1.2f, 1.52f, 1.84f, 1.84f, 1.52f, 1.2f, 0.88f, 0.56f, 0.56f, 0.88f, 1.2f};
    for (float expected : run) {
        effect->Click(true, glm::vec2(1, 1), 2, VoxelType::Red);
        const std::vector<engine::AudioSource*> played = Played();
        ASSERT_EQ(played.size(), 2u);
        EXPECT_TRUE(Named(played[0], "add") && !Named(played[0], "add1-"));
        EXPECT_NEAR(played[0]->pitch, expected, 1e-3f);
        EXPECT_FLOAT_EQ(played[0]->volume, 0.4f);
        EXPECT_TRUE(Named(played[1], "add1-"));
        // The second layer's pitch is not fixed: it may lie anywhere from the first layer's pitch
        // to 1.2 times it, for example 1.2 to 1.44 on the first click.
        EXPECT_GE(played[1]->pitch, expected - 1e-3f);
        EXPECT_LE(played[1]->pitch, expected * 1.2f + 1e-3f);
        EXPECT_FLOAT_EQ(played[1]->volume, 0.25f);
        EXPECT_EQ(played[0]->transform().position(), glm::vec3(1, 2.5f, 1));
        Wait(1.0f);  // quick enough to stay in the run
    }
    // The run ended on 1.2 while climbing, so one more click within it would give 1.52. Getting
    // 1.2 again shows that the pause started a new run.
    Wait(1.5f);  // 2.5 s after the last click
    effect->Click(true, glm::vec2(0), 1, VoxelType::Red);
    EXPECT_NEAR(Played()[0]->pitch, 1.2f, 1e-3f);
    // No time passes after the add, so this click belongs to the same run: 1.2 - 0.32 = 0.88,
    // where another add would have climbed to 1.52.
    effect->Click(false, glm::vec2(0), 1, VoxelType::Red);  // a remove steps the other way
    const std::vector<engine::AudioSource*> removed = Played();
    EXPECT_TRUE(Named(removed[0], "remove") && Named(removed[1], "remove1-"));
    EXPECT_NEAR(removed[0]->pitch, 0.88f, 1e-3f);
    EXPECT_FLOAT_EQ(effect->lastClick, static_cast<float>(engine::Time::time()));
}

TEST_F(ClickEffectTest, TheSeaSplashesAndHigherCellsRaiseDust) {
    effect->particle->shape.scale = glm::vec3(3.0f);  // a big fill would leave the shape like this
    effect->Click(true, glm::vec2(2, 3), 0, VoxelType::Ground);
    EXPECT_EQ(effect->particle->shape.scale, glm::vec3(0.5f));
    ASSERT_GT(effect->particle->particleCount(), 0);
    for (const engine::Particle& p : effect->particle->particles()) {
        // A box 0.5 wide reaches 0.25 * sqrt(3), about 0.433, from its centre to a corner. Had the
        // scale stayed at 3, particles could lie up to 2.6 away.
        EXPECT_LE(glm::length(p.position - glm::vec3(2, 0.5f, 3)), 0.45f);  // inside the cell's half box
    }
    ASSERT_GT(effect->voxelSplash->particleCount(), 0);
    for (const engine::Particle& p : effect->voxelSplash->particles()) {
        EXPECT_NEAR(p.position.y, 0.02f, 0.02f);
        EXPECT_LE(glm::length(glm::vec2(p.position.x - 2, p.position.z - 3)), 1.1f);  // within its box round the cell
    }
    EXPECT_EQ(effect->dust->particleCount(), 0);
    std::vector<engine::AudioSource*> played = Played();
    // The splash takes its source first, ahead of the two layers of the ordinary click. It sounds
    // at height 0, the water's surface, and not at the cell's centre half a unit up.
    ASSERT_EQ(played.size(), 3u);
    EXPECT_TRUE(Named(played[0], "splash"));
    EXPECT_EQ(played[0]->transform().position(), glm::vec3(2, 0, 3));
    EXPECT_FLOAT_EQ(played[0]->volume, 1.0f);
    EXPECT_GE(played[0]->pitch, 0.5f);
    EXPECT_LE(played[0]->pitch, 0.8f);

    // No time passes between the two clicks, so the first splash's particles would still be there.
    // Clearing them makes the zero count below speak for the second click alone.
    effect->voxelSplash->Clear();
    effect->Click(false, glm::vec2(5, 1), 1, VoxelType::Red);
    EXPECT_GT(effect->dust->particleCount(), 0);
    // The dust gathers below the voxel's centre at 1.5: around 1.2, between 0.99 and 1.41.
    for (const engine::Particle& p : effect->dust->particles()) EXPECT_NEAR(p.position.y, 1.5f - 0.3f, 0.21f);
    EXPECT_EQ(effect->voxelSplash->particleCount(), 0);
    played = Played();
    ASSERT_EQ(played.size(), 2u);
    for (const engine::AudioSource* s : played) EXPECT_FALSE(Named(s, "splash"));
}

// The red channel carries the voxel type as a sixteenth, so Color5 is written as 5/16. In the
// dust's colour the other three channels must survive the write, as they belong to its own look.
TEST_F(ClickEffectTest, AClickOfTheSameColourLeavesTheParticleColoursAlone) {
    const glm::vec4 dustColour = effect->dust->main.startColor;
    effect->Click(true, glm::vec2(0), 1, VoxelType::Color5);
    EXPECT_FLOAT_EQ(effect->particle->main.startColor.r, 5.0f / 16.0f);
    EXPECT_EQ(effect->dust->main.startColor, glm::vec4(5.0f / 16.0f, dustColour.g, dustColour.b, dustColour.a));

    // Marked by hand: a second click of the same colour does not write them again.
    effect->particle->main.startColor.r = 0.99f;
    // 0.99 is no multiple of 1/16, so any rewrite of the channel would show.
    effect->dust->main.startColor.r = 0.99f;
    effect->Click(true, glm::vec2(0), 1, VoxelType::Color5);
    EXPECT_EQ(effect->particle->main.startColor.r, 0.99f);
    EXPECT_EQ(effect->dust->main.startColor.r, 0.99f);
    effect->Click(true, glm::vec2(0), 1, VoxelType::Color14);
    EXPECT_FLOAT_EQ(effect->particle->main.startColor.r, 14.0f / 16.0f);
    EXPECT_FLOAT_EQ(effect->dust->main.startColor.r, 14.0f / 16.0f);
    // The colour pick keeps its own colour apart.
    EXPECT_EQ(effect->colorPickEffect->main.startColor.r, 0.0f);
}

// The point used for bob and birds is the cell's position with half a unit added to its height:
// height 3 gives y 3.5. The sign of the bob's velocity tells an add (+0.4) from a remove (-0.4).
TEST_F(ClickEffectTest, EditsBobTheVoxelAndStartleTheBirdsNearby) {
    effect->Click(true, glm::vec2(1, 2), 3, VoxelType::Red);
    EXPECT_TRUE(bob->enabled());
    EXPECT_EQ(bob->bobPos, glm::vec3(1, 3.5f, 2));
    EXPECT_FLOAT_EQ(bob->bobVelocity, 0.4f);
    ASSERT_EQ(flock.uproots.size(), 1u);
    EXPECT_EQ(flock.uproots[0].pos, glm::vec3(1, 3.5f, 2));
    EXPECT_EQ(flock.uproots[0].radius, 1.0f);
    EXPECT_EQ(flock.uproots[0].speed, 1.0f);
    effect->Click(false, glm::vec2(1, 2), 3, VoxelType::Red);
    EXPECT_FLOAT_EQ(bob->bobVelocity, -0.4f);

    // The hover overload: an add at the destination, a remove at the source, nothing without a voxel.
    HoverData hover;
    hover.srcVert.planePos = glm::vec2(4, 5);
    hover.srcHeight = 2;
    hover.dstVert.planePos = glm::vec2(6, 7);
    hover.dstHeight = 3;
    Voxel voxel;
    voxel.type = VoxelType::Color7;
    effect->Click(hover, true, &voxel);
    EXPECT_EQ(bob->bobPos, glm::vec3(6, 3.5f, 7));
    EXPECT_FLOAT_EQ(effect->particle->main.startColor.r, 7.0f / 16.0f);
    effect->Click(hover, false, &voxel);
    EXPECT_EQ(bob->bobPos, glm::vec3(4, 2.5f, 5));
    // Drops the sources of the clicks so far, so that the empty list below proves the click
    // without a voxel played nothing.
    Played();
    effect->Click(hover, true, nullptr);
    EXPECT_TRUE(Played().empty());
}

// The pick takes its place from the voxel itself, not from the hover's source or destination: the
// corner gives x and z, and height 4 plus a half gives y 4.5. It bobs the voxel like an add but
// startles birds at speed 0.5 instead of 1.
TEST_F(ClickEffectTest, AColourPickSparklesAtTheVoxelInItsColour) {
    Graphs::Corner corner;
    corner.position = glm::vec3(3, 0, -2);
    Voxel voxel;
    voxel.corner = &corner;
    voxel.height = 4;
    voxel.type = VoxelType::Color9;
    HoverData hover;
    hover.voxel = &voxel;
    // Moves the clock off its starting time, so the check of lastClick below compares against a
    // time that is not zero.
    Wait(0.5f);
    effect->ColorPick(hover);

    const glm::vec3 at(3, 4.5f, -2);
    EXPECT_FLOAT_EQ(effect->lastClick, static_cast<float>(engine::Time::time()));
    ASSERT_EQ(flock.uproots.size(), 1u);
    EXPECT_EQ(flock.uproots[0].pos, at);
    EXPECT_EQ(flock.uproots[0].speed, 0.5f);
    EXPECT_EQ(bob->bobPos, at);
    EXPECT_FLOAT_EQ(bob->bobVelocity, 0.4f);
    EXPECT_FLOAT_EQ(effect->colorPickEffect->main.startColor.r, 9.0f / 16.0f);
    EXPECT_GT(effect->colorPickEffect->particleCount(), 0);
    // The pick has its own particle system; the burst used by adds and removes must stay empty.
    EXPECT_EQ(effect->particle->particleCount(), 0);
    const std::vector<engine::AudioSource*> played = Played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(Named(played[0], "pick"));
    EXPECT_EQ(played[0]->transform().position(), at);
    EXPECT_GE(played[0]->pitch, 0.8f);
    EXPECT_LE(played[0]->pitch, 1.2f);
}

// ---- The bob ---------------------------------------------------------------------------------

class BobTest : public FeedbackTest {
protected:
    BobTest() { bob = &engine::GameObject::Create("Bob").AddComponent<VoxelBobEffect>(); }
    VoxelBobEffect* bob = nullptr;
};

// Each move keeps 0.4 of the move before and adds a pull of 0.6 of the displacement. After 0.4 the
// move is 0.16 - 0.24 = -0.08, giving 0.32; the next is -0.032 - 0.192 = -0.224, giving 0.096. The
// fourteenth value would be about -0.0002, but the spring snaps to exactly 0 and switches itself
// off.
TEST_F(BobTest, TheSpringMovesTheSameWhateverTheFrameLength) {
    // Values after each 0.04 s step from a click's +0.4 at rest; the spring stops after step 14.
    const float steps[] = {0.4f,       0.32f,      0.096f,      -0.0512f,     -0.07936f,    -0.043008f,   -0.0026624f,
                           0.0150733f, 0.0131236f, 0.00446956f, -0.00167379f, -0.00312685f, -0.00183197f, 0.0f};
    // One frame length shorter than a 0.04 s step, one a little longer and one spanning about
    // eight steps. Each pass starts from the rest the pass before ended in, so the same table
    // serves all three.
    for (const float frame : {0.013f, 0.057f, 0.33f}) {
        SCOPED_TRACE(frame);
        runtime.Tick(frame);
        bob->ClickBobEffect(glm::vec3(1, 2, 3), true);
        double next = bob->bobTime;
        int done = 0;
        for (int f = 0; f < 100 && bob->enabled(); f++) {
            runtime.Tick(frame);
            // Counts the steps that have fallen due, in parallel with the effect. The cap is
            // needed because a 0.33 s frame can run past the end of the table. The first frame
            // must already count one step, or steps[done - 1] would read before the array; this
            // relies on bobTime lying before the next frame's time.
            while (next < engine::Time::unscaledTime() && done < 14) {
                next += VoxelBobEffect::stepSeconds;
                done++;
            }
            const float expected = steps[done - 1];
            EXPECT_NEAR(bob->bobCurrent, expected, 1e-6f) << "after step " << done;
            // The shader gets one vector: the bobbing position in xyz and the current displacement
            // in w.
            EXPECT_EQ(engine::Shader::GetGlobalVector("_PressPosAmount"), glm::vec4(1, 2, 3, bob->bobCurrent));
        }
        EXPECT_EQ(done, 14);
        EXPECT_FALSE(bob->enabled());
        EXPECT_EQ(bob->bobCurrent, 0.0f);
        EXPECT_EQ(bob->bobVelocity, 0.0f);
    }
}

TEST_F(BobTest, AHoldStopsTheSpringAndAReleaseLetsItSettleFromThere) {
    // Leaves a spring in motion, with a remove's velocity of -0.4, for the hold to interrupt. No
    // frame has run yet, so the displacement sent by the hold is still 0.
    bob->ClickBobEffect(glm::vec3(0), false);
    bob->SetPressed(glm::vec3(4, 1, 4));
    EXPECT_FALSE(bob->enabled());
    EXPECT_EQ(engine::Shader::GetGlobalVector("_PressPosAmount"), glm::vec4(4, 1, 4, 0));
    bob->bobCurrent = -0.4f;  // as the clicker drives it while held
    // More than twelve steps' worth of time; a spring still running would have moved the value.
    Wait(0.5f);
    EXPECT_EQ(bob->bobCurrent, -0.4f);

    // Releases with zero velocity, so the first step is the pull alone. With the click's -0.4
    // still in force the value would be -0.56 instead of -0.16.
    bob->StopPressing(0.0f);
    EXPECT_TRUE(bob->enabled());
    // Shorter than one 0.04 s step, so exactly one step is run and its result can be checked.
    runtime.Tick(0.03f);
    EXPECT_NEAR(bob->bobCurrent, -0.4f + 0.24f, 1e-6f);  // pulled back by 0.6 of it
    Wait(1.0f);
    EXPECT_FALSE(bob->enabled());
    EXPECT_EQ(bob->bobCurrent, 0.0f);

    // Without velocity the one it has is kept.
    bob->bobCurrent = 0.0f;
    bob->bobVelocity = 0.2f;
    // At displacement 0 there is no pull, so the first step moves by the kept velocity of 0.2 and
    // nothing else.
    bob->StopPressingNoVelocity();
    runtime.Tick(0.03f);
    EXPECT_NEAR(bob->bobCurrent, 0.2f, 1e-6f);
}

// ---- Debris sounds ---------------------------------------------------------------------------

class DebrisSoundTest : public FeedbackTest {
protected:
    // Two separate blocks with their tops at y 1, one around x 0 and one around x 10; beyond them
    // there is nothing above the sea. The zero shape scale makes particles start exactly at the
    // emitter, so the place of a hit is known, and the long lifetime keeps them alive through the
    // simulation.
    DebrisSoundTest() {
        maker = &engine::GameObject::Create("Maker").AddComponent<Maker>();
        master->maker = maker;
        floor = world.AddBox(glm::vec3(0, 0.5f, 0), glm::vec3(4, 1, 4), 8);
        lastAdded = world.AddBox(glm::vec3(10, 0.5f, 0), glm::vec3(4, 1, 4), 8);
        engine::GameObject& o = engine::GameObject::Create("Burst");
        particles = &o.AddComponent<ParticleSystem>();
        particles->main.startLifetime = 10.0f;
        particles->shape.scale = glm::vec3(0.0f);
        particles->collision.enabled = true;
        particles->collision.world = &world;
        particles->trigger.enabled = true;
        sound = &o.AddComponent<ClickParticleSound>();
        sound->master = master;
        sound->particles = particles;
        // Stands in for the lookup from collider to voxel: only the second block has one, which
        // lets a test declare that block the voxel just added.
        sound->voxelOfCollider = [this](engine::physics::ColliderId id) -> const Voxel* {
            return id == lastAdded ? &newVoxel : nullptr;
        };
        sound->SetEnabled(false);  // connect now that the particles are known
        sound->SetEnabled(true);
    }
    // One particle 0.1 above a point, falling at a speed.
    void Drop(glm::vec3 at, float speed) {
        particles->transform().SetPosition(at + glm::vec3(0, 0.1f, 0));
        particles->shape.direction = glm::vec3(0, -1, 0);
        particles->main.startSpeed = speed;
        particles->Emit(1);
    }

    engine::physics::PhysicsWorld world;
    engine::physics::ColliderId floor, lastAdded;
    Voxel newVoxel;
    Maker* maker = nullptr;
    ParticleSystem* particles = nullptr;
    ClickParticleSound* sound = nullptr;
};

TEST_F(DebrisSoundTest, OnlyTheFastestHitAboveTheLowestSpeedSounds) {
    maker->lastAddedVoxel = &newVoxel;
    Drop(glm::vec3(-1, 1, 0), 8.0f);
    Drop(glm::vec3(0, 1, 0), 14.0f);
    Drop(glm::vec3(1, 1, 0), 12.0f);
    Drop(glm::vec3(10, 1, 0), 30.0f);  // on the voxel just added, where the chips start
    particles->Simulate(0.03f);
    // All four hits are reported as collisions, including the one on the new voxel; leaving that
    // one out is the sound component's doing.
    ASSERT_EQ(particles->collisionEvents().size(), 4u);
    ASSERT_EQ(sounds.requests.size(), 1u);
    const Fakes::FakeManySoundsManager::Request& r = sounds.requests[0];
    EXPECT_EQ(r.type, IManySoundsManager::SoundType::Debris);
    EXPECT_NEAR(r.pos.x, 0.0f, 1e-5f);
    EXPECT_NEAR(r.pos.y, 1.0f, 1e-4f);
    EXPECT_EQ(r.pitch, 0.0f);
    // The volume is a tenth of the hit's speed: 14 gives 1.4. The hit at 30 would have won with
    // 3.0 had it not been left out.
    EXPECT_NEAR(r.volume, 1.4f, 1e-4f);

    // Without a last add nothing is left out; slow hits alone are silent.
    maker->lastAddedVoxel = nullptr;
    // Removes the particles of the last round, so they cannot hit again and add to the new events.
    particles->Clear();
    Drop(glm::vec3(10, 1, 0), 30.0f);
    particles->Simulate(0.03f);
    ASSERT_EQ(sounds.requests.size(), 2u);
    EXPECT_NEAR(sounds.requests[1].volume, 3.0f, 1e-4f);
    particles->Clear();
    // Just too slow to sound. The expected count of 2 is the one reached before these drops.
    Drop(glm::vec3(0, 1, 0), 9.9f);
    Drop(glm::vec3(1, 1, 0), 4.0f);
    particles->Simulate(0.03f);
    EXPECT_EQ(sounds.requests.size(), 2u);
}

// Here there is no block below, so the chips pass through height 0 and count as entering the sea.
// As with hits, one request is made for the fastest: speed 15 gives volume 1.5 at x 22.
TEST_F(DebrisSoundTest, ChipsFallingIntoTheSeaSplashAtWhereTheyEnter) {
    Drop(glm::vec3(20, 0, 0), 11.0f);
    Drop(glm::vec3(22, 0, 1), 15.0f);
    particles->Simulate(0.03f);
    ASSERT_EQ(sounds.requests.size(), 1u);
    EXPECT_EQ(sounds.requests[0].type, IManySoundsManager::SoundType::DebrisSplash);
    EXPECT_NEAR(sounds.requests[0].pos.x, 22.0f, 1e-5f);
    // At speed 15 the chip covers 0.45 in the simulated time and ends well below the surface, so a
    // height of 0 means the point where it crossed, not where it is now.
    EXPECT_NEAR(sounds.requests[0].pos.y, 0.0f, 1e-5f);
    EXPECT_NEAR(sounds.requests[0].volume, 1.5f, 1e-4f);
}

}  // namespace
}  // namespace Kestrow
