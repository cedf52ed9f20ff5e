#pragma once
// Clean statics, a manual clock under every stopwatch, and a fake world.
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/shader.h"
#include "engine/time.h"
#include "tests/support/fakes/fake_world.h"
#include "world/orchestrator/time_manager.h"
#include "world/orchestrator/universal_stopwatch.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Fakes {

class OrchestratorTest : public ::testing::Test {
protected:
    engine::ManualClock clock;
    FakeWorld world;

    void SetUp() override {
        engine::Time::ResetForTests();
        engine::Shader::ResetForTests();
        WorldMaster::ResetForTests();
        TimeManager::ResetForTests();
        engine::SetRuntimeClock(&clock);
    }
    void TearDown() override {
        engine::SetRuntimeClock(nullptr);
        engine::Time::ResetForTests();
        WorldMaster::ResetForTests();
        TimeManager::ResetForTests();
    }

    // The next frame, dt seconds after the last.
    static void NextFrame(float dt = 1.0f / 60.0f) { engine::Time::BeginFrame(dt); }
    // Moves engine time on to an absolute unscaled time (one frame).
    static void FrameAt(double seconds) {
        engine::Time::BeginFrame(static_cast<float>(seconds - engine::Time::unscaledTime()));
    }
};

}  // namespace Kestrow::Fakes
