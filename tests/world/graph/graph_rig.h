/*
 * Wires a voxel graph to recorders in place of its collaborators and drives it in plain loops
 * until no work is left, so a test can edit, settle and compare. Rig owns the whole set, and its
 * constructor connects the pointers before it starts the graph. Tests usually pick real grid
 * vertices with FullVerts, add or remove voxels there, call Settle and then read the graph or the
 * recorders. CheckInvariants walks the graph's lists, maps, pools and queues and compares each
 * with the others, without changing the graph.
 */
#pragma once
// A voxel graph wired to a real grid generator, a physics world and recording stand-ins for the
// solver, the module builder, the sand banks, the occlusion baker and the click effect; plus the
// invariant check every graph test runs after its edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/physics/physics_world.h"
#include "services/presentation/presentation_services.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "tests/support/runtime_if_none.h"
#include "world/graph/graph.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow::GraphTest {

using Graphs::Corner;
using Graphs::Graph;
using Graphs::Qube;
using Graphs::QubeData;
using Graphs::Square;

class FakeSolver : public Graphs::IGraphSolver {
public:
    // Cells go back to a pool and are used again, so a pointer kept here names the object, not
    // necessarily the same place in the world later on.
    std::vector<const Qube*> updated;  // in call order
    std::vector<std::pair<const Qube*, uint8_t>> removed;
    int epochs = 0;
    int pooledUpdates = 0;  // cells handed over while not live: must stay 0
    // Removal has to be announced while the cell still belongs to its square. This counts the
    // calls that came after it was detached.
    int removedWithoutSquare = 0;

    void QubeUpdated(QubeData& qube) override {
        const Qube& q = Graph::AsQube(qube);
        // Checked during the call, because the cell may be pooled by the time a test looks at the
        // list.
        if (!q.live()) pooledUpdates++;
        updated.push_back(&q);
    }
    void QubeRemoved(QubeData& qube, uint8_t sideMask) override {
        const Qube& q = Graph::AsQube(qube);
        if (!q.square) removedWithoutSquare++;
        removed.emplace_back(&q, sideMask);
    }
    void IteratePropagationCount() override { epochs++; }
    // Empties the two lists only. The counters run on, so a breach before a Clear still shows at
    // the end of the test.
    void Clear() {
        updated.clear();
        removed.clear();
    }
};

class FakeBuilder : public Graphs::IGraphModuleBuilder {
public:
    // Nothing in the fake fills this: a test enters the counts by hand, and a cell without an
    // entry has no containers.
    std::map<const QubeData*, int> containers;  // built modules per cell
    std::vector<const QubeData*> deconstructedQubes;
    std::vector<std::pair<const QubeData*, int>> markedContainers;

    void MarkQubeForDeconstruction(QubeData& qube) override {
        deconstructedQubes.push_back(&qube);
        // Once its cell is marked as a whole, the fake reports no containers for it.
        containers.erase(&qube);
    }
    int GetModuleContainerCount(const QubeData& qube) const override {
        const auto found = containers.find(&qube);
        return found == containers.end() ? 0 : found->second;
    }
    void MarkModuleContainerForDeconstruction(QubeData& qube, int position) override {
        // Only records the position. The count stays as it was, so a caller that counts down from
        // it sees a steady number.
        markedContainers.emplace_back(&qube, position);
    }
};

class FakeSandbanks : public Graphs::IGraphSandbanks {
public:
    int resets = 0;
    void Reset() override { resets++; }
};

// Keeps the expected error lines of a test off the terminal.
struct QuietLog {
    // Echo is one global switch, and the destructor turns it on whatever it was before. With two
    // rigs alive, the first to end brings the echo back.
    QuietLog() { engine::Log::SetEcho(false); }
    ~QuietLog() { engine::Log::SetEcho(true); }
};

// Members are destroyed in reverse order, so the graph, declared last, goes before the grid,
// physics and fakes it points to. The runtime comes first because the grid needs it. The pointers
// and the lambda refer into this object, so a rig has to stay where it was built and be passed by
// reference.
struct Rig {
    kestrow_test::RuntimeIfNone runtime;  // the grid's bits and meshes are scene objects
    QuietLog quiet;
    Quads::GridGeneration::CustomGridLibrary library = Quads::GridGeneration::CustomGridLibrary::Empty();
    WorldMeshes meshes;
    GridGenerator grid;
    engine::physics::PhysicsWorld physics;
    FakeSolver solver;
    FakeBuilder builder;
    FakeSandbanks sandbanks;
    Fakes::FakeAoBaker baker;
    Fakes::FakeClickEffect click;
    std::vector<std::string> achievements;
    Graph graph;

    Rig() {
        grid.customGridLibrary = &library;
        grid.worldMeshes = &meshes;
        // Answers yes without end, so grid generation is not cut short by a time budget.
        grid.masterKeepGoing = [] { return true; };
        graph.grid = &grid;
        graph.worldMeshes = &meshes;
        graph.waveFunctionCollapse = &solver;
        graph.moduleBuilder = &builder;
        graph.sandbanker = &sandbanks;
        graph.aoBaker = &baker;
        graph.clickEffect = &click;
        graph.physics = &physics;
        // Copies the key into a string, since a string_view may not outlive the call.
        graph.reportAchievement = [this](std::string_view key) { achievements.emplace_back(key); };
        // Comes after the wiring, so the graph starts with its collaborators in place. The Settle
        // that follows leaves no starting work to mix with a test's own edits.
        graph.OnStart();
        Settle();
    }

    // The pipeline's graph and grid states, run to the end without a budget.
    void Settle() {
        // Capped at 100 rounds, unlike the loops below, which run until their stage reports that
        // it is done.
        for (int i = 0; i < 100 && graph.IterateFocus(); i++) {
        }
        while (grid.IterateFocus()) {
        }
        while (grid.IterateGenerateCenter()) {
        }
        while (graph.Iterate()) {
        }
    }

    // The full grid vertex nearest a plane point (its cells generated on demand).
    Quads::Vert VertNear(glm::vec2 plane) {
        const Quads::Vert probe = grid.GetClostestVertPosition(plane);
        if (!probe.validPosition()) return probe;
        return grid.GetVertOrIterate(probe.hexPos, [] { return true; });
    }

    // Distinct full vertices found on a lattice of points around the centre.
    std::vector<Quads::Vert> FullVerts(glm::vec2 centre, float radius, float step) {
        std::vector<Quads::Vert> verts;
        std::set<std::pair<int, int>> seen;
        for (float x = -radius; x <= radius; x += step) {
            for (float z = -radius; z <= radius; z += step) {
                if (x * x + z * z > radius * radius) continue;
                const Quads::Vert v = VertNear(centre + glm::vec2(x, z));
                // A step finer than the grid meets the same vertex repeatedly, and the set lets it
                // through once. Two coordinates are enough, since the third hex coordinate is
                // minus their sum.
                if (!v.full() || !seen.insert({v.hexPos.x, v.hexPos.y}).second) continue;
                verts.push_back(v);
            }
        }
        return verts;
    }
};

// Uses find, so asking for an absent corner gives null and leaves the map unchanged.
inline Corner* CornerAt(const Graph& graph, glm::ivec2 hexPos) {
    const auto found = graph.cornerDict.find(hexPos);
    return found == graph.cornerDict.end() ? nullptr : found->second;
}

inline int HeightOf(const Qube& qube) { return qube.level; }

// The graph's invariants between operations. Adds a failure per broken rule and returns whether
// all held, so loops can stop at the first edit that broke one.
inline bool CheckInvariants(const Graph& g) {
    int failures = 0;
    auto fail = [&failures](const std::string& what) {
        // Reports the first 20 failures only, so one broken rule in a big world does not flood the
        // output. The count goes on and still decides the result.
        if (++failures <= 20) ADD_FAILURE() << what;
    };

    // 1. Corners ordered, the map holds exactly them, each holds a voxel or a square.
    if (g.cornerDict.size() != g.corners.size()) fail("cornerDict size differs from the corner list");
    for (size_t i = 0; i < g.corners.size(); i++) {
        const Corner* c = g.corners[i];
        if (!c->live) fail("a listed corner is not live");
        if (i > 0) {
            const glm::ivec2 a = g.corners[i - 1]->hexPos, b = c->hexPos;
            // Strictly ascending by x, then y, so a duplicate fails as well: (1, 5), (2, -3), (2,
            // 0) is in order.
            if (!(a.x < b.x || (a.x == b.x && a.y < b.y))) fail("corners out of order");
        }
        const auto found = g.cornerDict.find(c->hexPos);
        if (found == g.cornerDict.end() || found->second != c) fail("corner missing from the map");
        if (c->voxels.empty() && c->squares.empty()) fail("a live corner with neither voxels nor squares");
        if (c->integrated() && c->voxels.empty()) fail("an integrated corner without voxels");
        // 3. Voxels ascending, one per height, parented.
        for (size_t v = 0; v < c->voxels.size(); v++) {
            if (c->voxels[v]->corner != c) fail("a voxel does not point at its corner");
            if (v > 0 && !(c->voxels[v - 1]->height < c->voxels[v]->height)) fail("voxels out of order");
            if (c->integrated() != c->voxels[v]->collider.valid()) fail("voxel collider does not follow integration");
        }
    }
    // Pooled corners are handed out again, so anything left on them would turn up in a corner
    // built later.
    for (const Corner* c : g.cornerPool) {
        if (c->live || !c->voxels.empty() || !c->squares.empty() || c->integrated())
            fail("a pooled corner still in use");
        if (c->groundCoverage != 0 || c->angle != 0.0f) fail("a pooled corner keeps coverage or angle");
    }
    for (const Voxel* v : g.voxelPool) {
        if (v->corner || v->collider.valid() || v->mesh) fail("a pooled voxel still attached");
    }

    // 2. Squares ordered by x, mapped, motivated by their integrated corners.
    if (g.squareDict.size() != g.squares.size()) fail("squareDict size differs from the square list");
    size_t openEdges = 0;
    // Filled while walking the squares and compared after that loop, because a corner's total is
    // complete only once each of its squares has been seen.
    std::map<const Corner*, int> ground;  // expected groundCoverage
    for (size_t i = 0; i < g.squares.size(); i++) {
        const Square* s = g.squares[i];
        if (!s->live) fail("a listed square is not live");
        // Equal x values are allowed, as the order is by x alone.
        if (i > 0 && g.squares[i - 1]->position.x > s->position.x) fail("squares out of x order");
        const auto found = g.squareDict.find(s->hexPosSum());
        if (found == g.squareDict.end() || found->second != s) fail("square missing from the map");
        int integratedCorners = 0, groundCorners = 0;
        for (int8_t j = 0; j < 4; j++) {
            const Corner* c = s->GetCorner(j);
            if (!c || !c->live) {
                fail("a square with a missing or pooled corner");
                // Stops here because the checks further down dereference all four corners.
                return false;
            }
            if (std::count(c->squares.begin(), c->squares.end(), s) != 1)
                fail("a corner does not list its square once");
            if (c->integrated()) integratedCorners++;
            // Voxels ascend, so the front one is the lowest and shows whether the column stands on
            // level 0.
            if (c->integrated() && !c->voxels.empty() && c->voxels.front()->height == 0) groundCorners++;
        }
        // Each of the four corners receives the square's full number of ground corners, its own
        // included. A corner in three squares with two ground corners each expects 6.
        for (int8_t j = 0; j < 4; j++) ground[s->GetCorner(j)] += groundCorners;
        // A square exists for its integrated corners, so one that has none left should already be
        // in the pool.
        if (s->motivations != integratedCorners || s->motivations < 1) {
            fail("square motivations " + std::to_string(s->motivations) + " but " + std::to_string(integratedCorners) +
                 " integrated corners");
        }
        // 4. Cells contiguous; the top one has an occupied corner of its own.
        for (size_t k = 0; k < s->cells.size(); k++) {
            const Qube* q = s->cells[k];
            if (q->square != s || q->level != static_cast<int>(k)) fail("a cell out of place");
            // The generation is even while a cell is in use and odd while it is pooled, as the
            // pool check further down requires.
            if ((q->existanceIndex & 1u) != 0) fail("a live cell with an odd generation");
            // 5. Bits follow the codes.
            for (int b = 0; b < 8; b++) {
                const bool bit = (q->voxelCount >> b) & 1u;
                const uint8_t code = q->cornerValues[b];
                // Code 18 is the one that leaves its bit clear. The four bottom bits of level 0
                // stand for what lies under the world and are set in any case.
                const bool expected = (k == 0 && b < 4) ? true : code != 18;
                if (bit != expected)
                    fail("mask bit " + std::to_string(b) + " does not follow code " + std::to_string(code));
                if (k == 0 && b < 4 && code != 17) fail("a level-0 bottom code is not water");
            }
        }
        if (!s->cells.empty()) {
            const Qube* top = s->cells.back();
            // Leaves out the four bottom bits of level 0, which are set even without voxels. There
            // a mask of 15 gives 15 & ~15 = 0 and counts as empty, while 31 leaves 16 and passes.
            if ((top->voxelCount & ~(top->level == 0 ? 15u : 0u)) == 0) fail("the top cell of a square is empty");
        }
        for (const Corner* c : {s->c0, s->c1, s->c2, s->c3}) {
            if (!c->integrated()) continue;
            for (const Voxel* v : c->voxels) {
                // A voxel at height h touches cells h and h + 1, so the stack needs h + 2 cells:
                // height 4 needs cells 0 to 5, six in all.
                if (static_cast<int>(s->cells.size()) < v->height + 2) fail("a square lacks the cells above a voxel");
            }
        }
        // 6. Open edges are exactly the unlinked ones, keyed in their own order.
        for (int8_t j = 0; j < 4; j++) {
            const Square::Relation r = s->GetRelation(j);
            // Edge j runs from corner j to the next one, and the modulo takes edge 3 back to
            // corner 0.
            const glm::ivec2 a = s->GetCorner(j)->hexPos, b = s->GetCorner(static_cast<int8_t>((j + 1) % 4))->hexPos;
            if (!r.hasNeighbour()) {
                openEdges++;
                // The key keeps the direction of the edge. The square on the other side runs the
                // same edge from b to a, so it has to look for the reversed key.
                const auto e = g.edgeDict.find(Graphs::HexEdgeKey{a, b});
                if (e == g.edgeDict.end() || e->second.square != s || e->second.indexInOther != j)
                    fail("an open edge is not listed");
            } else {
                const Square::Relation back = r.square->GetRelation(r.indexInOther);
                if (back.square != s || back.indexInOther != j || !r.square->live) fail("a link does not point back");
                const glm::ivec2 na = r.square->GetCorner(r.indexInOther)->hexPos;
                const glm::ivec2 nb = r.square->GetCorner(static_cast<int8_t>((r.indexInOther + 1) % 4))->hexPos;
                if (na != b || nb != a) fail("linked edges do not run opposite ways");
            }
        }
    }
    // Each open edge was found in the dictionary above, so equal counts rule out leftovers from
    // edges that have since been linked or removed.
    if (openEdges != g.edgeDict.size()) fail("edgeDict lists edges that are not open");
    for (const Corner* c : g.corners) {
        // Looks before reading, since operator[] would add an entry. A corner without squares
        // expects 0.
        const int expected = ground.count(c) ? ground[c] : 0;
        if (c->groundCoverage != expected) {
            fail("groundCoverage " + std::to_string(c->groundCoverage) + " expected " + std::to_string(expected));
        }
    }
    for (const Square* s : g.squarePool) {
        if (s->live || !s->cells.empty() || s->motivations != 0) fail("a pooled square still in use");
    }
    for (const Qube* q : g.qubePool) {
        if (q->square || q->shadowIndex >= 0 || (q->existanceIndex & 1u) == 0) fail("a pooled cell still in use");
    }

    // 7. Queue flags.
    std::set<const Qube*> queued(g.qubeUpdateQueue.begin(), g.qubeUpdateQueue.end());
    if (queued.size() != g.qubeUpdateQueue.size()) fail("a cell queued twice");
    for (const Qube* q : g.qubeUpdateQueue) {
        if (!q->awaitingGraphUpdate) fail("a queued cell without its flag");
    }
    // Flag and queue have to agree in both directions. This finds the cells that claim to be
    // waiting but are not in the queue.
    auto flaggedOutside = [&](const Qube* q) { return q->awaitingGraphUpdate && !queued.count(q); };
    for (const Square* s : g.squares) {
        for (const Qube* q : s->cells) {
            if (flaggedOutside(q)) fail("a flagged cell not in the queue");
        }
    }
    // A cell may be pooled while still queued. That is allowed as long as its flag and its queue
    // entry stay together.
    for (const Qube* q : g.qubePool) {
        if (flaggedOutside(q)) fail("a flagged pooled cell not in the queue");
    }
    std::set<const Corner*> flowQueued(g.cornerFlowQueue.begin(), g.cornerFlowQueue.end());
    if (flowQueued.size() != g.cornerFlowQueue.size()) fail("a corner in the flow queue twice");
    for (const Corner* c : g.cornerFlowQueue) {
        if (!c->inFlowUpdateQueue) fail("a flow-queued corner without its flag");
    }
    for (const Corner* c : g.corners) {
        if (c->inFlowUpdateQueue && !flowQueued.count(c)) fail("a flagged corner not in the flow queue");
    }

    return failures == 0;
}

}  // namespace Kestrow::GraphTest
