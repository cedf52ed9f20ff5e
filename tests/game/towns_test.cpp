// The builds made in code: the sizes asked for, the same build for the same seed, the world-size
// budget kept, and the README's share code made by the harbour town exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "game/default_town.h"
#include "persistence/text_save_system.h"
#include "program_run.h"
#include "util/hex.h"

namespace Kestrow::GameTest {
namespace {

// The budget rule of the graph, worked out independently: with H levels and the largest cube
// extent X, (H - 8) / 56 and (X / 2 - 64) / 132 each at most 1 and together at most 1.
bool InsideBudget(const Game::TownPlan& plan, std::string& why) {
    glm::ivec3 lo(INT_MAX), hi(INT_MIN);
    int top = 0;
    size_t v = 0;
    for (const SaveData::C& c : plan.corners) {
        const glm::ivec3 cube = Veln::Hex::HexMath::GetHex3(glm::ivec2(c.x, c.y));
        lo = glm::min(lo, cube);
        hi = glm::max(hi, cube);
        // The voxels of all corners lie end to end in one list, so v runs on from corner to corner
        // and is not reset; each corner takes its next count entries.
        for (int i = 0; i < c.count; i++) top = std::max(top, static_cast<int>(plan.voxels[v++].h));
    }
    const glm::ivec3 e = hi - lo;
    const int extent = std::max(e.x, std::max(e.y, e.z));
    // Heights count from 0, hence top + 1 levels. Both shares stop at zero, or a low build could
    // set its negative share against an extent that is too wide. A top of 35 gives 36 levels and
    // 28 / 56 = 0.5, which leaves 0.5 for the extent: at most 260, as (130 - 64) / 132 = 0.5.
    const float hf = std::max(0.0f, static_cast<float>(top + 1 - 8) / 56.0f);
    const float ef = std::max(0.0f, (static_cast<float>(extent) / 2.0f - 64.0f) / 132.0f);
    // Filled in whether the plan passes or not; the tests print it when the check fails.
    why = "extent " + std::to_string(extent) + ", " + std::to_string(top + 1) + " levels";
    return hf <= 1.0f && ef <= 1.0f && hf + ef <= 1.0f;
}

TEST(Towns, HarbourTownMakesTheDefaultShareCode) {
    Game::TownSketch sketch(GridLibrary());
    const Game::TownPlan plan = Game::HarbourTown(sketch);
    EXPECT_EQ(plan.ShareCode(), std::string(Game::kHarbourTownCode))
        << "the harbour town changed: put its new code into default_town.h, the README and scripts/run.sh";
    std::vector<SaveData::C> corners;
    std::vector<SaveData::V> voxels;
    // Reading the constant back shows that it also parses. This is an ASSERT because the sizes
    // below mean nothing if loading fails.
    ASSERT_TRUE(TextSaveSystem::LoadFromString(Game::kHarbourTownCode, corners, voxels));
    EXPECT_EQ(voxels.size(), plan.voxels.size());
    EXPECT_GT(plan.voxelCount(), 150);
}

TEST(Towns, SeededTownsHaveTheirSizeKeepTheBudgetAndRepeat) {
    const auto library = GridLibrary();
    for (const int n : {500, 2000, 5000}) {
        SCOPED_TRACE(n);
        // One sketch for each build, so equal codes come from the same seed and size and not from
        // a sketch used twice.
        Game::TownSketch a(library), b(library), c(library);
        const Game::TownPlan first = Game::SeededTown(a, 21, n);
        EXPECT_EQ(first.voxelCount(), n);
        std::string why;
        EXPECT_TRUE(InsideBudget(first, why)) << why;
        EXPECT_EQ(Game::SeededTown(b, 21, n).ShareCode(), first.ShareCode());
        EXPECT_NE(Game::SeededTown(c, 22, n).ShareCode(), first.ShareCode());
        // Every column stands on ground.
        size_t v = 0;
        for (const SaveData::C& corner : first.corners) {
            // With a count of 0, voxels[v] would be the next corner's first voxel or lie past the
            // end, so the test stops before reading it.
            ASSERT_GT(corner.count, 0);
            EXPECT_EQ(first.voxels[v].h, 0);
            EXPECT_EQ(first.voxels[v].t, static_cast<uint8_t>(VoxelType::Ground));
            v += static_cast<size_t>(corner.count);
        }
    }
}

TEST(Towns, ASolidBlockReachesTwentyThousandInsideTheBudget) {
    // Past where the seeded towns stop: the benchmark's largest build.
    Game::TownSketch sketch(GridLibrary());
    const Game::TownPlan plan = Game::SolidBlock(sketch, 20000);
    EXPECT_EQ(plan.voxelCount(), 20000);
    std::string why;
    EXPECT_TRUE(InsideBudget(plan, why)) << why;
    // Full columns of ground and 26 storeys, the last layer short where the count ran out.
    size_t v = 0;
    int full = 0;
    for (const SaveData::C& corner : plan.corners) {
        ASSERT_GT(corner.count, 0);
        EXPECT_LE(corner.count, 27);
        EXPECT_EQ(plan.voxels[v].t, static_cast<uint8_t>(VoxelType::Ground));
        full += corner.count == 27 ? 1 : 0;
        v += static_cast<size_t>(corner.count);
    }
    // Rounds up, since a part column still needs a place: 20026 / 27 gives 741 columns.
    const int columns = (20000 + 26) / 27;
    EXPECT_EQ(plan.corners.size(), static_cast<size_t>(columns));
    // Give each of the 741 columns 26 voxels, 19266 in all; the 734 left over each fill one column
    // to 27, and seven columns stay one short.
    EXPECT_EQ(full, 20000 - 26 * columns);
}

TEST(Towns, TestBuildsHaveTheirShapes) {
    const auto library = GridLibrary();
    auto columns = [](const Game::TownPlan& p) { return static_cast<int>(p.corners.size()); };
    auto tallest = [](const Game::TownPlan& p) {
        int top = 0;
        // The height is the number of voxels in the column, one more than the storeys asked for:
        // Tower with 8 must give 9.
        for (const SaveData::C& c : p.corners) top = std::max(top, static_cast<int>(c.count));
        return top;
    };
    {
        Game::TownSketch s(library);
        const Game::TownPlan p = Game::OneVoxel(s);
        EXPECT_EQ(p.voxelCount(), 1);
    }
    {
        Game::TownSketch s(library);
        const Game::TownPlan p = Game::Row(s, 6);
        EXPECT_GE(columns(p), 5);
        EXPECT_EQ(tallest(p), 2);
    }
    {
        Game::TownSketch s(library);
        const Game::TownPlan p = Game::Block3x3(s, 3);
        EXPECT_GE(columns(p), 7);
        EXPECT_LE(columns(p), 13);
        EXPECT_EQ(p.voxelCount(), columns(p) * 4);
    }
    {
        Game::TownSketch s(library);
        const Game::TownPlan p = Game::RingWithCourtyard(s);
        int yard = 0;
        // A column of a single voxel counts as courtyard. The others are the ring, which must have
        // more than twice as many columns.
        for (const SaveData::C& c : p.corners) yard += c.count == 1 ? 1 : 0;
        EXPECT_GT(yard, 0);
        EXPECT_GT(columns(p) - yard, 2 * yard);
    }
    {
        Game::TownSketch s(library);
        const Game::TownPlan p = Game::Tower(s, 8);
        EXPECT_EQ(tallest(p), 9);
    }
}

}  // namespace
}  // namespace Kestrow::GameTest
