// The generated library against everything the run-time code relies on, and the validators
// against the faults they exist to catch.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "architecture/module_library_file.h"
#include "core/module_math.h"
#include "tools/modgen/geometry.h"
#include "tools/modgen/library.h"
#include "tools/modgen/validate.h"

namespace {

using namespace Kestrow;
using namespace Kestrow::Modules;
using namespace Kestrow::Modules::Processing;

const GeneratedLibrary& Generated() {
    static const GeneratedLibrary gen = GenerateLibrary();
    return gen;
}

std::string Join(const Problems& problems) {
    std::string s;
    for (size_t i = 0; i < problems.size() && i < 20; i++) s += problems[i] + "\n";
    return s;
}

struct NamedCheck {
    const char* name;
    Problems (*check)(const GeneratedLibrary&);
};

TEST(ModgenLibrary, PassesEveryValidator) {
    const NamedCheck checks[] = {
        {"structure", CheckStructure}, {"meshes", CheckMeshes},   {"colour corners", CheckColourCorners},
        {"waterline", CheckWaterline}, {"lookups", CheckLookups}, {"profiles and seams", CheckProfiles},
        {"adjacency", CheckAdjacency},
    };
    for (const NamedCheck& c : checks) {
        const Problems p = c.check(Generated());
        EXPECT_TRUE(p.empty()) << c.name << ":\n" << Join(p);
    }
}

TEST(ModgenLibrary, HasAnEntryForEveryKeyAndTheExpectedPieces) {
    const GeneratedLibrary& gen = Generated();
    EXPECT_EQ(gen.library.cornerLookups.size(), 4765u);
    EXPECT_EQ(gen.representativeShapes, 107);
    EXPECT_FALSE(gen.library.decorModules.empty()) << "no storey ledges";
    EXPECT_FALSE(gen.misc.italianMeshes.empty());
    // Every lookup resolves through the corner dictionary the loader builds.
    for (size_t i = 0; i < gen.library.cornerLookups.size(); i++) {
        EXPECT_EQ(gen.library.FindCornerLookup(gen.library.cornerLookups[i].values), static_cast<int32_t>(i));
    }
    // The open cell is module 0; the open sea has a module of its own that shows water sides.
    const int32_t open = gen.library.FindCornerLookup(ByteQube(ModuleMath::emptyByte));
    ASSERT_GE(open, 0);
    ASSERT_EQ(gen.library.cornerLookups[static_cast<size_t>(open)].orientedModules.size(), 1u);
    EXPECT_EQ(gen.library.cornerLookups[static_cast<size_t>(open)].orientedModules[0].moduleIndex, 0);
    const ByteQube sea(17, 17, 17, 17, 18, 18, 18, 18);
    const int32_t seaLookup = gen.library.FindCornerLookup(sea);
    ASSERT_GE(seaLookup, 0);
    for (const OrientedModule& c : gen.library.cornerLookups[static_cast<size_t>(seaLookup)].orientedModules) {
        const Module& m = gen.library.modules[c.moduleIndex];
        EXPECT_TRUE(m.orientedModuleMeshes.empty());
        const SideProfile& p = gen.library.sideLookups[m.profileIndexes[static_cast<size_t>(c.orientation())]];
        for (int k = 0; k < 4; k++) EXPECT_TRUE(gen.library.IsWaterSide(p.Get0(k)));
        EXPECT_EQ(p.v4, 1);
        EXPECT_EQ(p.v5, 0);
    }
}

TEST(ModgenLibrary, WritesTheSameBytesEveryTime) {
    std::vector<uint8_t> a, b;
    std::string error;
    ASSERT_TRUE(ModuleLibraryFile::Write(Generated().library, Generated().misc, a, error)) << error;
    const GeneratedLibrary again = GenerateLibrary();
    ASSERT_TRUE(ModuleLibraryFile::Write(again.library, again.misc, b, error)) << error;
    EXPECT_EQ(a, b);
}

TEST(ModgenLibrary, TheBuildsAssetIsThisLibrary) {
    const std::string path = std::string(KESTROW_ASSET_DIR) + "/modules/ModuleLibrary.kmlb";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> fresh;
    std::string error;
    ASSERT_TRUE(ModuleLibraryFile::Write(Generated().library, Generated().misc, fresh, error)) << error;
    EXPECT_EQ(file, fresh);
    ModuleLibrary loaded;
    MiscReferences misc;
    EXPECT_TRUE(ModuleLibraryFile::Load(path, loaded, misc, error)) << error;
    EXPECT_EQ(loaded.cornerLookups.size(), 4765u);
}

// ---------------------------------------------------------------------------------------------
// The validators catch what they are for.

GeneratedLibrary Copy() { return Generated(); }

// A level-0 quay piece (scanned by the sand banks) and one of its triangles with a waterline edge.
size_t QuayPiece(const GeneratedLibrary& gen) {
    for (size_t m = 0; m < gen.library.modules.size(); m++) {
        if (gen.moduleShapes[m].level != LevelClass::Sea) continue;
        for (const OrientedModule& ref : gen.library.modules[m].orientedModuleMeshes) {
            if (gen.library.moduleMeshes[ref.moduleIndex].materialType == MaterialType::None) return ref.moduleIndex;
        }
    }
    return 0;
}

TEST(ModgenValidators, CatchAReversedTriangle) {
    GeneratedLibrary gen = Copy();
    ModuleMesh& mesh = gen.library.moduleMeshes[QuayPiece(gen)];
    std::swap(mesh.tris[0], mesh.tris[1]);
    EXPECT_FALSE(CheckMeshes(gen).empty());
    // The first triangle of a quay wall holds its waterline edge: reversed, it pushes the sand
    // bank inland.
    EXPECT_FALSE(CheckWaterline(gen).empty());
}

TEST(ModgenValidators, CatchAFullLengthNormal) {
    GeneratedLibrary gen = Copy();
    ModuleMesh& mesh = gen.library.moduleMeshes[0];
    mesh.normals[0] = Veln::Utils::SbyteFloat3(0, 127, 0);
    EXPECT_TRUE(CheckMeshes(gen).empty());                 // half length: fine
    mesh.normals[0] = Veln::Utils::SbyteFloat3(0, -2, 0);  // what a unit normal wraps to
    EXPECT_FALSE(CheckMeshes(gen).empty());
}

TEST(ModgenValidators, CatchAWaterlineEdgeSharedByTwoTriangles) {
    GeneratedLibrary gen = Copy();
    ModuleMesh& mesh = gen.library.moduleMeshes[QuayPiece(gen)];
    // Repeat the piece's triangles: every waterline edge now has two.
    const std::vector<uint8_t> tris = mesh.tris;
    mesh.tris.insert(mesh.tris.end(), tris.begin(), tris.end());
    EXPECT_FALSE(CheckWaterline(gen).empty());
}

TEST(ModgenValidators, CatchAWrongProfileIndex) {
    GeneratedLibrary gen = Copy();
    // A quay module claims the open sea's profile in one orientation.
    for (size_t m = 1; m < gen.library.modules.size(); m++) {
        if (gen.moduleShapes[m].level == LevelClass::Upper && !gen.library.modules[m].orientedModuleMeshes.empty()) {
            gen.library.modules[m].profileIndexes[3] = gen.library.modules[m].profileIndexes[3] == 0 ? 1 : 0;
            break;
        }
    }
    EXPECT_FALSE(CheckProfiles(gen).empty());
}

TEST(ModgenValidators, CatchAMissingOrMisplacedCandidate) {
    GeneratedLibrary gen = Copy();
    gen.library.cornerLookups[100].orientedModules.clear();
    EXPECT_FALSE(CheckLookups(gen).empty());
    gen = Copy();
    // A candidate for another shape.
    CornerLookup& l = gen.library.cornerLookups[200];
    l.orientedModules[0].moduleIndex = static_cast<uint16_t>(l.orientedModules[0].moduleIndex == 1 ? 2 : 1);
    EXPECT_FALSE(CheckLookups(gen).empty());
}

TEST(ModgenValidators, CatchAColourFromAnEmptyCorner) {
    GeneratedLibrary gen = Copy();
    // A wall piece coloured by the corner diagonally across, which is empty for a single voxel.
    for (CornerLookup& l : gen.library.cornerLookups) {
        if (!(l.values == ByteQube(18, 18, 18, 18, 0, 18, 18, 18))) continue;
        const Module& m = gen.library.modules[l.orientedModules[0].moduleIndex];
        for (const OrientedModule& ref : m.orientedModuleMeshes)
            gen.library.moduleMeshes[ref.moduleIndex].corner = 1u << 6;
    }
    EXPECT_FALSE(CheckColourCorners(gen).empty());
}

}  // namespace
