/*
 * Converts a module library between its in-memory form and a single little-endian binary file: a
 * fixed header followed by one payload of consecutive sections. Loading checks the header, size
 * and checksum, parses the payload into scratch objects, checks every cross-reference it knows of,
 * runs Setup and only then replaces the caller's data. Saving runs the same checker first,
 * serializes the payload, puts a header in front and hands the bytes to the file helper. The
 * format has no section tags or offsets, so the reading and writing functions must keep exactly
 * the same field order and widths.
 */
#include "architecture/module_library_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/module_math.h"
#include "engine/files.h"
#include "engine/log.h"

namespace Kestrow::Modules {

using Veln::Utils::ByteFloat;
using Veln::Utils::ByteFloat2;
using Veln::Utils::ByteFloat3;
using Veln::Utils::SbyteFloat3;

namespace {

// Triangle indexes are stored as single bytes, so 0 to 255 is the whole range a mesh can address.
constexpr size_t maxMeshVertices = 256;
// Largest value of a 16-bit count or string length; the checker holds lists and names to it so the
// writer's narrowing casts lose nothing.
constexpr size_t maxShortCount = 0xFFFF;
// Smallest encoded sizes, used to refuse counts that could not fit in the bytes left before
// anything is allocated for them.
constexpr size_t orientedRefBytes = 3;
// Position 3, scale 3, rotation 3, prop index 2, corner 1 and priority 1 make 13. A field added to
// a placement must be added here too.
constexpr size_t propPlacementBytes = 13;
// Cost, eight 16-bit profile indexes, then the counts of an empty mesh list and an empty prop
// list: 22 bytes.
constexpr size_t pieceMinBytes = 2 + 16 + 2 + 2;
// Material, surface kind, corner bits, a zero vertex count and a zero index count: 10 bytes for an
// empty mesh.
constexpr size_t meshMinBytes = 2 + 1 + 1 + 2 + 4;
// Eight pattern codes and the count of an empty candidate list.
constexpr size_t lookupMinBytes = 8 + 2;

// Builds the byte-wise table for the reflected CRC-32 polynomial. Each entry is the result of
// pushing one byte value through eight single-bit steps, so Checksum can handle a whole byte with
// one lookup. For example, entry 128 shifts down to 1 in seven steps and the eighth turns it into
// 0xEDB88320.
std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) {
            // The low bit leaves first because this is the reflected form; the polynomial is mixed
            // in only when that bit was 1.
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        table[i] = c;
    }
    return table;
}

std::string Num(size_t value) { return std::to_string(value); }

// ---------------------------------------------------------------------------------------------
// Reading

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes(bytes) {}

    bool ok() const { return error.empty(); }
    // Cannot wrap below zero, because Take moves pos only after checking that the bytes are there.
    size_t Remaining() const { return bytes.size() - pos; }
    void SetSection(const char* name) { section = name; }

    // Keeps the first message, since later failures are mostly consequences of the first one.
    void Fail(std::string text) {
        if (error.empty()) {
            error = std::move(text);
        }
    }

    // The one place where the cursor advances. Returns a pointer to n bytes inside the span, or
    // null once reading has failed. Asking for 0 bytes succeeds even at the very end, which empty
    // names and empty lists rely on.
    const uint8_t* Take(size_t n) {
        if (!ok()) {
            return nullptr;
        }
        // Compares against what is left instead of computing pos + n, which could overflow for a
        // huge n.
        if (Remaining() < n) {
            Fail(std::string("the file ends inside ") + section);
            return nullptr;
        }
        const uint8_t* p = bytes.data() + pos;
        pos += n;
        return p;
    }

    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        // Assembled byte by byte so the result does not depend on the machine's byte order: 34 12
        // reads as 0x1234.
        return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        // Each byte is widened to unsigned before shifting; a plain int shifted by 24 would run
        // into the sign bit for bytes of 0x80 and above.
        return p ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24) : 0;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }

    // A list count, refused when even the smallest items could not fit in what is left.
    uint32_t Count(uint32_t count, size_t minItemBytes, const char* what) {
        // The product is taken in 64 bits so a large count cannot wrap to a small one. With 500
        // bytes left, a count of 1000 items of 20 bytes needs 20000 and is refused before the
        // caller resizes anything.
        if (ok() && static_cast<uint64_t>(count) * minItemBytes > Remaining()) {
            Fail(std::string(what) + " has a count of " + Num(count) + ", more than the " + Num(Remaining()) +
                 " bytes left can hold");
            return 0;
        }
        // Zero after an earlier failure makes the caller's resize and loop do nothing.
        return ok() ? count : 0;
    }
    uint32_t Count32(size_t minItemBytes, const char* what) { return Count(U32(), minItemBytes, what); }
    uint32_t Count16(size_t minItemBytes, const char* what) { return Count(U16(), minItemBytes, what); }

    // A 16-bit byte length followed by that many raw bytes, with no terminator. If the length
    // itself cannot be read, it comes back as 0 and Take still returns null, giving an empty
    // string.
    std::string Text() {
        const uint16_t length = U16();
        const uint8_t* p = Take(length);
        return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
    }

    std::string error;

private:
    std::span<const uint8_t> bytes;
    size_t pos = 0;
    // Names the current section for the end-of-data message. Only the pointer is kept, so pass
    // string literals or other text that outlives the reader.
    const char* section = "the header";
};

// Takes index and flags as they come; whether the index exists and the flag bits are allowed is
// decided later by the Checker, once all lists are loaded.
OrientedModule ReadOriented(ByteReader& in) {
    OrientedModule m;
    m.moduleIndex = in.U16();
    m.flags = in.U8();
    return m;
}

void ReadOrientedList(ByteReader& in, std::vector<OrientedModule>& out, const char* what) {
    const uint32_t count = in.Count16(orientedRefBytes, what);
    out.resize(count);
    for (OrientedModule& m : out) {
        m = ReadOriented(in);
    }
}

void ReadNames(ByteReader& in, std::vector<std::string>& out, const char* what) {
    // An empty name still takes its 2-byte length, so 2 is the smallest item size.
    const uint32_t count = in.Count16(2, what);
    out.resize(count);
    for (std::string& name : out) {
        name = in.Text();
    }
}

SbyteFloat3 ReadSbyte3(ByteReader& in) {
    const uint8_t* p = in.Take(3);
    // The casts reinterpret each stored byte as signed, so 0xFF becomes -1.
    return p ? SbyteFloat3(static_cast<int8_t>(p[0]), static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2]))
             : SbyteFloat3();
}

ByteFloat3 ReadByte3(ByteReader& in) {
    ByteFloat3 v;
    if (const uint8_t* p = in.Take(3)) {
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
    }
    return v;
}

ByteFloat2 ReadByte2(ByteReader& in) {
    ByteFloat2 v;
    if (const uint8_t* p = in.Take(2)) {
        v.x = p[0];
        v.y = p[1];
    }
    return v;
}

// Reads the part that modules and decor pieces share. ByteWriter::Piece must emit the same fields
// in the same order, and propPlacementBytes and pieceMinBytes must follow any change here.
void ReadPiece(ByteReader& in, BaseModule& piece) {
    piece.cost = in.I16();
    // Fixed at eight entries, one per orientation, so no count is stored in front of them.
    for (uint16_t& index : piece.profileIndexes) {
        index = in.U16();
    }
    ReadOrientedList(in, piece.orientedModuleMeshes, "a piece's mesh list");
    const uint32_t propCount = in.Count16(propPlacementBytes, "a piece's prop list");
    piece.propPlacements.resize(propCount);
    for (PropPlacement& prop : piece.propPlacements) {
        prop.pos = ReadSbyte3(in);
        prop.scale = ReadByte3(in);
        prop.rotationByte = ReadByte3(in);
        prop.prop = in.U16();
        prop.corner = in.I8();
        prop.prioAdd = in.U8();
    }
}

// Reads one mesh as a structure of arrays: all positions, then all normals, and so on, every
// stream sized by the single vertex count. A count up to 65535 is accepted here; the limit of 256
// is applied by Checker::Mesh.
void ReadMesh(ByteReader& in, ModuleMesh& mesh) {
    mesh.material = in.U16();
    mesh.materialType = static_cast<MaterialType>(in.U8());
    mesh.corner = in.U8();
    // The per-vertex streams take 13 bytes per vertex together.
    const uint32_t n = in.Count16(13, "a mesh's vertex list");
    mesh.verts.resize(n);
    mesh.normals.resize(n);
    mesh.tangents.resize(n);
    mesh.concavity.resize(n);
    mesh.uvs.resize(n);
    mesh.outlineUvs.resize(n);
    for (SbyteFloat3& v : mesh.verts) v = ReadSbyte3(in);
    for (SbyteFloat3& v : mesh.normals) v = ReadSbyte3(in);
    for (SbyteFloat3& v : mesh.tangents) v = ReadSbyte3(in);
    for (ByteFloat& v : mesh.concavity) v.value = in.U8();
    for (ByteFloat2& v : mesh.uvs) v = ReadByte2(in);
    // Only the b component is stored in the file.
    for (OutlineUv& v : mesh.outlineUvs) v.b = in.U8();
    // Counts single index bytes, not triangles: two triangles are stored as a count of 6.
    const uint32_t indexCount = in.Count32(1, "a mesh's triangle list");
    if (const uint8_t* p = in.Take(indexCount)) {
        mesh.tris.assign(p, p + indexCount);
    }
}

// Parses every section in file order and returns whether all of it could be read. It judges only
// structure; indexes and value ranges are left to the Checker. On failure the output is partly
// filled, which is why Read passes scratch objects.
bool ReadPayload(ByteReader& in, ModuleLibrary& lib, MiscReferences& misc) {
    in.SetSection("the material names");
    ReadNames(in, lib.materialNames, "the material name list");
    in.SetSection("the prop names");
    ReadNames(in, lib.propNames, "the prop name list");

    in.SetSection("the water sides");
    lib.waterSides.resize(in.Count32(4, "the water side list"));
    for (uint32_t& side : lib.waterSides) {
        side = in.U32();
    }

    in.SetSection("the side profiles");
    // Ten 16-bit values per profile make the 20 bytes.
    lib.sideLookups.resize(in.Count32(20, "the side profile list"));
    for (SideProfile& p : lib.sideLookups) {
        p.v00 = in.U16();
        p.v01 = in.U16();
        p.v10 = in.U16();
        p.v11 = in.U16();
        p.v20 = in.U16();
        p.v21 = in.U16();
        p.v30 = in.U16();
        p.v31 = in.U16();
        p.v4 = in.U16();
        p.v5 = in.U16();
    }

    in.SetSection("the mesh pieces");
    lib.moduleMeshes.resize(in.Count32(meshMinBytes, "the mesh list"));
    for (ModuleMesh& mesh : lib.moduleMeshes) {
        ReadMesh(in, mesh);
        // Stops at the first broken mesh, since the reader would only hand back zeros for the
        // remaining ones. The loops below that read nested lists do the same.
        if (!in.ok()) return false;
    }

    in.SetSection("the modules");
    // On top of the shared piece fields, a module adds the count of its decor list (2) and its
    // corner links (4), so at least 28 bytes.
    lib.modules.resize(in.Count32(pieceMinBytes + 2 + 4, "the module list"));
    for (Module& module : lib.modules) {
        ReadPiece(in, module);
        ReadOrientedList(in, module.decorModules, "a module's decor list");
        module.cornerLinks = in.I32();
        if (!in.ok()) return false;
    }

    in.SetSection("the decor pieces");
    lib.decorModules.resize(in.Count32(pieceMinBytes, "the decor list"));
    for (DecorModule& decor : lib.decorModules) {
        ReadPiece(in, decor);
        if (!in.ok()) return false;
    }

    in.SetSection("the corner lookups");
    lib.cornerLookups.resize(in.Count32(lookupMinBytes, "the corner lookup list"));
    for (CornerLookup& lookup : lib.cornerLookups) {
        // Starts zeroed so the conversion below has defined input even when the bytes run out.
        std::array<uint8_t, 8> codes{};
        if (const uint8_t* p = in.Take(8)) {
            std::memcpy(codes.data(), p, 8);
        }
        lookup.values = ByteQube::FromBytes(codes);
        ReadOrientedList(in, lookup.orientedModules, "a corner lookup's candidate list");
        if (!in.ok()) return false;
    }

    in.SetSection("the decor overlaps");
    lib.decorOverlaps.resize(in.Count32(4, "the decor overlap list"));
    for (int32_t& hash : lib.decorOverlaps) {
        hash = in.I32();
    }

    in.SetSection("the ground texture coordinates");
    lib.groundUv0 = ReadByte2(in);
    lib.groundUv1 = ReadByte2(in);

    in.SetSection("the wire meshes");
    // This list has a 16-bit count, unlike most top-level sections, and the checker limits its
    // length to match.
    misc.italianMeshes.resize(in.Count16(2, "the wire mesh list"));
    for (uint16_t& index : misc.italianMeshes) {
        index = in.U16();
    }

    // The sections must use up the payload exactly. Leftover bytes mean the reader and the writer
    // disagree about the layout, even if every section parsed.
    if (in.ok() && in.Remaining() != 0) {
        in.Fail(Num(in.Remaining()) + (in.Remaining() == 1 ? " byte is" : " bytes are") +
                " left after the last section");
    }
    return in.ok();
}

// ---------------------------------------------------------------------------------------------
// Checking

class Checker {
public:
    const ModuleLibrary& lib;
    std::string error;

    explicit Checker(const ModuleLibrary& lib) : lib(lib) {}

    // Always returns false so that a check can record its message and leave in one return
    // statement.
    bool Fail(std::string text) {
        if (error.empty()) {
            error = std::move(text);
        }
        return false;
    }

    bool Names(const std::vector<std::string>& names, const char* what) {
        if (names.size() > maxShortCount) {
            return Fail(std::string(what) + " has " + Num(names.size()) + " entries; at most 65535 fit");
        }
        for (size_t i = 0; i < names.size(); i++) {
            if (names[i].size() > maxShortCount) {
                return Fail(std::string(what) + " entry " + Num(i) + " is longer than 65535 bytes");
            }
        }
        return true;
    }

    bool Flags(OrientedModule m, const std::string& where) {
        // Masks away the permitted bits; anything left over is a bit the format does not define.
        if ((m.flags & ~OrientedModule::usedFlagBits) != 0) {
            return Fail(where + " has flag bits " + Num(m.flags) + " with unused bits set");
        }
        return true;
    }

    // Checks length, targets and flags of a reference list. targetCount is the size of the list
    // being pointed into, so an index equal to it is already out of range and an empty target list
    // permits no entries.
    bool OrientedList(const std::vector<OrientedModule>& list, size_t targetCount, const char* targetName,
                      const std::string& where) {
        if (list.size() > maxShortCount) {
            return Fail(where + " has " + Num(list.size()) + " entries; at most 65535 fit");
        }
        for (size_t i = 0; i < list.size(); i++) {
            const std::string entry = where + " entry " + Num(i);
            if (list[i].moduleIndex >= targetCount) {
                return Fail(entry + " names " + targetName + " " + Num(list[i].moduleIndex) + ", but the library has " +
                            Num(targetCount));
            }
            if (!Flags(list[i], entry)) {
                return false;
            }
        }
        return true;
    }

    bool Piece(const BaseModule& piece, const std::string& where) {
        // Each orientation needs an existing side profile, so a library with any piece must have
        // at least one.
        for (int o = 0; o < 8; o++) {
            if (piece.profileIndexes[o] >= lib.sideLookups.size()) {
                return Fail(where + ": orientation " + Num(o) + " uses side profile " + Num(piece.profileIndexes[o]) +
                            ", but the library has " + Num(lib.sideLookups.size()));
            }
        }
        if (!OrientedList(piece.orientedModuleMeshes, lib.moduleMeshes.size(), "mesh piece", where + " mesh list")) {
            return false;
        }
        if (piece.propPlacements.size() > maxShortCount) {
            return Fail(where + " has " + Num(piece.propPlacements.size()) + " props; at most 65535 fit");
        }
        for (size_t i = 0; i < piece.propPlacements.size(); i++) {
            const PropPlacement& prop = piece.propPlacements[i];
            if (prop.prop >= lib.propNames.size()) {
                return Fail(where + " prop " + Num(i) + " names prop " + Num(prop.prop) + ", but the library names " +
                            Num(lib.propNames.size()));
            }
            if (prop.corner > 7) {
                return Fail(where + " prop " + Num(i) + " takes its colour from corner " + Num(prop.corner) +
                            "; corners run 0 to 7");
            }
        }
        return true;
    }

    // Checks one mesh for consistent streams, valid triangles and valid material data. The order
    // matters for the messages: the vertex count is settled first because the later tests compare
    // against it.
    bool Mesh(const ModuleMesh& mesh, size_t index) {
        const std::string where = "mesh piece " + Num(index);
        const size_t n = mesh.verts.size();
        if (n > maxMeshVertices) {
            return Fail(where + " has " + Num(n) + " vertices; at most 256 fit byte indexes");
        }
        // The file stores one vertex count for all streams, so a stream of another length would
        // shift everything written after it.
        const std::pair<const char*, size_t> streams[] = {{"normals", mesh.normals.size()},
                                                          {"tangents", mesh.tangents.size()},
                                                          {"concavity values", mesh.concavity.size()},
                                                          {"texture coordinates", mesh.uvs.size()},
                                                          {"outline values", mesh.outlineUvs.size()}};
        for (const auto& [name, size] : streams) {
            if (size != n) {
                return Fail(where + " has " + Num(size) + " " + name + " for " + Num(n) + " vertices");
            }
        }
        if (mesh.tris.size() % 3 != 0) {
            return Fail(where + " has " + Num(mesh.tris.size()) + " triangle indexes, not a multiple of 3");
        }
        if (mesh.tris.size() > 0xFFFFFFFFu) {
            return Fail(where + " has too many triangle indexes");
        }
        for (size_t i = 0; i < mesh.tris.size(); i++) {
            // With 256 vertices every byte value is valid; with none, the triangle list has to be
            // empty.
            if (mesh.tris[i] >= n) {
                return Fail(where + " triangle index " + Num(i) + " is " + Num(mesh.tris[i]) + ", but the piece has " +
                            Num(n) + " vertices");
            }
        }
        if (mesh.material >= lib.materialNames.size()) {
            return Fail(where + " uses material " + Num(mesh.material) + ", but the library names " +
                        Num(lib.materialNames.size()));
        }
        if (static_cast<uint8_t>(mesh.materialType) > static_cast<uint8_t>(MaterialType::Water)) {
            return Fail(where + " has surface kind " + Num(static_cast<uint8_t>(mesh.materialType)) +
                        "; kinds run 0 to 3");
        }
        // Clearing the lowest set bit leaves zero when at most one bit was set: 8 & 7 is 0 and
        // passes, 6 & 5 is 4 and fails. A value of 0 also passes.
        if ((mesh.corner & (mesh.corner - 1)) != 0) {
            return Fail(where + " takes its colour from corner bits " + Num(mesh.corner) +
                        "; at most one bit may be set");
        }
        return true;
    }

    bool Lookup(const CornerLookup& lookup, size_t index) {
        const std::string where = "corner lookup " + Num(index);
        // Runs before the pattern is canonicalized, so the ModuleMath calls below see only codes
        // within range.
        for (const uint8_t code : lookup.values.Bytes()) {
            if (code > ModuleMath::emptyByte) {
                return Fail(where + " pattern " + lookup.values.ToString() + " holds code " + Num(code) +
                            "; codes run 0 to 18");
            }
        }
        // Runs the pattern through the hidden-corner and material-index steps and requires it to
        // come out unchanged. A pattern that changes is stored under a key that a canonical lookup
        // never produces.
        const ByteQube canonical =
            ModuleMath::GetIndexedMaterials(ModuleMath::MarkHiddenCornersAmbigous(lookup.values));
        if (!(canonical == lookup.values)) {
            return Fail(where + " pattern " + lookup.values.ToString() + " is not in canonical form (" +
                        canonical.ToString() + "), so no cell could ever find it");
        }
        return OrientedList(lookup.orientedModules, lib.modules.size(), "module", where + " candidate list");
    }

    // Checks the library together with the wire mesh list. Every failure returns at once, so error
    // describes the first problem in this order.
    bool All(const MiscReferences& misc) {
        if (!Names(lib.materialNames, "the material name list") || !Names(lib.propNames, "the prop name list")) {
            return false;
        }
        for (size_t i = 0; i < lib.moduleMeshes.size(); i++) {
            if (!Mesh(lib.moduleMeshes[i], i)) return false;
        }
        for (size_t i = 0; i < lib.modules.size(); i++) {
            const std::string where = "module " + Num(i);
            if (!Piece(lib.modules[i], where) || !OrientedList(lib.modules[i].decorModules, lib.decorModules.size(),
                                                               "decor piece", where + " decor list")) {
                return false;
            }
        }
        for (size_t i = 0; i < lib.decorModules.size(); i++) {
            if (!Piece(lib.decorModules[i], "decor piece " + Num(i))) return false;
        }
        // Maps each pattern to the index of the lookup that introduced it, so a duplicate can be
        // reported with both positions.
        std::unordered_map<ByteQube, size_t> seen;
        seen.reserve(lib.cornerLookups.size());
        for (size_t i = 0; i < lib.cornerLookups.size(); i++) {
            if (!Lookup(lib.cornerLookups[i], i)) return false;
            // emplace leaves an existing entry alone, so on a repeat the iterator points to the
            // earlier lookup.
            const auto [it, added] = seen.emplace(lib.cornerLookups[i].values, i);
            if (!added) {
                return Fail("corner lookups " + Num(it->second) + " and " + Num(i) + " both list pattern " +
                            lib.cornerLookups[i].values.ToString());
            }
        }
        // Starts at 1 to compare with the entry before, which also lets empty and single-entry
        // lists through. Equal neighbours are allowed: 3, 3, 7 passes, while 3, 7, 5 fails at
        // entry 2.
        for (size_t i = 1; i < lib.decorOverlaps.size(); i++) {
            if (lib.decorOverlaps[i] < lib.decorOverlaps[i - 1]) {
                return Fail("the decor overlap list is not sorted ascending at entry " + Num(i));
            }
        }
        if (misc.italianMeshes.size() > maxShortCount) {
            return Fail("the wire mesh list has " + Num(misc.italianMeshes.size()) + " entries; at most 65535 fit");
        }
        for (size_t i = 0; i < misc.italianMeshes.size(); i++) {
            if (misc.italianMeshes[i] >= lib.moduleMeshes.size()) {
                return Fail("wire mesh " + Num(i) + " names mesh piece " + Num(misc.italianMeshes[i]) +
                            ", but the library has " + Num(lib.moduleMeshes.size()));
            }
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// Writing (only after the checker passed, so every count fits its field)

class ByteWriter {
public:
    std::vector<uint8_t> out;

    void U8(uint8_t v) { out.push_back(v); }
    void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
    void U16(uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) {
        // Emits bits 0 to 7 first and 24 to 31 last, so 0x12345678 becomes 78 56 34 12.
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Count16(size_t n) { U16(static_cast<uint16_t>(n)); }
    void Count32(size_t n) { U32(static_cast<uint32_t>(n)); }
    void Text(const std::string& s) {
        Count16(s.size());
        out.insert(out.end(), s.begin(), s.end());
    }
    void Sbyte3(SbyteFloat3 v) {
        I8(v.x);
        I8(v.y);
        I8(v.z);
    }
    void Byte3(ByteFloat3 v) {
        U8(v.x);
        U8(v.y);
        U8(v.z);
    }
    void Byte2(ByteFloat2 v) {
        U8(v.x);
        U8(v.y);
    }
    void Oriented(OrientedModule m) {
        U16(m.moduleIndex);
        U8(m.flags);
    }
    void OrientedList(const std::vector<OrientedModule>& list) {
        Count16(list.size());
        for (const OrientedModule m : list) Oriented(m);
    }
    // Counterpart of ReadPiece; it serves modules and decor pieces alike, and the caller appends
    // whatever the derived type adds.
    void Piece(const BaseModule& piece) {
        I16(piece.cost);
        for (const uint16_t index : piece.profileIndexes) U16(index);
        OrientedList(piece.orientedModuleMeshes);
        Count16(piece.propPlacements.size());
        for (const PropPlacement& prop : piece.propPlacements) {
            Sbyte3(prop.pos);
            Byte3(prop.scale);
            Byte3(prop.rotationByte);
            U16(prop.prop);
            I8(prop.corner);
            U8(prop.prioAdd);
        }
    }
};

// Counterpart of ReadPayload, section for section. Changing the order or width of any field on one
// side only makes the files unreadable, so both must change together, along with the minimum sizes
// and the version.
void WritePayload(ByteWriter& w, const ModuleLibrary& lib, const MiscReferences& misc) {
    w.Count16(lib.materialNames.size());
    for (const std::string& name : lib.materialNames) w.Text(name);
    w.Count16(lib.propNames.size());
    for (const std::string& name : lib.propNames) w.Text(name);

    w.Count32(lib.waterSides.size());
    for (const uint32_t side : lib.waterSides) w.U32(side);

    w.Count32(lib.sideLookups.size());
    for (const SideProfile& p : lib.sideLookups) {
        // The list spells out the storage order, which must stay the order in which ReadPayload
        // assigns the ten fields.
        for (const uint16_t v : {p.v00, p.v01, p.v10, p.v11, p.v20, p.v21, p.v30, p.v31, p.v4, p.v5}) w.U16(v);
    }

    w.Count32(lib.moduleMeshes.size());
    for (const ModuleMesh& mesh : lib.moduleMeshes) {
        w.U16(mesh.material);
        w.U8(static_cast<uint8_t>(mesh.materialType));
        w.U8(mesh.corner);
        w.Count16(mesh.verts.size());
        // Only the vertex count was written, so the six streams must all have that length;
        // Checker::Mesh has ensured it.
        for (const SbyteFloat3 v : mesh.verts) w.Sbyte3(v);
        for (const SbyteFloat3 v : mesh.normals) w.Sbyte3(v);
        for (const SbyteFloat3 v : mesh.tangents) w.Sbyte3(v);
        for (const ByteFloat v : mesh.concavity) w.U8(v.value);
        for (const ByteFloat2 v : mesh.uvs) w.Byte2(v);
        for (const OutlineUv v : mesh.outlineUvs) w.U8(v.b);
        w.Count32(mesh.tris.size());
        w.out.insert(w.out.end(), mesh.tris.begin(), mesh.tris.end());
    }

    w.Count32(lib.modules.size());
    for (const Module& module : lib.modules) {
        w.Piece(module);
        w.OrientedList(module.decorModules);
        w.I32(module.cornerLinks);
    }

    w.Count32(lib.decorModules.size());
    for (const DecorModule& decor : lib.decorModules) w.Piece(decor);

    w.Count32(lib.cornerLookups.size());
    for (const CornerLookup& lookup : lib.cornerLookups) {
        for (const uint8_t code : lookup.values.Bytes()) w.U8(code);
        w.OrientedList(lookup.orientedModules);
    }

    w.Count32(lib.decorOverlaps.size());
    for (const int32_t hash : lib.decorOverlaps) w.I32(hash);

    w.Byte2(lib.groundUv0);
    w.Byte2(lib.groundUv1);

    w.Count16(misc.italianMeshes.size());
    for (const uint16_t index : misc.italianMeshes) w.U16(index);
}

}  // namespace

// Computes the standard CRC-32: the register starts with all bits set and is inverted at the end.
// Without the initial value, leading zero bytes would not affect the result. Empty input gives 0.
uint32_t ModuleLibraryFile::Checksum(std::span<const uint8_t> bytes) {
    // Built on the first call and shared afterwards; initialization of a function-local static is
    // thread-safe in C++.
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t b : bytes) {
        // The low byte of the register combined with the input byte picks the entry, and the other
        // 24 bits move down to meet it.
        crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Decodes a library from memory. On failure it returns false with a message in error and leaves
// library and misc as they were; on success error is not touched, so callers should go by the
// return value.
bool ModuleLibraryFile::Read(std::span<const uint8_t> bytes, ModuleLibrary& library, MiscReferences& misc,
                             std::string& error) {
    // Everything below relies on a full header being present, which is why the header reads need
    // no ok() test of their own.
    if (bytes.size() < headerSize) {
        error = "the file is too short to be a module library (" + Num(bytes.size()) + " bytes)";
        return false;
    }
    if (std::memcmp(bytes.data(), magic, 4) != 0) {
        error = "not a module library file (wrong magic number)";
        return false;
    }
    ByteReader header(bytes.first(headerSize));
    // Skips the magic number compared above. Version 2, reserved 2, payload size 4 and checksum 4
    // follow, 16 bytes in all.
    header.Take(4);
    const uint16_t fileVersion = header.U16();
    const uint16_t reserved = header.U16();
    const uint32_t payloadSize = header.U32();
    const uint32_t checksum = header.U32();
    // Tested before the other fields so that a file of a different version is reported as such.
    // Only an exact match is accepted, older or newer.
    if (fileVersion != version) {
        error = "module library version " + Num(fileVersion) + " is not supported (this program reads version " +
                Num(version) + ")";
        return false;
    }
    if (reserved != 0) {
        error = "the header's reserved field is " + Num(reserved) + ", not 0";
        return false;
    }
    const std::span<const uint8_t> payload = bytes.subspan(headerSize);
    // Must match exactly in both directions. A header announcing 100 bytes with 90 present is
    // reported as truncated; with 110 present the sizes are reported without that word.
    if (payloadSize != payload.size()) {
        error = "the header announces " + Num(payloadSize) + " bytes of data but the file holds " +
                Num(payload.size()) + (payload.size() < payloadSize ? " (truncated)" : "");
        return false;
    }
    // Covers the payload only; the header fields are guarded by their own checks above.
    if (Checksum(payload) != checksum) {
        error = "the checksum does not match: the file is damaged";
        return false;
    }

    // Parsing and checking work on local objects, so a file that fails halfway cannot leave the
    // caller with a mixture of old and new data.
    ModuleLibrary scratch;
    MiscReferences scratchMisc;
    ByteReader in(payload);
    if (!ReadPayload(in, scratch, scratchMisc)) {
        error = in.error;
        return false;
    }
    Checker checker(scratch);
    if (!checker.All(scratchMisc)) {
        error = checker.error;
        return false;
    }
    // Runs after the checker, so it sees only indexes that were found to be in range, and before
    // the move, so the caller receives a library already set up.
    scratch.Setup();
    library = std::move(scratch);
    misc = std::move(scratchMisc);
    return true;
}

// Encodes a library into memory. The checks are those Read applies, so a library that Read would
// reject is refused here; bytes is replaced only on success.
bool ModuleLibraryFile::Write(const ModuleLibrary& library, const MiscReferences& misc, std::vector<uint8_t>& bytes,
                              std::string& error) {
    Checker checker(library);
    if (!checker.All(misc)) {
        error = checker.error;
        return false;
    }
    ByteWriter payload;
    WritePayload(payload, library, misc);
    // The size field has 32 bits. This also covers the top-level 32-bit counts, which the checker
    // does not limit: their items take at least 4 bytes each, so a list too long for its count
    // makes the payload too large as well.
    if (payload.out.size() > 0xFFFFFFFFu) {
        error = "the library is larger than 4 GiB";
        return false;
    }

    // The header needs the finished payload's size and checksum, so the payload is built first and
    // copied in behind it.
    ByteWriter file;
    file.out.insert(file.out.end(), std::begin(magic), std::end(magic));
    file.U16(version);
    // The reserved field; Read refuses any value other than 0.
    file.U16(0);
    file.U32(static_cast<uint32_t>(payload.out.size()));
    file.U32(Checksum(payload.out));
    file.out.insert(file.out.end(), payload.out.begin(), payload.out.end());
    bytes = std::move(file.out);
    return true;
}

// Reads the whole file into memory and decodes it with Read. Every failure, from opening to
// checking, ends at the log call at the bottom and is also returned through error.
bool ModuleLibraryFile::Load(const std::string& path, ModuleLibrary& library, MiscReferences& misc,
                             std::string& error) {
    // Binary mode prevents newline translation, which on Windows would alter the bytes and break
    // the size and checksum tests.
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = "cannot open " + path;
    } else {
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        if (stream.bad()) {
            error = "cannot read " + path;
        } else if (Read(bytes, library, misc, error)) {
            return true;
        }
    }
    engine::Log::Error("Module library " + path + " was not loaded: " + error);
    return false;
}

// Encodes first and touches the disk afterwards, so a library that fails the checks leaves the
// existing file alone. Unlike Load, it logs nothing itself and leaves reporting to the caller.
bool ModuleLibraryFile::Save(const std::string& path, const ModuleLibrary& library, const MiscReferences& misc,
                             std::string& error) {
    std::vector<uint8_t> bytes;
    if (!Write(library, misc, bytes, error)) {
        return false;
    }
    // Through a temporary beside it: a failed write leaves the library that was there whole.
    return engine::files::WriteFile(path, bytes, &error);
}

}  // namespace Kestrow::Modules
