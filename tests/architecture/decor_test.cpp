// The decor pass on hand-wired cells whose modules are settled by the solver first.
#include <gtest/gtest.h>

#include "engine/log.h"
#include "support/mini_graph.h"

namespace KestrowTest {
namespace {

// Wires a graph, a library and a builder into one solver. The solver is declared last, so it is
// destroyed before the objects whose addresses Setup receives.
struct DecorRig {
    MiniGraph graph;
    HandLibrary hand;
    RecordingBuilder builder;
    WaveFunctionCollapse solver;

    DecorRig() { solver.Setup(&hand.lib, &graph, &builder); }

    // A level-1 cell whose only module is open all round and offers the given decor.
    MiniQube& Cell(int pattern, glm::vec3 position, std::vector<OrientedModule> decor, uint8_t orientation = 0) {
        // The module is registered under the cell's corner values, so cells that need different
        // decor in one rig get different patterns.
        MiniQube& qube = graph.Add(1, position, UpperCell(pattern), CountOf(pattern));
        hand.Lookup(qube.cornerValues, {OrientedModule(hand.Module(0, 0, std::move(decor)), orientation)});
        return qube;
    }

    // Runs each stage until it reports no more work: the first two settle the modules, and the
    // decor pass then works on settled cells. Cells must be added before this call, since the loop
    // queues those present now.
    void Solve() {
        solver.IteratePropagationCount();
        for (auto& qube : graph.cells) solver.QubeUpdated(*qube);
        while (solver.Iterate0()) {
        }
        while (solver.Iterate1()) {
        }
        while (solver.IterateDecor()) {
        }
    }

    // Slot 0 holds the cell's module and decor follows from slot 1, so an empty list and a list of
    // one both give no decor.
    static std::vector<int> DecorOf(const QubeData& qube) {
        std::vector<int> out;
        for (size_t i = 1; i < qube.possibleModules.size(); i++)
            out.push_back(qube.possibleModules[i].orientedModule.moduleIndex);
        return out;
    }
};

TEST(DecorPass, ModuleWithoutDecorKeepsItsModuleAlone) {
    engine::LogCapture log;
    DecorRig rig;
    MiniQube& cell = rig.Cell(1, {0, 1, 0}, {});
    rig.Solve();
    ASSERT_EQ(cell.possibleModules.size(), 1u);
    EXPECT_EQ(cell.decorSideVariationMask, 0);
    // The low two bits of lastPropagation hold the stage, which is 3 once the cell has been built.
    // The builder is called once even though there is no decor.
    EXPECT_EQ(cell.lastPropagation % 4, 3);
    EXPECT_EQ(rig.builder.decorCalls, 1);
    EXPECT_TRUE(rig.solver.IsIdle());
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
}

TEST(DecorPass, OfTwoOverlappingPiecesTheCheaperStays) {
    DecorRig rig;
    const uint16_t chimney = rig.hand.Decor(3, 0);
    const uint16_t vane = rig.hand.Decor(2, 0);
    const uint16_t bell = rig.hand.Decor(4, 0);
    // The module stands in orientation 2; the pieces' own orientations are composed with it.
    const OrientedModule chimneyAs(chimney, static_cast<uint8_t>(0x10 | ModuleMath::MulOrientations(2, 1)));
    const OrientedModule vaneAs(vane, static_cast<uint8_t>(0x10 | ModuleMath::MulOrientations(2, 0)));
    // The overlap is stored for the composed orientations: MulOrientations(2, 1) is 3, so the
    // chimney's flags are 0x13, and the vane's are 0x12. The pieces themselves are offered as 0x11
    // and 0x10.
    rig.hand.lib.decorOverlaps = {ModuleMath::GetBidirectionalHash(chimneyAs, vaneAs)};
    MiniQube& cell = rig.Cell(
        1, {0, 1, 0}, {OrientedModule(chimney, 0x11), OrientedModule(vane, 0x10), OrientedModule(bell, 0x10)}, 2);
    rig.Solve();

    // The bell overlaps nothing; of chimney and vane the cheaper vane stays.
    EXPECT_EQ(DecorRig::DecorOf(cell), (std::vector<int>{vane, bell}));
    EXPECT_EQ(cell.possibleModules[1].orientedModule, vaneAs);
    // What the builder received is the settled list.
    EXPECT_EQ(rig.builder.containers[&cell].size(), 3u);
}

TEST(DecorPass, PiecesWithTheOpenProfileAreEachTestedAndMayAllStay) {
    DecorRig rig;
    const uint16_t a = rig.hand.Decor(5, 0), b = rig.hand.Decor(1, 0), c = rig.hand.Decor(3, 0);
    MiniQube& cell =
        rig.Cell(1, {0, 1, 0}, {OrientedModule(a, 0x10), OrientedModule(b, 0x10), OrientedModule(c, 0x10)});
    rig.Solve();
    // No overlap is registered, so all three stay, ordered by cost 1, 3, 5 and not in the order
    // offered.
    EXPECT_EQ(DecorRig::DecorOf(cell), (std::vector<int>{b, c, a}));
}

TEST(DecorPass, PieceReachingTowardNothingIsNeverOffered) {
    DecorRig rig;
    // Symmetric takes one value per side, so 9 sits on side 1 here and on side 3 for the other
    // trim, the two sides that Link joins below.
    const uint16_t eastTrim = rig.hand.Decor(1, rig.hand.Symmetric(0, 9, 0, 0, 0, 0));
    const uint16_t westTrim = rig.hand.Decor(1, rig.hand.Symmetric(0, 0, 0, 9, 0, 0));
    MiniQube& lonely = rig.Cell(1, {0, 1, 0}, {OrientedModule(eastTrim, 0x10)});
    MiniQube& a = rig.Cell(2, {5, 1, 0}, {OrientedModule(eastTrim, 0x10)});
    MiniQube& b = rig.Cell(3, {6, 1, 0}, {OrientedModule(westTrim, 0x10)});
    MiniGraph::Link(a, 1, b, 3);
    rig.Solve();
    EXPECT_TRUE(DecorRig::DecorOf(lonely).empty());
    // Two trims that meet keep each other.
    EXPECT_EQ(DecorRig::DecorOf(a), (std::vector<int>{eastTrim}));
    EXPECT_EQ(DecorRig::DecorOf(b), (std::vector<int>{westTrim}));
}

TEST(DecorPass, NeighbourWithoutTheMatchingPieceRemovesIt) {
    // Whichever of the two cells is filled first, the trim cannot stay.
    for (int order = 0; order < 2; order++) {
        SCOPED_TRACE(order);
        DecorRig rig;
        const uint16_t eastTrim = rig.hand.Decor(1, rig.hand.Symmetric(0, 9, 0, 0, 0, 0));
        const uint16_t plain = rig.hand.Decor(1, 0);
        MiniQube* cells[2];
        // Solve queues cells in the order they were added, so swapping the Cell calls swaps which
        // one comes first.
        if (order == 0) {
            cells[0] = &rig.Cell(1, {0, 1, 0}, {OrientedModule(eastTrim, 0x10), OrientedModule(plain, 0x10)});
            cells[1] = &rig.Cell(2, {1, 1, 0}, {OrientedModule(plain, 0x10)});
        } else {
            cells[1] = &rig.Cell(2, {1, 1, 0}, {OrientedModule(plain, 0x10)});
            cells[0] = &rig.Cell(1, {0, 1, 0}, {OrientedModule(eastTrim, 0x10), OrientedModule(plain, 0x10)});
        }
        // The trim's 9 on side 1 faces the plain piece's 0 on side 3, so the trim goes and the
        // plain piece stays.
        MiniGraph::Link(*cells[0], 1, *cells[1], 3);
        rig.Solve();
        EXPECT_EQ(DecorRig::DecorOf(*cells[0]), (std::vector<int>{plain}));
        // An open side is never constrained, whatever the neighbour holds.
        EXPECT_EQ(DecorRig::DecorOf(*cells[1]), (std::vector<int>{plain}));
        EXPECT_TRUE(rig.solver.IsIdle());
    }
}

TEST(DecorPass, RestampedBuildEntryBuildsNothing) {
    DecorRig rig;
    MiniQube& cell = rig.Cell(1, {0, 1, 0}, {});
    rig.Solve();
    const int calls = rig.builder.decorCalls;
    rig.solver.decorToBuild.push_back({&cell, cell.lastPropagation, cell.existanceIndex, 0});
    // A later epoch reaches the cell before the entry is taken.
    cell.lastPropagation = static_cast<uint16_t>(cell.lastPropagation + 4);
    // Adding 4 kept the stage bits but changed the rest, so the queued stamp no longer matches the
    // cell. The entry is still taken, hence true, but the build is skipped.
    EXPECT_TRUE(rig.solver.IterateDecor());
    EXPECT_FALSE(rig.solver.IterateDecor());
    EXPECT_EQ(rig.builder.decorCalls, calls);
}

TEST(DecorPass, UnsettledCellIsBuiltUnchangedWithoutAFill) {
    DecorRig rig;
    MiniQube& cell = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    // Two candidates mean the cell has not settled. Stamp 10 is stage 2 (10 % 4), so after the
    // pass it reads 11, stage 3, with both candidates still in the list.
    cell.possibleModules = {{}, {}};
    cell.lastPropagation = 10;
    rig.solver.decorUpdates.push_back({&cell, 10, cell.existanceIndex, 0});
    while (rig.solver.IterateDecor()) {
    }
    EXPECT_EQ(cell.possibleModules.size(), 2u);
    EXPECT_EQ(cell.lastPropagation, 11);
    EXPECT_EQ(rig.builder.decorCalls, 1);
}

}  // namespace
}  // namespace KestrowTest
