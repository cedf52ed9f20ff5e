// Combined meshes: slot and triangle reuse, the 16-bit limit, padding, trimming and uploads.
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "architecture/geometry_setup.h"
#include "support/geometry_world.h"

namespace KestrowTest {
namespace {

struct Piece {
    std::vector<glm::vec3> verts;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec4> tangents;
    std::vector<glm::vec2> uvs;
    std::vector<int32_t> tris;
};

// n vertices at (base + i, 0, 0) and triangles (0, 1, 2), (1, 2, 3), ...
Piece Strip(int n, int triangles, float base = 0.0f, bool withNormals = true) {
    Piece p;
    for (int i = 0; i < n; i++) {
        p.verts.push_back(glm::vec3(base + static_cast<float>(i), 0.0f, 0.0f));
        if (withNormals) p.normals.push_back(glm::vec3(0.0f, 1.0f, 0.0f));
    }
    for (int t = 0; t < triangles; t++) {
        p.tris.push_back(t % n);
        p.tris.push_back((t + 1) % n);
        p.tris.push_back((t + 2) % n);
    }
    return p;
}

class BigMeshTest : public ::testing::Test {
protected:
    GeometryRig rig;
    BigMeshMaster& meshes = *rig.meshes;
    const engine::Material& house = *rig.houseMat;

    void Add(BigMeshPart& part, const Piece& p, const engine::Material* m = nullptr, bool superDirty = false) {
        meshes.AddMesh(part, m ? m : &house, p.verts, p.normals, p.tangents, p.uvs, p.tris, superDirty);
    }
    BigMesh& First() { return *rig.Group(house).bigMeshes.at(0); }
};

TEST_F(BigMeshTest, SixteenBitLimit) {
    // 65535 vertices fit an empty mesh and its slots stay within 16 bits.
    BigMeshPart full;
    Add(full, Strip(65535, 1));
    ASSERT_EQ(full.bigMesh, &First());
    EXPECT_EQ(First().createdCount, 65535);
    EXPECT_EQ(full.vertIndexes.back(), 65534);

    // One more vertex is refused with a log line instead of wrapping the slot numbers.
    {
        engine::LogCapture log;
        engine::Log::SetEcho(false);
        BigMeshPart tooLarge;
        Add(tooLarge, Strip(65536, 1));
        EXPECT_EQ(meshes.GetBigMesh(&house, 65536), nullptr);
        engine::Log::SetEcho(true);
        EXPECT_EQ(tooLarge.bigMesh, nullptr);
        EXPECT_TRUE(tooLarge.vertIndexes.empty());
        EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "65536 vertices"));
        EXPECT_EQ(rig.Group(house).bigMeshes.size(), 1u);
    }

    // A full mesh with one freed slot still takes a one-vertex piece; the next goes to a clone.
    meshes.ReturnMesh(&full, false);
    BigMeshPart big;
    Add(big, Strip(65534, 1));
    EXPECT_EQ(big.bigMesh, &First());
    EXPECT_EQ(First().availableCount(), 1);
    BigMeshPart one;
    Add(one, Strip(1, 0));
    EXPECT_EQ(one.bigMesh, &First());
    BigMeshPart another;
    Add(another, Strip(1, 0));
    ASSERT_EQ(rig.Group(house).bigMeshes.size(), 2u);
    EXPECT_EQ(another.bigMesh, rig.Group(house).bigMeshes[1]);
}

TEST_F(BigMeshTest, ReuseTakesTheNewestFreedFirst) {
    BigMeshPart a, b, c;
    Add(a, Strip(3, 1, 0.0f));
    Add(b, Strip(3, 2, 10.0f));
    ASSERT_EQ(a.vertIndexes, (std::vector<uint16_t>{0, 1, 2}));
    ASSERT_EQ(b.vertIndexes, (std::vector<uint16_t>{3, 4, 5}));
    ASSERT_EQ(b.triIndexes, (std::vector<int32_t>{3, 6}));

    meshes.ReturnMesh(&a, false);
    meshes.ReturnMesh(&b, false);
    EXPECT_EQ(a.bigMesh, nullptr);
    EXPECT_TRUE(a.vertIndexes.empty());
    EXPECT_EQ(First().availableIndexes, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(First().availableTris, (std::vector<int32_t>{0, 3, 6}));
    EXPECT_EQ(Std(First().tris), std::vector<uint16_t>(9, 0));

    // Four vertices and two triangles: b's slots from the end of the free list, then a's last one.
    Add(c, Strip(4, 2, 20.0f));
    EXPECT_EQ(c.vertIndexes, (std::vector<uint16_t>{5, 4, 3, 2}));
    EXPECT_EQ(c.triIndexes, (std::vector<int32_t>{6, 3}));
    EXPECT_EQ(First().availableIndexes, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(First().availableTris, (std::vector<int32_t>{0}));
    EXPECT_EQ(First().createdCount, 6);
    // The triangles point at the new slots; the freed vertex data of slot 0 is untouched.
    EXPECT_EQ(std::vector<int32_t>(First().tris.begin() + 6, First().tris.end()), (std::vector<int32_t>{5, 4, 3}));
    EXPECT_EQ(First().verts[5], glm::vec3(20.0f, 0.0f, 0.0f));
    EXPECT_EQ(First().verts[0], glm::vec3(0.0f, 0.0f, 0.0f));

    // A part that still holds a piece gives it back before it takes the next one.
    const int32_t created = First().createdCount;
    Add(c, Strip(4, 2, 30.0f));
    EXPECT_EQ(First().createdCount, created);
    EXPECT_EQ(c.vertIndexes, (std::vector<uint16_t>{2, 3, 4, 5}));

    // Returning twice, or an unplaced part, changes nothing.
    meshes.ReturnMesh(&a, false);
    meshes.ReturnMesh(nullptr, false);
    EXPECT_EQ(First().availableIndexes.size(), 2u);
}

TEST_F(BigMeshTest, EmptiedMeshIsResetWhenApplied) {
    BigMeshPart a, b;
    Add(a, Strip(5, 3));
    Add(b, Strip(4, 2));
    meshes.OnLateUpdate({});
    BigMesh& m = First();
    EXPECT_TRUE(m.gameObject().activeSelf());
    EXPECT_EQ(m.mesh->vertexCount(), 9);
    EXPECT_EQ(m.mesh->triangles.size(), 15u);

    meshes.ReturnMesh(&a, false);
    meshes.ReturnMesh(&b, false);
    const uint64_t revision = m.mesh->revision;
    meshes.OnLateUpdate({});
    EXPECT_FALSE(m.gameObject().activeSelf());
    EXPECT_EQ(m.createdCount, 0);
    EXPECT_TRUE(m.verts.empty() && m.tris.empty() && m.availableIndexes.empty() && m.availableTris.empty());
    EXPECT_EQ(m.mesh->vertexCount(), 0);
    EXPECT_GT(m.mesh->revision, revision);

    // It is the group's first candidate again and comes back on with its next piece.
    BigMeshPart c;
    Add(c, Strip(3, 1));
    EXPECT_EQ(c.bigMesh, &m);
    EXPECT_EQ(c.vertIndexes, (std::vector<uint16_t>{0, 1, 2}));
    meshes.OnLateUpdate({});
    EXPECT_TRUE(m.gameObject().activeSelf());
}

TEST_F(BigMeshTest, TrimRemovesTrailingFreedTrianglesAndStopsAtALiveOne) {
    BigMeshPart a, b, c;
    Add(a, Strip(3, 1));
    Add(b, Strip(3, 2));
    Add(c, Strip(3, 3));
    BigMesh& m = First();
    ASSERT_EQ(m.tris.size(), 18u);

    // c's three triangles end the list: all go, with their free-list entries.
    meshes.ReturnMesh(&a, false);
    meshes.ReturnMesh(&c, false);
    EXPECT_TRUE(meshes.TrimIterate());
    EXPECT_EQ(m.tris.size(), 9u);
    EXPECT_EQ(m.availableTris, (std::vector<int32_t>{0}));
    // a's freed triangle sits before b's live ones and stays.
    EXPECT_FALSE(meshes.TrimIterate());

    // Trimming does not touch the upload flags.
    m.dirty = false;
    meshes.ReturnMesh(&b, false);
    m.dirty = false;
    EXPECT_TRUE(meshes.TrimIterate());
    EXPECT_TRUE(m.tris.empty());
    EXPECT_TRUE(m.availableTris.empty());
    EXPECT_FALSE(m.dirty);
}

TEST_F(BigMeshTest, TrimMeetingALiveZeroTriangleLogsAndStops) {
    // A degenerate live triangle on slot 0 reads as a freed one.
    BigMeshPart a, b;
    Piece degenerate = Strip(3, 0);
    degenerate.tris = {0, 0, 0};
    Add(a, degenerate);
    Add(b, Strip(3, 1));
    meshes.ReturnMesh(&b, false);
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    EXPECT_TRUE(meshes.TrimIterate());
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Tried to remove available tri that does not exist 0"));
    EXPECT_EQ(First().tris.size(), 3u);
}

TEST_F(BigMeshTest, TrimRespectsTheBudget) {
    BigMeshPart a;
    Add(a, Strip(3, 1));
    meshes.ReturnMesh(&a, false);
    meshes.keepGoing = [] { return false; };
    EXPECT_TRUE(meshes.TrimIterate());
    EXPECT_EQ(First().tris.size(), 3u);
    EXPECT_TRUE(First().needsTrimming);
    meshes.keepGoing = {};
    EXPECT_TRUE(meshes.TrimIterate());
    EXPECT_FALSE(meshes.TrimIterate());
}

TEST_F(BigMeshTest, AbsentChannelsArePaddedWithZeros) {
    BigMeshPart bare, lit, bareAgain;
    Add(bare, Strip(3, 1, 0.0f, false));
    BigMesh& m = First();
    EXPECT_TRUE(m.normals.empty());

    // A piece with normals after one without first pads the list up to createdCount.
    Add(lit, Strip(2, 0, 10.0f, true));
    ASSERT_EQ(m.normals.size(), 5u);
    EXPECT_EQ(m.normals[0], glm::vec3(0.0f));
    EXPECT_EQ(m.normals[2], glm::vec3(0.0f));
    EXPECT_EQ(m.normals[3], glm::vec3(0.0f, 1.0f, 0.0f));

    // A piece without normals after ones with them leaves zeros in its new slots once uploaded.
    Add(bareAgain, Strip(2, 0, 20.0f, false));
    EXPECT_EQ(m.normals.size(), 5u);
    meshes.OnLateUpdate({});
    ASSERT_EQ(m.mesh->packedNormals.size(), 7u);
    EXPECT_EQ(m.mesh->packedNormals[6], glm::vec3(0.0f));
    EXPECT_TRUE(m.mesh->tangents.empty());
    EXPECT_TRUE(m.mesh->uv.empty());
}

TEST_F(BigMeshTest, LateUpdateWithoutBudgetUploadsExactlyOneMesh) {
    BigMeshPart h, f, d;
    Add(h, Strip(3, 1), rig.houseMat.get());
    Add(f, Strip(3, 1), rig.fenceMat.get());
    Add(d, Strip(3, 1), rig.doorMat.get());
    BigMesh& houseMesh = *rig.Group(*rig.houseMat).bigMeshes[0];
    BigMesh& fenceMesh = *rig.Group(*rig.fenceMat).bigMeshes[0];
    BigMesh& doorMesh = *rig.Group(*rig.doorMat).bigMeshes[0];

    int asked = 0;
    const Kestrow::KeepGoingTest spent = [&] {
        asked++;
        return false;
    };
    // The door group is the last of the three: its mesh goes first.
    EXPECT_TRUE(meshes.OnLateUpdate(spent));
    EXPECT_FALSE(doorMesh.dirty);
    EXPECT_TRUE(fenceMesh.dirty);
    EXPECT_TRUE(houseMesh.dirty);
    EXPECT_EQ(doorMesh.mesh->vertexCount(), 3);
    EXPECT_EQ(asked, 2);

    // A super-dirty mesh goes whatever the budget, besides the call's first other one.
    houseMesh.superDirty = true;
    EXPECT_FALSE(meshes.OnLateUpdate(spent));
    EXPECT_FALSE(houseMesh.dirty);
    EXPECT_FALSE(fenceMesh.dirty);
    EXPECT_EQ(asked, 2);
}

TEST_F(BigMeshTest, UploadCopiesTheListsInto16BitMeshes) {
    BigMeshPart a;
    Piece p = Strip(4, 2, 1.0f);
    p.tangents.assign(4, glm::vec4(1.0f, 0.0f, 0.0f, -1.0f));
    p.uvs = {glm::vec2(0.1f), glm::vec2(0.2f), glm::vec2(0.3f), glm::vec2(0.4f)};
    Add(a, p);
    meshes.OnLateUpdate({});
    BigMesh& m = First();
    const engine::Mesh& mesh = *m.mesh;
    EXPECT_EQ(mesh.vertices, Std(m.verts));
    EXPECT_EQ(mesh.tangents, Std(m.tangents));
    EXPECT_EQ(mesh.uv, Std(m.uvs));
    EXPECT_EQ(mesh.triangles, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_TRUE(mesh.Validate());
    EXPECT_EQ(mesh.bounds.min(), glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(mesh.bounds.max(), glm::vec3(4.0f, 0.0f, 0.0f));
    // The clone's filter shows the mesh, drawn with the group's material.
    EXPECT_EQ(m.GetComponent<engine::MeshFilter>()->sharedMesh, m.mesh);
    EXPECT_EQ(m.GetComponent<engine::MeshRenderer>()->sharedMaterial().get(), &house);
    EXPECT_EQ(&m.transform().parent()->gameObject(), &rig.Group(house).gameObject());
    EXPECT_FALSE(rig.Group(house).GetTemplate()->gameObject().activeSelf());
}

TEST_F(BigMeshTest, PiecesThatCannotBePlacedLeaveThePartUnplaced) {
    struct Case {
        const char* name;
        Piece piece;
        const engine::Material* material;
        bool logged;
    };
    Piece badIndex = Strip(3, 1);
    badIndex.tris[2] = 3;
    Piece negativeIndex = Strip(3, 1);
    negativeIndex.tris[0] = -1;
    Piece shortNormals = Strip(3, 1);
    shortNormals.normals.pop_back();
    Piece ragged = Strip(3, 1);
    ragged.tris.pop_back();
    const engine::Material stranger("Stranger");
    const Case cases[] = {
        {"index past the piece", badIndex, &house, true},
        {"negative index", negativeIndex, &house, true},
        {"fewer normals than vertices", shortNormals, &house, true},
        {"index count not a multiple of 3", ragged, &house, true},
        {"material without a group", Strip(3, 1), &stranger, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::LogCapture log;
        engine::Log::SetEcho(false);
        BigMeshPart part;
        Add(part, c.piece, c.material);
        engine::Log::SetEcho(true);
        EXPECT_EQ(part.bigMesh, nullptr);
        EXPECT_EQ(log.Count(engine::LogLevel::Error), c.logged ? 1 : 0);
    }
    EXPECT_TRUE(rig.Group(house).bigMeshes.empty());
}

TEST_F(BigMeshTest, InPlacePiecesTakeSlotsAndTrianglesAsAddMeshDoes) {
    BigMeshPart a, b, c, d;
    Add(a, Strip(3, 2));
    Add(b, Strip(3, 1));
    meshes.ReturnMesh(&b, false);  // frees slots 3..5 and the triangle at 6

    // A free slot in the mesh: the piece must go through AddMesh, and nothing is taken.
    int32_t first = -1;
    EXPECT_EQ(meshes.BeginInPlace(c, &house, 4, first), nullptr);
    EXPECT_EQ(c.bigMesh, nullptr);
    EXPECT_EQ(First().createdCount, 6);

    // Once the free slots are used up, a piece goes in place after the created ones; it reuses the
    // freed triangle first, then appends.
    Add(d, Strip(3, 0));
    ASSERT_TRUE(First().availableIndexes.empty());
    BigMesh* target = meshes.BeginInPlace(c, &house, 4, first);
    ASSERT_EQ(target, &First());
    EXPECT_EQ(first, 6);
    EXPECT_EQ(c.vertIndexes, (std::vector<uint16_t>{6, 7, 8, 9}));
    EXPECT_EQ(target->verts.size(), 10u);
    EXPECT_EQ(target->normals.size(), 10u);
    for (int i = 0; i < 4; i++) {
        target->verts[static_cast<size_t>(first + i)] = glm::vec3(100.0f + static_cast<float>(i), 0.0f, 0.0f);
        target->normals[static_cast<size_t>(first + i)] = glm::vec3(0.0f, 1.0f, 0.0f);
        target->tangents[static_cast<size_t>(first + i)] = glm::vec4(1.0f);
        target->uvs[static_cast<size_t>(first + i)] = glm::vec2(0.5f);
    }
    const std::vector<int32_t> tris = {0, 1, 2, 1, 2, 3};
    meshes.EndInPlace(c, tris, false);
    EXPECT_EQ(c.triIndexes, (std::vector<int32_t>{6, 9}));
    EXPECT_EQ(std::vector<int32_t>(First().tris.begin() + 6, First().tris.end()),
              (std::vector<int32_t>{6, 7, 8, 7, 8, 9}));
    EXPECT_TRUE(First().dirty);
    EXPECT_EQ(rig.Group(house).availableCounts[0], First().availableCount());

    // It is returned like any other piece.
    meshes.ReturnMesh(&c, false);
    EXPECT_EQ(First().availableIndexes, (std::vector<uint16_t>{6, 7, 8, 9}));

    // Triangles reaching past the piece are refused with a log line; its vertices stay placed.
    BigMeshPart e, g;
    Add(e, Strip(4, 0));  // takes the four freed slots
    ASSERT_NE(meshes.BeginInPlace(g, &house, 2, first), nullptr);
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    meshes.EndInPlace(g, std::vector<int32_t>{0, 1, 5}, false);
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "outside itself"));
    EXPECT_EQ(g.vertIndexes.size(), 2u);
    EXPECT_TRUE(g.triIndexes.empty());
}

TEST_F(BigMeshTest, GeometryObjectsGetAGroupPerMaterial) {
    Kestrow::GeometryMaterials materials;
    materials.house = rig.houseMat;
    materials.mirrorHouse = rig.mirrorMat;
    materials.ground = rig.groundMat;
    materials.sand = std::make_shared<engine::Material>("Sand");
    materials.shoreWater = rig.waterMat;
    engine::GameObject& world = engine::GameObject::Create("World");
    const Kestrow::GeometryObjects objects =
        Kestrow::BuildGeometryObjects(world.transform(), materials, &rig.worldMeshes, 5);
    ASSERT_EQ(objects.bigMeshMaster->bigMeshGroups.size(), 3u);
    const BigMeshGroup& mirror = *objects.bigMeshMaster->bigMeshGroups[1];
    EXPECT_EQ(mirror.material, rig.mirrorMat.get());
    EXPECT_FALSE(mirror.isObjExportable);
    EXPECT_TRUE(objects.bigMeshMaster->bigMeshGroups[0]->isObjExportable);
    EXPECT_EQ(mirror.GetTemplate()->gameObject().layer, 5);
    EXPECT_EQ(objects.sandbanker->sandMf, objects.sandMf);
    ASSERT_NE(objects.sandMf->sharedMesh, nullptr);
    ASSERT_NE(objects.waterMf->sharedMesh, nullptr);
    EXPECT_EQ(objects.waterMf->GetComponent<engine::MeshRenderer>()->sharedMaterial(), rig.waterMat);
    // A piece of the house material lands in that group.
    BigMeshPart part;
    objects.bigMeshMaster->AddMesh(part, rig.houseMat.get(), Strip(3, 1).verts, {}, {}, {}, Strip(3, 1).tris, false);
    ASSERT_NE(part.bigMesh, nullptr);
    EXPECT_EQ(part.bigMesh->bigMeshGroup, objects.bigMeshMaster->bigMeshGroups[0]);
}

TEST_F(BigMeshTest, PopulateCopiesAMeshInWorldSpace) {
    engine::GameObject& o = engine::GameObject::Create("Prop");
    o.transform().SetPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    o.transform().SetLocalScale(glm::vec3(2.0f));
    engine::MeshFilter& mf = o.AddComponent<engine::MeshFilter>();
    mf.sharedMesh = std::make_shared<engine::Mesh>();
    mf.sharedMesh->vertices = {glm::vec3(1.0f, 0.0f, 0.0f)};
    mf.sharedMesh->normals = {glm::vec3(0.0f, 1.0f, 0.0f)};
    mf.sharedMesh->tangents = {glm::vec4(1.0f, 0.0f, 0.0f, -1.0f)};
    mf.sharedMesh->triangles = {0, 0, 0};
    Kestrow::BigMeshList list = Kestrow::BigMeshList::Get();
    list.Populate(mf);
    EXPECT_EQ((*list.verts)[0], glm::vec3(3.0f, 2.0f, 3.0f));
    EXPECT_EQ((*list.normals)[0], glm::vec3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ((*list.tangents)[0], glm::vec4(2.0f, 0.0f, 0.0f, -1.0f));
    EXPECT_EQ(list.tris->size(), 3u);
    list.ReturnToPool();
    EXPECT_EQ(list.verts, nullptr);
}

namespace {
// A random piece: n vertices at random places, some channels present, random triangles.
Piece RandomPiece(engine::Random& random, int n, bool normals, bool tangents, bool uvs) {
    Piece p;
    for (int i = 0; i < n; i++) {
        p.verts.push_back(
            glm::vec3(random.Range(-50.0f, 50.0f), random.Range(0.0f, 20.0f), random.Range(-50.0f, 50.0f)));
        if (normals) p.normals.push_back(glm::vec3(random.Range(-1.0f, 1.0f), 1.0f, 0.0f));
        if (tangents) p.tangents.push_back(glm::vec4(1.0f, 0.0f, random.Range(-1.0f, 1.0f), -1.0f));
        if (uvs) p.uvs.push_back(glm::vec2(random.Range(0.0f, 1.0f), random.Range(0.0f, 1.0f)));
    }
    const int triangles = random.Range(0, 2 * n);
    for (int t = 0; t < 3 * triangles; t++) p.tris.push_back(random.Range(0, n));
    return p;
}
}  // namespace

// An upload copies only what changed since the last one; whatever the mix of added, returned,
// in-place and trimmed pieces, the engine mesh must equal a full copy of the lists, and its box
// must hold every vertex.
TEST_F(BigMeshTest, UploadsOfChangedRangesMatchAFullCopy) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        engine::Random random(seed);
        std::vector<BigMeshPart> parts(40);
        for (int step = 0; step < 400; step++) {
            BigMeshPart& part = parts[static_cast<size_t>(random.Range(0, static_cast<int>(parts.size())))];
            const int what = random.Range(0, 10);
            if (what < 4) {
                Add(part, RandomPiece(random, random.Range(1, 300), random.Range(0, 4) > 0, random.Range(0, 2) > 0,
                                      random.Range(0, 2) > 0));
            } else if (what < 6) {
                int32_t first = -1;
                const int n = random.Range(1, 200);
                if (BigMesh* m = meshes.BeginInPlace(part, &house, n, first)) {
                    const Piece p = RandomPiece(random, n, true, true, true);
                    for (int i = 0; i < n; i++) {
                        const size_t s = static_cast<size_t>(first + i);
                        m->verts[s] = p.verts[static_cast<size_t>(i)];
                        m->normals[s] = p.normals[static_cast<size_t>(i)];
                        m->tangents[s] = p.tangents[static_cast<size_t>(i)];
                        m->uvs[s] = p.uvs[static_cast<size_t>(i)];
                    }
                    meshes.EndInPlace(part, p.tris, false);
                }
            } else if (what < 9) {
                meshes.ReturnMesh(&part, random.Range(0, 2) > 0);
            } else {
                while (meshes.TrimIterate()) {
                }
            }
            if (random.Range(0, 3) == 0) continue;  // changes pile up over several steps too
            // A trim alone uploads nothing: the shorter list goes with the next change.
            std::vector<const BigMesh*> uploaded;
            for (const BigMesh* m : rig.Group(house).bigMeshes) {
                if (m->dirty) uploaded.push_back(m);
            }
            meshes.OnLateUpdate({});
            for (const BigMesh* m : uploaded) {
                ASSERT_FALSE(m->dirty);
                const engine::Mesh& mesh = *m->mesh;
                ASSERT_EQ(mesh.vertices, Std(m->verts)) << "step " << step;
                ASSERT_EQ(mesh.packedNormals, Std(m->normals)) << "step " << step;
                ASSERT_EQ(mesh.tangents, Std(m->tangents)) << "step " << step;
                ASSERT_EQ(mesh.uv, Std(m->uvs)) << "step " << step;
                ASSERT_EQ(mesh.triangles.size(), m->tris.size()) << "step " << step;
                for (size_t i = 0; i < m->tris.size(); i++) ASSERT_EQ(mesh.triangles[i], m->tris[i]) << "step " << step;
                const glm::vec3 lo = mesh.bounds.min() - glm::vec3(1e-4f), hi = mesh.bounds.max() + glm::vec3(1e-4f);
                for (const glm::vec3& v : mesh.vertices) {
                    ASSERT_TRUE(glm::all(glm::lessThanEqual(lo, v)) && glm::all(glm::lessThanEqual(v, hi)))
                        << "step " << step;
                }
            }
        }
    }
}

}  // namespace
}  // namespace KestrowTest
