/*
 * Follows a patch from lattice points through triangles to finished four-sided cells, for both
 * procedural and authored patches, and checks how the authored library is parsed and validated. A
 * patch keeps its vertices and one flat list of byte indices: entries before quadTriCutoff are
 * triangles of three, the rest are cells of four. Some tests call IteratePatch step by step to see
 * the states in between, others take a finished patch from the fixture. Two rules come back
 * throughout: faces run clockwise, and indices must fit in one byte, which allows 256 vertices.
 */
#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "grid/grid_test_support.h"
#include "util/hex.h"
#include "world/grid/custom_grid_library.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {
namespace {

using GridTest::GridFixture;
using GridTest::TopologyHash;
using Quads::GridGeneration::CustomGridLibrary;
using Quads::GridGeneration::CustomGridPatch;
using Veln::Hex::HexMath;
using HexPatch = GridGenerator::HexPatch;

// A centre of the patch lattice with the wanted subdivision level.
glm::ivec2 CentreWithLevel(int level) {
    // Walks outward from the origin, so the first match on the spiral is returned. The factor 72
    // turns spiral steps into patch centres. If 1000 steps find nothing, the origin comes back,
    // whose level is 3, so a caller that wanted another level fails its own check.
    Veln::Hex::HexOnionIterator spiral;
    for (int i = 0; i < 1000; ++i) {
        const glm::ivec2 centre = spiral.dualPos2() * 72;
        if (GridGenerator::GetSubdivisions(centre) == level) return centre;
        spiral.Increment();
    }
    return glm::ivec2(0);
}

glm::vec2 Plane(glm::ivec2 v) { return GridGenerator::HexToPlane(v); }

// Shoelace sum over the plane positions: twice the signed area, negative for a clockwise face. For
// (0,0), (0,1), (1,0) the terms are 0, -1 and 0, so the result is -1, twice the area 0.5. The
// remainder in the second index closes the loop back to the first corner.
float TwiceArea(const std::vector<glm::ivec2>& verts, const uint8_t* face, int n) {
    float area = 0.0f;
    for (int i = 0; i < n; ++i) {
        const glm::vec2 a = Plane(verts[face[i]]);
        const glm::vec2 b = Plane(verts[face[(i + 1) % n]]);
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

TEST(GridPatch, ProceduralLatticeSizes) {
    struct Case {
        int level;
        size_t verts;
        size_t triangles;
    };
    // With n rings around the centre there are 3n(n+1)+1 vertices and 6n² triangles. Level 3 has
    // one ring (7 and 6), level 2 has two (19 and 24), level 1 has four (61 and 96), so coarser
    // lattices get more subdivisions later.
    const Case cases[] = {{3, 7, 6}, {2, 19, 24}, {1, 61, 96}};
    for (const Case& c : cases) {
        GridFixture f;
        const glm::ivec2 centre = CentreWithLevel(c.level);
        HexPatch* patch = f.grid.MotivatePatch(centre, centre);
        // Each call advances the patch by one step: this one places the vertices, the next one
        // builds the triangles.
        f.grid.IteratePatch(patch);
        ASSERT_EQ(patch->state, HexPatch::State::Triangulate);
        EXPECT_EQ(patch->subdivisions, c.level);
        EXPECT_EQ(patch->verts.size(), c.verts) << c.level;
        // The outermost ring always sits 72 out.
        const glm::ivec3 outer = HexMath::GetHex3(patch->verts.back() - centre);
        EXPECT_EQ(std::max({std::abs(outer.x), std::abs(outer.y), std::abs(outer.z)}), 72);
        f.grid.IteratePatch(patch);
        ASSERT_EQ(patch->state, HexPatch::State::Quadrangulate);
        // The cutoff counts indices and not triangles, so 6 triangles give 18.
        EXPECT_EQ(patch->quadTriCutoff, 3 * c.triangles) << c.level;
        for (size_t t = 0; t < patch->quadTriCutoff; t += 3) {
            EXPECT_LT(TwiceArea(patch->verts, &patch->quads[t], 3), 0.0f) << "triangle " << t / 3 << " not clockwise";
        }
    }
}

TEST(GridPatch, OriginPatchAndMergeSteps) {
    GridFixture f;
    HexPatch* patch = f.grid.MotivatePatch(glm::ivec2(0), glm::ivec2(0));
    int steps = 0;
    int merges = 0;
    // The step limit turns a patch that never finishes into a failed check instead of an endless
    // loop.
    while (!patch->done() && steps < 1000) {
        // State and cutoff are read before the step, because the step may change both.
        const bool merging = patch->state == HexPatch::State::Quadrangulate;
        const uint16_t before = patch->quadTriCutoff;
        f.grid.IteratePatch(patch);
        // A merge takes two triangles, six indices, out of the front part and adds one cell behind
        // it.
        if (merging && patch->quadTriCutoff + 6 == before) ++merges;
        ++steps;
    }
    ASSERT_TRUE(patch->done());
    EXPECT_EQ(patch->subdivisions, 3);
    // Each subdivision adds one vertex per edge and one per face. Starting from 7 vertices, 9
    // edges and 3 cells: 7 + 9 + 3 = 19, then 19 + 30 + 12 = 61, then 61 + 108 + 48 = 217.
    EXPECT_EQ(patch->verts.size(), 217u);
    EXPECT_EQ(patch->quads.size(), 4u * 192u);
    EXPECT_EQ(patch->quadTriCutoff, 0);
    // Six triangles pair up into three cells, which three subdivisions make 3 * 4^3 = 192.
    EXPECT_EQ(merges, 3);
}

// After sorting, every cell starts at one of its cheapest corners and the first-corner costs
// never decrease along the list; every cell is clockwise and indices stay inside the patch.
TEST(GridPatch, FinishedPatchesAreSortedClockwiseCells) {
    GridFixture f;
    Veln::Hex::HexOnionIterator spiral;
    int patches = 0;
    std::set<int> levels;
    while (spiral.layerIndex() <= 3) {
        const glm::ivec2 centre = spiral.dualPos2() * 72;
        const HexPatch* patch = f.MakePatch(centre);
        ASSERT_TRUE(patch->done());
        levels.insert(patch->subdivisions);
        EXPECT_LE(patch->verts.size(), 256u);
        float previous = -1e30f;
        for (size_t q = 0; q < patch->quads.size(); q += 4) {
            float costs[4];
            for (int c = 0; c < 4; ++c) {
                ASSERT_LT(patch->quads[q + c], patch->verts.size());
                // The cost depends on the lattice position alone, so the order it gives does not
                // depend on how the cells were built.
                costs[c] = GridGenerator::GetVertCost(glm::vec2(patch->verts[patch->quads[q + c]]));
            }
            // Compares the value and not the corner, because two corners may tie for the lowest
            // cost.
            EXPECT_EQ(costs[0], *std::min_element(costs, costs + 4)) << "cell " << q / 4;
            EXPECT_GE(costs[0], previous) << "cell " << q / 4;
            previous = costs[0];
            EXPECT_LT(TwiceArea(patch->verts, &patch->quads[q], 4), 0.0f) << "cell " << q / 4;
        }
        ++patches;
        spiral.Increment();
    }
    // Makes sure that the sweep met each of the three subdivision levels.
    EXPECT_EQ(levels.size(), 3u);
    // The centre and three rings: 1 + 6 + 12 + 18 = 37.
    EXPECT_EQ(patches, 37);
}

TEST(GridPatch, SameCentreGivesTheSameTopologyAlsoAfterRecycling) {
    const glm::ivec2 a = CentreWithLevel(1);
    // The two centres have different levels, so the recycled patch is refilled with a different
    // number of vertices in between.
    const glm::ivec2 b = CentreWithLevel(2);
    GridFixture first;
    const HexPatch* original = first.MakePatch(a);
    const uint64_t hash = TopologyHash(*original);
    const std::vector<glm::ivec2> verts = original->verts;
    const std::vector<uint8_t> quads = original->quads;

    GridFixture second;
    HexPatch* patch = second.MakePatch(a);
    EXPECT_EQ(patch->verts, verts);
    EXPECT_EQ(patch->quads, quads);

    // Released, reused for another centre, then made again at the first.
    second.grid.UnmotivatePatch(a, a);
    HexPatch* reused = second.MakePatch(b);
    // The same pointer shows that a released patch is reused instead of a new one being allocated,
    // which is also why the list still holds one patch at the end.
    EXPECT_EQ(reused, patch);
    EXPECT_NE(TopologyHash(*reused), hash);
    second.grid.UnmotivatePatch(b, b);
    HexPatch* again = second.MakePatch(a);
    EXPECT_EQ(again, patch);
    // An equal hash after the detour shows that nothing from the other centre stayed behind in the
    // reused storage.
    EXPECT_EQ(TopologyHash(*again), hash);
    EXPECT_EQ(second.grid.patches.size(), 1u);
}

// A tiny authored patch: a hexagon of six triangles and a pair of four-sided cells hanging off
// it, all clockwise.
CustomGridPatch TinyPatch() {
    CustomGridPatch patch;
    patch.verts = {{0, 0}, {36, -36}, {0, -36}, {-36, 0}, {-36, 36}, {0, 36}, {36, 0}, {72, -36}, {72, 0}};
    // Ring of triangles around the centre, clockwise like the spiral.
    patch.quads = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 1};
    // Six triangles of three indices each. This must match the list exactly, since the indices
    // from here on are read in fours.
    patch.quadTriCutoff = 18;
    // A cell on the outside of edge 1-6: 6 -> 8 -> 7 -> 1 keeps the winding.
    const uint8_t cell[4] = {6, 8, 7, 1};
    // Cells have to follow the triangles, because the cutoff is the only thing that separates the
    // two kinds.
    patch.quads.insert(patch.quads.end(), cell, cell + 4);
    patch.subdivisions = 1;
    return patch;
}

TEST(GridPatch, AuthoredPatchStaysClockwiseInAllTwelveOrientations) {
    const CustomGridPatch tiny = TinyPatch();
    std::string why;
    ASSERT_TRUE(CustomGridLibrary::ValidatePatch(tiny, why)) << why;
    std::set<std::vector<int>> distinct;
    for (int orientation = 0; orientation < 12; ++orientation) {
        HexPatch patch;
        patch.hexPos = glm::ivec2(144, -72);
        // A mirror image reverses the winding, so mirrored orientations need their faces turned
        // round again; the area checks below would catch a face left as it was.
        GridGenerator::PlaceCustomPatch(&patch, tiny, orientation);
        ASSERT_EQ(patch.verts.size(), tiny.verts.size());
        EXPECT_EQ(patch.state, HexPatch::State::Quadrangulate);
        EXPECT_EQ(patch.quadTriCutoff, tiny.quadTriCutoff);
        // The authored centre (0, 0) does not move under turns and mirroring, so it lands on the
        // patch's own position.
        EXPECT_EQ(patch.verts[0], patch.hexPos);
        for (size_t t = 0; t < patch.quadTriCutoff; t += 3) {
            EXPECT_LT(TwiceArea(patch.verts, &patch.quads[t], 3), 0.0f) << orientation;
        }
        for (size_t q = patch.quadTriCutoff; q < patch.quads.size(); q += 4) {
            EXPECT_LT(TwiceArea(patch.verts, &patch.quads[q], 4), 0.0f) << orientation;
        }
        // Flattened to plain ints, because the set needs an ordering that glm vectors lack.
        std::vector<int> key;
        for (const glm::ivec2 v : patch.verts) {
            key.push_back(v.x);
            key.push_back(v.y);
        }
        distinct.insert(key);
    }
    EXPECT_EQ(distinct.size(), 12u);  // six turns, each plain and mirrored
}

TEST(GridPatch, AuthoredPatchIsUsedAtCentroidsAndLinesWithFixedCurveTurns) {
    GridFixture f;
    f.library.allCustomPatches.push_back(TinyPatch());
    f.library.centroidPatches = {0};
    f.library.centroidCurvePatches = {0};
    // The lists hold indices into allCustomPatches, and 255 stands for no authored patch, which
    // leaves the place procedural.
    f.library.straightPatches = {255};
    const glm::ivec2 centroid(0, 2160);
    // Confirms that the chosen position is its own centroid, on which the rest of the test
    // depends.
    ASSERT_EQ(GridGenerator::HexToGridCentroid(HexMath::GetHex3(centroid)), HexMath::GetHex3(centroid));

    HexPatch* atCentroid = f.MakePatch(centroid);
    ASSERT_TRUE(atCentroid->done());
    // Nine authored vertices, subdivided once: at most + 15 edges + 7 faces (merges lower it).
    EXPECT_EQ(atCentroid->verts[0], centroid);
    // A merge removes one edge and one face, so it saves two of the new vertices: 31 without
    // merges, 25 after three.
    EXPECT_GT(atCentroid->verts.size(), 9u);
    EXPECT_LE(atCentroid->verts.size(), 9u + 15u + 7u);
    for (size_t q = 0; q < atCentroid->quads.size(); q += 4) {
        EXPECT_LT(TwiceArea(atCentroid->verts, &atCentroid->quads[q], 4), 0.0f);
    }

    // Dual distance 72 along the first centroid line: the curve patch, turned 3 (dx > 0).
    const glm::ivec2 curve = centroid + glm::ivec2(72, 72);
    HexPatch* atCurve = f.MakePatch(curve);
    HexPatch expected;
    expected.hexPos = curve;
    GridGenerator::PlaceCustomPatch(&expected, TinyPatch(), 3);
    // Only the first nine vertices are compared, because subdivision appends its new ones behind
    // the authored ones.
    EXPECT_EQ(std::vector<glm::ivec2>(atCurve->verts.begin(), atCurve->verts.begin() + 9),
              std::vector<glm::ivec2>(expected.verts.begin(), expected.verts.end()));

    // Farther out on the same line the straight list is used, which holds only 255.
    const glm::ivec2 straight = centroid + glm::ivec2(216, 216);
    const HexPatch* atStraight = f.MakePatch(straight);
    // The authored patch can reach 31 vertices at most, so a count above 150 shows that the
    // procedural lattice was used.
    EXPECT_GT(atStraight->verts.size(), 150u);

    // Near the origin no custom patch is used.
    const HexPatch* origin = f.MakePatch(glm::ivec2(0));
    // The same 217 vertices as the origin patch of an empty library.
    EXPECT_EQ(origin->verts.size(), 217u);
}

TEST(GridPatch, GenericPatchesOnlyWhereTheNoiseSaysNewGrid) {
    GridFixture f;
    f.library.allCustomPatches.push_back(TinyPatch());
    f.library.genericPatches = {0};
    // Never near the origin, whatever the noise.
    f.grid.perlin = [](float, float) { return 1.0f; };
    for (int a = -10; a <= 10; ++a) {
        // The three components must sum to zero. With a = 9 the point is (1080, -216, -864),
        // within the limit; with a = 10 it is (1224, -288, -936), just beyond it.
        const glm::ivec3 c = a * glm::ivec3(144, -72, -72) + 3 * glm::ivec3(-72, 144, -72);
        const bool far = std::abs(c.x) > 1152 || std::abs(c.y) > 1152 || std::abs(c.z) > 1152;
        EXPECT_EQ(f.grid.IsNewGrid(c), far) << c.x << "," << c.y;
    }
    // The limit itself still belongs to the old grid; the next patch centre along the line, at
    // 1224, is the first outside.
    EXPECT_FALSE(f.grid.IsNewGrid(glm::ivec3(1152, -576, -576)));
    EXPECT_TRUE(f.grid.IsNewGrid(glm::ivec3(1224, -612, -612)));

    // Far out, with the engine's noise: both kinds of place exist, and only new grid gets the
    // authored patch (off the centroid lines, where the other lists would apply).
    GridFixture g;
    g.library.allCustomPatches.push_back(TinyPatch());
    g.library.genericPatches = {0};
    int newGrid = 0, oldGrid = 0;
    // Stops early once three places of each kind have been found, since making patches is the slow
    // part.
    for (int a = 20; a < 60 && (newGrid < 3 || oldGrid < 3); ++a) {
        for (int b = 0; b < 6; ++b) {
            const glm::ivec3 c = a * glm::ivec3(144, -72, -72) + (b - 3) * glm::ivec3(-72, 144, -72);
            const glm::ivec3 d = c - GridGenerator::HexToGridCentroid(c);
            // Two equal components in the offset put the place on a centroid line, as with (72,
            // 72, -144).
            if (d.x == d.y || d.y == d.z || d.z == d.x) continue;
            const bool isNew = g.grid.IsNewGrid(c);
            GridGenerator::HexPatch* patch = g.MakePatch(glm::ivec2(c.x, c.y));
            // The vertex count tells the two apart: at most 31 for the authored patch, far more
            // for a procedural one.
            EXPECT_EQ(patch->verts.size() < 40, isNew) << c.x << "," << c.y;
            g.grid.UnmotivatePatch(patch->hexPos, patch->hexPos);
            (isNew ? newGrid : oldGrid)++;
        }
    }
    EXPECT_GE(newGrid, 3);
    EXPECT_GE(oldGrid, 3);
}

TEST(GridPatch, BorderEdgesAreNeverMerged) {
    // Two triangles sharing an edge on the border of the patch at the origin (x = 72), and the
    // same pair moved inward, where the shared edge has one end inside.
    struct Case {
        std::vector<glm::ivec2> verts;
        int cellsAfter;
    };
    const Case cases[] = {
        {{{72, -72}, {72, 0}, {36, -36}, {108, -36}}, 0},
        {{{36, -72}, {36, 0}, {0, -36}, {72, -36}}, 1},
    };
    for (const Case& c : cases) {
        // In the first case merging would remove the edge 0-1 and leave a single cell lying across
        // the patch border.
        CustomGridPatch custom;
        custom.verts = c.verts;
        // (0, 2, 1) and (1, 3, 0) share the edge 0-1, traversed both ways.
        custom.quads = {0, 2, 1, 1, 3, 0};
        custom.quadTriCutoff = 6;
        custom.subdivisions = 1;
        HexPatch patch;
        patch.hexPos = glm::ivec2(0);
        GridGenerator::PlaceCustomPatch(&patch, custom, 0);
        GridFixture f;
        while (patch.state == HexPatch::State::Quadrangulate) f.grid.IteratePatch(&patch);
        // Counts the indices behind the cutoff. A merge leaves four indices and a cutoff of 0, so
        // one cell; without it the six triangle indices stay in front and the count is 0.
        EXPECT_EQ(static_cast<int>((patch.quads.size() - patch.quadTriCutoff) / 4), c.cellsAfter);
        EXPECT_EQ(patch.quadTriCutoff, c.cellsAfter == 1 ? 0 : 6);
    }
}

TEST(GridPatch, SubdivisionStopsBeforeOneByteIndicesWrap) {
    // Built in code, so not checked on load: 250 vertices and two separate cells would need 260.
    GridFixture f;
    CustomGridPatch big;
    // Lays the vertices out in rows of 16, so index 17 sits directly below index 1 and the cells
    // listed next are small squares of the index grid.
    for (int i = 0; i < 250; ++i) big.verts.push_back(glm::ivec2(2 * (i % 16), -2 * (i / 16)));
    big.quads = {0, 1, 17, 16, 2, 3, 19, 18};
    big.subdivisions = 1;
    std::string why;
    // Two cells that share no edge each add four edge points and one centre, so 250 + 2 * 5 = 260.
    // Pushing the patch into the list below goes round this check and leaves the limit to the
    // generator.
    EXPECT_FALSE(CustomGridLibrary::ValidatePatch(big, why));
    EXPECT_NE(why.find("260 vertices"), std::string::npos) << why;
    f.library.allCustomPatches.push_back(big);
    f.library.centroidPatches = {0};
    engine::Log::SetEcho(false);
    engine::LogCapture log;
    const HexPatch* patch = f.MakePatch(glm::ivec2(0, 2160));
    engine::Log::SetEcho(true);
    // The patch must still finish: the subdivision that would overflow is left out, and the
    // indices already present stay valid.
    ASSERT_TRUE(patch->done());
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "would pass 256 vertices"));
    EXPECT_LE(patch->verts.size(), 256u);
    for (const uint8_t index : patch->quads) EXPECT_LT(index, patch->verts.size());
}

TEST(GridCustomLibrary, ShippedLibraryIsFullyProcedural) {
    engine::LogCapture log;
    const CustomGridLibrary library = CustomGridLibrary::LoadFromFile(std::string(KESTROW_SOURCE_DIR) +
                                                                      "/assets/grid/" + CustomGridLibrary::fileName);
    // An empty log also shows that the file was found and needed no repairs.
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(library.allCustomPatches.empty());
    for (const auto* list :
         {&library.genericPatches, &library.straightPatches, &library.centroidPatches, &library.centroidCurvePatches}) {
        EXPECT_EQ(*list, std::vector<uint8_t>{255});
    }
}

TEST(GridCustomLibrary, ReadsPatchesAndRepairsWhatCannotBeUsed) {
    const std::string text =
        "# two patches, the second wound the wrong way\n"
        "genericPatches 255 0 1 7\n"
        "straightPatches 0\n"
        "centroidPatches 255, 0\n"
        "centroidCurvePatches\n"
        "patch\n"
        "subdivisions 1\n"
        "quadTriCutoff 3\n"
        "verts 0 0  36 -36  0 -36\n"
        "quads 0 1 2\n"
        "patch\n"
        "subdivisions 1\n"
        "quadTriCutoff 3\n"
        "verts 0 0  0 -36  36 -36\n"
        "quads 0 1 2\n";
    engine::Log::SetEcho(false);
    engine::LogCapture log;
    CustomGridLibrary library;
    std::string error;
    ASSERT_TRUE(CustomGridLibrary::Parse(text, library, error)) << error;
    engine::Log::SetEcho(true);
    // The badly wound patch keeps its place in the list, so the numbers of other patches do not
    // shift. Entries that name it become 255, as does 7, which names no patch.
    ASSERT_EQ(library.allCustomPatches.size(), 2u);
    EXPECT_EQ(library.allCustomPatches[0].verts.size(), 3u);
    EXPECT_EQ(library.allCustomPatches[0].quads, (std::vector<uint8_t>{0, 1, 2}));
    // Lengths are kept (they decide the draws); unusable entries become 255.
    EXPECT_EQ(library.genericPatches, (std::vector<uint8_t>{255, 0, 255, 255}));
    EXPECT_EQ(library.straightPatches, std::vector<uint8_t>{0});
    EXPECT_EQ(library.centroidPatches, (std::vector<uint8_t>{255, 0}));
    // A list given without entries is filled with a single 255, so there is still something to
    // draw from.
    EXPECT_EQ(library.centroidCurvePatches, std::vector<uint8_t>{255});
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "not wound clockwise"));
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "names patch 7"));
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "centroidCurvePatches is empty"));
}

TEST(GridCustomLibrary, SyntaxErrorsNameTheLineAndLoseNothing) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Line numbers count from 1 and include blank lines, as the third case shows. The last case is
    // a number too large for ordinary integer types, which must be reported as a range error.
    const Case cases[] = {
        {"genericPatches 255\nstraightPatches 256\n", "line 2: 256 is outside 0 to 255"},
        {"genericPatches 255\n\nbogus 1\n", "line 3: unknown word \"bogus\""},
        {"verts 0 0\n", "line 1: verts before the first patch"},
        {"patch\nverts 0 0 1\n", "line 2: verts needs pairs"},
        {"genericPatches 1\ngenericPatches 2\n", "line 2: genericPatches is given twice"},
        {"patch\nsubdivisions 1 2\n", "line 2: subdivisions takes one number"},
        {"patch\nverts 99999999999999999999 0\n", "is outside"},
    };
    for (const Case& c : cases) {
        CustomGridLibrary library;
        // A marker value: if a failed parse had written to the library before giving up, the 42
        // would be gone.
        library.genericPatches = {42};
        std::string error;
        EXPECT_FALSE(CustomGridLibrary::Parse(c.text, library, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(library.genericPatches, std::vector<uint8_t>{42});
    }

    engine::Log::SetEcho(false);
    engine::LogCapture log;
    const CustomGridLibrary missing = CustomGridLibrary::LoadFromFile("/nonexistent/CustomGridLibrary.txt");
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "not found"));
    // A missing file is logged, and the caller still gets a usable library that leaves its patches
    // procedural.
    EXPECT_EQ(missing.centroidPatches, std::vector<uint8_t>{255});
}

TEST(GridCustomLibrary, ValidationRules) {
    struct Case {
        const char* name;
        CustomGridPatch patch;
        const char* why;  // nullptr: valid
    };
    CustomGridPatch ccw = TinyPatch();
    // Turns the first triangle from 0, 1, 2 into 2, 1, 0, which makes it counterclockwise.
    std::reverse(ccw.quads.begin(), ccw.quads.begin() + 3);
    CustomGridPatch outOfRange = TinyPatch();
    outOfRange.quads[4] = 40;
    CustomGridPatch ragged = TinyPatch();
    // Five indices now follow the triangles, which is one too many for a single cell.
    ragged.quads.push_back(3);
    CustomGridPatch sameDirection = TinyPatch();
    // Adds the same cell a second time. Where two clockwise faces share an edge they run along it
    // in opposite directions, so two faces that run along it the same way must overlap.
    sameDirection.quads.insert(sameDirection.quads.end(), {6, 8, 7, 1});
    CustomGridPatch noSubdivision = TinyPatch();
    // Subdivision is what splits a leftover triangle into four-sided cells, so with none the
    // triangles would stay.
    noSubdivision.subdivisions = 0;
    CustomGridPatch tooDeep = TinyPatch();
    // Without merges the vertex count goes 9, 31, 105, 385, and the third step passes 256.
    tooDeep.subdivisions = 3;
    CustomGridPatch empty;
    const Case cases[] = {
        {"tiny", TinyPatch(), nullptr},
        {"ccw", ccw, "clockwise"},
        {"index", outOfRange, "uses vertex 40"},
        {"ragged", ragged, "do not split"},
        {"direction", sameDirection, "same direction"},
        {"triangles left", noSubdivision, "no subdivision"},
        {"too many", tooDeep, "256"},
        {"empty", empty, "0 vertices"},
    };
    for (const Case& c : cases) {
        std::string why;
        const bool valid = CustomGridLibrary::ValidatePatch(c.patch, why);
        EXPECT_EQ(valid, c.why == nullptr) << c.name << ": " << why;
        // Only the rejected cases have a text to look for; searching for a null pointer would be
        // undefined.
        if (c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
    }
}

}  // namespace
}  // namespace Kestrow
