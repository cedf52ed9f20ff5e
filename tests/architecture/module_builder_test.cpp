// The module builder: deformation through the corner frames, the vertex stream, batching and the
// container life cycle.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "architecture/detail/module_mesh_stream.h"
#include "support/geometry_world.h"

namespace KestrowTest {
namespace {

using Kestrow::ByteQube;
using Kestrow::Orientation;
using Lib = GeometryLibrary;

// Compares the stored bits, which is stricter than ==: 0.0f and -0.0f differ here, while a NaN
// equals an identical NaN.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(glm::vec3 a, glm::vec3 b) { return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z); }

// Vectors of length 1e-5 or less become zero, which avoids dividing by zero. The quotient v / l is
// part of the contract too, since results are compared bit for bit and multiplying by 1 / l can
// round differently.
glm::vec3 Normalized(glm::vec3 v) {
    const float l = glm::length(v);
    return l > 1e-5f ? v / l : glm::vec3(0.0f);
}

// One vertex of a module mesh as the builder must place it, from the one-vertex operations.
struct Expected {
    glm::vec3 position, normal, tangent;
};
// Turns the packed vertex by the orientation, shifts it from about -0.5..0.5 to 0..1 and blends
// the four corner frames with the weights of that point. Normal and tangent take the same weights
// but are neither shifted nor clamped, and they are normalised only after the blend. The tests
// compare the builder's output with this, so the order of the operations matters down to the last
// bit.
Expected Reference(const Kestrow::ModuleMesh& mesh, int i, const Orientation& o, const SquareFrames& frames,
                   glm::vec3 cell, bool lowest) {
    glm::vec3 s = glm::vec3(o.MultiplyPoint(mesh.verts[i])) + glm::vec3(0.5f);
    // A packed -128 ends slightly under 0 after the shift. In the lowest cell it is raised to the
    // floor; the weights do not change, as they depend on x and z.
    if (s.y < 0.0f && lowest) s.y = 0.0f;
    const glm::vec4 t = ModuleBuilder::GetTs(s);
    Expected e;
    e.position = cell + ModuleBuilder::MultiplyPoint(frames, t, s);
    e.normal = Normalized(ModuleBuilder::MultiplyVector(frames, t, glm::vec3(o.MultiplyVector(mesh.normals[i]))));
    e.tangent = Normalized(ModuleBuilder::MultiplyVector(frames, t, glm::vec3(o.MultiplyVector(mesh.tangents[i]))));
    return e;
}

// The fixture drives the builder through fake cells instead of the solver. The references builder
// and lib bind to rig, so rig has to be declared before them: members are initialised in order of
// declaration.
class ModuleBuilderTest : public ::testing::Test {
protected:
    GeometryRig rig;
    ModuleBuilder& builder = *rig.builder;
    Lib& lib = rig.library;

    // Vertex data of a part's slots, in the piece's vertex order.
    static std::vector<glm::vec3> Positions(const BigMeshPart& p) {
        std::vector<glm::vec3> out;
        for (uint16_t s : p.vertIndexes) out.push_back(p.bigMesh->verts[s]);
        return out;
    }
    // Each entry of triIndexes is the position in the combined index list where a triangle starts,
    // so three entries are read from there. The values returned are slots of the combined mesh,
    // not positions within the piece; tests that compare shapes have to map them back through
    // vertIndexes.
    static std::vector<int32_t> Triangles(const BigMeshPart& p) {
        std::vector<int32_t> out;
        for (int32_t s : p.triIndexes)
            for (int c = 0; c < 3; c++) out.push_back(p.bigMesh->tris[static_cast<size_t>(s + c)]);
        return out;
    }
    // The at() call throws on a missing part, so a test that expected more parts stops there
    // instead of reading past the end.
    const BigMeshPart& Part(QubeData& cell, int container = 0, int part = 0) {
        return *builder.GetModuleContainer(cell, container)->bigMeshParts.at(static_cast<size_t>(part));
    }
    // Stands in for the solver: the cell's candidates are replaced by a single one, which is then
    // applied as the main module. Decor candidates set earlier are lost, so the decor tests fill
    // possibleModules themselves and call the builder directly.
    void Apply(QubeData& cell, uint16_t module, int orientation = 0) {
        cell.possibleModules = {Candidate(module, orientation)};
        builder.ApplyModule(cell, cell.possibleModules[0]);
    }
    // Each call creates a further camera object, so a test calls this once and keeps the
    // reference.
    engine::Camera& Camera() {
        engine::GameObject& o = engine::GameObject::Create("Camera");
        o.tag = "MainCamera";
        return o.AddComponent<engine::Camera>();
    }
};

TEST_F(ModuleBuilderTest, DeformationFollowsTheCornerFrames) {
    // The weights are (1-x)(1-z), x(1-z), xz and (1-x)z. For x = 0.25 and z = 0.5 that gives
    // 0.375, 0.125, 0.125 and 0.375; the height 7 has no influence. These values are exact in
    // binary, so the comparison needs no tolerance.
    const glm::vec4 ts = ModuleBuilder::GetTs(glm::vec3(0.25f, 7.0f, 0.5f));
    EXPECT_EQ(ts, glm::vec4(0.375f, 0.125f, 0.125f, 0.375f));

    // An irregular quad: points follow the bilinear map of its corners, height 0.6 below the
    // cell's floor at s.y = 0 (the frames sit 0.1 under the plane, lowered by half a level).
    const glm::vec2 q[4] = {glm::vec2(0.0f, 0.0f), glm::vec2(2.0f, 0.0f), glm::vec2(2.5f, 1.5f), glm::vec2(0.0f, 1.0f)};
    glm::vec3 centroid;
    const SquareFrames frames = FramesForQuad(q[0], q[1], q[2], q[3], &centroid);
    // The weights of this point are 0.28, 0.12, 0.18 and 0.42. On the quad above they give x = 2 *
    // 0.12 + 2.5 * 0.18 = 0.69 and z = 1.5 * 0.18 + 1 * 0.42 = 0.69. The frames are relative to
    // the centroid, so the expected values subtract it.
    const glm::vec3 s(0.3f, 0.8f, 0.6f);
    const glm::vec4 t = ModuleBuilder::GetTs(s);
    const glm::vec2 plane = q[0] * t.x + q[1] * t.y + q[2] * t.z + q[3] * t.w;
    const glm::vec3 p = ModuleBuilder::MultiplyPoint(frames, t, s);
    EXPECT_NEAR(p.x, plane.x - centroid.x, 1e-5f);
    EXPECT_NEAR(p.y, 0.8f - 0.6f, 1e-5f);
    EXPECT_NEAR(p.z, plane.y - centroid.z, 1e-5f);
    // Only the height of the vector enters; x and z act through the weights.
    EXPECT_EQ(ModuleBuilder::MultiplyPoint(frames, t, glm::vec3(9.0f, 0.8f, -9.0f)), p);

    // Directions are blended frame by frame and not normalised.
    const glm::vec3 d = ModuleBuilder::MultiplyVector(frames, t, glm::vec3(1.0f, 0.0f, 0.0f));
    // The x axis of frames 0 and 1 is the edge from corner 0 to 1, that of frames 2 and 3 the edge
    // from corner 3 to 2. With weights 0.4 and 0.6 the edges (2, 0) and (2.5, 0.5) blend to (2.3,
    // 0.3), which is clearly not of length 1.
    const glm::vec2 e01 = q[1] - q[0], e32 = q[2] - q[3];
    const glm::vec2 blended = (t.x + t.y) * e01 + (t.z + t.w) * e32;
    EXPECT_NEAR(d.x, blended.x, 1e-5f);
    EXPECT_NEAR(d.z, blended.y, 1e-5f);
    const glm::vec3 up = ModuleBuilder::MultiplyVector(frames, t, glm::vec3(0.0f, 2.0f, 0.0f));
    EXPECT_NEAR(glm::distance(up, glm::vec3(0.0f, 2.0f, 0.0f)), 0.0f, 1e-6f);

    // Points are divided by w: a frame scaled as a whole lands in the same place.
    SquareFrames scaled = frames;
    // Scaling the whole matrix also scales w. The divide has to come frame by frame, before the
    // weights: dividing the blended sum instead would give corner 2 four times its weight and pull
    // the point towards it.
    scaled.m2 = frames.m2 * 4.0f;
    const glm::vec3 ps = ModuleBuilder::MultiplyPoint(scaled, t, s);
    EXPECT_NEAR(ps.x, p.x, 1e-5f);
    EXPECT_NEAR(ps.y, p.y, 1e-5f);
    EXPECT_NEAR(ps.z, p.z, 1e-5f);
}

TEST_F(ModuleBuilderTest, StreamGivesTheSameBitsAsTheOneVertexOperations) {
    // Random pieces in every orientation over an irregular and a projective square; the builder's
    // batched stream must agree bit for bit with the operations that props and the graph use.
    std::mt19937 random(7);
    // The random range leaves out -128, which has no positive counterpart in a signed byte. That
    // value is placed by hand below, where its effect can be seen apart from the rest.
    std::uniform_int_distribution<int> byte(-127, 127);
    MeshSpec piece;
    piece.material = Lib::house;
    // Dividing by 254 brings the bytes to at most 0.5 either way, the extent of a cell around its
    // centre.
    for (int i = 0; i < 40; i++) piece.verts.push_back(glm::vec3(byte(random), byte(random), byte(random)) / 254.0f);
    // Overlapping triangles 0-1-2, 1-2-3 and so on, 38 for the 40 vertices, so every vertex is
    // used and the indices stay in range.
    for (int i = 0; i + 2 < 40; i++) piece.tris.insert(piece.tris.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
    Kestrow::ModuleMesh mesh = MakeMesh(piece);
    for (size_t i = 0; i < mesh.verts.size(); i++) {
        mesh.normals[i] = SbyteFloat3(byte(random), byte(random), byte(random));
        mesh.tangents[i] = SbyteFloat3(byte(random), byte(random), byte(random));
    }
    mesh.normals[3] = SbyteFloat3(0, 0, 0);      // degenerate: becomes zero
    mesh.verts[5] = SbyteFloat3(10, -128, 3);    // below the floor
    mesh.verts[6] = SbyteFloat3(-128, 4, -128);  // turning negates -128 into itself on the packed form
    mesh.normals[7] = SbyteFloat3(-128, 9, -128);
    mesh.tangents[8] = SbyteFloat3(-128, -128, 1);
    // The library takes a copy. The local mesh stays as the source for the reference values, so it
    // must not be changed after this line.
    lib.lib.moduleMeshes.push_back(mesh);
    const uint16_t meshIndex = static_cast<uint16_t>(lib.lib.moduleMeshes.size() - 1);
    const uint16_t module = lib.Module({OrientedModule(meshIndex, 0)});

    // The variant is also the cell's level. Variant 0 is a lowest cell, where the floor clamp
    // applies; variant 1 lies above it and has a scaled frame, so the divide by w is exercised as
    // well.
    for (int variant = 0; variant < 2; variant++) {
        for (int o = 0; o < 8; o++) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " orientation " << o);
            FakeCell& cell = rig.graph.AddCell(variant, 3.0f, 1.0f);
            cell.frames = FramesForQuad(glm::vec2(3.0f, 1.0f), glm::vec2(4.2f, 0.9f), glm::vec2(4.4f, 2.3f),
                                        glm::vec2(2.9f, 1.8f));
            // Doubling the whole matrix gives w = 2 for points at corner 1. Positions must come
            // out as before the scaling, while directions, which are not divided, do change before
            // they are normalised.
            if (variant == 1) cell.frames.m1 = cell.frames.m1 * 2.0f;
            Apply(cell, module, o);
            const BigMeshPart& part = Part(cell);
            ASSERT_EQ(part.vertIndexes.size(), mesh.verts.size());
            const Orientation& orientation = ModuleMath::orientations[o];
            for (size_t i = 0; i < mesh.verts.size(); i++) {
                const Expected e =
                    Reference(mesh, static_cast<int>(i), orientation, cell.frames, cell.position, variant == 0);
                const uint16_t slot = part.vertIndexes[i];
                EXPECT_TRUE(SameBits(part.bigMesh->verts[slot], e.position)) << i;
                // The combined mesh keeps its normals packed.
                EXPECT_TRUE(SameBits(part.bigMesh->normals[slot], engine::PackedNormal(e.normal))) << i;
                EXPECT_TRUE(SameBits(glm::vec3(part.bigMesh->tangents[slot]), e.tangent)) << i;
                EXPECT_EQ(part.bigMesh->tangents[slot].w, 1.0f);
            }
            // The zero normal set above must stay zero; a plain division by its length would give
            // NaN.
            EXPECT_EQ(part.bigMesh->normals[part.vertIndexes[3]], glm::vec3(0.0f));
        }
    }
}

TEST_F(ModuleBuilderTest, PiecesOfAnyLengthInOneBatchKeepTheirOwnVertices) {
    // Pieces of 5, 3 and 6 vertices coloured by different corners share one batch, one-sided and
    // two-sided: each vertex is its piece's, whatever fours the writer takes them in, and the mesh's
    // box holds exactly the positions placed.
    const ByteQube upper(5, 6, 7, 8, 9, 10, 11, 12);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-0.5f, 0.5f);
    for (const uint16_t material : {Lib::house, Lib::fence}) {
        SCOPED_TRACE(material);
        std::vector<OrientedModule> entries;
        std::vector<uint16_t> meshes;
        int corner = 1;
        // The pieces start at vertices 0, 5 and 8 of the batch, and none of the lengths is a
        // multiple of four. A writer working in fours therefore has a remainder in every piece,
        // and a spill into the next one would show.
        for (const int n : {5, 3, 6}) {
            MeshSpec piece;
            piece.material = material;
            // The pieces get the single bits 1, 2 and 3 in turn. This is why the check below reads
            // corner k + 1 for piece k.
            piece.corner = static_cast<uint8_t>(1u << corner++);
            piece.uv = glm::vec2(0.5f, 0.25f);
            for (int i = 0; i < n; i++)
                piece.verts.push_back(glm::vec3(coordinate(random), coordinate(random), coordinate(random)));
            for (int i = 0; i + 2 < n; i++)
                piece.tris.insert(piece.tris.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
            meshes.push_back(lib.Mesh(piece));
            entries.push_back(OrientedModule(meshes.back(), 0));
        }
        const uint16_t module = lib.Module(entries);
        // Level 1 keeps the floor clamp out, which is why Reference gets false for the lowest cell
        // further down.
        FakeCell& cell = rig.graph.AddCell(1, material == Lib::fence ? 5.0f : 0.0f);
        cell.cornerValues = upper;
        cell.frames = FramesForQuad(glm::vec2(cell.position.x - 0.5f, -0.6f), glm::vec2(cell.position.x + 0.7f, -0.4f),
                                    glm::vec2(cell.position.x + 0.4f, 0.5f), glm::vec2(cell.position.x - 0.6f, 0.6f));
        Apply(cell, module, 0);
        const BigMeshPart& part = Part(cell);
        const BigMesh& m = *part.bigMesh;
        const int sides = material == Lib::fence ? 2 : 1;
        // 5 + 3 + 6 = 14 vertices; the fence material stores each piece a second time for its
        // back, which makes 28.
        ASSERT_EQ(part.vertIndexes.size(), static_cast<size_t>(14 * sides));
        const Orientation& o = ModuleMath::orientations[0];
        size_t at = 0;
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (size_t k = 0; k < meshes.size(); k++) {
            const Kestrow::ModuleMesh& mesh = lib.lib.moduleMeshes[meshes[k]];
            // The piece's corner is looked up through the orientation's table, so the colour
            // belongs to the corner the piece has been turned to.
            const int colour = upper[o.cornerTransform1[k + 1]];
            // Within the batch each piece stores its front vertices and then its back ones before
            // the next piece starts. The running index at follows that order, so the loops must
            // not be swapped.
            for (int side = 0; side < sides; side++) {
                for (size_t i = 0; i < mesh.verts.size(); i++, at++) {
                    const Expected e = Reference(mesh, static_cast<int>(i), o, cell.frames, cell.position, false);
                    const uint16_t slot = part.vertIndexes[at];
                    EXPECT_TRUE(SameBits(m.verts[slot], e.position)) << k << " " << i;
                    EXPECT_TRUE(SameBits(m.normals[slot], engine::PackedNormal(e.normal))) << k << " " << i;
                    EXPECT_EQ(m.tangents[slot].w, side == 0 ? 1.0f : 0.0f);
                    // The colour selects a field in a grid of four by four: the low two bits are
                    // the column, the rest the row. Colour 6 is column 2, row 1, so the uv (0.5,
                    // 0.25) becomes (0.625, 0.3125).
                    EXPECT_EQ(m.uvs[slot], glm::vec2((0.5f + static_cast<float>(colour & 3)) * 0.25f,
                                                     (0.25f + static_cast<float>(colour >> 2)) * 0.25f));
                    lo = glm::min(lo, e.position);
                    hi = glm::max(hi, e.position);
                }
            }
        }
        // Exact equality is right here because the box must be made of the very floats that were
        // placed. It also relies on each material having its own combined mesh, with no other cell
        // in it.
        EXPECT_EQ(m.boundsLo, lo);
        EXPECT_EQ(m.boundsHi, hi);
    }
}

TEST_F(ModuleBuilderTest, APieceIndexingPastItsVerticesIsLeftOut) {
    MeshSpec broken = Triangle(Lib::house);
    // The triangle has vertices 0 to 2, so index 3 is the first one out of range.
    broken.tris = {0, 1, 3};
    const uint16_t module =
        lib.Module({OrientedModule(lib.Mesh(Triangle(Lib::house)), 0), OrientedModule(lib.Mesh(broken), 0)});
    FakeCell& cell = rig.graph.AddCell(1);
    Apply(cell, module, 0);
    const BigMeshPart& part = Part(cell);
    // The broken piece is dropped as a whole: its vertices are missing as well, which leaves 3 and
    // not 6. The good piece in the same batch is still built.
    EXPECT_EQ(part.vertIndexes.size(), 3u);
    const std::vector<int32_t> tris = Triangles(part);
    ASSERT_EQ(tris.size(), 3u);
    // The remaining triangle must refer to slots of this part, not to space that was meant for the
    // dropped piece.
    for (const int32_t slot : tris)
        EXPECT_NE(std::find(part.vertIndexes.begin(), part.vertIndexes.end(), slot), part.vertIndexes.end());
}

TEST_F(ModuleBuilderTest, DecodedPiecesStreamLikePackedOnes) {
    // The builder turns pieces decoded once; the packed form read directly must give the same
    // vertices, for both kinds of stream, every orientation and the byte -128.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(-128, 127);
    MeshSpec piece = Triangle(Lib::house);
    Kestrow::ModuleMesh mesh = MakeMesh(piece);
    // The vertex arrays are refilled with 23 entries, while the triangle of the source piece
    // stays. Its indices 0 to 2 remain valid, and 23 leaves a remainder of three when taken in
    // fours. The five arrays have to be filled together so that they keep the same length.
    mesh.verts.clear();
    mesh.normals.clear();
    mesh.tangents.clear();
    mesh.uvs.clear();
    mesh.outlineUvs.clear();
    for (int i = 0; i < 23; i++) {
        mesh.verts.push_back(SbyteFloat3(byte(random), byte(random), byte(random)));
        mesh.normals.push_back(SbyteFloat3(byte(random), byte(random), byte(random)));
        mesh.tangents.push_back(SbyteFloat3(byte(random), byte(random), byte(random)));
        // The mask maps the signed values to 0..255, for example -1 to 255, so the uvs cover the
        // whole unsigned byte range.
        mesh.uvs.push_back(Veln::Utils::ByteFloat2(glm::ivec2(byte(random) & 255, byte(random) & 255)));
        mesh.outlineUvs.push_back(Kestrow::Modules::OutlineUv());
    }
    mesh.verts[0] = SbyteFloat3(-128, -128, -128);
    mesh.normals[0] = SbyteFloat3(-128, 0, -128);
    mesh.tangents[0] = SbyteFloat3(0, -128, 0);
    lib.lib.moduleMeshes.push_back(mesh);
    // The cache decodes by library and index, so the mesh has to be in the library before it is
    // asked for. The pointer it returns is used for both kinds and all eight orientations below.
    Kestrow::detail::DecodedMeshes cache;
    const Kestrow::detail::DecodedMesh* decoded =
        cache.Get(lib.lib, static_cast<uint16_t>(lib.lib.moduleMeshes.size() - 1));
    ASSERT_NE(decoded, nullptr);
    const Kestrow::detail::DeformFrames frames(
        FramesForQuad(glm::vec2(0.0f), glm::vec2(1.3f, 0.2f), glm::vec2(1.1f, 1.4f), glm::vec2(-0.2f, 0.9f)));
    for (const auto kind : {Kestrow::detail::StreamKind::Module, Kestrow::detail::StreamKind::Decor}) {
        for (int o = 0; o < 8; o++) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " orientation " << o);
            Kestrow::detail::StreamParams p;
            p.kind = kind;
            p.orientation = &ModuleMath::orientations[o];
            p.frames = &frames;
            p.cellPosition = glm::vec3(2.0f, 1.0f, 3.0f);
            p.colour = 6;
            p.clampFloor = true;
            Kestrow::BigMeshList a = Kestrow::BigMeshList::Get(), b = Kestrow::BigMeshList::Get();
            // The first call runs without decoded data and reads the packed mesh. The same
            // parameters with decoded set then fill the second list, so the source of the vertices
            // is the one thing that differs.
            Kestrow::detail::AppendMesh(mesh, p, a);
            p.decoded = decoded;
            Kestrow::detail::AppendMesh(mesh, p, b);
            // The size is asserted first because the loop reads 23 entries by index.
            ASSERT_EQ(a.verts->size(), 23u);
            for (size_t i = 0; i < 23; i++) {
                EXPECT_TRUE(SameBits((*a.verts)[i], (*b.verts)[i])) << i;
                EXPECT_EQ((*a.normals)[i], (*b.normals)[i]) << i;
                EXPECT_EQ((*a.tangents)[i], (*b.tangents)[i]) << i;
                EXPECT_EQ((*a.uvs)[i], (*b.uvs)[i]) << i;
            }
            // The lists come from a pool, and each round gives both back before the next one asks
            // for new ones.
            a.ReturnToPool();
            b.ReturnToPool();
        }
    }
}

TEST_F(ModuleBuilderTest, FreshAndReusedSlotsGiveTheSameVertices) {
    // A fresh build writes straight into the combined mesh; a build into a mesh with freed slots
    // goes through the lists. Both must place the same vertices and triangles.
    MeshSpec piece = Triangle(Lib::house);
    piece.verts.push_back(glm::vec3(0.3f, 0.2f, 0.4f));
    piece.tris = {0, 1, 2, 2, 1, 3};
    piece.corner = 1u << 6;
    const uint16_t mesh = lib.Mesh(piece);
    MeshSpec fenceSpec = Triangle(Lib::fence);
    const uint16_t fence = lib.Mesh(fenceSpec);
    const uint16_t module = lib.Module({OrientedModule(mesh, 0), OrientedModule(mesh, 3), OrientedModule(fence, 1)});
    // This module has the same mix as the one above, two house pieces and one fence piece.
    // Removing it frees 8 house slots and 6 fence slots, as many as the later build needs.
    const uint16_t spare = lib.Module({OrientedModule(mesh, 0), OrientedModule(mesh, 1), OrientedModule(fence, 0)});

    struct Built {
        std::vector<glm::vec3> verts, normals;
        std::vector<glm::vec4> tangents;
        std::vector<glm::vec2> uvs;
        std::vector<glm::ivec3> triangles;  // as vertex positions in the piece
    };
    auto read = [](const BigMeshPart& part) {
        Built b;
        for (uint16_t s : part.vertIndexes) {
            b.verts.push_back(part.bigMesh->verts[s]);
            b.normals.push_back(part.bigMesh->normals[s]);
            b.tangents.push_back(part.bigMesh->tangents[s]);
            b.uvs.push_back(part.bigMesh->uvs[s]);
        }
        // Turns a slot of the combined mesh into its position within the part. Two builds in
        // different slots then compare equal if their shape is the same. A slot that is not in the
        // part gives the vertex count, which no correct triangle contains.
        auto local = [&](int32_t slot) {
            return static_cast<int>(std::find(part.vertIndexes.begin(), part.vertIndexes.end(), slot) -
                                    part.vertIndexes.begin());
        };
        for (int32_t start : part.triIndexes) {
            const auto& t = part.bigMesh->tris;
            b.triangles.push_back(glm::ivec3(local(t[start]), local(t[start + 1]), local(t[start + 2])));
        }
        return b;
    };

    FakeCell& fresh = rig.graph.AddCell(2, 1.0f, 2.0f);
    fresh.position.y = 7.0f;  // no mirror copy
    fresh.cornerValues = ByteQube(1, 2, 3, 4, 5, 6, 7, 8);
    Apply(fresh, module, 5);
    const ModuleContainer& a = *builder.GetModuleContainer(fresh, 0);
    // One part for the house batch and one for the fence. Below height 5 a mirror copy would be
    // added and shift the indices used further down.
    ASSERT_EQ(a.bigMeshParts.size(), 2u);

    // Free slots in both meshes, then the same build elsewhere in the same square.
    FakeCell& other = rig.graph.AddCell(2, 1.0f, 2.0f);
    other.position.y = 7.0f;
    Apply(other, spare, 2);
    // The slots become free at this call already; the container itself is taken apart later by
    // IterateDeconstructQubes.
    builder.MarkQubeForDeconstruction(other);
    // Makes sure that the next build really meets free slots. Otherwise the test would compare two
    // fresh builds and prove nothing about reuse.
    ASSERT_FALSE(rig.Group(*rig.houseMat).bigMeshes[0]->availableIndexes.empty());
    FakeCell& reused = rig.graph.AddCell(2, 1.0f, 2.0f);
    // Position and corner values are copied from the first cell, so the results can be compared
    // without any tolerance.
    reused.position = fresh.position;
    reused.cornerValues = fresh.cornerValues;
    Apply(reused, module, 5);
    const ModuleContainer& b = *builder.GetModuleContainer(reused, 0);
    ASSERT_EQ(b.bigMeshParts.size(), 2u);
    for (size_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        const Built x = read(*a.bigMeshParts[p]), y = read(*b.bigMeshParts[p]);
        EXPECT_EQ(x.verts, y.verts);
        EXPECT_EQ(x.normals, y.normals);
        EXPECT_EQ(x.tangents, y.tangents);
        EXPECT_EQ(x.uvs, y.uvs);
        EXPECT_EQ(x.triangles, y.triangles);
    }
    // Three vertices for the front and three for the back.
    EXPECT_EQ(read(*a.bigMeshParts[1]).verts.size(), 6u);  // the fence with its back
}

TEST_F(ModuleBuilderTest, UnchangedModuleRebuildsNothing) {
    engine::Camera& camera = Camera();  // looks along +z; the cell faces it
    (void)camera;
    const uint16_t module = lib.Module({OrientedModule(lib.Mesh(Triangle(Lib::house)), 0)});
    FakeCell& cell = rig.graph.AddCell(1);
    // The normal points against the camera's view direction, so the cell faces it and the tile
    // sound is requested.
    cell.normal = glm::vec3(0.0f, 0.0f, -1.0f);
    Apply(cell, module, 2);
    ASSERT_EQ(rig.sounds.requests.size(), 1u);
    EXPECT_EQ(rig.sounds.requests[0].pitch, -0.2f);
    EXPECT_EQ(rig.sounds.requests[0].pos, cell.position);
    ModuleContainer* container = builder.GetModuleContainer(cell, 0);
    EXPECT_EQ(builder.qubesToGrass.size(), 1u);
    // Places the waiting grass and empties the queue, so a later entry could only come from the
    // second Apply.
    EXPECT_FALSE(builder.Iterate());
    EXPECT_TRUE(builder.qubesToGrass.empty());
    // Clears the dirty mark left by the first build. The check after the second Apply then shows
    // that the mesh was not touched again.
    rig.meshes->OnLateUpdate({});

    // Same module and same orientation: no sound, no grass, and the same container object as
    // before.
    Apply(cell, module, 2);
    EXPECT_EQ(rig.sounds.requests.size(), 1u);
    EXPECT_TRUE(builder.qubesToGrass.empty());
    EXPECT_EQ(builder.GetModuleContainer(cell, 0), container);
    EXPECT_EQ(rig.LiveVertices(*rig.houseMat), 3);
    EXPECT_FALSE(rig.Group(*rig.houseMat).bigMeshes[0]->dirty);

    // Another orientation of the same module is a change: the old container goes.
    Apply(cell, module, 3);
    EXPECT_EQ(builder.GetModuleContainerCount(cell), 1);
    // The retired container is still in the holder and not yet in the pool, so the new build
    // cannot be handed the same object, and the pointers must differ.
    EXPECT_NE(builder.GetModuleContainer(cell, 0), container);
    EXPECT_EQ(rig.LiveVertices(*rig.houseMat), 3);
    EXPECT_EQ(rig.props.removed, std::vector<ModuleContainer*>{container});
}

TEST_F(ModuleBuilderTest, EmptyModuleOrFullCellRemovesEverything) {
    const uint16_t mesh = lib.Mesh(Triangle(Lib::house));
    const uint16_t module = lib.Module({OrientedModule(mesh, 0)});
    const uint16_t decor = lib.Decor({OrientedModule(mesh, 0)});
    struct Case {
        const char* name;
        uint16_t module;
        uint8_t voxelCount;
    };
    // Each case has one reason to be empty. With 0x1F some corners are open, so the first case
    // rests on module 0 alone; in the second the module is a real one and the eight set bits
    // decide.
    for (const Case& c : {Case{"module 0", 0, 0x1F}, Case{"all corners solid", module, 0xFF}}) {
        SCOPED_TRACE(c.name);
        FakeCell& cell = rig.graph.AddCell(1);
        cell.possibleModules = {Candidate(module, 0), Candidate(decor, 0, true)};
        builder.ApplyModule(cell, cell.possibleModules[0]);
        builder.ApplyDecor(cell);
        ASSERT_EQ(builder.GetModuleContainerCount(cell), 2);
        // The props stub keeps its list over both cases, so the check uses the difference.
        const size_t removedBefore = rig.props.removed.size();

        cell.voxelCount = c.voxelCount;
        // The decor candidate is still in the cell's list, yet its container has to go together
        // with the main one.
        builder.ApplyModule(cell, Candidate(c.module, 0));
        EXPECT_EQ(builder.GetModuleContainerCount(cell), 0);
        EXPECT_EQ(rig.LiveVertices(*rig.houseMat), 0);
        EXPECT_EQ(rig.LiveTriangles(*rig.houseMat), 0);
        EXPECT_EQ(rig.props.removed.size(), removedBefore + 2);
        // The geometry is gone at once, while the two containers still wait in the holder. They
        // are drained below so that the second case counts from zero again.
        EXPECT_EQ(builder.moduleContainersToDeconstruct->childCount(), 2);
        while (builder.IterateDeconstructQubes()) {
        }
    }
}

TEST_F(ModuleBuilderTest, ColoursAndUvOffsetsPerCorner) {
    const ByteQube upper(5, 6, 7, 8, 9, 10, 11, 12);
    struct Case {
        const char* name;
        int level;
        uint8_t cornerByte;
        int meshOrientation;
        int moduleOrientation;
        uint8_t outline;
    };
    // Each row gives the level, the piece's corner byte, the orientations of mesh and module, and
    // the outline. Together they cover the ground value, the two bytes that fall back to corner 7,
    // single bits under turning, and the outline offset.
    const Case cases[] = {
        {"lowest cell takes the ground value", 0, 1u << 5, 0, 3, 0},
        {"corner byte 0 reads corner 7", 1, 0, 0, 0, 0},
        {"corner byte 0 turned", 1, 0, 0, 1, 0},
        {"one-hot corner 2 turned by both orientations", 1, 1u << 2, 2, 5, 0},
        {"one-hot corner 6 with an outline", 1, 1u << 6, 0, 4, 1},
        {"top bit alone counts as corner 7", 1, 1u << 7, 0, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshSpec piece = Triangle(Lib::house);
        piece.corner = c.cornerByte;
        piece.uv = glm::vec2(0.5f, 0.25f);
        piece.outline = c.outline;
        const uint16_t module = lib.Module({OrientedModule(lib.Mesh(piece), static_cast<uint8_t>(c.meshOrientation))});
        FakeCell& cell = rig.graph.AddCell(c.level);
        // The lowest cell keeps its own corner values, since the ground value is expected there
        // whatever they hold.
        if (c.level > 0) cell.cornerValues = upper;
        Apply(cell, module, c.moduleOrientation);

        // The two orientations are composed with the module's first and the mesh's second. The
        // order matters because turns and mirrorings do not commute in general.
        const Orientation& o =
            ModuleMath::orientations[ModuleMath::MulOrientations(c.moduleOrientation, c.meshOrientation)];
        // Finds the highest set bit. For 1 << 2 the shift by 2 leaves 1, so k is 2. Byte 0 never
        // matches and keeps 7; the top bit lies outside the loop and ends at 7 too.
        int k = 7;
        for (int b = 0; b < 7; b++)
            if ((c.cornerByte >> b) == 1) k = b;
        const int colour = c.level == 0 ? 15 : upper[o.cornerTransform1[k]];
        const BigMeshPart& part = Part(cell);
        const glm::vec2 uv = part.bigMesh->uvs[part.vertIndexes[0]];
        EXPECT_EQ(uv.x, (0.5f + static_cast<float>(colour & 3)) * 0.25f);
        // The outline flag moves v by 2, outside the range 0 to 1 that the colours use, so it can
        // be told apart from them.
        EXPECT_EQ(uv.y, (0.25f + static_cast<float>(colour >> 2)) * 0.25f + 2.0f * c.outline);
        if (c.level == 0) {
            // Ground value 15 is column 3 and row 3, which adds 0.75 to both coordinates after the
            // scaling by a quarter.
            EXPECT_EQ(uv, glm::vec2(0.125f + 0.75f, 0.0625f + 0.75f));
        }
    }
}

// A mirroring turns the winding round by itself, so those triangles keep their order. For plain
// turns the builder writes them as 2, 1, 0. Both ways end with the same facing.
TEST_F(ModuleBuilderTest, WindingIsKeptOnlyWhenTheOrientationMirrors) {
    const uint16_t mesh = lib.Mesh(Triangle(Lib::house));
    // The second mesh orientation is there to show that the composed orientation decides, not the
    // module's or the mesh's taken alone.
    for (int meshOrientation : {0, 4}) {
        const uint16_t module = lib.Module({OrientedModule(mesh, static_cast<uint8_t>(meshOrientation))});
        for (int o = 0; o < 8; o++) {
            SCOPED_TRACE(testing::Message() << "module " << o << " mesh " << meshOrientation);
            FakeCell& cell = rig.graph.AddCell(1);
            Apply(cell, module, o);
            const BigMeshPart& part = Part(cell);
            const std::vector<int32_t> tris = Triangles(part);
            const bool inverted = ModuleMath::orientations[ModuleMath::MulOrientations(o, meshOrientation)].inverted;
            const std::vector<int32_t> expected =
                inverted ? std::vector<int32_t>{part.vertIndexes[0], part.vertIndexes[1], part.vertIndexes[2]}
                         : std::vector<int32_t>{part.vertIndexes[2], part.vertIndexes[1], part.vertIndexes[0]};
            EXPECT_EQ(tris, expected);
        }
    }
}

TEST_F(ModuleBuilderTest, FenceMeshesAreTwoSided) {
    MeshSpec piece = Triangle(Lib::fence);
    piece.verts.push_back(glm::vec3(0.25f, 0.0f, 0.25f));
    piece.tris = {0, 1, 2, 1, 3, 2};
    const uint16_t module = lib.Module({OrientedModule(lib.Mesh(piece), 0), OrientedModule(lib.Mesh(piece), 0)});
    FakeCell& cell = rig.graph.AddCell(1);
    Apply(cell, module, 0);
    // Two meshes of 4 vertices and 6 indices in one batch: 16 vertices and 24 indices.
    const BigMeshPart& part = Part(cell);
    ASSERT_EQ(part.vertIndexes.size(), 16u);
    ASSERT_EQ(part.triIndexes.size(), 8u);
    const BigMesh& m = *part.bigMesh;
    for (int mesh = 0; mesh < 2; mesh++) {
        for (int i = 0; i < 4; i++) {
            // Each mesh takes 8 vertices, four for the front followed by four for the back. For
            // the second mesh the fronts are at 8 to 11 and the backs at 12 to 15.
            const uint16_t front = part.vertIndexes[mesh * 8 + i], back = part.vertIndexes[mesh * 8 + 4 + i];
            EXPECT_EQ(m.verts[front], m.verts[back]);
            EXPECT_EQ(m.normals[front], m.normals[back]);
            EXPECT_EQ(m.uvs[front], m.uvs[back]);
            EXPECT_EQ(m.tangents[front].w, 1.0f);
            // The back keeps the normal of the front. It is marked by w = 0 in the tangent, where
            // the front has 1.
            EXPECT_EQ(m.tangents[back], glm::vec4(glm::vec3(m.tangents[front]), 0.0f));
        }
    }
    // Each back triangle is its front one reversed on the copies.
    const std::vector<int32_t> tris = Triangles(part);
    auto local = [&](int32_t slot) {
        return static_cast<int32_t>(std::find(part.vertIndexes.begin(), part.vertIndexes.end(), slot) -
                                    part.vertIndexes.begin());
    };
    for (int mesh = 0; mesh < 2; mesh++) {
        for (int t = 0; t < 2; t++) {
            // Each mesh takes 12 indices, six for the front and six for the back. The second
            // triangle of the second mesh has its front at 15 and its back at 21.
            const size_t f = static_cast<size_t>(mesh * 12 + t * 3), b = f + 6;
            // A front triangle 2, 1, 0 needs the back 4, 5, 6: the order is reversed and each
            // index moves on by the 4 front vertices.
            EXPECT_EQ(local(tris[b]), local(tris[f + 2]) + 4);
            EXPECT_EQ(local(tris[b + 1]), local(tris[f + 1]) + 4);
            EXPECT_EQ(local(tris[b + 2]), local(tris[f]) + 4);
        }
    }
}

TEST_F(ModuleBuilderTest, BatchesAndTheMirrorCopyBelowHeightFive) {
    // house, house, door, house: three batches; the house batches of a low cell get mirror copies.
    const uint16_t house = lib.Mesh(Triangle(Lib::house));
    const uint16_t door = lib.Mesh(Triangle(Lib::door));
    // Neighbouring pieces of one material share a batch, so the door between them ends the first
    // house batch and the last house piece starts a new one.
    const uint16_t module = lib.Module(
        {OrientedModule(house, 0), OrientedModule(house, 1), OrientedModule(door, 0), OrientedModule(house, 0)});
    struct Case {
        float height;
        size_t parts;
        int mirrored;
    };
    // The two heights lie on either side of the limit, and 5.0 itself gets no copies. Below it the
    // parts are house, mirror, door, house, mirror, which makes five. The copies hold 6 + 3 = 9
    // vertices.
    for (const Case& c : {Case{4.99f, 5, 9}, Case{5.0f, 3, 0}}) {
        SCOPED_TRACE(c.height);
        FakeCell& cell = rig.graph.AddCell(1);
        cell.position.y = c.height;
        // Cells of earlier cases stay built, so the mirror vertices are counted as a difference.
        const int mirrorBefore = rig.LiveVertices(*rig.mirrorMat);
        Apply(cell, module, 0);
        const ModuleContainer& container = *builder.GetModuleContainer(cell, 0);
        ASSERT_EQ(container.bigMeshParts.size(), c.parts);
        EXPECT_EQ(container.bigMeshParts[0]->vertIndexes.size(), 6u);
        EXPECT_EQ(rig.LiveVertices(*rig.mirrorMat) - mirrorBefore, c.mirrored);
        if (c.parts == 5) {
            // The copy has the same vertices as its house batch.
            EXPECT_EQ(Positions(*container.bigMeshParts[0]), Positions(*container.bigMeshParts[1]));
            EXPECT_EQ(container.bigMeshParts[1]->bigMesh->bigMeshGroup->material, rig.mirrorMat.get());
            EXPECT_EQ(container.bigMeshParts[2]->bigMesh->bigMeshGroup->material, rig.doorMat.get());
        }
        // The second mesh of a batch indexes past the first.
        EXPECT_EQ(Triangles(*container.bigMeshParts[0]).size(), 6u);
    }
}

TEST_F(ModuleBuilderTest, FloorClampOnlyInTheLowestCell) {
    MeshSpec piece = Triangle(Lib::house);
    // After the shift by 0.5 the vertex lies at about -0.004. In the lowest cell it is clamped to
    // 0 and ends at the cell's floor, -0.6; at level 1 it stays at about -0.604.
    piece.verts[1].y = -0.504f;  // packed -128: just below the cell's floor
    const uint16_t module = lib.Module({OrientedModule(lib.Mesh(piece), 0)});
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        FakeCell& cell = rig.graph.AddCell(level);
        Apply(cell, module, 0);
        const BigMeshPart& part = Part(cell);
        const float y = part.bigMesh->verts[part.vertIndexes[1]].y - cell.position.y;
        if (level == 0) {
            EXPECT_NEAR(y, -0.6f, 1e-6f);
        } else {
            EXPECT_LT(y, -0.6f);
        }
    }
}

TEST_F(ModuleBuilderTest, ModuleWithoutMeshesKeepsAnEmptyContainer) {
    // A module without meshes is not the same as module 0: it keeps a container, and the cell is
    // queued for grass like one with geometry.
    const uint16_t module = lib.Module({});
    FakeCell& cell = rig.graph.AddCell(1);
    Apply(cell, module, 0);
    ASSERT_EQ(builder.GetModuleContainerCount(cell), 1);
    EXPECT_TRUE(builder.GetModuleContainer(cell, 0)->bigMeshParts.empty());
    EXPECT_EQ(builder.GetModuleContainerModule(cell, 0), OrientedModule(module, 0));
    EXPECT_EQ(builder.qubesToGrass, std::vector<QubeData*>{&cell});
    EXPECT_TRUE(cell.awaitingGrass);
}

TEST_F(ModuleBuilderTest, DecorContainersAreReorderedOrBuilt) {
    const uint16_t mesh = lib.Mesh(Triangle(Lib::house));
    const uint16_t module = lib.Module({OrientedModule(mesh, 0)});
    const uint16_t d1 = lib.Decor({OrientedModule(mesh, 0)});
    const uint16_t d2 = lib.Decor({OrientedModule(mesh, 0), OrientedModule(mesh, 1)});
    FakeCell& cell = rig.graph.AddCell(1);
    // The main module comes first and the decor after it. The containers follow the same order, so
    // container 1 belongs to candidate 1.
    cell.possibleModules = {Candidate(module, 0), Candidate(d1, 0, true), Candidate(d2, 1, true)};
    builder.ApplyModule(cell, cell.possibleModules[0]);
    // Empties the grass queue filled by the main module. With the sounds cleared as well, the
    // counts below belong to the decor alone.
    builder.Iterate();
    rig.sounds.requests.clear();
    builder.ApplyDecor(cell);
    ASSERT_EQ(builder.GetModuleContainerCount(cell), 3);
    EXPECT_EQ(builder.GetModuleContainer(cell, 2)->bigMeshParts.size(), 2u);  // one part per decor mesh
    // Two decor containers are built, but the cell asks for one sound. Its pitch is 0.2, against
    // -0.2 for a main module.
    ASSERT_EQ(rig.sounds.requests.size(), 1u);
    EXPECT_EQ(rig.sounds.requests[0].pitch, 0.2f);
    EXPECT_EQ(builder.qubesToGrass.size(), 1u);
    ModuleContainer* first = builder.GetModuleContainer(cell, 1);
    ModuleContainer* second = builder.GetModuleContainer(cell, 2);
    const int vertices = rig.LiveVertices(*rig.houseMat);

    // The same pieces in another order: only the order changes.
    std::swap(cell.possibleModules[1], cell.possibleModules[2]);
    builder.ApplyDecor(cell);
    EXPECT_EQ(builder.GetModuleContainer(cell, 1), second);
    EXPECT_EQ(builder.GetModuleContainer(cell, 2), first);
    EXPECT_EQ(rig.sounds.requests.size(), 1u);
    EXPECT_EQ(rig.LiveVertices(*rig.houseMat), vertices);

    // One candidate left: the decor goes, the main module stays.
    cell.possibleModules.resize(1);
    // With no decor candidate left, both decor containers go, and just the 3 vertices of the main
    // piece remain.
    builder.ApplyDecor(cell);
    EXPECT_EQ(builder.GetModuleContainerCount(cell), 1);
    EXPECT_EQ(rig.LiveVertices(*rig.houseMat), 3);
}

TEST_F(ModuleBuilderTest, DecorTurnsByThePieceAndMeshOrientationsTogether) {
    const ByteQube upper(5, 6, 7, 8, 9, 10, 11, 12);
    MeshSpec piece = Triangle(Lib::house);
    piece.corner = 1u << 1;
    piece.outline = 1;  // decor has no outline term
    const uint16_t coloured = lib.Mesh(piece);
    // The piece was already stored once, so this change affects the second mesh only.
    piece.materialType = Kestrow::MaterialType::Dirt;
    const uint16_t dirt = lib.Mesh(piece);
    // The main module has no meshes, so the geometry checked here is the decor's, in container 1.
    const uint16_t module = lib.Module({});
    const uint16_t decor = lib.Decor({OrientedModule(coloured, 2), OrientedModule(dirt, 2)});
    FakeCell& cell = rig.graph.AddCell(1);
    cell.cornerValues = upper;
    cell.possibleModules = {Candidate(module, 0), Candidate(decor, 3, true)};
    builder.ApplyModule(cell, cell.possibleModules[0]);
    builder.ApplyDecor(cell);
    const ModuleContainer& container = *builder.GetModuleContainer(cell, 1);
    // Both pieces have the same material but stay separate parts, because decor is not batched.
    ASSERT_EQ(container.bigMeshParts.size(), 2u);

    const Orientation& o = ModuleMath::orientations[ModuleMath::MulOrientations(3, 2)];
    // The piece has corner bit 1 set, so the table of the composed orientation is read at 1.
    const int colour = upper[o.cornerTransform1[1]];
    const BigMeshPart& part = *container.bigMeshParts[0];
    EXPECT_EQ(part.bigMesh->uvs[part.vertIndexes[0]], glm::vec2((0.25f + static_cast<float>(colour & 3)) * 0.25f,
                                                                (0.5f + static_cast<float>(colour >> 2)) * 0.25f));
    const BigMeshPart& dirtPart = *container.bigMeshParts[1];
    // Dirt takes the ground value 15 whatever the corner holds, here at level 1, which gives the
    // offset of 0.75 in both directions.
    EXPECT_EQ(dirtPart.bigMesh->uvs[dirtPart.vertIndexes[0]], glm::vec2(0.0625f + 0.75f, 0.125f + 0.75f));
    // Positions follow the float matrix of the composed orientation.
    const glm::vec3 turned =
        glm::vec3(o.matrix() * glm::vec4(glm::vec3(lib.lib.moduleMeshes[coloured].verts[0]), 1.0f));
    const glm::vec3 s = turned + glm::vec3(0.5f);
    const glm::vec3 expected = cell.position + ModuleBuilder::MultiplyPoint(cell.frames, ModuleBuilder::GetTs(s), s);
    EXPECT_TRUE(SameBits(part.bigMesh->verts[part.vertIndexes[0]], expected));
}

TEST_F(ModuleBuilderTest, RetiredContainersAreTakenApartAndReused) {
    const uint16_t module = lib.Module({OrientedModule(lib.Mesh(Triangle(Lib::house)), 0)});
    FakeCell& cell = rig.graph.AddCell(1);
    Apply(cell, module, 0);
    ModuleContainer* container = builder.GetModuleContainer(cell, 0);
    // The raw pointer is kept to recognise the part when the pool hands it out again.
    BigMeshPart* part = container->bigMeshParts[0].get();

    // A mesh object someone parked under the container goes back to the world pools.
    Kestrow::MeshObject* mirror = rig.worldMeshes.GetMeshFilter(container);
    // The two parked objects differ in their material. The one with the mirror material keeps its
    // shared mesh when it is returned, while the mesh of the other goes to the mesh pool and
    // raises its count by one.
    mirror->renderer->SetSharedMaterial(rig.mirrorMat);
    Kestrow::MeshObject* plain = rig.worldMeshes.GetMeshFilter(container);
    const int pooledMeshes = rig.worldMeshes.PooledMeshCount();

    builder.MarkQubeForDeconstruction(cell);
    EXPECT_EQ(builder.GetModuleContainerCount(cell), 0);
    // The part lets go of its combined mesh at the marking, before the container is taken apart.
    EXPECT_EQ(part->bigMesh, nullptr);

    // With no time left the step reports remaining work and leaves the container in the holder.
    builder.keepGoing = [] { return false; };
    EXPECT_TRUE(builder.IterateDeconstructQubes());
    EXPECT_EQ(builder.moduleContainersToDeconstruct->childCount(), 1);
    builder.keepGoing = {};
    // The call that takes the last container still returns true; the next one finds the holder
    // empty and returns false.
    EXPECT_TRUE(builder.IterateDeconstructQubes());  // empties the holder
    EXPECT_FALSE(builder.IterateDeconstructQubes());
    EXPECT_EQ(container->orientedModule, OrientedModule::empty());
    EXPECT_EQ(container->transform().parent(), builder.moduleContainerPool);
    EXPECT_TRUE(container->children.empty());
    EXPECT_NE(mirror->sharedMesh(), nullptr);
    EXPECT_EQ(plain->sharedMesh(), nullptr);
    EXPECT_EQ(rig.worldMeshes.PooledMeshCount(), pooledMeshes + 1);

    // The next build takes the pooled container and refills its part.
    FakeCell& other = rig.graph.AddCell(1, 4.0f, 0.0f);
    Apply(other, module, 1);
    EXPECT_EQ(builder.GetModuleContainer(other, 0), container);
    EXPECT_EQ(container->bigMeshParts.size(), 2u);  // the house batch and its mirror copy
    // The part object survives the pooling and is filled again instead of being replaced.
    EXPECT_EQ(container->bigMeshParts[0].get(), part);
    EXPECT_NE(part->bigMesh, nullptr);
    EXPECT_EQ(container->transform().position(), other.position);
}

TEST_F(ModuleBuilderTest, SolverSeesContainersByPosition) {
    const uint16_t mesh = lib.Mesh(Triangle(Lib::house));
    const uint16_t module = lib.Module({OrientedModule(mesh, 0)});
    const uint16_t decor = lib.Decor({OrientedModule(mesh, 0)});
    FakeCell& cell = rig.graph.AddCell(1);
    cell.possibleModules = {Candidate(module, 2), Candidate(decor, 1, true)};
    // Calls go through the interface the solver uses, which names containers by cell and index
    // rather than by pointer.
    Kestrow::WaveFunctionCollapse::IModuleBuilder& solverView = builder;
    solverView.ApplyModule(cell, cell.possibleModules[0]);
    solverView.ApplyDecor(cell);
    EXPECT_EQ(solverView.GetModuleContainerCount(cell), 2);
    EXPECT_EQ(solverView.GetModuleContainerModule(cell, 0), OrientedModule(module, 2));
    // Orientation 1 of a decor candidate is reported as 0x11. The bit 0x10 marks decor, whereas
    // the main module above shows its plain orientation 2.
    EXPECT_EQ(solverView.GetModuleContainerModule(cell, 1), OrientedModule(decor, 0x11));
    // Removing the first container moves the others down by one, so the decor is found at index 0
    // afterwards. A caller that holds indices has to allow for this.
    solverView.MarkModuleContainerForDeconstruction(cell, 0);
    EXPECT_EQ(solverView.GetModuleContainerCount(cell), 1);
    EXPECT_EQ(solverView.GetModuleContainerModule(cell, 0), OrientedModule(decor, 0x11));
    // An index past the end gives the empty module instead of failing.
    EXPECT_EQ(solverView.GetModuleContainerModule(cell, 5), OrientedModule::empty());
}

TEST_F(ModuleBuilderTest, GrassQueueRunsFromTheEndAndResumesCutOffCells) {
    const uint16_t module = lib.Module({});
    FakeCell& a = rig.graph.AddCell(1, 0.0f);
    FakeCell& b = rig.graph.AddCell(1, 2.0f);
    FakeCell& c = rig.graph.AddCell(1, 4.0f);
    Apply(a, module, 0);
    Apply(b, module, 0);
    Apply(c, module, 0);
    b.awaitingGrass = false;  // placed by someone else meanwhile: dropped unvisited
    // The cell is already waiting, so it is not added a second time and the queue stays at three.
    builder.MaybeAddToGrassQueue(c);
    EXPECT_EQ(builder.qubesToGrass.size(), 3u);

    // The stub cuts off one placement. The cell c is at the end of the queue and comes first; it
    // stays queued, and Iterate reports that work is left.
    rig.props.cutOffs = 1;
    EXPECT_TRUE(builder.Iterate());
    EXPECT_EQ(rig.props.placed, std::vector<QubeData*>{&c});
    EXPECT_EQ(builder.qubesToGrass.size(), 3u);
    EXPECT_FALSE(builder.Iterate());
    // The second run starts with c again, drops b without a visit because its flag is off, and
    // finishes with a.
    EXPECT_EQ(rig.props.placed, (std::vector<QubeData*>{&c, &c, &a}));
    EXPECT_TRUE(builder.qubesToGrass.empty());
    EXPECT_FALSE(builder.Iterate());
}

TEST_F(ModuleBuilderTest, TileSoundNeedsAShownWorldAndACellFacingTheCamera) {
    const uint16_t module = lib.Module({});
    struct Case {
        const char* name;
        bool dimmed;
        bool camera;
        glm::vec3 normal;
        size_t sounds;
    };
    // The camera looks along +z, so a normal of -z faces it. The side-on row fixes the limit: a
    // cell at a right angle to the view makes no sound.
    const Case cases[] = {
        {"facing the camera", false, true, glm::vec3(0.0f, 0.0f, -1.0f), 1},
        {"facing away", false, true, glm::vec3(0.0f, 0.0f, 1.0f), 0},
        {"side on", false, true, glm::vec3(1.0f, 0.0f, 0.0f), 0},
        {"dimmed", true, true, glm::vec3(0.0f, 0.0f, -1.0f), 0},
        {"no camera", false, false, glm::vec3(0.0f, 0.0f, -1.0f), 0},
    };
    engine::Camera& camera = Camera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.sounds.requests.clear();
        rig.dimmed = c.dimmed;
        // An inactive camera object stands for a world without a camera.
        camera.gameObject().SetActive(c.camera);
        // Each case takes a new cell, because applying an unchanged module to the same one would
        // make no sound in any case.
        FakeCell& cell = rig.graph.AddCell(1);
        cell.normal = c.normal;
        Apply(cell, module, 0);
        EXPECT_EQ(rig.sounds.requests.size(), c.sounds);
    }
}

TEST_F(ModuleBuilderTest, OnlyLowestCellsRestartTheShore) {
    const uint16_t module = lib.Module({});
    for (int level : {1, 0}) {
        // Set again in each round, so the state read afterwards comes from that round's Apply.
        rig.sandbanker->state = Sandbanker::State::Done;
        FakeCell& cell = rig.graph.AddCell(level);
        Apply(cell, module, 0);
        EXPECT_EQ(rig.sandbanker->state, level == 0 ? Sandbanker::State::Reset : Sandbanker::State::Done);
    }
}

TEST_F(ModuleBuilderTest, PiecesOfAnUnknownMaterialAreNotDrawn) {
    engine::LogCapture log;
    // The echo is off to keep the expected warning out of the test output; the capture still
    // receives it.
    engine::Log::SetEcho(false);
    const uint16_t module = lib.Module({OrientedModule(lib.Mesh(Triangle(Lib::unknown)), 0)});
    FakeCell& cell = rig.graph.AddCell(1);
    Apply(cell, module, 0);
    // A second cell with the same material must not log again, which is why one warning is
    // expected for two builds.
    Apply(rig.graph.AddCell(1, 3.0f), module, 0);
    engine::Log::SetEcho(true);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1);
    EXPECT_TRUE(log.Contains("NoSuchMaterial"));
    ASSERT_EQ(builder.GetModuleContainerCount(cell), 1);
    // The part exists but has no mesh behind it, so code that walks the parts has to check for
    // null first.
    EXPECT_EQ(Part(cell).bigMesh, nullptr);
    // Case does not matter in names: "ground" and "FENCE" found their materials.
    EXPECT_EQ(builder.GetMaterial(Lib::ground), rig.groundMat.get());
    EXPECT_EQ(builder.GetMaterial(Lib::fence), rig.fenceMat.get());
}

TEST_F(ModuleBuilderTest, ModuleMissingFromTheLibraryIsLoggedNotBuilt) {
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    FakeCell& cell = rig.graph.AddCell(1);
    // The test library holds no module 999. The error names the number, and the cell still gets
    // its container.
    Apply(cell, 999, 0);
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "999"));
    EXPECT_EQ(builder.GetModuleContainerCount(cell), 1);
}

}  // namespace
}  // namespace KestrowTest
