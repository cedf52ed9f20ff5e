// The module library's records, its corner dictionary, and the file the authoring tool writes
// and the program loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "architecture/module_library.h"
#include "architecture/module_library_file.h"
#include "core/module_math.h"
#include "engine/log.h"

namespace {

using Kestrow::ByteQube;
using Kestrow::MiscReferences;
using Kestrow::ModuleMath;
using Kestrow::SideProfile;
using Kestrow::Modules::CornerLookup;
using Kestrow::Modules::ModuleLibrary;
using Kestrow::Modules::ModuleLibraryFile;
using Kestrow::Modules::OrientedModule;
using Kestrow::Modules::OutlineUv;
using Veln::Utils::ByteFloat;
using Veln::Utils::ByteFloat2;
using Veln::Utils::ByteFloat3;
using Veln::Utils::SbyteFloat3;

// The cases pin how the low four bits decode. In each two-bit field 1 means -1, 2 means +1, and
// both 0 and 3 mean no direction. The border flag is separate from direction: 0x03 and 0x0C give
// (0, 0) yet still count as border, while 0x10 does not because its low four bits are clear. 0x06
// is binary 0110, so x holds 2 (+1) and y holds 1 (-1).
TEST(OutlineUv, DirectionsFollowTheBitRule) {
    struct OutlineCase {
        uint8_t b;
        int x, y;
        bool border;
    };
    // 0x09: bits 0-1 hold 1 (x = -1), bits 2-3 hold 8 (y = +1).
    const OutlineCase cases[] = {{0x00, 0, 0, false}, {0x03, 0, 0, true},  {0x05, -1, -1, true}, {0x09, -1, 1, true},
                                 {0x0A, 1, 1, true},  {0x06, 1, -1, true}, {0x0C, 0, 0, true},   {0x10, 0, 0, false}};
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.b));
        const OutlineUv o{c.b};
        EXPECT_EQ(o.x(), c.x);
        EXPECT_EQ(o.y(), c.y);
        EXPECT_EQ(o.uv(), glm::vec2(static_cast<float>(c.x), static_cast<float>(c.y)));
        EXPECT_EQ(o.border(), c.border);
    }
}

TEST(OutlineUv, SettersStoreOnlyTheirTwoBits) {
    // The upper four bits start set so that a setter overwriting the whole byte would show. The x
    // field goes 2, 1, then 0 and y goes to 2, giving 0xF2, 0xF1, 0xF9 and 0xF8, with the F
    // untouched throughout.
    OutlineUv o{0xF0};
    o.set_x(1);
    EXPECT_EQ(o.b, 0xF2);
    o.set_x(-1);
    EXPECT_EQ(o.b, 0xF1);
    o.set_y(1);
    EXPECT_EQ(o.b, 0xF9);
    o.set_x(0);
    EXPECT_EQ(o.b, 0xF8);
    // Values outside -1 to 1 throw before anything is stored, which is why the byte is compared
    // with 0xF8 once more afterwards.
    EXPECT_THROW(o.set_x(2), std::out_of_range);
    EXPECT_THROW(o.set_y(-2), std::out_of_range);
    EXPECT_EQ(o.b, 0xF8);
}

TEST(ModuleLibrary, DecorOverlapIsSymmetricAndEmptyListHasNone) {
    ModuleLibrary lib;
    const OrientedModule a(1, 0x10), b(2, 0x13), c(3, 0x10);
    EXPECT_FALSE(lib.GetDecorOverlap(a, b));
    // One hash is stored for each pair, whichever way round it is later asked for. That is what
    // lets (b, a) and (c, b) be found below although the entries were made from (a, b) and (b, c).
    lib.decorOverlaps = {ModuleMath::GetBidirectionalHash(a, b), ModuleMath::GetBidirectionalHash(b, c)};
    // The list has to be in ascending order. Hash values do not follow the order in which the
    // pairs are written down, so the list is sorted after it is filled, and the file format
    // refuses one that is not.
    std::sort(lib.decorOverlaps.begin(), lib.decorOverlaps.end());
    EXPECT_TRUE(lib.GetDecorOverlap(a, b));
    EXPECT_TRUE(lib.GetDecorOverlap(b, a));
    EXPECT_TRUE(lib.GetDecorOverlap(c, b));
    // Overlap is not transitive: a meets b and b meets c, but a and c have no entry of their own.
    EXPECT_FALSE(lib.GetDecorOverlap(a, c));
    // Orientation is part of the piece: the same pair turned is another pair.
    EXPECT_FALSE(lib.GetDecorOverlap(OrientedModule(1, 0x11), b));
}

TEST(ModuleLibrary, SetupMapsPatternsAndRefusesDuplicates) {
    ModuleLibrary lib;
    // With no corner lookups there is nothing to map, so this succeeds and leaves the dictionary
    // empty. A pattern that is not in the dictionary gives -1, not an error.
    EXPECT_TRUE(lib.Setup());
    EXPECT_TRUE(lib.cornerDict.empty());
    EXPECT_EQ(lib.FindCornerLookup(ByteQube(18)), -1);

    CornerLookup first, second, again;
    first.values = ByteQube(15, 15, 15, 15, 18, 18, 18, 18);
    second.values = ByteQube(18);
    again.values = first.values;
    // The dictionary maps a pattern to its position in this list. The third entry repeats the
    // pattern of the first, so positions 0 and 2 compete for one key.
    lib.cornerLookups = {first, second, again};
    // The capture has to exist before Setup runs, or the message about the duplicate would not be
    // recorded.
    engine::LogCapture log;
    EXPECT_FALSE(lib.Setup());
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "twice"));
    // The first entry with a pattern wins: the lookup gives 0, not 2. A false result from Setup
    // therefore still leaves a usable dictionary for the patterns it did map.
    EXPECT_EQ(lib.FindCornerLookup(first.values), 0);
    EXPECT_EQ(lib.FindCornerLookup(second.values), 1);
}

// ---------------------------------------------------------------------------------------------
// The file

ByteQube Key(const ByteQube& codes) {
    return ModuleMath::GetIndexedMaterials(ModuleMath::MarkHiddenCornersAmbigous(codes));
}

// Write and Read take the library and the misc references together, since one file holds both.
// Keeping them paired lets a single change function reach either one.
struct Sample {
    ModuleLibrary lib;
    MiscReferences misc;
};

// A small library that touches every field of the format with values easy to tell apart.
Sample MakeSample() {
    Sample s;
    ModuleLibrary& lib = s.lib;
    lib.materialNames = {"house", "roof", "fence"};
    lib.propNames = {"window", "lamp"};
    lib.waterSides = {5, 105, 0xDEADBEEF};
    SideProfile open, walls;
    walls.v00 = 3;
    walls.v01 = 4;
    walls.v10 = 5;
    walls.v11 = 6;
    walls.v20 = 7;
    walls.v21 = 8;
    walls.v30 = 9;
    walls.v31 = 10;
    walls.v4 = 1;
    walls.v5 = 0xFFFF;
    // Three profiles make 0 to 2 the valid range for a module's profile indexes. The last two are
    // equal on purpose: repeated profiles are allowed, unlike repeated corner patterns.
    lib.sideLookups = {open, walls, walls};

    Kestrow::ModuleMesh mesh;
    mesh.material = 1;
    // The six vertex streams from here to the outline coordinates run in parallel, one entry per
    // vertex, and must have the same length. Here each has three.
    mesh.verts = {SbyteFloat3(-127, -127, -127), SbyteFloat3(127, 0, -127), SbyteFloat3(0, 127, 127)};
    mesh.normals = {SbyteFloat3(0, 127, 0), SbyteFloat3(0, 127, 0), SbyteFloat3(-90, 90, 0)};
    mesh.tangents = {SbyteFloat3(127, 0, 0), SbyteFloat3(127, 0, 0), SbyteFloat3(0, 0, -128)};
    mesh.concavity = {ByteFloat(0.25f), ByteFloat(0.5f), ByteFloat(1.0f)};
    mesh.uvs = {ByteFloat2(0.0f, 0.0f), ByteFloat2(1.0f, 0.0f), ByteFloat2(0.5f, 0.75f)};
    mesh.outlineUvs = {OutlineUv{0x00}, OutlineUv{0x09}, OutlineUv{0x0A}};
    // Each triangle takes three indexes, so the length must be a multiple of 3, and each index
    // must be below the vertex count. With three vertices the valid indexes are 0, 1 and 2.
    mesh.tris = {0, 1, 2, 2, 1, 0};
    mesh.materialType = Kestrow::MaterialType::Dirt;
    // The mesh takes its colour from at most one corner, given as a single bit. The fence copy
    // below uses 0 for none.
    mesh.corner = 0x04;
    Kestrow::ModuleMesh fence = mesh;
    fence.material = 2;
    // Zero covers the case of a mesh without a colour corner, next to the single bit used by the
    // first mesh.
    fence.corner = 0;
    fence.tris = {1, 2, 0};
    lib.moduleMeshes = {mesh, fence};

    // A default module sits at index 0 and the filled one at index 1, so both an empty and a full
    // record pass through the format.
    Kestrow::Module empty;
    Kestrow::Module house;
    house.cost = -3;
    house.profileIndexes = {1, 2, 1, 2, 1, 2, 1, 2};
    house.orientedModuleMeshes = {OrientedModule(0, 0), OrientedModule(1, 5)};
    Kestrow::PropPlacement window;
    window.pos = SbyteFloat3(10, -20, 127);
    window.scale = ByteFloat3(0.5f, 0.5f, 0.25f);
    window.rotationByte.y = 64;
    window.prop = 1;
    // Unlike the mesh corner, this is a corner number and not a bit, so 8 is already outside the
    // cell. The second placement uses -1, which is accepted as no corner.
    window.corner = 6;
    window.prioAdd = 3;
    Kestrow::PropPlacement loose = window;
    loose.corner = -1;
    loose.prop = 0;
    house.propPlacements = {window, loose};
    house.decorModules = {OrientedModule(0, 0x10), OrientedModule(1, 0x12)};
    house.cornerLinks = 0x0800F00F;
    lib.modules = {empty, house};

    Kestrow::DecorModule ledge;
    ledge.cost = 7;
    ledge.orientedModuleMeshes = {OrientedModule(1, 0)};
    Kestrow::DecorModule flag;
    flag.cost = 2;
    // The second decor piece has no meshes, which covers an empty list inside a record. Two pieces
    // make 0 and 1 the valid decor indexes.
    lib.decorModules = {ledge, flag};

    CornerLookup ground, upper;
    ground.values = Key(ByteQube(17, 17, 17, 17, 15, 18, 18, 18));
    ground.orientedModules = {OrientedModule(1, 3), OrientedModule(0, 0)};
    upper.values = Key(ByteQube(15, 15, 15, 15, 4, 4, 18, 18));
    upper.orientedModules = {OrientedModule(1, 0x07)};
    lib.cornerLookups = {ground, upper};

    lib.decorOverlaps = {ModuleMath::GetBidirectionalHash(OrientedModule(0, 0x10), OrientedModule(1, 0x10)),
                         ModuleMath::GetBidirectionalHash(OrientedModule(0, 0x11), OrientedModule(1, 0x11))};
    // Sorted for the same reason as in the overlap test: the writer refuses the list otherwise,
    // and which of the two hashes is smaller cannot be read off the pairs.
    std::sort(lib.decorOverlaps.begin(), lib.decorOverlaps.end());
    lib.groundUv0 = ByteFloat2(0.25f, 0.5f);
    lib.groundUv1 = ByteFloat2(0.75f, 1.0f);
    // These are indexes into moduleMeshes, so with two meshes only 0 and 1 are valid. The same
    // mesh may be named more than once.
    s.misc.italianMeshes = {1, 0, 1};
    return s;
}

// Uses EXPECT because an ASSERT macro cannot be used in a function that returns a value. If
// writing fails, the failure is recorded with the writer's error text and the buffer is still
// returned.
std::vector<uint8_t> Encode(const Sample& s) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ModuleLibraryFile::Write(s.lib, s.misc, bytes, error)) << error;
    return bytes;
}

// After a payload edit: the header's size and checksum made to agree again, so that only the
// edit itself can be the reason for a refusal.
void Reseal(std::vector<uint8_t>& bytes) {
    const uint32_t size = static_cast<uint32_t>(bytes.size() - ModuleLibraryFile::headerSize);
    const uint32_t crc =
        ModuleLibraryFile::Checksum(std::span<const uint8_t>(bytes).subspan(ModuleLibraryFile::headerSize));
    for (int i = 0; i < 4; i++) {
        // Both fields are stored lowest byte first, size at bytes 8 to 11 and checksum at 12 to
        // 15. A size of 0x0123 becomes 23 01 00 00.
        bytes[8 + i] = static_cast<uint8_t>(size >> (8 * i));
        bytes[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

// Where a field sits: encode the sample with one valid change and find the first payload byte
// that moved (the header's size and checksum move with any change).
size_t OffsetOf(const std::function<void(Sample&)>& change) {
    const std::vector<uint8_t> base = Encode(MakeSample());
    Sample variant = MakeSample();
    change(variant);
    const std::vector<uint8_t> moved = Encode(variant);
    size_t i = ModuleLibraryFile::headerSize;
    while (i < base.size() && i < moved.size() && base[i] == moved[i]) i++;
    EXPECT_LT(i, base.size()) << "the change did not show in the file";
    return i;
}

// Finds a field by its contents when they are already known, as with a corner pattern or a stored
// hash. The second search makes sure there is no later match, because with two matches the patch
// could land on the wrong field.
size_t OffsetOfBytes(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern) {
    const auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    EXPECT_NE(it, bytes.end());
    EXPECT_EQ(std::search(it + 1, bytes.end(), pattern.begin(), pattern.end()), bytes.end()) << "pattern not unique";
    return static_cast<size_t>(it - bytes.begin());
}

// Overwrites bytes in place, so the file keeps its length and what follows keeps its position. The
// result is resealed, which gets the edit past the size and checksum tests and on to the check of
// the field itself.
std::vector<uint8_t> Patched(size_t offset, std::vector<uint8_t> value) {
    std::vector<uint8_t> bytes = Encode(MakeSample());
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<ptrdiff_t>(offset));
    Reseal(bytes);
    return bytes;
}

// Gives the byte order of the file, lowest byte first, so 999 (0x03E7) becomes E7 03.
std::vector<uint8_t> U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> U32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Codes(const ByteQube& q) {
    const auto b = q.Bytes();
    return {b.begin(), b.end()};
}

TEST(ModuleLibraryFile, RoundTripKeepsEveryField) {
    const Sample sample = MakeSample();
    const std::vector<uint8_t> bytes = Encode(sample);
    // Has to stop the test on failure, because the next line reads four bytes from the buffer.
    ASSERT_GE(bytes.size(), ModuleLibraryFile::headerSize);
    EXPECT_EQ(std::memcmp(bytes.data(), "KMLB", 4), 0);

    ModuleLibrary lib;
    MiscReferences misc;
    std::string error;
    ASSERT_TRUE(ModuleLibraryFile::Read(bytes, lib, misc, error)) << error;
    // Writing what was read gives the same bytes, so nothing was lost or changed on the way.
    EXPECT_EQ(Encode(Sample{lib, misc}), bytes);

    // Equal bytes alone would not reveal a field that the writer leaves out, since it would be
    // missing both times. These comparisons go back to the sample's own values, and several sit at
    // the edges of their type or sign: a negative cost, corner -1 and a tangent of -128.
    EXPECT_EQ(lib.waterSides, sample.lib.waterSides);
    EXPECT_EQ(lib.sideLookups[1], sample.lib.sideLookups[1]);
    EXPECT_EQ(lib.modules[1].cost, -3);
    EXPECT_EQ(lib.modules[1].cornerLinks, 0x0800F00F);
    EXPECT_EQ(lib.modules[1].propPlacements[0].pos, SbyteFloat3(10, -20, 127));
    EXPECT_EQ(lib.modules[1].propPlacements[1].corner, -1);
    EXPECT_EQ(lib.moduleMeshes[0].outlineUvs[1].b, 0x09);
    EXPECT_EQ(lib.moduleMeshes[0].tangents[2], SbyteFloat3(0, 0, -128));
    EXPECT_EQ(lib.moduleMeshes[0].materialType, Kestrow::MaterialType::Dirt);
    EXPECT_EQ(lib.materialNames[2], "fence");
    EXPECT_EQ(misc.italianMeshes, sample.misc.italianMeshes);
    EXPECT_EQ(lib.groundUv1, sample.lib.groundUv1);
    // The dictionary is built at load.
    EXPECT_EQ(lib.FindCornerLookup(sample.lib.cornerLookups[1].values), 1);
    EXPECT_EQ(lib.cornerDict.size(), 2u);
}

TEST(ModuleLibraryFile, EmptyLibraryIsValid) {
    std::vector<uint8_t> bytes;
    std::string error;
    // Zero entries in every list is a valid file, not an error. Reading it must also succeed in
    // building the dictionary, which stays empty.
    ASSERT_TRUE(ModuleLibraryFile::Write(ModuleLibrary(), MiscReferences(), bytes, error)) << error;
    ModuleLibrary lib;
    MiscReferences misc;
    ASSERT_TRUE(ModuleLibraryFile::Read(bytes, lib, misc, error)) << error;
    EXPECT_TRUE(lib.cornerDict.empty());
}

TEST(ModuleLibraryFile, BrokenFilesAreRefusedWithTheirReason) {
    // The header and length cases copy this buffer and edit it directly. The cases that aim at one
    // field go through Patched, which encodes a sample of its own.
    const std::vector<uint8_t> good = Encode(MakeSample());
    struct BrokenCase {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* reason;
    };
    const BrokenCase cases[] = {
        {"empty", [] { return std::vector<uint8_t>(); }, "too short"},
        {"foreign file",
         [&] {
             auto b = good;
             b[0] = 'P';
             return b;
         },
         "wrong magic"},
        {"newer version",
         [&] {
             auto b = good;
             // Header bytes lie outside the checksum, so this edit and the ones to the magic and
             // the reserved field need no resealing.
             b[4] = 2;
             return b;
         },
         "version 2 is not supported"},
        {"reserved field set",
         [&] {
             auto b = good;
             b[6] = 1;
             return b;
         },
         "reserved"},
        {"truncated",
         [&] {
             auto b = good;
             // Left unsealed on purpose: the header still gives the old payload size, one byte
             // more than is there, and that mismatch is what must be reported.
             b.pop_back();
             return b;
         },
         "truncated"},
        {"damaged byte",
         [&] {
             auto b = good;
             // The length stays right, so the size test passes and the stored checksum is what no
             // longer matches. Flipping a bit with XOR guarantees that the byte really changes.
             b[b.size() / 2] ^= 0x40;
             return b;
         },
         "checksum"},
        {"bytes after the last section",
         [&] {
             auto b = good;
             b.push_back(0);
             // After resealing, size and checksum both agree with the longer payload. The extra
             // byte can then be noticed only after all sections have been read.
             Reseal(b);
             return b;
         },
         "left after"},
        {"count beyond the file",
         [] { return Patched(OffsetOf([](Sample& s) { s.lib.waterSides.push_back(1); }), U32(0x40000000)); },
         "more than the"},
        {"vertex count beyond the file",
         [] {
             // All six streams grow together because the writer refuses streams of different
             // lengths, and OffsetOf needs a valid variant. The vertex count goes from 3 to 4,
             // which gives its position, and is then replaced by 65535, far more than the file has
             // bytes for.
             return Patched(OffsetOf([](Sample& s) {
                                auto& m = s.lib.moduleMeshes[0];
                                m.verts.push_back({});
                                m.normals.push_back({});
                                m.tangents.push_back({});
                                m.concavity.push_back({});
                                m.uvs.push_back({});
                                m.outlineUvs.push_back({});
                            }),
                            U16(0xFFFF));
         },
         "more than the"},
        {"profile index beyond the profiles",
         [] { return Patched(OffsetOf([](Sample& s) { s.lib.modules[1].profileIndexes[3] = 1; }), U16(999)); },
         "side profile 999"},
        {"mesh reference beyond the meshes",
         [] {
             // Changing the index from 0 to 1 is valid, as there are two meshes, and serves only
             // to locate the field. The patch then writes 77 there.
             return Patched(OffsetOf([](Sample& s) { s.lib.modules[1].orientedModuleMeshes[0].moduleIndex = 1; }),
                            U16(77));
         },
         "mesh piece 77"},
        {"candidate beyond the modules",
         [] {
             // Works the same way for a corner candidate: 0 to 1 stays within the two modules and
             // locates the index, and 50 is then out of range.
             return Patched(OffsetOf([](Sample& s) { s.lib.cornerLookups[0].orientedModules[1].moduleIndex = 1; }),
                            U16(50));
         },
         "module 50"},
        {"decor reference beyond the decor pieces",
         [] { return Patched(OffsetOf([](Sample& s) { s.lib.modules[1].decorModules[1].moduleIndex = 0; }), U16(9)); },
         "decor piece 9"},
        {"unused flag bits",
         [] {
             // The valid change from 0x07 to 0x06 locates the flags byte. The patched value 0x48
             // sets bits 3 and 6.
             return Patched(OffsetOf([](Sample& s) { s.lib.cornerLookups[1].orientedModules[0].flags = 0x06; }),
                            {0x48});
         },
         "unused bits"},
        {"triangle index beyond the piece",
         [] { return Patched(OffsetOf([](Sample& s) { s.lib.moduleMeshes[1].tris[0] = 0; }), {200}); },
         "triangle index"},
        {"triangle list cut mid-triangle",
         [] {
             // The fence piece's list (count 3, indexes 1 2 0) grows by one index.
             const size_t count = OffsetOf([](Sample& s) { s.lib.moduleMeshes[1].tris = {1, 2, 0, 0, 1, 2}; });
             // Going from 3 to 6 indexes changes the count before any index, so the offset is that
             // of the count. It is then set to 4, one more than a whole triangle.
             std::vector<uint8_t> bytes = Patched(count, U32(4));
             // Skips the four count bytes and the three existing indexes, so the new index ends
             // the list. Its value 0 is a valid vertex, which leaves the count as the one thing
             // wrong. The payload has grown by a byte, so it is sealed again after Patched already
             // did so once.
             bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(count + 4 + 3), uint8_t{0});
             Reseal(bytes);
             return bytes;
         },
         "not a multiple of 3"},
        {"material beyond the names",
         [] { return Patched(OffsetOf([](Sample& s) { s.lib.moduleMeshes[0].material = 0; }), U16(9)); }, "material 9"},
        {"unknown surface kind",
         [] {
             return Patched(
                 OffsetOf([](Sample& s) { s.lib.moduleMeshes[0].materialType = Kestrow::MaterialType::Water; }), {4});
         },
         "surface kind 4"},
        {"colour from two corners",
         [] { return Patched(OffsetOf([](Sample& s) { s.lib.moduleMeshes[0].corner = 0x08; }), {0x0C}); },
         "at most one bit"},
        {"prop beyond the names",
         [] { return Patched(OffsetOf([](Sample& s) { s.lib.modules[1].propPlacements[0].prop = 0; }), U16(2)); },
         "names prop 2"},
        {"prop colour from a corner outside the cell",
         [] { return Patched(OffsetOf([](Sample& s) { s.lib.modules[1].propPlacements[0].corner = 5; }), {8}); },
         "corner 8"},
        {"corner pattern listed twice",
         [] {
             // Overwrites the second lookup's pattern with the first one's. Both are canonical, so
             // the repetition is the only reason to refuse.
             const Sample s = MakeSample();
             return Patched(OffsetOfBytes(Encode(s), Codes(s.lib.cornerLookups[1].values)),
                            Codes(s.lib.cornerLookups[0].values));
         },
         "both list pattern"},
        {"corner pattern not canonical",
         [] {
             // These are the codes the second lookup was built from, before Key was applied. The
             // pattern describes the same corners but is refused because it is not in the stored
             // form.
             const Sample s = MakeSample();
             return Patched(OffsetOfBytes(Encode(s), Codes(s.lib.cornerLookups[1].values)),
                            Codes(ByteQube(15, 15, 15, 15, 4, 4, 18, 18)));
         },
         "canonical"},
        {"code outside the code range",
         [] {
             const Sample s = MakeSample();
             return Patched(OffsetOfBytes(Encode(s), Codes(s.lib.cornerLookups[1].values)),
                            Codes(ByteQube(19, 15, 15, 15, 0, 0, 18, 18)));
         },
         "holds code 19"},
        {"overlap pairs out of order",
         [] {
             const Sample s = MakeSample();
             // The larger hash is replaced by one less than the smaller, so the list runs
             // downwards: stored as 10 and 20, it would become 10 and 9.
             const int32_t last = s.lib.decorOverlaps[1];
             return Patched(OffsetOfBytes(Encode(s), U32(static_cast<uint32_t>(last))),
                            U32(static_cast<uint32_t>(s.lib.decorOverlaps[0] - 1)));
         },
         "not sorted"},
        {"wire mesh beyond the meshes",
         [] { return Patched(OffsetOf([](Sample& s) { s.misc.italianMeshes[0] = 0; }), U16(2)); }, "wire mesh 0"},
    };

    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is built inside the loop, after the trace is set, so a failure in one of the
        // offset helpers is reported under the name of its case.
        const std::vector<uint8_t> bytes = c.make();
        // Whatever was loaded before stays as it was.
        Sample loaded = MakeSample();
        // MakeSample does not build the dictionary. Without this call it would be empty before the
        // read, and the check for two entries below could not show that a refused read leaves it
        // alone.
        loaded.lib.Setup();
        std::string error;
        EXPECT_FALSE(ModuleLibraryFile::Read(bytes, loaded.lib, loaded.misc, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << "error was: " << error;
        EXPECT_EQ(loaded.lib.cornerDict.size(), 2u);
        EXPECT_EQ(loaded.lib.modules.size(), 2u);
        EXPECT_EQ(loaded.misc.italianMeshes.size(), 3u);
    }
}

// Each case spoils a valid sample in memory, with no bytes patched, and expects the writer to
// catch it. This keeps the authoring tool from producing a file that the program would then
// refuse.
TEST(ModuleLibraryFile, WriterRefusesWhatTheReaderWouldRefuse) {
    struct WriterCase {
        const char* name;
        std::function<void(Sample&)> spoil;
        const char* reason;
    };
    const WriterCase cases[] = {
        {"streams of different lengths", [](Sample& s) { s.lib.moduleMeshes[0].uvs.pop_back(); },
         "texture coordinates"},
        {"too many vertices for byte indexes",
         [](Sample& s) {
             auto& m = s.lib.moduleMeshes[0];
             // A triangle index is one byte and reaches 255, so 256 vertices is the limit and 257
             // is the first count beyond it. All streams are resized alike, or the differing
             // lengths would be a second reason to refuse.
             m.verts.resize(257);
             m.normals.resize(257);
             m.tangents.resize(257);
             m.concavity.resize(257);
             m.uvs.resize(257);
             m.outlineUvs.resize(257);
         },
         "at most 256"},
        {"name too long", [](Sample& s) { s.lib.propNames[0] = std::string(70000, 'x'); }, "longer than 65535"},
        {"overlaps unsorted", [](Sample& s) { std::swap(s.lib.decorOverlaps[0], s.lib.decorOverlaps[1]); },
         "not sorted"},
        {"duplicate pattern", [](Sample& s) { s.lib.cornerLookups.push_back(s.lib.cornerLookups[0]); },
         "both list pattern"},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sample s = MakeSample();
        c.spoil(s);
        // Filled beforehand so that the last check can show a refused write leaves the caller's
        // buffer as it was, neither cleared nor partly written.
        std::vector<uint8_t> bytes = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(ModuleLibraryFile::Write(s.lib, s.misc, bytes, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << "error was: " << error;
        EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    }
}

TEST(ModuleLibraryFile, SaveAndLoadThroughTheDisk) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrow_module_library_test";
    // Succeeds when the directory already exists, so one left behind by a run that stopped early
    // does no harm.
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "modules.kml").string();
    const Sample sample = MakeSample();
    std::string error;
    ASSERT_TRUE(ModuleLibraryFile::Save(path, sample.lib, sample.misc, error)) << error;
    // No temporary file may remain beside the target once a save has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    ModuleLibrary lib;
    MiscReferences misc;
    ASSERT_TRUE(ModuleLibraryFile::Load(path, lib, misc, error)) << error;
    EXPECT_EQ(Encode(Sample{lib, misc}), Encode(sample));

    // A refused save leaves the earlier file alone.
    Sample spoiled = sample;
    // The mesh has three vertices, so index 99 makes the library invalid and Save must refuse it.
    // The load that follows shows that the file at the same path can still be read.
    spoiled.lib.moduleMeshes[0].tris[0] = 99;
    EXPECT_FALSE(ModuleLibraryFile::Save(path, spoiled.lib, spoiled.misc, error));
    ASSERT_TRUE(ModuleLibraryFile::Load(path, lib, misc, error)) << error;

    engine::LogCapture log;
    EXPECT_FALSE(ModuleLibraryFile::Load((dir / "missing.kml").string(), lib, misc, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "was not loaded"));
    // The two modules come from the previous successful load. Failing to open a file must leave
    // them in place, just as refused contents do.
    EXPECT_EQ(lib.modules.size(), 2u);
    std::filesystem::remove_all(dir);
}

}  // namespace
