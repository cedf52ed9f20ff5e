/*
 * Checks what grid relaxation has to deliver: cells pulled toward unit squares, neighbouring bits
 * that agree along their borders, and meshes that carry the result. The first two tests feed small
 * hand-made vertex lists straight to SquareFitStep. The others run the stages of the generator in
 * GridFixture, either through GenerateAll or step by step. They then compare a bit's positions
 * with the patch found at the same hexPos, whose vertices share the bit's indexing. Bounds have to
 * be set before the stages run, because generation works from them.
 */
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "core/layer_master.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/shader.h"
#include "grid/grid_test_support.h"
#include "util/hex.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {
namespace {

using GridTest::GridFixture;
using GridTest::Turn;
using HexPatch = GridGenerator::HexPatch;

bool Finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// SquareFitStep takes positions and a flat list of corner indices, four to a cell, and moves the
// positions in place. The corners here go up, right and down, which is clockwise with y up, and
// the sides are exactly 1, so the step has nothing to correct.
TEST(GridRelax, ClockwiseUnitSquareIsAFixedPointAndOthersMoveTowardIt) {
    GridGenerator grid;
    const std::vector<uint8_t> cell = {0, 1, 2, 3};
    std::vector<glm::vec2> square = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    const std::vector<glm::vec2> before = square;
    grid.SquareFitStep(square, cell);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(square[i].x, before[i].x, 1e-6f);
        EXPECT_NEAR(square[i].y, before[i].y, 1e-6f);
    }
    // deltas belongs to the generator and serves the next step too, so anything left in it would
    // leak into that step's movement.
    for (const glm::vec2 d : grid.deltas) EXPECT_EQ(d, glm::vec2(0.0f));  // scratch left zero

    // A turned square of side 2 shrinks toward side 1 and keeps its centre and turn.
    std::vector<glm::vec2> big;
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    for (const glm::vec2 p : before)
        big.push_back(glm::vec2(c * p.x - s * p.y, s * p.x + c * p.y) * 2.0f + glm::vec2(3.0f, -1.0f));
    for (int step = 0; step < 40; ++step) grid.SquareFitStep(big, cell);
    EXPECT_NEAR(glm::length(big[1] - big[0]), 1.0f, 1e-4f);
    // A side of 1 alone would also fit a slanted rhombus; the diagonal of sqrt(2) fixes the angle
    // as well.
    EXPECT_NEAR(glm::length(big[2] - big[0]), std::sqrt(2.0f), 1e-4f);
    const glm::vec2 centre = (big[0] + big[1] + big[2] + big[3]) / 4.0f;
    EXPECT_NEAR(centre.x, 3.0f, 1e-5f);
    EXPECT_NEAR(centre.y, -1.0f, 1e-5f);
}

// A clockwise square's corners, each turned back by its own number of quarter turns, all land on
// one vector and add up. With the winding reversed they land on p, -p, p, -p and sum to zero. That
// sum has no direction, and normalising it would give NaN.
TEST(GridRelax, CellWoundTheWrongWayNeverMakesNotANumber) {
    GridGenerator grid;
    const std::vector<uint8_t> cell = {0, 1, 2, 3};
    // Exactly counter-clockwise: the best-fit turn cancels to zero; the cell is left alone.
    std::vector<glm::vec2> exact = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    const std::vector<glm::vec2> before = exact;
    grid.SquareFitStep(exact, cell);
    EXPECT_EQ(exact, before);
    // Slightly off: it is pulled toward a proper square, and stays finite.
    std::vector<glm::vec2> off = {{-0.5f, -0.45f}, {0.52f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.55f}};
    for (int step = 0; step < 64; ++step) grid.SquareFitStep(off, cell);
    for (const glm::vec2 p : off) EXPECT_TRUE(Finite(p));
    // A shared vertex with a sound neighbour cell stays finite as well.
    std::vector<glm::vec2> pair = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f},
                                   {-0.5f, 0.5f},  {1.5f, 0.5f},  {1.5f, -0.5f}};
    // Both cells use vertices 1 and 2. The first runs counter-clockwise, the second (1, 2, 4, 5)
    // clockwise, so the two pull on the shared edge in the same step.
    const std::vector<uint8_t> cells = {0, 1, 2, 3, 1, 2, 4, 5};
    for (int step = 0; step < 64; ++step) grid.SquareFitStep(pair, cells);
    for (const glm::vec2 p : pair) EXPECT_TRUE(Finite(p));
}

// Vertices on the border of two finished bits get the same position from both.
TEST(GridRelax, SeamVerticesAgreeAcrossBits) {
    GridFixture f;
    f.graph.SetWidestWorld(glm::ivec2(0));
    f.GenerateAll();
    // Keyed by integer lattice coordinates, which match exactly between bits, whereas the float
    // positions under test may differ slightly.
    std::map<std::pair<int, int>, std::vector<glm::vec2>> positions;
    for (const GridBit* bit : f.LiveBits()) {
        const HexPatch* patch = f.grid.FindPatch(bit->hexPos);
        ASSERT_NE(patch, nullptr);
        ASSERT_EQ(patch->verts.size(), bit->verts.size());
        for (size_t i = 0; i < patch->verts.size(); ++i) {
            positions[{patch->verts[i].x, patch->verts[i].y}].push_back(bit->verts[i]);
        }
    }
    int seams = 0;
    float worst = 0.0f;
    for (const auto& [hex, list] : positions) {
        // Copies are compared with the first one only, and each later copy counts as a seam: a
        // vertex held by three bits adds 2. A vertex held by one bit adds nothing.
        for (size_t i = 1; i < list.size(); ++i) {
            worst = std::max(worst, glm::length(list[i] - list[0]));
            ++seams;
        }
    }
    EXPECT_LE(worst, 1e-5f);
    // With no shared vertices worst would stay 0 and pass, so a minimum count shows that borders
    // were really compared.
    EXPECT_GT(seams, 150);
}

TEST(GridRelax, CentreVertexKeepsTheBitsOwnRelaxation) {
    GridFixture f;
    while (f.grid.IterateFocus()) {
    }
    GridBit* bit = f.grid.FindBit(glm::ivec2(0));
    const KeepGoingTest always = [] { return true; };
    // The loop stops as soon as a call leaves the bit in Compose, before that state changes the
    // vertices. The cap turns a stuck state machine into a failed assertion instead of a hang.
    for (int i = 0; i < 100000 && bit->state != GridBit::State::Compose; ++i) f.grid.IterateBit(bit, always);
    ASSERT_EQ(bit->state, GridBit::State::Compose);
    const HexPatch* patch = f.grid.FindPatch(bit->hexPos);
    ASSERT_EQ(patch->verts[0], bit->hexPos);  // the spiral starts at the centre
    const glm::vec2 relaxed = bit->verts[0];
    f.grid.IterateBit(bit, always);
    EXPECT_EQ(bit->state, GridBit::State::Mesh);
    const glm::vec2 B = GridGenerator::HexToPlane(bit->hexPos);
    // Before Compose the vertex is relative to the bit centre, afterwards it is in plane
    // coordinates. The result must be the centre plus the old offset, with nothing blended in from
    // neighbouring bits.
    EXPECT_NEAR(bit->verts[0].x, B.x + relaxed.x, 1e-5f);
    EXPECT_NEAR(bit->verts[0].y, B.y + relaxed.y, 1e-5f);
}

// GetQuad and the module builder rely on every cell staying clockwise and convex, and on cells
// of about unit size.
TEST(GridRelax, RelaxedCellsStayClockwiseConvexAndNearUnitSize) {
    GridFixture f;
    f.graph.SetWidestWorld(glm::ivec2(0));
    f.GenerateAll();
    int cells = 0;
    float shortest = 1e9f, longest = 0.0f;
    for (const GridBit* bit : f.LiveBits()) {
        const HexPatch* patch = f.grid.FindPatch(bit->hexPos);
        for (size_t q = 0; q < patch->quads.size(); q += 4) {
            glm::vec2 p[4];
            for (int c = 0; c < 4; ++c) p[c] = bit->verts[patch->quads[q + c]];
            for (int c = 0; c < 4; ++c) {
                // Demanding a negative turn at all four corners excludes reversed, dented and
                // flattened cells together: a clockwise unit square gives -1 at each corner, while
                // three corners in a line give 0 and fail.
                EXPECT_LT(Turn(p[c], p[(c + 1) % 4], p[(c + 2) % 4]), 0.0f) << "bit " << bit->name << " cell " << q / 4;
                const float edge = glm::length(p[(c + 1) % 4] - p[c]);
                shortest = std::min(shortest, edge);
                longest = std::max(longest, edge);
            }
            ++cells;
        }
    }
    EXPECT_GT(cells, 2000);
    EXPECT_GT(shortest, 0.4f);
    EXPECT_LT(longest, 2.0f);
}

TEST(GridRelax, BitMeshesHoldThirtyFiveCellsEach) {
    GridFixture f;
    const auto gridMaterial = std::make_shared<engine::Material>("Grid");
    EXPECT_EQ(f.grid.gridLayer, LayerMaster::gridLayer);
    f.grid.gridMaterial = gridMaterial;
    f.grid.gridLayer = 9;
    f.GenerateAll();
    const glm::vec2 cornerUv[4] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const GridBit* bit : f.LiveBits()) {
        const HexPatch* patch = f.grid.FindPatch(bit->hexPos);
        const size_t cells = patch->quads.size() / 4;
        const std::vector<MeshObject*>& meshes = bit->meshes.children;
        // Division rounded up: 70 cells give 104 / 35 = 2 meshes, 71 give 105 / 35 = 3.
        ASSERT_EQ(meshes.size(), (cells + 34) / 35) << bit->name;
        const glm::vec2 B = GridGenerator::HexToPlane(bit->hexPos);
        EXPECT_EQ(bit->position, glm::vec3(B.x, 0.0f, B.y));
        size_t cell = 0;
        for (size_t m = 0; m < meshes.size(); ++m) {
            // A scene object under the bit's, which stands at the bit centre, drawn on the grid layer.
            const MeshObject* object = meshes[m];
            ASSERT_NE(bit->object, nullptr);
            EXPECT_EQ(object->gameObject->transform().parent(), &bit->object->transform());
            EXPECT_EQ(bit->object->transform().position(), bit->position);
            EXPECT_TRUE(object->gameObject->activeInHierarchy());
            EXPECT_EQ(object->renderer->sharedMaterial(), gridMaterial);
            EXPECT_EQ(object->gameObject->layer, 9);
            const engine::Mesh& mesh = *object->sharedMesh();
            EXPECT_TRUE(mesh.isDynamic());
            EXPECT_GT(mesh.revision, 0u);
            // Every mesh but the last is full. With 71 cells the sizes are 35, 35 and 71 - 70 = 1.
            const size_t inMesh = m + 1 < meshes.size() ? 35 : cells - 35 * m;
            ASSERT_EQ(mesh.vertices.size(), 5 * inMesh);
            ASSERT_EQ(mesh.uv.size(), 5 * inMesh);
            ASSERT_EQ(mesh.uv2.size(), 5 * inMesh);
            ASSERT_EQ(mesh.triangles.size(), 12 * inMesh);
            for (size_t k = 0; k < inMesh; ++k, ++cell) {
                glm::vec3 sum(0.0f);
                for (int c = 0; c < 4; ++c) {
                    const uint8_t index = patch->quads[4 * cell + c];
                    const glm::vec3 v = mesh.vertices[5 * k + c];
                    EXPECT_EQ(v.y, 0.0f);
                    // Mesh vertices are stored relative to the bit, whose object carries the
                    // offset, and plane y becomes world z.
                    EXPECT_NEAR(v.x + B.x, bit->verts[index].x, 1e-5f);
                    EXPECT_NEAR(v.z + B.y, bit->verts[index].y, 1e-5f);
                    EXPECT_EQ(mesh.uv[5 * k + c], glm::vec2(patch->verts[index]));
                    EXPECT_EQ(mesh.uv2[5 * k + c], cornerUv[c]);
                    sum += v;
                }
                EXPECT_NEAR(glm::length(mesh.vertices[5 * k + 4] - sum / 4.0f), 0.0f, 1e-6f);
                // Corners at plus or minus 1 and the middle at 0 mean that, after interpolation,
                // the larger absolute component is 1 all along the cell's outline and falls to 0
                // at its centre.
                EXPECT_EQ(mesh.uv2[5 * k + 4], glm::vec2(0.0f));
                const uint16_t base = static_cast<uint16_t>(5 * k);
                // Four triangles fan around the fifth vertex, each as corner, next corner, centre.
                // For k = 2 the base is 10 and they are 10 11 14, 11 12 14, 12 13 14 and 13 10 14.
                const uint16_t expected[12] = {base,
                                               uint16_t(base + 1),
                                               uint16_t(base + 4),
                                               uint16_t(base + 1),
                                               uint16_t(base + 2),
                                               uint16_t(base + 4),
                                               uint16_t(base + 2),
                                               uint16_t(base + 3),
                                               uint16_t(base + 4),
                                               uint16_t(base + 3),
                                               base,
                                               uint16_t(base + 4)};
                for (int t = 0; t < 12; ++t) EXPECT_EQ(mesh.triangles[12 * k + t], expected[t]);
            }
        }
        EXPECT_EQ(cell, cells);
    }

    // A bit reused for another place hands its meshes back to the pool (the first move only
    // leaves the old bits idle; the second reuses them).
    GridBit* first = f.LiveBits()[0];
    const size_t shown = first->meshes.children.size();
    EXPECT_EQ(f.meshes.PooledMeshCount(), 0);
    f.MoveTo(glm::ivec2(5000, -2500));
    while (f.grid.IterateFocus()) {
    }
    EXPECT_EQ(first->meshes.children.size(), shown);
    f.MoveTo(glm::ivec2(-5000, 2500));
    while (f.grid.IterateFocus()) {
    }
    EXPECT_EQ(first->state, GridBit::State::Verts);
    EXPECT_TRUE(first->meshes.children.empty());
    // At least, not exactly, because other reused bits return their meshes to the same pool.
    EXPECT_GE(f.meshes.PooledMeshCount(), static_cast<int>(shown));
    EXPECT_GE(f.meshes.ParkedMeshFilterCount(), static_cast<int>(shown));
}

}  // namespace
}  // namespace Kestrow
