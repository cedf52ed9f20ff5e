// The default town with a few edits, heard through the mixer as the program plays it headless: the
// music the load starts, the sea and the wind, the tiles and props of every rebuilt cell, the undo
// and redo sounds. The mix is checked for what would be heard wrong; with KESTROW_SOUND_OUT set it
// is also written there as a WAV, to listen to and measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/audio_wav.h"
#include "game/default_town.h"
#include "game_fixture.h"
#include "presentation/audio/audio_source_pool.h"
#include "world/orchestrator/maker.h"

namespace Kestrow::GameTest {
namespace {

TEST(TownSound, TheDefaultTownWithEditsSoundsCleanThroughTheMixer) {
    GameRun run(320, 180);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    std::vector<float> mix;
    engine::AudioMixer& mixer = run.runtime->audio();
    const int tap =
        mixer.AddTap([&](std::span<const float> stereo, int) { mix.insert(mix.end(), stereo.begin(), stereo.end()); });
    ASSERT_EQ(run.Shoot(Game::kHarbourTownCode).status(), Game::ShareCodeShot::Status::Done);
    for (int i = 0; i < 120; i++) run.Tick();

    // A few edits a second or so apart: raise two columns, take one voxel off, undo it, redo it.
    std::vector<glm::ivec2> built;
    for (const auto& [hex, corner] : run.graph().cornerDict) {
        if (corner && !corner->voxels.empty()) built.push_back(hex);
    }
    std::sort(built.begin(), built.end(),
              [](glm::ivec2 a, glm::ivec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    ASSERT_GE(built.size(), 4u);
    auto pause = [&](int frames) {
        for (int i = 0; i < frames; i++) run.Tick();
    };
    for (size_t k : {built.size() / 3, built.size() / 2}) {
        EXPECT_NE(run.maker().AddClick(run.AddOnTop(built[k]), static_cast<VoxelType>(3)), nullptr);
        pause(70);
    }
    const glm::ivec2 top = built[built.size() / 2];
    const int height = static_cast<int>(run.graph().cornerDict.at(top)->voxels.size()) - 1;
    EXPECT_NE(run.maker().RemoveClick(run.At(top, height)), nullptr);
    pause(70);
    EXPECT_TRUE(run.maker().UndoCommand());
    pause(60);
    EXPECT_TRUE(run.maker().RedoCommand());
    pause(240);
    mixer.RemoveTap(tap);

    // The edits were heard as world sounds, among them the tiles of the rebuilt cells.
    std::set<std::string> heard;
    for (int i = 0; i < run.world().audioSourcePool->transform().childCount(); i++) {
        const auto* source =
            run.world().audioSourcePool->transform().GetChild(i).gameObject().GetComponent<engine::AudioSource>();
        if (source && source->clip) heard.insert(source->clip->name.substr(0, 4));
    }
    EXPECT_TRUE(heard.count("tile")) << "no tile sound played";

    ASSERT_GT(mix.size(), static_cast<size_t>(10 * 48000 * 2));
    double sum[2] = {0, 0}, energy = 0;
    float peak = 0.0f;
    for (size_t i = 0; i < mix.size(); i++) {
        ASSERT_TRUE(std::isfinite(mix[i]));
        peak = std::max(peak, std::fabs(mix[i]));
        sum[i % 2] += mix[i];
        energy += static_cast<double>(mix[i]) * mix[i];
    }
    const double frames = static_cast<double>(mix.size() / 2);
    const double rmsDb = 10.0 * std::log10(energy / static_cast<double>(mix.size()));
    EXPECT_LE(peak, 0.95f + 1e-4f) << "over the limiter's ceiling";
    EXPECT_GT(rmsDb, -40.0) << "hardly anything to hear";
    EXPECT_LT(rmsDb, -10.0) << "far too loud";
    EXPECT_LT(std::fabs(sum[0] / frames), 0.005);
    EXPECT_LT(std::fabs(sum[1] / frames), 0.005);

    if (const char* out = std::getenv("KESTROW_SOUND_OUT"); out && *out) {
        std::string error;
        EXPECT_TRUE(engine::WriteWav(out, mixer.sampleRate(), 2, mix, &error)) << error;
    }
}

}  // namespace
}  // namespace Kestrow::GameTest
