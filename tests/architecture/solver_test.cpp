// The solver's rules on hand-wired cells: epochs and stamps, the side rules of the candidate fill,
// profile groups, the collapse order, removals, previews and the counter reset.
#include <gtest/gtest.h>

#include <cfloat>

#include "engine/log.h"
#include "support/mini_graph.h"

namespace KestrowTest {
namespace {

// The tests build a Rig, wire a few cells by hand and step the solver, so queues and stamps can be
// inspected between phases. Lookup lists feed the candidates a cell gets when QubeUpdated queues
// it and Iterate0 takes it; Iterate1 narrows them, and LaterUpdate or IterateApplyModules passes
// the choice to the builder. Start the epoch before handing cells over: stamps are read against
// propagationCounter, where equal means waiting, one more means filled and two more means settled.
// The budget callback captures this, so a Rig must stay where it was constructed.
struct Rig {
    MiniGraph graph;
    HandLibrary hand;
    RecordingBuilder builder;
    WaveFunctionCollapse solver;
    bool budget = true;

    Rig() {
        solver.Setup(&hand.lib, &graph, &builder, [this] { return budget; });
    }

    // The first Iterate0 after a raised counter takes no cell, it only moves
    // lastStartedPropagation up to the counter. A failing ASSERT here returns from this helper
    // alone, so the calling test carries on after recording the failure.
    void StartEpoch() {
        solver.IteratePropagationCount();
        ASSERT_TRUE(solver.Iterate0());
        ASSERT_EQ(solver.lastStartedPropagation, solver.propagationCounter);
    }
    // Iterate0 returns false once nothing is left to take, which makes an empty intake end at the
    // first call. Collapsing is not touched, so tests can look at toCollapse and the full
    // candidate lists afterwards.
    void IntakeAll() {
        while (solver.Iterate0()) {
        }
    }
};

// The counter moves in steps of four, which leaves room for the phase stamps between two epochs.
// The first call goes from 0 to 4; the second finds epoch 4 not started yet and leaves it. Only
// after Iterate0 has started epoch 4 does another call give 8.
TEST(SolverEpochs, EditsBeforeTheNextIntakeShareOneEpoch) {
    Rig rig;
    rig.solver.IteratePropagationCount();
    rig.solver.IteratePropagationCount();
    EXPECT_EQ(rig.solver.propagationCounter, 4);
    // The first intake step only starts the epoch.
    EXPECT_TRUE(rig.solver.Iterate0());
    EXPECT_EQ(rig.solver.lastStartedPropagation, 4);
    EXPECT_FALSE(rig.solver.Iterate0());
    rig.solver.IteratePropagationCount();
    EXPECT_EQ(rig.solver.propagationCounter, 8);
}

TEST(SolverEpochs, StaleEntriesAreDroppedWhenTaken) {
    Rig rig;
    MiniQube& cell = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    MiniQube& reused = rig.graph.Add(1, {2, 1, 0}, UpperCell(1), CountOf(1));
    rig.hand.Lookup(cell.cornerValues, {OrientedModule(rig.hand.Module(0, 0), 0)});
    rig.StartEpoch();

    // Handed over twice in one epoch: the second entry finds the cell already filled.
    rig.solver.QubeUpdated(cell);
    rig.solver.QubeUpdated(cell);
    // Handed over, then retired and reused from the pool before the intake took it.
    rig.solver.QubeUpdated(reused);
    // The queued entry remembers the existanceIndex it was made with, so changing it makes that
    // entry belong to an earlier life of the cell. The cell then keeps the waiting stamp and gets
    // no candidates, as checked below.
    reused.existanceIndex += 2;
    rig.IntakeAll();

    EXPECT_EQ(cell.possibleModules.size(), 1u);
    EXPECT_EQ(cell.lastPropagation, rig.solver.propagationCounter + 1);
    EXPECT_TRUE(reused.possibleModules.empty());
    EXPECT_EQ(reused.lastPropagation, rig.solver.propagationCounter);
    // The single candidate is built as part of the fill, so a second fill from the duplicate entry
    // would show up here as a second call, and as a second entry in toCollapse.
    EXPECT_EQ(rig.builder.applyCalls, 1);
    EXPECT_EQ(rig.solver.toCollapse.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The side rules

enum Neighbour { None, Open, Full };

// Sides 0 to 3 are lateral, 4 is the bottom and 5 the top; both arrays use that order. None leaves
// the side unlinked, Full links a cell with occupancy 255, and Open links one that is never handed
// over, so it stays unfilled and sets no constraint.
struct SideCase {
    const char* name;
    int level;
    Neighbour sides[6];
    uint16_t values[6];
    bool kept;
};

// Each case offers exactly one candidate, so the list size tells directly whether the hard rules
// let it through. On the ground level, a side toward nothing must be a water side (5 here)
// laterally, 1 at the bottom and 0 at the top; above ground it must be 0 everywhere. Toward a full
// neighbour only 1 passes, on any level.
TEST(SolverSideRules, HardRulesDecideWhetherACandidateIsPossible) {
    const SideCase cases[] = {
        {"ground level, sea all round", 0, {None, None, None, None, None, None}, {5, 5, 5, 5, 1, 0}, true},
        {"ground level, lateral side not a water side",
         0,
         {None, None, None, None, None, None},
         {5, 5, 7, 5, 1, 0},
         false},
        {"ground level, open bottom", 0, {None, None, None, None, None, None}, {5, 5, 5, 5, 0, 0}, false},
        {"ground level, closed top toward nothing", 0, {None, None, None, None, None, None}, {5, 5, 5, 5, 1, 1}, false},
        {"above ground, open all round", 1, {None, None, None, None, None, None}, {0, 0, 0, 0, 0, 0}, true},
        {"above ground, closed side toward nothing",
         1,
         {None, None, None, None, None, None},
         {0, 0, 0, 1, 0, 0},
         false},
        {"above ground, water side toward nothing", 1, {None, None, None, None, None, None}, {5, 0, 0, 0, 0, 0}, false},
        {"above ground, bottom toward nothing", 1, {None, None, None, None, None, None}, {0, 0, 0, 0, 5, 0}, false},
        {"closed toward a full neighbour", 1, {None, Full, None, None, None, None}, {0, 1, 0, 0, 0, 0}, true},
        {"open toward a full neighbour", 1, {None, Full, None, None, None, None}, {0, 0, 0, 0, 0, 0}, false},
        {"partial toward a full neighbour", 1, {None, Full, None, None, None, None}, {0, 9, 0, 0, 0, 0}, false},
        {"ground level, closed toward a full cell above",
         0,
         {None, None, None, None, None, Full},
         {5, 5, 5, 5, 1, 1},
         true},
        {"anything toward a neighbour not yet filled",
         1,
         {Open, Open, Open, Open, Open, Open},
         {9, 8, 7, 6, 4, 3},
         true},
    };
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine::LogCapture log;
        Rig rig;
        const ByteQube codes = c.level == 0 ? GroundCell(1) : UpperCell(1);
        MiniQube& cell = rig.graph.Add(c.level, {0, static_cast<float>(c.level), 0}, codes, CountOf(1));
        for (int side = 0; side < 6; side++) {
            if (c.sides[side] == None) continue;
            const uint8_t count = c.sides[side] == Full ? 255 : 0x0F;
            // Neighbours may share one position and one corner pattern, because the relation comes
            // from the explicit link and not from where the cells stand.
            MiniQube& other = rig.graph.Add(1, {5, 1, 5}, UpperCell(2), count);
            // Opposite lateral sides are two apart, so side 1 faces 3 and side 3 faces (3 + 2) % 4
            // = 1. Bottom and top swap: 9 - 4 = 5 and 9 - 5 = 4.
            const int facing = side < 4 ? (side + 2) % 4 : 9 - side;
            MiniGraph::Link(cell, side, other, facing);
        }
        const uint16_t* v = c.values;
        const uint16_t profile = rig.hand.Symmetric(v[0], v[1], v[2], v[3], v[4], v[5]);
        rig.hand.Lookup(codes, {OrientedModule(rig.hand.Module(0, profile), 0)});
        rig.StartEpoch();
        rig.solver.QubeUpdated(cell);
        rig.IntakeAll();

        EXPECT_EQ(cell.possibleModules.size(), c.kept ? 1u : 0u);
        // The text has to match the logged message letter for letter, including its spelling. A
        // kept candidate must also leave that message out, so the check works in both directions.
        EXPECT_EQ(log.Contains(engine::LogLevel::Error, "No inital modules"), !c.kept);
        if (!c.kept) {
            EXPECT_EQ(cell.cost, FLT_MAX) << "no candidate passed the hard rules";
        }
    }
}

// The soft rule compares what the candidate shows with what the neighbour's remaining candidates
// want, and one match is enough. A filled neighbour with an empty list still accepts 0 and 1 but
// no partial value such as 9. In the first case the neighbour wants only 3, yet 9 passes because
// its stamp says it has not been filled in this epoch.
TEST(SolverSideRules, SoftRuleFollowsTheNeighbourAsItStandsNow) {
    struct SoftCase {
        const char* name;
        bool neighbourFilled;
        std::vector<uint16_t> neighbourWants;  // Get1 toward the cell of each neighbour candidate
        uint16_t shown;
        bool kept;
    };
    const SoftCase cases[] = {
        {"neighbour of an earlier stamp does not constrain", false, {3}, 9, true},
        {"filled neighbour without candidates takes open", true, {}, 0, true},
        {"filled neighbour without candidates takes closed", true, {}, 1, true},
        {"filled neighbour without candidates refuses a partial side", true, {}, 9, false},
        {"some candidate of the neighbour wants the value", true, {3, 9}, 9, true},
        {"no candidate of the neighbour wants the value", true, {3, 8}, 9, false},
    };
    for (const SoftCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine::LogCapture log;
        Rig rig;
        MiniQube& cell = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
        MiniQube& other = rig.graph.Add(1, {1, 1, 0}, UpperCell(2), CountOf(2));
        MiniGraph::Link(cell, 1, other, 3);
        rig.hand.Lookup(cell.cornerValues,
                        {OrientedModule(rig.hand.Module(0, rig.hand.Symmetric(0, c.shown, 0, 0, 0, 0)), 0)});
        rig.StartEpoch();
        // 0xFFF0 is far above the running epoch of 4, so the neighbour counts as filled without
        // going through the intake, which would replace the candidates placed by hand below.
        if (c.neighbourFilled) other.lastPropagation = 0xFFF0;
        for (const uint16_t wanted : c.neighbourWants) {
            SideProfile p;
            // The link joins side 1 of the cell to side 3 of the neighbour, so the wanted value
            // belongs in the second value of side 3, the one Get1 returns.
            p.v31 = wanted;
            p.v30 = 0;
            other.possibleModules.push_back({p, OrientedModule(0, 0), 0.0f});
        }
        rig.solver.QubeUpdated(cell);
        rig.IntakeAll();
        EXPECT_EQ(cell.possibleModules.size(), c.kept ? 1u : 0u);
    }
}

// The mask marks sides on which neighbours may have to react when this cell narrows. Its
// comparison base is the last profile tested, even a rejected one, so the order of the lookup list
// affects the result and must not be changed casually.
TEST(SolverSideRules, VariationMaskComparesEachPassingProfileWithTheOneTestedBefore) {
    Rig rig;
    MiniQube& cell = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    MiniQube& full = rig.graph.Add(1, {1, 1, 0}, UpperCell(2), 255);
    MiniQube& north = rig.graph.Add(1, {0, 1, 1}, UpperCell(3), CountOf(3));
    MiniQube& above = rig.graph.Add(2, {0, 2, 0}, UpperCell(4), CountOf(4));
    MiniGraph::Link(cell, 1, full, 3);
    // Neighbours not yet filled, so that sides 2 and 5 may show anything.
    MiniGraph::Link(cell, 2, north, 0);
    MiniGraph::Link(cell, 5, above, 4);
    // Passes; rejected (open toward the full neighbour, differs on sides 1 and 2); passes, differs
    // from the rejected one on sides 1 and 5 but from the first passing one on sides 2 and 5.
    const uint16_t a = rig.hand.Symmetric(0, 1, 0, 0, 0, 0);
    const uint16_t rejected = rig.hand.Symmetric(0, 0, 9, 0, 0, 0);
    const uint16_t b = rig.hand.Symmetric(0, 1, 9, 0, 0, 7);
    // Modules are created left to right inside the braces and get indices 1, 2 and 3, as index 0
    // is the empty module. The check on moduleIndex 1 below relies on that order.
    rig.hand.Lookup(cell.cornerValues,
                    {OrientedModule(rig.hand.Module(3, a), 0), OrientedModule(rig.hand.Module(2, rejected), 0),
                     OrientedModule(rig.hand.Module(4, b), 0)});
    rig.StartEpoch();
    rig.solver.QubeUpdated(cell);
    rig.IntakeAll();

    ASSERT_EQ(cell.possibleModules.size(), 2u);
    EXPECT_EQ(cell.sideVariationMask, (1u << 1) | (1u << 5));
    // Cheapest first; the cell's cost is the integer cost of the cheapest tried candidate that
    // passed the hard rules plus its position's fraction.
    EXPECT_EQ(cell.possibleModules[0].orientedModule.moduleIndex, 1);
    // The rejected candidate costs only 2, but it is open toward the full neighbour and so does
    // not count. The cheapest that does costs 3, and the position adds a fraction below 1, giving
    // a range from 3 up to but not including 4.
    EXPECT_GE(cell.cost, 3.0f);
    EXPECT_LT(cell.cost, 4.0f);
}

// Candidates with the same profile index are interchangeable for the neighbours, so one per group
// is enough. With costs 5, 1 and 3 the second survives, together with its own orientation 6, which
// shows that module and orientation are replaced as a pair.
TEST(SolverSideRules, ProfileGroupKeepsItsCheapestMember) {
    Rig rig;
    MiniQube& cell = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    const uint16_t open = rig.hand.Symmetric(0, 0, 0, 0, 0, 0);
    const uint16_t costly = rig.hand.Module(5, open);
    const uint16_t cheap = rig.hand.Module(1, open);
    const uint16_t middle = rig.hand.Module(3, open);
    rig.hand.Lookup(cell.cornerValues,
                    {OrientedModule(costly, 2), OrientedModule(cheap, 6), OrientedModule(middle, 0)});
    rig.StartEpoch();
    rig.solver.QubeUpdated(cell);
    rig.IntakeAll();

    ASSERT_EQ(cell.possibleModules.size(), 1u);
    EXPECT_EQ(cell.possibleModules[0].orientedModule, OrientedModule(cheap, 6));
    EXPECT_EQ(cell.sideVariationMask, 0);
    // A single candidate after the fill is built at once and never queued for a preview.
    EXPECT_EQ(rig.builder.applyCalls, 1);
    EXPECT_TRUE(rig.solver.qubesToRebuild.empty());
}

// If the fill marked "no group yet" with the largest 16-bit value, profile 65535 would seem to
// belong to a group already open. Two surviving candidates prove that the first one opened its own
// group; it ends up second because it costs 2 against 1.
TEST(SolverSideRules, FirstCandidateOpensAGroupWhateverItsProfileIndex) {
    Rig rig;
    MiniQube& cell = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    // The very last profile a 16-bit index can name.
    rig.hand.lib.sideLookups.resize(65536);
    const uint16_t last = rig.hand.Module(2, 65535);
    const uint16_t other = rig.hand.Module(1, 0);
    rig.hand.Lookup(cell.cornerValues, {OrientedModule(last, 0), OrientedModule(other, 0)});
    rig.StartEpoch();
    rig.solver.QubeUpdated(cell);
    rig.IntakeAll();
    ASSERT_EQ(cell.possibleModules.size(), 2u);
    EXPECT_EQ(cell.possibleModules[1].orientedModule.moduleIndex, last);
}

// An empty list and a missing list are different situations. The known pattern with an empty list
// is an error and leaves the cost at FLT_MAX, while the other two cells get list index -1. The
// error count of exactly 1 is what proves those two silent.
TEST(SolverSideRules, EmptyLookupListLeavesTheCellWithoutCandidates) {
    engine::LogCapture log;
    Rig rig;
    MiniQube& cell = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    MiniQube& unknown = rig.graph.Add(1, {3, 1, 0}, UpperCell(2), CountOf(2));
    MiniQube& any = rig.graph.Add(1, {6, 1, 0}, ByteQube(16), CountOf(3));
    rig.hand.Lookup(cell.cornerValues, {});
    rig.StartEpoch();
    for (MiniQube* q : {&cell, &unknown, &any}) rig.solver.QubeUpdated(*q);
    rig.IntakeAll();

    EXPECT_TRUE(cell.possibleModules.empty());
    EXPECT_EQ(cell.sideVariationMask, 0);
    EXPECT_EQ(cell.cost, FLT_MAX);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 1);
    EXPECT_TRUE(log.Contains("No inital modules"));
    // A pattern the library does not know, or all corners "any": no candidates, silently.
    EXPECT_EQ(unknown.possibleModuleListIndex, -1);
    EXPECT_EQ(any.possibleModuleListIndex, -1);
}

// ---------------------------------------------------------------------------------------------
// Removals

TEST(SolverRemovals, TheLastCandidateIsNeverRemoved) {
    engine::LogCapture log;
    Rig rig;
    MiniQube& a = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    MiniQube& b = rig.graph.Add(1, {1, 1, 0}, UpperCell(2), CountOf(2));
    MiniGraph::Link(a, 1, b, 3);
    // a shows 9 toward b and wants 7 back; b can only show 8.
    SideProfile pa;
    pa.v10 = 9;
    pa.v11 = 7;
    rig.hand.Lookup(a.cornerValues, {OrientedModule(rig.hand.Module(0, rig.hand.Profile(pa)), 0)});
    rig.hand.Lookup(b.cornerValues, {OrientedModule(rig.hand.Module(0, rig.hand.Symmetric(0, 0, 0, 8, 0, 0)), 0)});
    rig.StartEpoch();
    rig.solver.QubeUpdated(b);
    // The intake takes the newest entry first, so a is filled while b is still waiting and cannot
    // constrain it. In the reverse order b would keep its candidate and a would be the one to find
    // no fit.
    rig.solver.QubeUpdated(a);  // taken first
    rig.IntakeAll();

    // b finds nothing that fits a; its empty list then asks a to drop its only candidate.
    EXPECT_TRUE(b.possibleModules.empty());
    // The request to drop the candidate is refused and logged as "No Modules", so a keeps
    // something to show even though the pair does not fit. The other message comes from the fill
    // of b, where the shown 8 does not match the wanted 7.
    ASSERT_EQ(a.possibleModules.size(), 1u);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "No inital modules"));
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "No Modules"));
}

// Narrowing a to its cheapest removes the candidate showing 8, and the propagation then removes
// the one of b that needs 8. So b settles on a module costing 1 although it had one costing 0: the
// cell narrowed first decides the style of a shared face.
TEST(SolverRemovals, CollapseKeepsTheCheapestAndPrunesTheNeighbour) {
    engine::LogCapture log;
    Rig rig;
    // Height is taken from the position, not from the level: both cells are on level 1, and only y
    // = 2 against y = 1 puts a ahead of b.
    MiniQube& a = rig.graph.Add(1, {0, 2, 0}, UpperCell(1), CountOf(1));
    MiniQube& b = rig.graph.Add(1, {1, 1, 0}, UpperCell(2), CountOf(2));
    MiniGraph::Link(a, 1, b, 3);
    // Two styles of the shared face; a prefers style 9, b prefers style 8.
    const uint16_t a9 = rig.hand.Module(0, rig.hand.Symmetric(0, 9, 0, 0, 0, 0));
    const uint16_t a8 = rig.hand.Module(1, rig.hand.Symmetric(0, 8, 0, 0, 0, 0));
    const uint16_t b9 = rig.hand.Module(1, rig.hand.Symmetric(0, 0, 0, 9, 0, 0));
    const uint16_t b8 = rig.hand.Module(0, rig.hand.Symmetric(0, 0, 0, 8, 0, 0));
    rig.hand.Lookup(a.cornerValues, {OrientedModule(a9, 0), OrientedModule(a8, 0)});
    rig.hand.Lookup(b.cornerValues, {OrientedModule(b9, 0), OrientedModule(b8, 0)});
    rig.StartEpoch();
    rig.solver.QubeUpdated(a);
    rig.solver.QubeUpdated(b);
    rig.IntakeAll();
    ASSERT_EQ(a.possibleModules.size(), 2u);
    ASSERT_EQ(b.possibleModules.size(), 2u);
    EXPECT_EQ(a.sideVariationMask, 1u << 1);

    while (rig.solver.Iterate1()) {
    }
    // a stands higher, so it is narrowed first and keeps its favourite; b follows it.
    ASSERT_EQ(a.possibleModules.size(), 1u);
    ASSERT_EQ(b.possibleModules.size(), 1u);
    EXPECT_EQ(a.possibleModules[0].orientedModule.moduleIndex, a9);
    EXPECT_EQ(b.possibleModules[0].orientedModule.moduleIndex, b9);
    EXPECT_EQ(a.lastPropagation, rig.solver.propagationCounter + 2);
    EXPECT_EQ(b.lastPropagation, rig.solver.propagationCounter + 2);
    EXPECT_EQ(rig.solver.decorUpdates.size(), 2u);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
}

// A neighbour may have been filled to suit the removed cell, so it has to choose again from its
// full lookup list. The test needs two epochs, one to fill the neighbours and one in which the
// removal sends them back to waiting.
TEST(SolverRemovals, RemovedCellQueuesItsNeighboursForARefill) {
    Rig rig;
    MiniQube& gone = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    MiniQube& east = rig.graph.Add(1, {1, 1, 0}, UpperCell(2), CountOf(2));
    MiniQube& below = rig.graph.Add(0, {0, 0, 0}, GroundCell(3), CountOf(3));
    MiniQube& covered = rig.graph.Add(1, {-1, 1, 0}, UpperCell(4), 255);
    MiniGraph::Link(gone, 1, east, 3);
    MiniGraph::Link(gone, 4, below, 5);
    MiniGraph::Link(gone, 3, covered, 1);
    rig.hand.Lookup(east.cornerValues, {OrientedModule(rig.hand.Module(0, 0), 0)});
    rig.hand.Lookup(below.cornerValues, {OrientedModule(rig.hand.Module(0, rig.hand.Symmetric(5, 5, 5, 5, 1, 0)), 0)});
    // The neighbours were taken in by an earlier edit.
    rig.StartEpoch();
    rig.solver.QubeUpdated(east);
    rig.solver.QubeUpdated(below);
    rig.IntakeAll();
    // The first fill leaves collapse and propagation entries behind. Clearing them lets the second
    // epoch start with no work other than what the removal adds.
    rig.solver.toCollapse.clear();
    rig.solver.propagations.clear();
    rig.StartEpoch();
    // These leftovers give each field a value that differs from its cleared state, so the checks
    // after the call would notice a reset that was skipped.
    gone.sideVariationMask = 0x3F;
    gone.possibleModules.push_back({});
    gone.awaitingRebuilding = true;
    gone.awaitingGrass = true;
    gone.lastPropagation = 77;

    // Mask 0x1F has bits 0 to 4 set, so the top is left out. Of the linked sides 1, 3 and 4, side
    // 3 leads to a cell with occupancy 255, which holds no candidates to refill.
    rig.solver.QubeRemoved(gone, 0x1F);
    EXPECT_TRUE(gone.possibleModules.empty());
    EXPECT_FALSE(gone.awaitingRebuilding);
    EXPECT_FALSE(gone.awaitingGrass);
    EXPECT_EQ(gone.lastPropagation, 0);
    EXPECT_EQ(gone.sideVariationMask, 0);
    // Sides 1 and 4 reach live neighbours; the covered one is skipped, side 5 is not in the mask.
    ASSERT_EQ(rig.solver.removeNeighbors.size(), 2u);
    EXPECT_EQ(rig.solver.removeNeighbors[0].qube, &east);
    // The neighbour's own side toward the removed cell is taken out of the mask, as nothing
    // remains there to propagate to. For the eastern cell that is side 3, giving 0x37; for the one
    // below it is side 5, giving 0x1F.
    EXPECT_EQ(rig.solver.removeNeighbors[0].sideVariationMask, 0x3F & ~(1u << 3));
    EXPECT_EQ(rig.solver.removeNeighbors[1].qube, &below);
    EXPECT_EQ(rig.solver.removeNeighbors[1].sideVariationMask, 0x3F & ~(1u << 5));
    EXPECT_EQ(east.lastPropagation, rig.solver.propagationCounter);

    rig.IntakeAll();
    EXPECT_EQ(east.lastPropagation, rig.solver.propagationCounter + 1);
    EXPECT_EQ(east.possibleModules.size(), 1u);
    EXPECT_EQ(below.possibleModules.size(), 1u);
}

// Modules built earlier have to disappear when a cell becomes fully covered (255) or empty (0).
// Clearing a container does not count as an apply call, so zero calls also shows that the single
// candidate of the empty cell skipped the usual immediate build.
TEST(SolverIntake, CoveredAndEmptyCellsLoseTheirBuiltModules) {
    Rig rig;
    MiniQube& covered = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), 255);
    MiniQube& hollow = rig.graph.Add(2, {3, 2, 0}, ByteQube(18), 0);
    rig.hand.Lookup(hollow.cornerValues, {OrientedModule(0, 0)});
    rig.builder.containers[&covered] = {OrientedModule(4, 0), OrientedModule(1, 0x10)};
    rig.builder.containers[&hollow] = {OrientedModule(6, 0)};
    covered.possibleModules.push_back({});
    rig.StartEpoch();
    rig.solver.QubeUpdated(covered);
    rig.solver.QubeUpdated(hollow);
    rig.IntakeAll();

    EXPECT_TRUE(rig.builder.containers[&covered].empty());
    EXPECT_TRUE(covered.possibleModules.empty());
    EXPECT_TRUE(rig.builder.containers[&hollow].empty());
    // The empty cell is still filled (with the empty module), but never previewed or rebuilt.
    EXPECT_EQ(hollow.possibleModules.size(), 1u);
    EXPECT_EQ(rig.builder.applyCalls, 0);
}

// ---------------------------------------------------------------------------------------------
// Collapse order

TEST(SolverCollapseOrder, FirstDifferingKeyDecides) {
    struct Side {
        uint16_t stamp;
        float y;
        float cost;
        uint8_t count;
        ByteQube codes;
        float x;
    };
    struct OrderCase {
        const char* name;
        Side a, b;
        int expected;  // sign of Compare(a, b): negative means a sorts first, b is narrowed first
    };
    const ByteQube one(15, 15, 15, 15, 0, 18, 18, 18);
    const ByteQube two(15, 15, 15, 15, 0, 1, 18, 18);
    // In the first three cases a later key points the other way, which proves precedence and not
    // just direction: a cell at y = 9 from epoch 4 still sorts before one at y = 0 from epoch 8,
    // and occupancy 200 does not outweigh the higher cost of 5.5.
    const OrderCase cases[] = {
        {"older epoch first", {4, 9, 1, 1, one, 0}, {8, 0, 0, 0, one, 0}, -1},
        {"lower cell first", {8, 1, 0, 0, one, 0}, {8, 2, 9, 0, one, 0}, -1},
        {"costlier cell first", {8, 1, 5.5f, 200, one, 0}, {8, 1, 2.5f, 0, one, 0}, -1},
        {"smaller occupancy first", {8, 1, 2, 0x1F, two, 0}, {8, 1, 2, 0x3F, one, 0}, -1},
        {"more colours first", {8, 1, 2, 0x1F, two, 0}, {8, 1, 2, 0x1F, one, 0}, -1},
        {"smaller sine first", {8, 1, 2, 0x1F, one, -1.5f}, {8, 1, 2, 0x1F, one, 1.5f}, -1},
        {"all keys equal", {8, 1, 2, 0x1F, one, 0.25f}, {8, 1, 2, 0x1F, one, 0.25f}, 0},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        MiniGraph graph;
        MiniQube* q[2];
        const Side* s[2] = {&c.a, &c.b};
        WaveFunctionCollapse::Propagation p[2];
        for (int i = 0; i < 2; i++) {
            q[i] = &graph.Add(static_cast<int>(s[i]->y), {s[i]->x, s[i]->y, 0.5f}, s[i]->codes, s[i]->count);
            q[i]->cost = s[i]->cost;
            p[i].qube = q[i];
            p[i].propagationIndex = s[i]->stamp;
        }
        const int ab = WaveFunctionCollapse::CompareCollapseOrder(p[0], p[1], graph);
        // Comparing both ways round checks that the order is antisymmetric, which a sort needs to
        // give a consistent result. Only the sign matters, so the results are reduced to -1, 0 or
        // 1 before they are compared.
        const int ba = WaveFunctionCollapse::CompareCollapseOrder(p[1], p[0], graph);
        EXPECT_EQ((ab > 0) - (ab < 0), c.expected);
        EXPECT_EQ((ba > 0) - (ba < 0), -c.expected);
    }
}

// Costlier cells sort to the front and work is taken from the back, so the cell whose best
// candidate costs 1 goes before the one whose best costs 6. Equal y keeps the height key from
// deciding first.
TEST(SolverCollapseOrder, CheaperCellOfOneHeightIsNarrowedFirst) {
    Rig rig;
    MiniQube& cheap = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    MiniQube& dear = rig.graph.Add(1, {5, 1, 0}, UpperCell(2), CountOf(2));
    const uint16_t open = rig.hand.Symmetric(0, 0, 0, 0, 0, 0);
    // Both profiles hold the same values, since a cell above ground with no neighbours must show 0
    // on all sides. They are still separate entries, so the two candidates do not merge into one
    // group.
    const uint16_t closedTop = rig.hand.Symmetric(0, 0, 0, 0, 0, 0);
    rig.hand.Lookup(cheap.cornerValues,
                    {OrientedModule(rig.hand.Module(1, open), 0), OrientedModule(rig.hand.Module(2, closedTop), 0)});
    rig.hand.Lookup(dear.cornerValues,
                    {OrientedModule(rig.hand.Module(6, open), 0), OrientedModule(rig.hand.Module(7, closedTop), 0)});
    rig.StartEpoch();
    rig.solver.QubeUpdated(cheap);
    rig.solver.QubeUpdated(dear);
    rig.IntakeAll();
    ASSERT_EQ(rig.solver.toCollapse.size(), 2u);
    // Taken from the end: the cheaper one.
    EXPECT_EQ(rig.solver.toCollapse.back().qube, &cheap);
}

// ---------------------------------------------------------------------------------------------
// Previews

TEST(SolverPreviews, LaterUpdateKeepsWhatIsShownOrShowsTheMostSimilar) {
    struct PreviewCase {
        const char* name;
        int stampOffset;  // cell stamp = epoch + offset
        bool hasContainer;
        int shownModule;  // index into the modules made below, -1 for one not among the candidates
        uint8_t shownOrientation;
        int expectedCandidate;
    };
    const PreviewCase cases[] = {
        {"filled cell keeps the shown candidate", 1, true, 1, 0, 1},
        {"same module turned: not the same, but the most similar", 1, true, 1, 3, 1},
        {"shown module gone: the most similar profile wins", 1, true, -1, 0, 2},
        {"settled cell shows its cheapest", 2, true, 1, 0, 0},
        {"nothing shown yet: the cheapest", 1, false, 1, 0, 0},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        MiniQube& cell = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
        // Similarity is counted side by side. The module outside the list (3,3,3,3,3,9) agrees
        // with p2 on five sides and with p0 and p1 on none, so the costliest candidate wins.
        // Module 1 has 2 on every side, so turning it changes nothing: it matches p1 on six sides
        // and p2 only on side 5.
        const uint16_t p0 = rig.hand.Symmetric(1, 1, 1, 1, 1, 1);
        const uint16_t p1 = rig.hand.Symmetric(2, 2, 2, 2, 2, 2);
        const uint16_t p2 = rig.hand.Symmetric(3, 3, 3, 3, 3, 2);
        const uint16_t m[3] = {rig.hand.Module(0, p0), rig.hand.Module(1, p1), rig.hand.Module(2, p2)};
        // Not a candidate: profile like p2 on five sides.
        const uint16_t other = rig.hand.Module(3, rig.hand.Symmetric(3, 3, 3, 3, 3, 9));
        const uint16_t profiles[3] = {p0, p1, p2};
        for (int i = 0; i < 3; i++) {
            cell.possibleModules.push_back(
                {rig.hand.lib.sideLookups[profiles[i]], OrientedModule(m[i], 0), static_cast<float>(i)});
        }
        // No epoch is started here and the counter is still 0, so the cells carry stamp 5 for
        // filled or 6 for settled.
        cell.lastPropagation = static_cast<uint16_t>(rig.solver.propagationCounter + 4 + c.stampOffset);
        if (c.hasContainer) {
            const uint16_t shown = c.shownModule < 0 ? other : m[c.shownModule];
            rig.builder.containers[&cell] = {OrientedModule(shown, c.shownOrientation)};
        }
        cell.awaitingRebuilding = true;
        rig.solver.qubesToRebuild.push_back(&cell);
        rig.solver.LaterUpdate();

        EXPECT_FALSE(cell.awaitingRebuilding);
        EXPECT_TRUE(rig.solver.qubesToRebuild.empty());
        ASSERT_EQ(rig.builder.containers[&cell].size(), 1u);
        EXPECT_EQ(rig.builder.containers[&cell][0], cell.possibleModules[c.expectedCandidate].orientedModule);
    }
}

// A true result means the queue held work at the time of the call, even if the budget allowed none
// of it or the call finished it all. Callers therefore need one more call, returning false, to
// learn that the queue is empty.
TEST(SolverPreviews, LoadPathBuildsTheCheapestWhileTheBudgetLasts) {
    Rig rig;
    MiniQube& a = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    MiniQube& b = rig.graph.Add(1, {4, 1, 0}, UpperCell(2), CountOf(2));
    const uint16_t p = rig.hand.Symmetric(0, 0, 0, 0, 0, 0);
    // The second profile repeats the values of the first to get an index of its own. With one
    // shared index the candidates would form one group, and each cell would be built during the
    // intake and never reach qubesToRebuild.
    const uint16_t q = rig.hand.Symmetric(0, 0, 0, 0, 0, 0);
    for (MiniQube* cell : {&a, &b}) {
        rig.hand.Lookup(cell->cornerValues,
                        {OrientedModule(rig.hand.Module(2, p), 0), OrientedModule(rig.hand.Module(1, q), 0)});
    }
    rig.StartEpoch();
    rig.solver.QubeUpdated(a);
    rig.solver.QubeUpdated(b);
    rig.IntakeAll();
    ASSERT_EQ(rig.solver.qubesToRebuild.size(), 2u);
    EXPECT_TRUE(a.awaitingRebuilding);
    EXPECT_EQ(rig.builder.applyCalls, 0);

    rig.budget = false;
    EXPECT_TRUE(rig.solver.IterateApplyModules());
    EXPECT_EQ(rig.solver.qubesToRebuild.size(), 2u);
    EXPECT_EQ(rig.builder.applyCalls, 0);

    rig.budget = true;
    EXPECT_TRUE(rig.solver.IterateApplyModules());
    EXPECT_TRUE(rig.solver.qubesToRebuild.empty());
    EXPECT_FALSE(rig.solver.IterateApplyModules());
    ASSERT_EQ(rig.builder.applyCalls, 2);
    EXPECT_EQ(rig.builder.containers[&a][0], a.possibleModules[0].orientedModule);
}

// ---------------------------------------------------------------------------------------------
// Counter reset

TEST(SolverCounter, ResetOnlyOnceTheTopBitIsSet) {
    for (const uint16_t counter : {uint16_t(32764), uint16_t(32768)}) {
        SCOPED_TRACE(counter);
        Rig rig;
        MiniQube& live = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
        MiniQube& pooled = rig.graph.Add(1, {1, 1, 0}, UpperCell(1), CountOf(1));
        pooled.live = false;
        live.lastPropagation = static_cast<uint16_t>(counter + 3);
        pooled.lastPropagation = 5;
        rig.solver.propagationCounter = counter;
        rig.solver.lastStartedPropagation = counter;
        rig.solver.ResetPropagationCounter();
        const bool reset = counter >= 32768;
        EXPECT_EQ(rig.solver.propagationCounter, reset ? 0 : counter);
        EXPECT_EQ(rig.solver.lastStartedPropagation, reset ? 0 : counter);
        EXPECT_EQ(live.lastPropagation, reset ? 0 : counter + 3);
        EXPECT_EQ(pooled.lastPropagation, 5);
    }
}

// Adding four to 65532 would wrap a 16-bit counter to 0, and a stamp of 65535 would then look
// newer than the epochs that follow. As the last epoch has already been started, the counter and
// the live stamps go back to 0 first, and the new epoch becomes 4.
TEST(SolverCounter, EpochNeverWrapsWhileIdle) {
    Rig rig;
    MiniQube& live = rig.graph.Add(1, {0, 1, 0}, UpperCell(1), CountOf(1));
    live.lastPropagation = 65535;
    rig.solver.propagationCounter = 65532;
    rig.solver.lastStartedPropagation = 65532;
    rig.solver.IteratePropagationCount();
    EXPECT_EQ(rig.solver.propagationCounter, 4);
    EXPECT_EQ(live.lastPropagation, 0);
}

}  // namespace
}  // namespace KestrowTest
