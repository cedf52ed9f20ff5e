#pragma once
// The module library file: one binary file holding a ModuleLibrary and its MiscReferences.
//
// Layout (little-endian):
//   header, 16 bytes: magic "KMLB", u16 version (1), u16 reserved (0), u32 payload size,
//                     u32 CRC-32 (IEEE) of the payload
//   payload, sections in this order (a "list" is a count followed by its items):
//     materialNames   u16 count; each u16 length + UTF-8 bytes
//     propNames       u16 count; each u16 length + UTF-8 bytes
//     waterSides      u32 count; u32 each
//     sideLookups     u32 count; 10 x u16 each (v00 v01 v10 v11 v20 v21 v30 v31 v4 v5)
//     moduleMeshes    u32 count; each: u16 material, u8 materialType, u8 corner, u16 vertex count n,
//                     n x 3 i8 verts, n x 3 i8 normals, n x 3 i8 tangents, n x u8 concavity,
//                     n x 2 u8 uvs, n x u8 outline, u32 index count, that many u8 indexes
//     modules         u32 count; each: piece, u16 count + oriented decor refs, i32 cornerLinks
//     decorModules    u32 count; each: piece
//     cornerLookups   u32 count; each: 8 u8 codes, u16 count + oriented candidates
//     decorOverlaps   u32 count; i32 each
//     groundUv0, groundUv1   2 u8 each
//     italianMeshes   u16 count; u16 mesh index each
//   piece: i16 cost, 8 x u16 profile indexes, u16 count + oriented mesh refs,
//          u16 count + props (3 i8 pos, 3 u8 scale, 3 u8 rotation, u16 prop, i8 corner, u8 prioAdd)
//   oriented ref: u16 index, u8 flags
//
// The reader checks every count against the bytes left, every index against its list, and the
// invariants the solver and the builder rely on (canonical and unique corner patterns, sorted
// overlap pairs, triangle lists within their piece). A file that fails any check is refused as a
// whole with a message naming the first problem; the library being loaded into stays as it was.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "architecture/module_library.h"

namespace Kestrow::Modules {

struct ModuleLibraryFile {
    ModuleLibraryFile() = delete;

    static constexpr char magic[4] = {'K', 'M', 'L', 'B'};
    static constexpr uint16_t version = 1;
    static constexpr size_t headerSize = 16;

    // On success replaces library (with its corner dictionary built) and misc. On failure leaves
    // both untouched and says why in error.
    static bool Read(std::span<const uint8_t> bytes, ModuleLibrary& library, MiscReferences& misc, std::string& error);

    // Encodes library and misc. Refuses (false, error set, bytes untouched) anything the reader
    // would refuse, so a file the authoring tool writes always loads.
    static bool Write(const ModuleLibrary& library, const MiscReferences& misc, std::vector<uint8_t>& bytes,
                      std::string& error);

    // Reads a file from disk; a refusal is also logged as an error.
    static bool Load(const std::string& path, ModuleLibrary& library, MiscReferences& misc, std::string& error);
    // Writes through a temporary file beside the target, so a failed write never leaves a
    // half-written library in place.
    static bool Save(const std::string& path, const ModuleLibrary& library, const MiscReferences& misc,
                     std::string& error);

    // CRC-32 (IEEE 802.3, reflected, initial and final xor 0xFFFFFFFF) as the header stores it.
    static uint32_t Checksum(std::span<const uint8_t> bytes);
};

}  // namespace Kestrow::Modules
