// Saving into records and loading them back by difference, including records that are corrupt.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/log.h"
#include "graph/graph_rig.h"
#include "persistence/save_data.h"
#include "world/orchestrator/maker.h"

namespace Kestrow::GraphTest {
namespace {

struct SaveRig : Rig {
    Maker maker;

    // The base constructor has already started and settled the graph, so the history is attached
    // to a running one. A load needs it to hold its actions.
    SaveRig() { graph.maker = &maker; }

    // The load's steps up to the replay, so the difference can be read.
    void DiffOnly(const SaveData& record) {
        graph.BeginLoad(record);
        // Stops as soon as the actions are complete but not yet carried out, leaving the world
        // unchanged and the load unfinished. The cap ends the loop if that state is not reached,
        // and the test then fails on what it reads.
        for (int i = 0; i < 100 && graph.loadState != Graph::LoadState::ApplyActions; i++) graph.IterateLoad(record);
    }
    void Load(const SaveData& record) {
        graph.BeginLoad(record);
        // Capped so that a load which does not finish shows up as a failed comparison instead of a
        // hang.
        for (int i = 0; i < 100000 && graph.IterateLoad(record); i++) {
        }
        Settle();
    }
    SaveData Saved() {
        SaveData out;
        graph.Save(out);
        return out;
    }
};

// A build of a few columns near the origin.
SaveData Build(SaveRig& rig, uint32_t seed, int columns) {
    // A fixed seed gives the same world each time. The same vertex may be drawn twice, so the
    // number of columns is an upper limit.
    std::mt19937 rng(seed);
    const std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 3.0f, 0.5f);
    for (int c = 0; c < columns; c++) {
        const Quads::Vert& v = verts[rng() % verts.size()];
        const int top = static_cast<int>(rng() % 6);
        for (int h = 0; h <= top; h++) {
            // Leaves out about a quarter of the upper voxels, so columns have gaps. The draw comes
            // before the test of h, so level 0 uses up a number too although it is always kept.
            if (rng() % 4 == 0 && h > 0) continue;
            // Level 0 is Ground, and the modulo keeps the types above it within 0 to 14, below
            // Ground's 15.
            rig.graph.AddVoxel(v.hexPos, static_cast<uint8_t>(h),
                               h == 0 ? VoxelType::Ground : static_cast<VoxelType>(rng() % 15), true);
        }
    }
    rig.Settle();
    return rig.Saved();
}

TEST(GraphSave, RecordsFollowCornerOrderAndHeights) {
    SaveRig rig;
    const SaveData saved = Build(rig, 3, 8);
    ASSERT_FALSE(saved.corners.empty());
    // One cursor for the whole record: corners store only a count, and their voxels follow one
    // another in a single flat list. It must not restart with each corner.
    size_t v = 0;
    for (size_t i = 0; i < saved.corners.size(); i++) {
        const SaveData::C& c = saved.corners[i];
        if (i > 0) {
            const SaveData::C& p = saved.corners[i - 1];
            EXPECT_TRUE(p.x < c.x || (p.x == c.x && p.y < c.y));
        }
        ASSERT_GT(c.count, 0);
        for (int k = 0; k < c.count; k++, v++) {
            const Voxel* voxel = rig.graph.GetVoxel(glm::ivec2(c.x, c.y), saved.voxels[v].h);
            ASSERT_NE(voxel, nullptr);
            EXPECT_EQ(saved.voxels[v].t, static_cast<uint8_t>(voxel->type));
            if (k > 0) {
                EXPECT_LT(saved.voxels[v - 1].h, saved.voxels[v].h);
            }
        }
    }
    // The counts have to use up the voxel list exactly, with nothing left over that belongs to no
    // corner.
    EXPECT_EQ(v, saved.voxels.size());

    SaveRig empty;
    empty.graph.SetEmptyBoundsCenter(glm::ivec2(40, -10));
    engine::LogCapture capture;
    const SaveData none = empty.Saved();
    // A world without voxels is saved as one corner with a count of 0, which carries the centre of
    // the empty bounds.
    ASSERT_EQ(none.corners.size(), 1u);
    EXPECT_EQ(none.corners[0], (SaveData::C{40, -10, 0}));
    EXPECT_TRUE(none.voxels.empty());
    // The third coordinate is minus the sum of the other two: -(40 - 10) = -30.
    EXPECT_TRUE(capture.Contains("Save int3(40, -10, -30)"));
}

TEST(GraphSave, RoundTripsIntoEmptyAndDifferentWorlds) {
    SaveRig source;
    const SaveData saved = Build(source, 7, 10);

    SaveRig empty;
    empty.Load(saved);
    EXPECT_EQ(empty.Saved(), saved);
    EXPECT_TRUE(empty.maker.actions.empty());  // a load cannot be undone
    EXPECT_TRUE(CheckInvariants(empty.graph));

    SaveRig other;
    // A different seed fills the target first, so this load has to take voxels away as well as add
    // them.
    Build(other, 8, 10);
    other.Load(saved);
    EXPECT_EQ(other.Saved(), saved);
    EXPECT_TRUE(CheckInvariants(other.graph));
    EXPECT_EQ(other.solver.epochs > 0, true);
}

TEST(GraphSave, TheDifferenceKeepsRepaintsAndMatchesAsFewActions) {
    SaveRig rig;
    const SaveData saved = Build(rig, 9, 10);

    // The same world: nothing to do but rebuild the architecture.
    rig.builder.containers[rig.graph.squares[0]->cells[0]] = 2;
    rig.DiffOnly(saved);
    EXPECT_TRUE(rig.maker.actions.empty());
    EXPECT_EQ(rig.builder.markedContainers.size(), 2u);
    EXPECT_EQ(rig.builder.markedContainers[0].second, 1);  // last container first
    size_t cells = 0;
    for (const Square* s : rig.graph.squares) cells += s->cells.size();
    // Even without a difference each cell is queued once, since the architecture is rebuilt from
    // all of them.
    EXPECT_EQ(rig.graph.qubeUpdateQueue.size(), cells);
    // DiffOnly left a load half done. Running it in full brings the rig to rest before the next
    // comparison.
    rig.Load(saved);

    // One colour changed: one repaint, not a removal and an addition.
    SaveData changed = saved;
    // Skips ground voxels, because at level 0 the recorded type is ignored and a changed one would
    // give no action.
    size_t at = 0;
    while (changed.voxels[at].h == 0) at++;
    // The next type, with 14 going round to 0, so it differs from the old one and stays below
    // Ground.
    const uint8_t colour = static_cast<uint8_t>((changed.voxels[at].t + 1) % 15);
    changed.voxels[at].t = colour;
    rig.DiffOnly(changed);
    ASSERT_EQ(rig.maker.actions.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(rig.maker.actions[0].outType), colour);
    // A repaint carries a type on both sides, whereas an addition has Empty as its inType and a
    // removal Empty as its outType.
    EXPECT_NE(rig.maker.actions[0].inType, VoxelType::Empty);
    rig.Load(changed);
    EXPECT_EQ(rig.Saved(), changed);

    // Ground whatever its type.
    SaveData groundTyped = changed;
    // Type 9 on level 0 is read as Ground, which is what already stands there, so no action
    // results.
    groundTyped.voxels[0].t = 9;
    ASSERT_EQ(groundTyped.voxels[0].h, 0);
    rig.DiffOnly(groundTyped);
    EXPECT_TRUE(rig.maker.actions.empty());
}

// The hash index must give what searching the standing removals from the start gives, duplicates
// and all.
TEST(GraphSave, TheIndexedDifferenceEqualsTheSearch) {
    std::mt19937 rng(77);
    for (int round = 0; round < 20; round++) {
        SaveRig rig;
        Build(rig, 100 + round, 6);
        SaveData record;
        const std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 3.0f, 0.5f);
        // The record is untidy on purpose: corners may repeat and heights come in no order. With
        // heights 0 to 3, a column of five voxels must repeat at least one.
        for (int c = 0; c < 8; c++) {
            const Quads::Vert& v = verts[rng() % verts.size()];
            const int count = 1 + static_cast<int>(rng() % 5);
            record.corners.push_back(SaveData::C{v.hexPos.x, v.hexPos.y, count});
            for (int k = 0; k < count; k++) {
                // Braces evaluate from left to right, so the type is drawn before the height with
                // any compiler.
                record.voxels.push_back(SaveData::V{static_cast<uint8_t>(rng() % 15), static_cast<uint8_t>(rng() % 4)});
            }
        }
        // The removals the load starts from, then the search over them.
        std::vector<Action> expected;
        // Starts with a removal for each standing voxel, last corner first and from the top down.
        // The order counts, because the lists are compared element by element.
        for (auto c = rig.graph.corners.rbegin(); c != rig.graph.corners.rend(); ++c) {
            for (auto v = (*c)->voxels.rbegin(); v != (*c)->voxels.rend(); ++v) {
                expected.emplace_back((*c)->hexPos, (*v)->height, (*v)->height == 0 ? VoxelType::Ground : (*v)->type,
                                      VoxelType::Empty, rig.maker.actionId);
            }
        }
        // n ends the part that holds removals. Additions are appended behind it and not searched,
        // so a voxel recorded twice in an empty place gives two additions.
        size_t n = expected.size(), cursor = 0;
        for (const SaveData::C& c : record.corners) {
            for (int k = 0; k < c.count; k++) {
                const SaveData::V& v = record.voxels[cursor++];
                const VoxelType type = v.h == 0 ? VoxelType::Ground : static_cast<VoxelType>(v.t);
                size_t i = 0;
                while (i < n && !(expected[i].hexPos == glm::ivec2(c.x, c.y) && expected[i].height == v.h)) i++;
                if (i == n) {
                    expected.emplace_back(glm::ivec2(c.x, c.y), v.h, VoxelType::Empty, type, rig.maker.actionId);
                } else if (expected[i].inType == type) {
                    // What already stands needs no action, so its removal is dropped and the rest
                    // keep their order. If the record repeats that voxel, the search misses and an
                    // addition follows.
                    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
                    n--;
                } else {
                    // The entry stays within the searched part and can match again. Standing type
                    // 2, recorded as 5 and then as 2, first becomes a repaint to 5 and is then
                    // erased.
                    expected[i].outType = type;
                }
            }
        }
        rig.DiffOnly(record);
        EXPECT_EQ(rig.maker.actions, expected) << round;
        // Carrying out the same list, duplicates included, must still leave a consistent graph.
        rig.Load(record);
        EXPECT_TRUE(CheckInvariants(rig.graph));
    }
}

TEST(GraphSave, EmptyRecords) {
    struct Case {
        std::vector<SaveData::C> corners;
        glm::ivec2 centre;
        bool emptyEvent;
    };
    // Without corners the centre goes to the origin, and a single empty corner supplies its own
    // position. Two empty corners are not taken as a saved empty world, so no event fires.
    const Case cases[] = {
        {{}, glm::ivec2(0, 0), true},
        {{{25, -5, 0}}, glm::ivec2(25, -5), true},
        {{{25, -5, 0}, {30, 0, 0}}, glm::ivec2(-1, -1), false},  // keeps the present centre
    };
    for (const Case& c : cases) {
        SaveRig rig;
        Build(rig, 1, 4);
        // A present centre that differs from the origin shows whether the load moved it or left it
        // alone.
        rig.graph.SetEmptyBoundsCenter(glm::ivec2(-1, -1));
        SaveData record;
        record.corners = c.corners;
        int events = 0;
        // The connection lasts as long as this variable, so it has to outlive the load for the
        // event to be counted.
        const engine::ScopedConnection listen = rig.graph.onEmptyBoundsLoaded.AddScoped([&events] { events++; });
        rig.Load(record);
        EXPECT_FALSE(rig.graph.anyVoxels());
        EXPECT_EQ(events, c.emptyEvent ? 1 : 0);
        const glm::ivec3 hex(c.centre.x, c.centre.y, -c.centre.x - c.centre.y);
        // Empty bounds are a single point, so lower and upper end are equal. For (25, -5) both are
        // (25, -5, -20).
        EXPECT_EQ(rig.graph.bounds, Graphs::int3x2(hex, hex)) << c.corners.size();
        EXPECT_TRUE(CheckInvariants(rig.graph));
    }
}

TEST(GraphSave, TheBudgetClipsWhatLoads) {
    // Counts exact matches, to show that the notice comes once per load however many corners or
    // voxels are dropped.
    auto outsideLines = [](const engine::LogCapture& capture) {
        int lines = 0;
        for (const engine::LogEntry& e : capture.Entries())
            lines += e.text == "Some voxels fell outside the border and was not loaded";
        return lines;
    };
    {
        // Extent 600: the box of half size 196 around the centre keeps only the middle corner.
        SaveRig rig;
        SaveData record;
        record.corners = {{-300, 0, 2}, {0, 0, 1}, {300, 0, 1}};
        record.voxels = {{0, 0}, {3, 1}, {0, 0}, {0, 0}};
        engine::LogCapture capture;
        rig.DiffOnly(record);
        // The wide record leaves only 8 levels, while the one spanning 100 below keeps 64.
        EXPECT_EQ(rig.graph.maxHeight, 8);
        ASSERT_EQ(rig.maker.actions.size(), 1u);
        EXPECT_EQ(rig.maker.actions[0], Action(glm::ivec2(0, 0), 0, VoxelType::Empty, VoxelType::Ground, 0));
        EXPECT_EQ(outsideLines(capture), 1);
    }
    {
        // A voxel at or past the top stops its corner: the rest of that column is not loaded.
        SaveRig rig;
        SaveData record;
        record.corners = {{-50, 0, 3}, {50, 0, 1}};
        // Height 70 is past the top of 64. The voxel at 5 would fit, but it comes later in the
        // same column and is dropped too.
        record.voxels = {{0, 0}, {4, 70}, {4, 5}, {0, 0}};
        engine::LogCapture capture;
        rig.DiffOnly(record);
        EXPECT_EQ(rig.graph.maxHeight, 64);
        // One action from the cut column and one from the corner after it, so stopping a column
        // does not end the load.
        ASSERT_EQ(rig.maker.actions.size(), 2u);
        EXPECT_EQ(rig.maker.actions[0].hexPos, glm::ivec2(-50, 0));
        EXPECT_EQ(rig.maker.actions[0].height, 0);
        EXPECT_EQ(rig.maker.actions[1].hexPos, glm::ivec2(50, 0));
        EXPECT_EQ(outsideLines(capture), 1);
    }
}

TEST(GraphSave, CorruptRecordsAreRefusedOrClamped) {
    struct Case {
        const char* what;
        std::vector<SaveData::C> corners;
        std::vector<SaveData::V> voxels;
        size_t loaded;
        const char* log;
    };
    // A rig of its own supplies real vertex positions and ends with the lambda. Only the copied
    // vertices remain, so the cases can be written before their own rigs exist.
    const std::vector<Quads::Vert> verts = [] {
        Rig scout;
        return scout.FullVerts(glm::vec2(0.0f), 2.0f, 0.5f);
    }();
    const glm::ivec2 a = verts[0].hexPos, b = verts[1].hexPos;
    // Coordinates have to stay below 1 << 23 = 8388608 on each axis, the derived z included. (1 <<
    // 22) + 1 fits for x and y, but z is then -8388610. With both at -1073741824, z would be
    // 2147483648, one more than an int holds. A negative count takes no voxels, so the next corner
    // still gets the first one.
    const Case cases[] = {
        {"count past the end", {{a.x, a.y, 100}}, {{0, 0}, {3, 1}}, 2, "voxel counts beyond"},
        {"negative count", {{a.x, a.y, -5}, {b.x, b.y, 1}}, {{0, 0}}, 1, "voxel counts beyond"},
        {"type past the palette", {{a.x, a.y, 3}}, {{0, 0}, {16, 1}, {200, 2}}, 1, "unknown type"},
        {"ground above level 0", {{a.x, a.y, 2}}, {{0, 0}, {15, 1}}, 1, "ground voxels above level 0"},
        {"huge coordinates", {{a.x, a.y, 1}, {2147483647, 0, 1}}, {{0, 0}, {0, 0}}, 1, "too far out"},
        {"huge negative coordinates", {{-1073741824, -1073741824, 1}}, {{0, 0}}, 0, "too far out"},
        {"one past the range on an axis", {{a.x, a.y, 1}, {1 << 23, 0, 1}}, {{0, 0}, {0, 0}}, 1, "too far out"},
        {"past the range in z alone", {{(1 << 22) + 1, (1 << 22) + 1, 1}}, {{0, 0}}, 0, "too far out"},
        {"height past the top", {{a.x, a.y, 2}}, {{0, 0}, {3, 255}}, 1, "fell outside the border"},
        {"a corner twice", {{a.x, a.y, 1}, {a.x, a.y, 1}}, {{0, 0}, {0, 0}}, 1, "Voxel already exists"},
    };
    for (const Case& c : cases) {
        SaveRig rig;
        SaveData record;
        record.corners = c.corners;
        record.voxels = c.voxels;
        engine::LogCapture capture;
        rig.Load(record);
        // Bad parts are dropped one by one and the good ones kept, so the total shows what
        // survived.
        EXPECT_EQ(rig.graph.totalVoxelCount, c.loaded) << c.what;
        EXPECT_TRUE(capture.Contains(c.log)) << c.what;
        EXPECT_TRUE(CheckInvariants(rig.graph)) << c.what;
        const SaveData saved = rig.Saved();
        // Whatever types came in, a new save holds 15 on level 0 and less than 15 above it.
        for (const SaveData::V& v : saved.voxels) EXPECT_TRUE(v.h == 0 ? v.t == 15 : v.t < 15) << c.what;
    }
}

TEST(GraphSave, LoadingWithoutTheHistoryIsRefused) {
    // A plain Rig sets no maker, so the graph has nowhere to keep the load's actions. IterateLoad
    // has to return false at once, which also ends a loop that waits for it.
    Rig rig;
    SaveData record;
    engine::LogCapture capture;
    rig.graph.BeginLoad(record);
    EXPECT_FALSE(rig.graph.IterateLoad(record));
    EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "cannot load without the edit history"));
}

}  // namespace
}  // namespace Kestrow::GraphTest
