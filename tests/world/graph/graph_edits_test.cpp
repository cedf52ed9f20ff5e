// The data model's look-ups and the edits: neighbours of a cell, map rebuilds, ordered searches,
// pools, achievements, and the guarded edits of corners that still wait for integration.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/log.h"
#include "graph/graph_rig.h"

namespace Kestrow::GraphTest {
namespace {

// The framework builds a new fixture for each test, so each starts with an empty graph. Members
// are initialised in declaration order, and both g and verts need rig to exist first.
class GraphEdits : public ::testing::Test {
protected:
    Rig rig;
    Graph& g = rig.graph;
    std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 3.0f, 0.5f);

    // A full vertex and one of the other corners of a cell around it.
    std::pair<Quads::Vert, Quads::Vert> Neighbours() {
        const Quads::Vert a = verts[0];
        // Vertex 2 of the first quad serves unless it is a itself, in which case vertex 0 does.
        // The two results therefore differ and share at least that quad.
        const glm::ivec2 other =
            a.GetQuad(0).GetVert(2) == a.hexPos ? a.GetQuad(0).GetVert(0) : a.GetQuad(0).GetVert(2);
        return {a, rig.grid.GetVertOrIterate(other, [] { return true; })};
    }

    // Height 0 becomes Ground whatever type is passed. With instant false the voxel is only
    // queued, and its cells are written by a later Settle.
    Voxel* Add(const Quads::Vert& v, int h, VoxelType type = VoxelType::Blue, bool instant = true) {
        return g.AddVoxel(v.hexPos, static_cast<uint8_t>(h), h == 0 ? VoxelType::Ground : type, instant);
    }
};

TEST_F(GraphEdits, QubeRelationsFollowMaskLevelsAndNeighbourHeights) {
    auto [a, b] = Neighbours();
    ASSERT_TRUE(a.full() && b.full());
    for (int h = 0; h < 4; h++) Add(a, h);
    // Gives the squares around b that do not touch a a stack of two cells beside a's stacks of
    // five. The count of neighbours that are too low depends on this difference.
    Add(b, 0);
    rig.Settle();
    // A square around a that b does not touch has cells 0 to 4; one that both share also 0 to 4.
    const Corner* ca = CornerAt(g, a.hexPos);
    ASSERT_NE(ca, nullptr);
    const Square* s = ca->squares[0];
    ASSERT_EQ(s->cells.size(), 5u);

    const QubeData& mid = *s->cells[2];
    // Bit n of the second argument asks for side n, so 0 asks for nothing and the answers stay
    // empty even where neighbours exist.
    const QubeData::Relation6 none = g.GetQubeRelation6(mid, 0);
    for (int side = 0; side < 6; side++) EXPECT_FALSE(none[side].exists()) << side;

    // 48 is 16 + 32, the bits of sides 4 (down) and 5 (up). The four lateral sides were not asked
    // for and must stay empty.
    const QubeData::Relation6 vertical = g.GetQubeRelation6(mid, 48);
    for (int side = 0; side < 4; side++) EXPECT_FALSE(vertical[side].exists()) << side;
    EXPECT_EQ(vertical[4].qube, s->cells[1]);
    // Seen from the cell below, this cell is its upper neighbour, hence 5 here and 4 for the cell
    // above.
    EXPECT_EQ(vertical[4].indexInOther, 5);
    EXPECT_EQ(vertical[5].qube, s->cells[3]);
    EXPECT_EQ(vertical[5].indexInOther, 4);

    EXPECT_FALSE(g.GetQubeRelation6(*s->cells[0], 63)[4].exists());  // no down at level 0
    EXPECT_FALSE(g.GetQubeRelation6(*s->cells[4], 63)[5].exists());  // no up at the top

    // Lateral sides: a neighbour square with a cell at this level answers with its own edge index;
    // one whose stack is too low, or no neighbour, gives nothing.
    int lateralFound = 0, lateralTooLow = 0;
    for (const Square* square : g.squares) {
        for (const Qube* cell : square->cells) {
            const QubeData::Relation6 all = g.GetQubeRelation6(*cell, 63);
            for (int8_t side = 0; side < 4; side++) {
                const Square::Relation r = square->GetRelation(side);
                // The comparison is strict because levels start at 0: a neighbour with two cells
                // answers for levels 0 and 1, but not for level 2.
                const bool expected = r.hasNeighbour() && static_cast<int>(r.square->cells.size()) > cell->level;
                ASSERT_EQ(all[side].exists(), expected);
                if (expected) {
                    EXPECT_EQ(all[side].qube, r.square->cells[static_cast<size_t>(cell->level)]);
                    EXPECT_EQ(all[side].indexInOther, r.indexInOther);
                    lateralFound++;
                } else if (r.hasNeighbour()) {
                    lateralTooLow++;
                }
                // The single-side look-up must agree with the six-side one, both where a neighbour
                // exists and where none does.
                EXPECT_EQ(g.GetQubeRelation(*cell, side).qube, all[side].qube);
            }
        }
    }
    // Without these two counts the loop could pass without having met one of the cases.
    EXPECT_GT(lateralFound, 0);
    EXPECT_GT(lateralTooLow, 0);
    // Sides run from 0 to 5 and corners from 0 to 3, so 6 and 4 are the first values out of range.
    EXPECT_THROW(g.GetQubeRelation(mid, 6), std::out_of_range);
    EXPECT_THROW(s->GetCorner(4), std::out_of_range);
    EXPECT_TRUE(CheckInvariants(g));
}

TEST_F(GraphEdits, RebuiltMapsEqualTheLiveOnes) {
    Graph fresh;
    fresh.OnEnable();  // before OnStart: nothing to rebuild, nothing changes
    EXPECT_TRUE(fresh.cornerDict.empty() && fresh.squareDict.empty() && fresh.edgeDict.empty());

    std::mt19937 rng(5);
    for (int i = 0; i < 200; i++) {
        const Quads::Vert& v = verts[rng() % verts.size()];
        const int h = static_cast<int>(rng() % 6);
        // Each draw toggles a position: a free one is filled and a taken one emptied. The maps
        // thus go through removals as well as insertions before they are compared.
        if (Voxel* existing = g.GetVoxel(v.hexPos, h)) {
            g.RemoveVoxel(*existing);
        } else {
            Add(v, h);
        }
    }
    rig.Settle();
    // Copies, not references, because OnEnable rebuilds these same members.
    const auto corners = g.cornerDict;
    const auto squares = g.squareDict;
    const auto edges = g.edgeDict;
    g.OnEnable();
    EXPECT_EQ(g.cornerDict, corners);
    EXPECT_EQ(g.squareDict, squares);
    ASSERT_EQ(g.edgeDict.size(), edges.size());
    // Relations are compared field by field. Equal sizes together with each old key being found
    // prove that the key sets match.
    for (const auto& [key, rel] : edges) {
        const auto found = g.edgeDict.find(key);
        ASSERT_NE(found, g.edgeDict.end());
        EXPECT_EQ(found->second.square, rel.square);
        EXPECT_EQ(found->second.indexInOther, rel.indexInOther);
    }
}

TEST_F(GraphEdits, ActionReverseAndText) {
    const Action added(glm::ivec2(3, -2), 5, VoxelType::Empty, VoxelType::Blue, 7);
    // Reversing swaps the two types and keeps position, height and the last argument, so replaying
    // the reverse undoes the action.
    const Action reverse = added.GetReverse();
    EXPECT_EQ(reverse, Action(glm::ivec2(3, -2), 5, VoxelType::Blue, VoxelType::Empty, 7));
    EXPECT_EQ(added.ToString(), "(3, -2, 5) Empty -> Blue");
}

TEST_F(GraphEdits, NewCellsStartUnseenByTheSolver) {
    const Qube* fresh = g.GetNewQube();
    // The index starts at -1 and the codes at 18, the code of no voxel, so a cell carries nothing
    // over from earlier use.
    EXPECT_EQ(fresh->possibleModuleListIndex, -1);
    EXPECT_TRUE(fresh->empty());
    EXPECT_EQ(fresh->shadowIndex, -1);
    EXPECT_EQ(fresh->cornerValues, ByteQube(18));

    // A level-0 cell next to a column that stands higher: water below, nothing of its own above.
    Add(verts[0], 1);
    rig.Settle();
    for (const Square* s : CornerAt(g, verts[0].hexPos)->squares) {
        // The lone voxel at height 1 shows only in cells 1 and 2. In cell 0 the four lower codes
        // are still 17, which sets bits 1 + 2 + 4 + 8 = 15, while its upper corners stay empty.
        const Qube& ground = *s->cells[0];
        EXPECT_EQ(ground.voxelCount & 15, 15);
        EXPECT_FALSE(ground.fullyCovered());
    }
}

TEST_F(GraphEdits, SearchesOfEmptyContainers) {
    Corner empty;
    // A negative result means not found. In an empty container its value depends on what is
    // sought: 0 gives -1 and 7 gives -2. The square search does the same on x, with 0.5 already
    // giving -2.
    EXPECT_EQ(Graph::BinaryTreeSearchVoxel(empty, 0), -1);
    EXPECT_EQ(Graph::BinaryTreeSearchVoxel(empty, 7), -2);
    EXPECT_EQ(g.BinaryTreeSearchCorner(glm::ivec2(5, 5)), -1);
    EXPECT_EQ(g.BinaryTreeSearchSquare(glm::vec3(-1.0f, 0, 0)), -1);
    EXPECT_EQ(g.BinaryTreeSearchSquare(glm::vec3(0.0f, 0, 0)), -1);
    EXPECT_EQ(g.BinaryTreeSearchSquare(glm::vec3(0.5f, 0, 0)), -2);

    const Quads::Vert& v = verts[0];
    // With heights 2, 5 and 9 a hit returns the index, and a miss returns the complement of the
    // place where the height would be inserted. 6 belongs at index 2 and gives ~2, which is -3; 12
    // belongs at the end and gives ~3.
    for (const int h : {2, 5, 9}) Add(v, h);
    const Corner& c = *CornerAt(g, v.hexPos);
    EXPECT_EQ(Graph::BinaryTreeSearchVoxel(c, 5), 1);
    EXPECT_EQ(Graph::BinaryTreeSearchVoxel(c, 0), ~0);
    EXPECT_EQ(Graph::BinaryTreeSearchVoxel(c, 6), ~2);
    EXPECT_EQ(Graph::BinaryTreeSearchVoxel(c, 12), ~3);
    // The binary search must land on the corner's real place in the list, which requires the list
    // to be kept in search order.
    EXPECT_EQ(g.BinaryTreeSearchCorner(v.hexPos),
              std::find(g.corners.begin(), g.corners.end(), &c) - g.corners.begin());
}

TEST_F(GraphEdits, FirstVoxelMakesTheBoundsItsPosition) {
    const Quads::Vert& v = verts[3];
    ASSERT_NE(Add(v, 0), nullptr);
    // The third coordinate is the negated sum of the other two, so that all three add up to zero:
    // (3, -1) gives -2.
    const glm::ivec3 hex(v.hexPos.x, v.hexPos.y, -v.hexPos.x - v.hexPos.y);
    // Minimum and maximum are both this one position. Bounds that grew from a zero start would
    // include the origin as well.
    EXPECT_EQ(g.bounds, Graphs::int3x2(hex, hex));
    EXPECT_TRUE(g.boundsUpdated);
    // The height counts levels, not the top index: a voxel at height 0 gives 1.
    EXPECT_EQ(g.boundsHeight, 1);
    EXPECT_EQ(g.totalVoxelCount, 1u);
}

TEST_F(GraphEdits, RemovingTheOnlyVoxelEmptiesAndPoolsEverything) {
    const int meshesBefore = rig.meshes.PooledMeshCount();
    Voxel* voxel = Add(verts[0], 2);
    ASSERT_NE(voxel, nullptr);
    rig.Settle();
    ASSERT_FALSE(g.squares.empty());
    // Both flags are lowered first, so finding them raised below can only be the work of
    // RemoveVoxel.
    g.recalculateHexBounds = g.recalculateHeightBounds = false;
    g.RemoveVoxel(*voxel);
    // The maps and lists are empty as soon as RemoveVoxel returns, without a Settle. The height
    // bound is checked only after the next Settle.
    EXPECT_TRUE(g.cornerDict.empty());
    EXPECT_TRUE(g.squareDict.empty());
    EXPECT_TRUE(g.edgeDict.empty());
    EXPECT_TRUE(g.corners.empty());
    EXPECT_TRUE(g.squares.empty());
    EXPECT_TRUE(g.recalculateHexBounds);
    EXPECT_TRUE(g.recalculateHeightBounds);
    EXPECT_EQ(g.totalVoxelCount, 0u);
    // If the pool had meshes, one was borrowed and returned, so the count is unchanged. If it had
    // none, one was made for the column and the pool now holds 1.
    EXPECT_EQ(rig.meshes.PooledMeshCount(), std::max(meshesBefore, 1));  // the column mesh went back
    // Reads the voxel after its removal, so the graph has to keep the object's storage and merely
    // mark it as no longer live.
    EXPECT_FALSE(voxel->live());
    EXPECT_FALSE(g.anyVoxels());
    EXPECT_TRUE(CheckInvariants(g));
    rig.Settle();
    EXPECT_EQ(g.boundsHeight, 0);
    EXPECT_TRUE(CheckInvariants(g));

    // A stale pointer to the removed voxel is refused, not followed.
    engine::LogCapture capture;
    g.RemoveVoxel(*voxel);
    EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "Trying to remove voxel without a corner"));
}

TEST_F(GraphEdits, AchievementsOnEveryCrossing) {
    ASSERT_GE(verts.size(), 20u);
    std::vector<Voxel*> placed;
    // Fills 20 columns evenly up to height 49: i = 47 goes to column 7 at height 2. No position
    // repeats, so no add is refused.
    for (int i = 0; placed.size() < 1000; i++) {
        // Queued, not integrated: only the count matters here.
        placed.push_back(
            g.AddVoxel(verts[static_cast<size_t>(i % 20)].hexPos, static_cast<uint8_t>(i / 20), VoxelType::Red, false));
        if (placed.size() == 99) {
            EXPECT_TRUE(rig.achievements.empty());
        }
        if (placed.size() == 100) {
            EXPECT_EQ(rig.achievements, std::vector<std::string>{"Blocks100"});
        }
    }
    EXPECT_EQ(rig.achievements, (std::vector<std::string>{"Blocks100", "Blocks1000"}));
    // Down to 999 and back to 1000. The achievement is reported again on the way up and not on the
    // way down, which makes three entries. Height 60 is free because the columns end at 49.
    g.RemoveVoxel(*placed.back());
    Voxel* again = g.AddVoxel(verts[0].hexPos, 60, VoxelType::Red, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rig.achievements.back(), "Blocks1000");
    EXPECT_EQ(rig.achievements.size(), 3u);
    // 1000 - 901 leaves 99, so the next add crosses 100 again. The loop relies on a corner leaving
    // the list with its last voxel, as it takes the back of the last corner's voxels each time.
    for (int i = 0; i < 901; i++) g.RemoveVoxel(*g.corners.back()->voxels.back());
    EXPECT_EQ(g.totalVoxelCount, 99u);
    g.AddVoxel(verts[0].hexPos, 61, VoxelType::Red, false);
    EXPECT_EQ(rig.achievements.back(), "Blocks100");
}

TEST_F(GraphEdits, RemovingBelowChangesCodesButRetiresNothing) {
    const Quads::Vert& v = verts[0];
    Voxel* low = Add(v, 1);
    Add(v, 2);
    rig.Settle();
    rig.solver.Clear();
    const size_t pooled = g.qubePool.size();
    g.RemoveVoxel(*low);
    // The voxel at height 2 still sets the stack at four cells, so none goes to the pool and none
    // is reported as removed.
    EXPECT_EQ(g.qubePool.size(), pooled);
    EXPECT_TRUE(rig.solver.removed.empty());
    for (const Square* s : CornerAt(g, v.hexPos)->squares) {
        ASSERT_EQ(s->cells.size(), 4u);
        // The same corner can have a different index in each of its squares, so it is looked up
        // per square.
        const int i = s->CornerIndex(CornerAt(g, v.hexPos));
        // Height 1 was the upper half of cell 1 and the lower half of cell 2. Both codes fall back
        // to 18, and cell 2 loses the matching low bit.
        EXPECT_EQ(s->cells[1]->cornerValues[4 + i], 18);
        EXPECT_EQ(s->cells[2]->cornerValues[i], 18);
        EXPECT_EQ(s->cells[2]->voxelCount & (1 << i), 0);
    }
    EXPECT_TRUE(CheckInvariants(g));
}

TEST_F(GraphEdits, RepaintingGroundDoesNothingAndColoursOnlyChangeCodes) {
    const Quads::Vert& v = verts[0];
    Voxel* ground = Add(v, 0);
    Voxel* coloured = Add(v, 1, VoxelType::Red);
    rig.Settle();
    // The empty update queue below shows that the refused repaint did not even mark cells for the
    // solver.
    g.PaintVoxel(*ground, VoxelType::Blue);
    EXPECT_EQ(ground->type, VoxelType::Ground);
    EXPECT_TRUE(g.qubeUpdateQueue.empty());

    std::vector<uint8_t> masks;
    for (const Square* s : g.squares) {
        for (const Qube* q : s->cells) masks.push_back(q->voxelCount);
    }
    g.PaintVoxel(*coloured, VoxelType::Yellow);
    EXPECT_EQ(coloured->type, VoxelType::Yellow);
    size_t m = 0;
    for (const Square* s : g.squares) {
        // Masks are matched by position in the walk, so this also relies on a repaint leaving
        // squares and cells in the same number and order.
        for (const Qube* q : s->cells) EXPECT_EQ(q->voxelCount, masks[m++]);
    }
    const Corner* c = CornerAt(g, v.hexPos);
    // A voxel touches two cells in each square around it, so a corner with five squares queues ten
    // updates. Cells 1 and 2 are checked because the voxel stands at height 1.
    EXPECT_EQ(g.qubeUpdateQueue.size(), 2 * c->squares.size());
    for (const Square* s : c->squares) {
        const int i = s->CornerIndex(c);
        EXPECT_EQ(s->cells[1]->cornerValues[4 + i], static_cast<uint8_t>(VoxelType::Yellow));
        EXPECT_EQ(s->cells[2]->cornerValues[i], static_cast<uint8_t>(VoxelType::Yellow));
    }

    // A colour no voxel can have is refused.
    engine::LogCapture capture;
    g.PaintVoxel(*coloured, VoxelType::Empty);
    EXPECT_EQ(coloured->type, VoxelType::Yellow);
    EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "Refused to paint"));
}

TEST_F(GraphEdits, ReplayedActionsAndTheirFeedback) {
    const Quads::Vert& v = verts[0];
    // Empty as the old type makes this an add. The final true asks for feedback, which here also
    // means integration without a Settle.
    g.ApplyAction(Action(v.hexPos, 1, VoxelType::Empty, VoxelType::Green, 1), true);
    ASSERT_EQ(rig.click.clicks.size(), 1u);
    const Corner* c = CornerAt(g, v.hexPos);
    EXPECT_TRUE(rig.click.clicks[0].add);
    EXPECT_EQ(rig.click.clicks[0].planePos, glm::vec2(c->position.x, c->position.z));
    EXPECT_EQ(rig.click.clicks[0].type, VoxelType::Green);
    EXPECT_TRUE(c->integrated());  // replayed with feedback: integrated at once

    // With neither type Empty, the action is a repaint of the standing voxel.
    g.ApplyAction(Action(v.hexPos, 1, VoxelType::Green, VoxelType::Red, 1), true);
    EXPECT_EQ(rig.click.clicks.size(), 1u);  // a repaint plays nothing
    EXPECT_EQ(g.GetVoxel(v.hexPos, 1)->type, VoxelType::Red);

    // The two failures are told apart: here the corner exists but has no voxel at height 4, while
    // (999, 999) has no corner at all. Neither plays a click.
    engine::LogCapture capture;
    g.ApplyAction(Action(v.hexPos, 4, VoxelType::Red, VoxelType::Empty, 1), true);  // nothing there
    EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "No voxel at"));
    EXPECT_EQ(rig.click.clicks.size(), 1u);
    g.ApplyAction(Action(glm::ivec2(999, 999), 0, VoxelType::Red, VoxelType::Empty, 1), true);
    EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "Failed to get corner at int2(999, 999)"));

    g.ApplyAction(Action(v.hexPos, 1, VoxelType::Red, VoxelType::Empty, 1), true);
    ASSERT_EQ(rig.click.clicks.size(), 2u);
    EXPECT_FALSE(rig.click.clicks[1].add);
    // An action that removes has Empty as its new type, so the click reports the old one.
    EXPECT_EQ(rig.click.clicks[1].type, VoxelType::Red);
    EXPECT_FALSE(g.anyVoxels());
    EXPECT_TRUE(CheckInvariants(g));
}

TEST_F(GraphEdits, RefillingThePools) {
    int budget = 3;
    // The callback allows three steps and then refuses. A true result from the refill means that
    // work is left.
    g.keepGoing = [&budget] { return budget-- > 0; };
    EXPECT_TRUE(g.IterateRefillPools());  // spent while making cells
    // With no callback set nothing limits the refill, and the loop runs until the pools report
    // that they are full.
    g.keepGoing = {};
    while (g.IterateRefillPools()) {
    }
    EXPECT_GE(g.voxelPool.size(), 1u);
    EXPECT_EQ(g.qubePool.size(), 24u);
    EXPECT_EQ(g.cornerPool.size(), 7u);
    EXPECT_EQ(g.squarePool.size(), 6u);
    // Generation 1 is odd, which marks a cell as lying in the pool; cells in use have an even one.
    for (const Qube* q : g.qubePool) EXPECT_EQ(q->existanceIndex, 1u);
    // Asking again with full pools finds nothing to do, so callers can loop on the result without
    // running forever.
    EXPECT_FALSE(g.IterateRefillPools());
    // Cells taken from the pool are live with an even generation.
    Add(verts[0], 0);
    rig.Settle();
    EXPECT_TRUE(CheckInvariants(g));
}

// A queued corner that already belongs to squares of an integrated neighbour: removing or
// repainting its voxel must not touch cells it never wrote.
TEST_F(GraphEdits, EditsOfAQueuedCornerInsideNeighbouringSquares) {
    auto [a, b] = Neighbours();
    Add(a, 0);
    Add(a, 1);
    rig.Settle();
    ASSERT_NE(CornerAt(g, b.hexPos), nullptr);  // a corner of a's squares
    // The voxel is now in b's list, but the cells of the shared squares still hold no code for it.
    // That gap between list and cells is what the edits below must respect.
    Voxel* queued = g.AddVoxel(b.hexPos, 1, VoxelType::Red, false);
    Voxel* queuedGround = g.AddVoxel(b.hexPos, 0, VoxelType::Ground, false);
    ASSERT_NE(queued, nullptr);
    ASSERT_FALSE(CornerAt(g, b.hexPos)->integrated());
    std::vector<std::array<uint8_t, 8>> codes;
    for (const Square* s : g.squares) {
        for (const Qube* q : s->cells) codes.push_back(q->cornerValues.Bytes());
    }
    g.PaintVoxel(*queued, VoxelType::Green);
    EXPECT_EQ(queued->type, VoxelType::Green);
    // The voxel at height 1 remains, so b stays queued and the Settle below still has something to
    // integrate.
    g.RemoveVoxel(*queuedGround);
    size_t n = 0;
    for (const Square* s : g.squares) {
        // Codes are compared in walk order, which holds because neither edit may add or drop a
        // cell.
        for (const Qube* q : s->cells) EXPECT_EQ(q->cornerValues.Bytes(), codes[n++]);
    }
    EXPECT_TRUE(CheckInvariants(g));
    rig.Settle();
    // Integrated later with the colour it has by then.
    const Corner* cb = CornerAt(g, b.hexPos);
    ASSERT_TRUE(cb->integrated());
    for (const Square* s : cb->squares) {
        // Height 1 is the upper half of cell 1, hence 4 plus the corner's index. Green shows that
        // integration reads the voxel's current type, not the Red it was queued with.
        EXPECT_EQ(s->cells[1]->cornerValues[4 + s->CornerIndex(cb)], static_cast<uint8_t>(VoxelType::Green));
    }
    EXPECT_TRUE(CheckInvariants(g));
}

// Freeing the last square of a corner that holds queued voxels keeps the corner and its voxels.
TEST_F(GraphEdits, AQueuedCornerOutlivesItsLastSquare) {
    auto [a, b] = Neighbours();
    Voxel* only = Add(a, 0);
    rig.Settle();
    g.AddVoxel(b.hexPos, 0, VoxelType::Ground, false);
    g.AddVoxel(b.hexPos, 1, VoxelType::Red, false);
    // a held the only integrated voxel, so its squares go, including those that b is part of. b
    // must survive because its two queued voxels would be lost with it.
    g.RemoveVoxel(*only);
    Corner* cb = CornerAt(g, b.hexPos);
    ASSERT_NE(cb, nullptr);
    EXPECT_TRUE(cb->squares.empty());
    EXPECT_EQ(cb->voxels.size(), 2u);
    EXPECT_TRUE(CheckInvariants(g));
    // Integration now has to build b's squares from nothing, as none are left from a.
    rig.Settle();
    EXPECT_TRUE(cb->integrated());
    EXPECT_EQ(g.totalVoxelCount, 2u);
    EXPECT_TRUE(CheckInvariants(g));
    // Exactly one corner per position.
    std::set<std::pair<int, int>> positions;
    // The insert reports false for a position already seen, so a second corner made for b would
    // fail here.
    for (const Corner* c : g.corners) EXPECT_TRUE(positions.insert({c->hexPos.x, c->hexPos.y}).second);
}

// A hole in the grid: the vertex is valid but not closed all round.
TEST_F(GraphEdits, AddingAtAnIncompleteVertexReturnsNothing) {
    // A copy taken before the cut. Only its position is used afterwards, and the altered vertex is
    // fetched anew as holed.
    const Quads::Vert v = verts[1];
    bool cut = false;
    for (const auto& patch : rig.grid.patches) {
        // Quads are stored flat, four vertex indices each, so the walk goes in steps of four and a
        // whole group is erased. One missing quad opens the ring around the vertex, and cut ends
        // the search after the first.
        for (size_t q = 0; q + 4 <= patch->quads.size() && !cut; q += 4) {
            for (int k = 0; k < 4; k++) {
                if (patch->verts[patch->quads[q + static_cast<size_t>(k)]] == v.hexPos) {
                    patch->quads.erase(patch->quads.begin() + static_cast<std::ptrdiff_t>(q),
                                       patch->quads.begin() + static_cast<std::ptrdiff_t>(q + 4));
                    cut = true;
                    break;
                }
            }
        }
    }
    ASSERT_TRUE(cut);
    const Quads::Vert holed = rig.grid.GetVertOrIterate(v.hexPos, [] { return true; });
    ASSERT_TRUE(holed.validPosition());
    ASSERT_FALSE(holed.full());

    engine::LogCapture capture;
    // With instant integration the incomplete ring is found during the call, so the new voxel and
    // its corner are taken back and the caller gets null.
    EXPECT_EQ(g.AddVoxel(v.hexPos, 3, VoxelType::Red, true), nullptr);
    EXPECT_TRUE(capture.Contains("Removing invalid corner at int2(" + std::to_string(v.hexPos.x) + ", " +
                                 std::to_string(v.hexPos.y) + ")"));
    EXPECT_EQ(g.totalVoxelCount, 0u);
    EXPECT_EQ(g.boundsHeight, 0);
    EXPECT_EQ(CornerAt(g, v.hexPos), nullptr);
    EXPECT_TRUE(CheckInvariants(g));

    // Queued instead: the work loop finds it invalid and cleans it.
    ASSERT_NE(g.AddVoxel(v.hexPos, 0, VoxelType::Ground, false), nullptr);
    rig.Settle();
    EXPECT_EQ(g.totalVoxelCount, 0u);
    EXPECT_EQ(CornerAt(g, v.hexPos), nullptr);
    EXPECT_TRUE(CheckInvariants(g));
}

TEST_F(GraphEdits, RefusedTypesAndDoubleAdds) {
    engine::LogCapture capture;
    EXPECT_EQ(g.AddVoxel(verts[0].hexPos, 2, VoxelType::Empty, true), nullptr);
    EXPECT_EQ(g.AddVoxel(verts[0].hexPos, 2, static_cast<VoxelType>(-3), true), nullptr);
    // Succeeds only if the two refused adds left nothing behind at this height.
    ASSERT_NE(g.AddVoxel(verts[0].hexPos, 2, VoxelType::Red, true), nullptr);
    // Adding the same type again is refused too: an add does not double as a repaint, and the
    // count stays at 1.
    EXPECT_EQ(g.AddVoxel(verts[0].hexPos, 2, VoxelType::Red, true), nullptr);
    EXPECT_TRUE(
        capture.Contains(engine::LogLevel::Error, "Voxel already exists at int2(" + std::to_string(verts[0].hexPos.x)));
    EXPECT_EQ(g.totalVoxelCount, 1u);
    EXPECT_TRUE(CheckInvariants(g));
}

}  // namespace
}  // namespace Kestrow::GraphTest
