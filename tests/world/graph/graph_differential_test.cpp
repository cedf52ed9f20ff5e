// Thousands of seeded random edits against a brute-force model of what the graph must hold: the
// squares around voxel columns, their cell stacks, every corner code and occupancy bit, the open
// edges, the flow bookkeeping, and which cells the solver must have been told about.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "engine/log.h"
#include "graph/graph_rig.h"

namespace Kestrow::GraphTest {
namespace {

using Key = std::pair<std::pair<int, int>, int>;  // ((x, y), height)

// Pairs sort by x, then y, then height, so a model walk is in a fixed order and a seed picks the
// same voxel on each run.
Key MakeKey(glm::ivec2 hex, int h) { return {{hex.x, hex.y}, h}; }

// The part of a cell that CheckModel compares across a drain. The generation is kept beside codes
// and mask because a cell that went through the pool can return at the same address with the same
// contents.
struct CellState {
    uint32_t existanceIndex;
    std::array<uint8_t, 8> codes;
    uint8_t mask;
};

// Applies each edit to the real graph and to a plain map, then derives from the map what the graph
// should hold. Run keeps the order the checks depend on: Snapshot, edits, Drain, CheckModel, and
// Snapshot again.
class Differential {
public:
    Rig rig;
    std::vector<Quads::Vert> verts;
    std::map<Key, VoxelType> model;
    std::mt19937 rng;
    // State of the cells at the last Snapshot, keyed by address. The keys are only compared with
    // live cells, not followed, so an entry may outlast its cell's place in the graph.
    std::unordered_map<const Qube*, CellState> before;
    int drains = 0;

    explicit Differential(uint32_t seed) : rng(seed) { verts = rig.FullVerts(glm::vec2(0.0f), 3.2f, 0.5f); }

    // The distribution includes both ends, hence n - 1: Rand(10) gives 0 to 9. n must be at least
    // 1, which is why Edit handles an empty model before it picks from it.
    int Rand(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }

    const Quads::Vert* VertAt(glm::ivec2 hex) const {
        for (const Quads::Vert& v : verts) {
            if (v.hexPos == hex) return &v;
        }
        return nullptr;
    }

    // Gives -1 for a column without voxels, so such a corner does not raise the maximum taken in
    // CheckModel. Gaps do not matter: heights 0 and 3 give 3.
    int TopHeight(glm::ivec2 hex) const {
        int top = -1;
        for (const auto& [key, type] : model) {
            if (key.first == std::make_pair(hex.x, hex.y)) top = std::max(top, key.second);
        }
        return top;
    }

    // One random edit, directly or as a replayed action.
    void Edit(bool instant) {
        Graph& g = rig.graph;
        // Of ten outcomes, 0 to 4 add, 5 to 7 remove, 8 repaints and 9 replays a removal of
        // nothing. An empty model forces an add, since the other branches need a standing voxel to
        // start from.
        const int op = Rand(10);
        if (op < 5 || model.empty()) {
            const Quads::Vert& v = verts[static_cast<size_t>(Rand(static_cast<int>(verts.size())))];
            const int h = Rand(11);
            // Height 0 gets Ground and other heights get types 0 to 14. CheckModel relies on this
            // when it expects code 15 for each voxel at height 0.
            const VoxelType type = h == 0 ? VoxelType::Ground : static_cast<VoxelType>(Rand(15));
            ASSERT_TRUE(g.IsCoordinateAllowed(v.hexPos, h));
            // Read before the edit, because afterwards the position is occupied in both cases.
            const bool exists = model.count(MakeKey(v.hexPos, h)) > 0;
            engine::LogCapture capture;
            Voxel* voxel;
            if (Chance(0.2)) {
                g.ApplyAction(Action(v.hexPos, static_cast<uint8_t>(h), VoxelType::Empty, type, 1), instant);
                voxel = g.GetVoxel(v.hexPos, h);
                // After a refused replay the look-up finds the older voxel. Setting null makes
                // this path report a refusal the way AddVoxel does, so both share the checks
                // below.
                if (exists) voxel = nullptr;
            } else {
                voxel = g.AddVoxel(v.hexPos, static_cast<uint8_t>(h), type, instant);
            }
            EXPECT_EQ(voxel == nullptr, exists);
            EXPECT_EQ(capture.Contains(engine::LogLevel::Error, "Voxel already exists at"), exists);
            if (!exists) model[MakeKey(v.hexPos, h)] = type;
            return;
        }
        auto it = model.begin();
        std::advance(it, Rand(static_cast<int>(model.size())));
        const glm::ivec2 hex(it->first.first.first, it->first.first.second);
        const int h = it->first.second;
        // Before the edit, the graph must already agree with the model on this voxel; otherwise
        // the failure belongs to an earlier step.
        Voxel* voxel = g.GetVoxel(hex, h);
        ASSERT_NE(voxel, nullptr);
        ASSERT_EQ(voxel->type, it->second);
        if (op < 8) {
            if (Chance(0.2)) {
                g.ApplyAction(Action(hex, static_cast<uint8_t>(h), it->second, VoxelType::Empty, 1), instant);
            } else {
                g.RemoveVoxel(*voxel);
            }
            model.erase(it);
        } else if (op < 9) {
            const VoxelType type = static_cast<VoxelType>(Rand(15));
            if (Chance(0.3)) {
                g.ApplyAction(Action(hex, static_cast<uint8_t>(h), it->second, type, 1), false);
            } else {
                g.PaintVoxel(*voxel, type);
            }
            if (h > 0) it->second = type;  // ground is never repainted
        } else {
            // A replayed removal where nothing stands: logged, nothing changes.
            int free = 0;
            while (free < 64 && model.count(MakeKey(hex, free))) free++;
            // Heights go up to 10, so the lowest gap is at most 11 and the cap of 64 is not
            // reached. A column with 0, 1 and 3 gives 2.
            engine::LogCapture capture;
            g.ApplyAction(Action(hex, static_cast<uint8_t>(free), VoxelType::Red, VoxelType::Empty, 1), false);
            EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "No voxel at") ||
                        capture.Contains(engine::LogLevel::Error, "Failed to get corner at"));
        }
    }

    // Values are copied because cells are changed in place; keeping pointers alone would compare a
    // cell with itself.
    void Snapshot() {
        before.clear();
        for (const Square* s : rig.graph.squares) {
            for (const Qube* q : s->cells)
                before[q] = CellState{q->existanceIndex, q->cornerValues.Bytes(), q->voxelCount};
        }
    }

    void Drain() {
        // Cleared before settling, so that the solver's list holds only what this drain reports.
        // CheckModel matches that list against the last snapshot.
        rig.solver.Clear();
        rig.Settle();
        // Refilling only now and then lets later edits run both with stocked pools and with
        // whatever earlier edits left in them.
        if (Chance(0.3)) {
            while (rig.graph.IterateRefillPools()) {
            }
        }
        drains++;
    }

    // After a drain every corner with voxels is integrated: compare the whole graph with the model.
    void CheckModel() {
        // Valid only straight after Drain: with work still queued, the graph rightly lags behind
        // the model.
        const Graph& g = rig.graph;
        EXPECT_TRUE(g.cornerIntegrationQueue.empty());
        EXPECT_TRUE(g.qubeUpdateQueue.empty());
        EXPECT_TRUE(g.cornerFlowQueue.empty());
        EXPECT_EQ(g.totalVoxelCount, model.size());

        // Squares: exactly the quads around columns that hold voxels.
        std::set<std::pair<int, int>> expectedSquares;
        std::set<std::pair<int, int>> columns;
        for (const auto& [key, type] : model) columns.insert(key.first);
        for (const auto& col : columns) {
            const Quads::Vert* v = VertAt(glm::ivec2(col.first, col.second));
            ASSERT_NE(v, nullptr);
            for (int q = 0; q < v->quadCount; q++) {
                // A square is identified by the sum of its corner positions. Two neighbouring
                // columns yield the same sum for a quad they share, and the set keeps it once.
                const glm::ivec2 sum = v->GetQuad(q).hexPosSum();
                expectedSquares.insert({sum.x, sum.y});
            }
            const Corner* c = CornerAt(g, v->hexPos);
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(c->integrated());
            EXPECT_EQ(static_cast<int>(c->squares.size()), v->quadCount);
            EXPECT_EQ(c->blitVerts.size(), 2u * static_cast<size_t>(v->quadCount));
        }
        std::set<std::pair<int, int>> actualSquares;
        for (const auto& [sum, square] : g.squareDict) actualSquares.insert({sum.x, sum.y});
        EXPECT_EQ(actualSquares, expectedSquares);

        auto voxelAt = [&](glm::ivec2 hex, int h, VoxelType& type) {
            const auto found = model.find(MakeKey(hex, h));
            if (found == model.end()) return false;
            type = found->second;
            return true;
        };
        // Expected code of one height in a column: 18 for no voxel, 15 at height 0, otherwise the
        // type's number.
        auto code = [&](glm::ivec2 hex, int h) -> uint8_t {
            VoxelType type;
            if (h < 0 || !voxelAt(hex, h, type)) return 18;
            return h == 0 ? 15 : static_cast<uint8_t>(type);
        };

        for (const Square* s : g.squares) {
            int top = -1;
            for (int i = 0; i < 4; i++) top = std::max(top, TopHeight(s->GetCorner(static_cast<int8_t>(i))->hexPos));
            ASSERT_GE(top, 0);
            // A voxel at height h is the upper half of cell h and the lower half of cell h + 1.
            // The stack therefore runs one level past the tallest voxel: top 0 needs two cells,
            // top 3 needs five.
            ASSERT_EQ(static_cast<int>(s->cells.size()), top + 2);
            for (int k = 0; k <= top + 1; k++) {
                const Qube* q = s->cells[static_cast<size_t>(k)];
                uint8_t mask = 0;
                for (int i = 0; i < 4; i++) {
                    const glm::ivec2 hex = s->GetCorner(static_cast<int8_t>(i))->hexPos;
                    // Under level 0 there is no height to look up, and code 17 stands at all four
                    // lower corners. It differs from 18, so the four low mask bits are set there.
                    const uint8_t bottom = k == 0 ? 17 : code(hex, k - 1);
                    const uint8_t upper = code(hex, k);
                    EXPECT_EQ(q->cornerValues[i], bottom) << "level " << k << " corner " << i;
                    EXPECT_EQ(q->cornerValues[4 + i], upper) << "level " << k << " corner " << 4 + i;
                    // Bits 0 to 3 are the lower corners and 4 to 7 the upper. If only corner 2 has
                    // voxels, at heights 0 and 1, the level 1 mask is 4 + 64 = 68.
                    if (bottom != 18) mask |= static_cast<uint8_t>(1u << i);
                    if (upper != 18) mask |= static_cast<uint8_t>(1u << (4 + i));
                }
                EXPECT_EQ(q->voxelCount, mask);
            }
        }

        // Flow bookkeeping: each level of a corner counts the voxels one level around it.
        for (const Corner* c : g.corners) {
            std::map<int, int> counts;
            for (const Square* s : c->squares) {
                for (const Corner* v : {s->c0, s->c1, s->c2, s->c3}) {
                    for (const Voxel* voxel : v->voxels) {
                        // A voxel at height 3 counts for levels 2, 3 and 4, one at height 0 for
                        // levels 0 and 1. Counting goes square by square, so a corner shared by
                        // two of the squares counts twice, and c itself once per square.
                        for (int idx = std::max(voxel->height - 1, 0); idx <= voxel->height + 1; idx++) counts[idx]++;
                    }
                }
            }
            for (size_t idx = 0; idx < c->flowDatas.size(); idx++) {
                const int expected = counts.count(static_cast<int>(idx)) ? counts[static_cast<int>(idx)] : 0;
                EXPECT_EQ(c->flowDatas[idx].neighbourCount, expected);
                const Voxel* v = g.GetVoxel(c->hexPos, static_cast<int>(idx));
                EXPECT_EQ(c->flowDatas[idx].voxel, v);
            }
            size_t keep = 0;
            // The flow list must reach as high as the tallest stack around the corner. It may be
            // longer, and the extra levels are then expected to count 0.
            for (const Square* s : c->squares) keep = std::max(keep, s->cells.size());
            EXPECT_GE(c->flowDatas.size(), keep);
        }

        // Every cell whose codes or mask changed (or that is new) went to the solver this drain.
        std::set<const Qube*> told(rig.solver.updated.begin(), rig.solver.updated.end());
        for (const Square* s : g.squares) {
            for (const Qube* q : s->cells) {
                const auto old = before.find(q);
                // The check runs one way: a changed cell must have been reported, but reporting an
                // unchanged one is no failure.
                const bool changed = old == before.end() || old->second.existanceIndex != q->existanceIndex ||
                                     old->second.codes != q->cornerValues.Bytes() || old->second.mask != q->voxelCount;
                if (changed) {
                    EXPECT_TRUE(told.count(q)) << "a changed cell was not handed to the solver";
                }
            }
        }
        EXPECT_EQ(rig.solver.pooledUpdates, 0);
        EXPECT_EQ(rig.solver.removedWithoutSquare, 0);
    }

    void Run(int edits, bool delayed) {
        ASSERT_GE(verts.size(), 20u);
        size_t most = 0;
        Snapshot();
        for (int e = 0; e < edits; e++) {
            // In delayed mode about half the edits wait in the queue and about one in four is
            // followed by a drain, so edits also hit corners that are not integrated yet.
            const bool instant = !delayed || Chance(0.5);
            Edit(instant);
            // A fatal assertion inside Edit returns only from Edit, so Run has to look for it and
            // stop.
            if (::testing::Test::HasFatalFailure()) return;
            most = std::max(most, model.size());
            ASSERT_TRUE(CheckInvariants(rig.graph)) << "after edit " << e;
            if (!delayed || Chance(0.25)) {
                Drain();
                ASSERT_TRUE(CheckInvariants(rig.graph)) << "after the drain of edit " << e;
                CheckModel();
                if (::testing::Test::HasFailure()) {
                    FAIL() << "model differs after edit " << e;
                }
                Snapshot();
            }
        }
        // In delayed mode the last edits may still be queued here; they are settled and compared
        // against the last snapshot.
        Drain();
        CheckModel();
        EXPECT_GT(most, 150u);  // the columns grew tall and wide enough to meet often
    }
};

TEST(GraphDifferential, InstantIntegration) {
    for (const uint32_t seed : {11u, 12u}) {
        Differential run(seed);
        run.Run(1500, false);
        if (HasFailure()) return;
    }
}

TEST(GraphDifferential, DelayedIntegrationMixedIn) {
    for (const uint32_t seed : {21u, 22u}) {
        Differential run(seed);
        run.Run(1500, true);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace Kestrow::GraphTest
