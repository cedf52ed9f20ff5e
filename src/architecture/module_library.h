#pragma once
// The module library: every piece the system can place, the side profiles that decide what fits
// next to what, the packed mesh pieces, the table from corner pattern to candidates and the decor
// pairs that must not share a cell. It is made offline, read from one file (module_library_file.h)
// and never changed while the program runs; only the corner dictionary is built at load.
//
// Every index stored in a record refers to a position in one of the library's lists. Materials and
// prop templates live outside the library: records name them by index into materialNames and
// propNames, which the builder and the prop placer resolve.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "core/byte_qube.h"
#include "core/oriented_module.h"
#include "core/side_profile.h"
#include "util/packed.h"

namespace Kestrow {

// One prop carried by a piece, in the piece's unit cube.
struct PropPlacement {
    Veln::Utils::SbyteFloat3 pos;
    // Used doubled: 0 to 1.9921875.
    Veln::Utils::ByteFloat3 scale;
    // Raw bytes, one unit = 1.40625 degrees.
    Veln::Utils::ByteFloat3 rotationByte;
    // Index into ModuleLibrary::propNames.
    uint16_t prop = 0;
    // Corner 0 to 7 whose voxel colours the prop; negative for none.
    int8_t corner = -1;
    uint8_t prioAdd = 0;
};

struct BaseModule {
    // Lower is preferred; the solver adds a fraction below 1, so the integer part decides first.
    int16_t cost = 0;
    // Per orientation 0 to 7: index into sideLookups of the piece's profile in that orientation.
    std::array<uint16_t, 8> profileIndexes{};
    // Mesh pieces: moduleIndex into moduleMeshes, orientation relative to the piece.
    std::vector<Modules::OrientedModule> orientedModuleMeshes;
    std::vector<PropPlacement> propPlacements;
};

struct Module : BaseModule {
    // Decor pieces that may go with this module: moduleIndex into decorModules, orientation
    // relative to the module.
    std::vector<Modules::OrientedModule> decorModules;
    // Bit GetCornerLinkIndex(a, b) set when the geometry joins corners a and b.
    int32_t cornerLinks = 0;
};

struct DecorModule : BaseModule {};

enum class MaterialType : uint8_t { None = 0, Ground = 1, Dirt = 2, Water = 3 };

namespace Modules {

// Outline direction of one vertex: x in bits 0-1 (1 is -1, 2 is +1), y in bits 2-3 (4 is -1,
// 8 is +1); any other bit pattern reads as 0.
struct OutlineUv {
    uint8_t b = 0;

    int x() const {
        const int bits = b & 0x03;
        return bits == 1 ? -1 : (bits == 2 ? 1 : 0);
    }
    int y() const {
        const int bits = b & 0x0C;
        return bits == 4 ? -1 : (bits == 8 ? 1 : 0);
    }
    // Only -1, 0 and 1; anything else throws std::out_of_range and stores nothing.
    void set_x(int value);
    void set_y(int value);

    glm::vec2 uv() const { return glm::vec2(static_cast<float>(x()), static_cast<float>(y())); }
    bool border() const { return (b & 0x0F) != 0; }
};

}  // namespace Modules

// One mesh piece in the module's unit cube, every stream one entry per vertex.
struct ModuleMesh {
    // Index into ModuleLibrary::materialNames.
    uint16_t material = 0;
    std::vector<Veln::Utils::SbyteFloat3> verts;
    std::vector<Veln::Utils::SbyteFloat3> normals;
    std::vector<Veln::Utils::SbyteFloat3> tangents;
    std::vector<Veln::Utils::ByteFloat> concavity;
    std::vector<Veln::Utils::ByteFloat2> uvs;
    std::vector<Modules::OutlineUv> outlineUvs;
    // Vertex indices, three per triangle; a piece has at most 256 vertices.
    std::vector<uint8_t> tris;
    MaterialType materialType = MaterialType::None;
    // One-hot: bit k set means the piece takes the colour of the module's corner k; 0 means corner 7.
    uint8_t corner = 0;
};

// Meshes of the wire props, named by index into the library's moduleMeshes.
struct MiscReferences {
    std::vector<uint16_t> italianMeshes;
};

namespace Modules {

struct CornerLookup {
    // The canonical corner pattern: hidden corners marked any, colours renumbered.
    ByteQube values;
    // Candidates for the pattern, each already oriented to fit it, in the order the solver
    // examines them.
    std::vector<OrientedModule> orientedModules;
};

class ModuleLibrary {
public:
    // Side values a ground-level cell may show toward a lateral side with no neighbour (the sea).
    std::vector<uint32_t> waterSides;
    // Index 0 is the empty module: the builder clears the cell instead of building.
    std::vector<Module> modules;
    std::vector<DecorModule> decorModules;
    std::vector<CornerLookup> cornerLookups;
    std::vector<SideProfile> sideLookups;
    std::vector<ModuleMesh> moduleMeshes;
    // Sorted ascending: pair hashes of oriented decor pieces that must not share a cell.
    std::vector<int32_t> decorOverlaps;
    Veln::Utils::ByteFloat2 groundUv0;
    Veln::Utils::ByteFloat2 groundUv1;
    std::vector<std::string> materialNames;
    std::vector<std::string> propNames;

    // Not stored: canonical corner pattern -> index into cornerLookups. Built by Setup.
    std::unordered_map<ByteQube, int32_t> cornerDict;

    // Rebuilds cornerDict. A pattern listed twice is a faulty library: the error is logged, the
    // first entry kept, and false returned. The file loader refuses such files before this runs.
    bool Setup();

    // Index of the lookup for a canonical pattern, -1 when there is none.
    int32_t FindCornerLookup(const ByteQube& key) const {
        const auto it = cornerDict.find(key);
        return it == cornerDict.end() ? -1 : it->second;
    }

    bool IsWaterSide(uint32_t value) const {
        for (const uint32_t side : waterSides) {
            if (side == value) {
                return true;
            }
        }
        return false;
    }

    // Whether two oriented decor pieces must not both stay in one cell; order does not matter.
    bool GetDecorOverlap(OrientedModule decor0, OrientedModule decor1) const;
};

}  // namespace Modules

}  // namespace Kestrow
