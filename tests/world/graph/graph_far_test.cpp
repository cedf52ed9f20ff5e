// Builds at the far edge of the world: share codes whose corners lie at the ends of the coordinate
// range every reader accepts decode, load into a graph on the real grid and settle in a bounded
// number of steps; codes past that range are refused before anything reaches the grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph_rig.h"
#include "persistence/save_data.h"
#include "persistence/text_save_system.h"
#include "util/hex.h"
#include "world/orchestrator/maker.h"

namespace Kestrow::GraphTest {
namespace {

constexpr int64_t L = coordinateLimit;

struct FarRig : Rig {
    Maker maker;
    FarRig() { graph.maker = &maker; }

    // The graph's and the grid's pipeline states, each call counted as one step. False when they
    // were still working after `limit` steps: a build that never settles.
    bool SettleWithin(long limit, long* used = nullptr) {
        long steps = 0;
        auto run = [&](auto step) {
            while (steps < limit && step()) steps++;
        };
        run([&] { return graph.IterateFocus(); });
        run([&] { return grid.IterateFocus(); });
        run([&] { return grid.IterateGenerateCenter(); });
        run([&] { return graph.Iterate(); });
        if (used) *used = steps;
        return steps < limit;
    }
};

bool Inside(glm::ivec2 h) {
    const int64_t z = -static_cast<int64_t>(h.x) - h.y;
    return h.x > -L && h.x < L && h.y > -L && h.y < L && z > -L && z < L;
}

// A real grid vertex near `target` whose cube coordinates all lie inside the range.
Quads::Vert VertexNear(glm::ivec2 target) {
    FarRig scout;
    scout.graph.SetEmptyBoundsCenter(target);
    EXPECT_TRUE(scout.SettleWithin(5000));
    for (const Quads::Vert& v : scout.FullVerts(GridGenerator::HexToPlane(target), 3.0f, 0.5f)) {
        if (Inside(v.hexPos)) return v;
    }
    return Quads::Vert{};
}

// One corner holding the ground, written field by field so that any position can be coded.
std::string GroundCode(int64_t x, int64_t y) {
    std::vector<int> bits;
    auto add = [&bits](int64_t value, int width) {
        for (int b = 0; b < width; b++) bits.push_back(static_cast<int>((value >> b) & 1));
    };
    const int coordBits = 31;
    const int64_t offset = int64_t(1) << 30;
    add(coordBits, 5), add(0, 5), add(0, 5);
    add(x + offset, coordBits), add(y + offset, coordBits);
    add(0, 4);  // no colours
    add(1, 1);  // the ground voxel
    add(1, 1);  // END
    std::string code;
    for (size_t i = 0; i < bits.size(); i += 6) {
        int v = 0;
        for (size_t b = 0; b < 6 && i + b < bits.size(); b++) v |= bits[i + b] << b;
        code += TextSaveAlphabet::alphabet[static_cast<size_t>(v)];
    }
    return code;
}

TEST(FarBuilds, TheEdgesOfTheRangeBuildAndSettle) {
    const int64_t e = L - 100;
    const glm::ivec2 targets[] = {
        {int(e), 0},
        {int(-e), 0},
        {0, int(e)},
        {0, int(-e)},  // the axes
        {int(e), int(-e)},
        {int(-e), int(e)},  // x and y at the ends, z = 0
        {int(e / 2), int(e / 2)},
        {int(-e / 2), int(-e / 2)},  // z at the ends
    };
    for (const glm::ivec2 target : targets) {
        SCOPED_TRACE(std::to_string(target.x) + ", " + std::to_string(target.y));
        const Quads::Vert vert = VertexNear(target);
        ASSERT_TRUE(vert.full()) << "no grid vertex near the target";
        const std::vector<SaveData::C> corners = {{vert.hexPos.x, vert.hexPos.y, 2}};
        const std::vector<SaveData::V> voxels = {{15, 0}, {4, 1}};
        const std::string code = TextSaveSystem::SaveToString(corners, voxels);
        ASSERT_FALSE(code.empty());

        SaveData record;
        ASSERT_TRUE(TextSaveSystem::LoadFromString(code, record.corners, record.voxels));
        ASSERT_EQ(record.corners, corners);
        FarRig rig;
        rig.graph.BeginLoad(record);
        for (int i = 0; i < 1000 && rig.graph.IterateLoad(record); i++) {
        }
        long steps = 0;
        EXPECT_TRUE(rig.SettleWithin(5000, &steps)) << steps << " steps";
        EXPECT_EQ(rig.graph.totalVoxelCount, 2u);
        const Corner* corner = CornerAt(rig.graph, vert.hexPos);
        ASSERT_NE(corner, nullptr);
        EXPECT_TRUE(corner->integrated());
        EXPECT_EQ(corner->squares.size(), static_cast<size_t>(vert.quadCount));
        EXPECT_TRUE(CheckInvariants(rig.graph));
    }
}

TEST(FarBuilds, CodesPastTheRangeAreRefused) {
    struct Case {
        int64_t x, y;
    };
    const Case cases[] = {
        {L, 0},
        {-L, 0},
        {0, L},
        {0, -L},                 // one step past an axis
        {L / 2 + 1, L / 2 + 1},  // z = -(L + 2)
        {-(L / 2 + 1), -(L / 2 + 1)},
        {1000000000, 0},                    // far out on an axis
        {(1 << 30) - 1, -((1 << 30) - 1)},  // the old ends, with z = 0
        {360000000, 360000000},             // where 32-bit lattice sums overflowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        QuietLog quiet;
        engine::LogCapture log;
        std::vector<SaveData::C> corners;
        std::vector<SaveData::V> voxels;
        EXPECT_FALSE(TextSaveSystem::LoadFromString(GroundCode(c.x, c.y), corners, voxels));
        EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Corner outside the world at (" + std::to_string(c.x) + ", " +
                                                              std::to_string(c.y) + ")"));
        // The encoder refuses to write such a corner in the first place.
        EXPECT_EQ(TextSaveSystem::SaveToString({{static_cast<int32_t>(c.x), static_cast<int32_t>(c.y), 1}}, {{15, 0}}),
                  "");
    }
    // The hand-made code is a real one: inside the range it decodes to its corner.
    std::vector<SaveData::C> corners;
    std::vector<SaveData::V> voxels;
    ASSERT_TRUE(TextSaveSystem::LoadFromString(GroundCode(L - 1, -(L - 1)), corners, voxels));
    EXPECT_EQ(corners, (std::vector<SaveData::C>{{int32_t(L - 1), int32_t(-(L - 1)), 1}}));
}

// The lattice helpers the grid's focus runs on stay exact far beyond the range, where sums of
// three coordinates no longer fit 32 bits.
TEST(FarBuilds, PatchCentresFarOutStayOnTheLattice) {
    const glm::ivec2 points[] = {
        {1000000000, 0}, {(1 << 30) - 1, -((1 << 30) - 1)}, {360000000, 360000000}, {-700000000, 0}, {0, 540000000}};
    for (const glm::ivec2 p : points) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        const glm::ivec2 centre = GridGenerator::HexToPatchHex(p);
        // A patch centre sits on the lattice of step 72 in each cube coordinate and no farther
        // than a patch from the point (floats lose a few units out there).
        const glm::ivec3 c = Veln::Hex::HexMath::GetHex3(centre);
        EXPECT_EQ(c.x % 72, 0);
        EXPECT_EQ(c.y % 72, 0);
        const int64_t dx = static_cast<int64_t>(p.x) - centre.x, dy = static_cast<int64_t>(p.y) - centre.y;
        EXPECT_LE(std::max({std::llabs(dx), std::llabs(dy), std::llabs(dx + dy)}), 216) << centre.x << " " << centre.y;
        const GridGenerator::PatchCandidates candidates =
            GridGenerator::HexToPatchHexes(Veln::Hex::HexMath::GetHex3(p));
        for (int i = 0; i < 3; i++) {
            if (!(candidates.mask & (1 << i))) continue;
            const glm::ivec3 k = candidates.centres[i];
            EXPECT_EQ(static_cast<int64_t>(k.x) + k.y + k.z, 0);
            const int64_t ex = static_cast<int64_t>(p.x) - k.x, ey = static_cast<int64_t>(p.y) - k.y;
            EXPECT_LE(std::max({std::llabs(ex), std::llabs(ey), std::llabs(ex + ey)}), 144) << i;
        }
    }
}

}  // namespace
}  // namespace Kestrow::GraphTest
