#pragma once
// Side profiles read off the packed geometry. A face's label is the interned pair of the face's
// corner classes and its cross-section: every edge of the oriented mesh pieces that lies in the
// face plane, on the packed grid, read from corner k to k + 1 (Get0) or mirrored (Get1). Labels 0
// and 1 are the open face (all four corners empty, nothing crossing) and the closed one (all four
// corners solid and covered, nothing crossing). Because labels come from the geometry itself, a
// rule that would leave a seam shows up as two labels that do not match.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "architecture/module_library.h"
#include "core/side_profile.h"
#include "tools/modgen/patterns.h"

namespace Kestrow::Modules::Processing {

enum class CornerClass : uint8_t { Empty = 0, Covered = 1, Water = 2, Ground = 3, Colour = 4 };

// The classes of one face's corners: lateral faces in the order (k, k + 1, k + 4, k + 5), the
// bottom and top faces in corner order. A corner is Covered when both its neighbours within the
// face are solid, since its own code may be hidden from one of the two cells.
using FaceSignature = std::array<CornerClass, 4>;
FaceSignature SignatureOf(const Shape& cellShape, int side);
FaceSignature Mirrored(const FaceSignature& s);

// Segments (u0, v0, u1, v1) in the face's own coordinates on the packed grid: lateral faces
// (t, y) with t running from corner k to k + 1, the bottom and top faces (x, z).
using CrossSection = std::vector<std::array<int, 4>>;
CrossSection CrossSectionOf(const std::vector<const ModuleMesh*>& meshes, int orientation, int side);
CrossSection MirroredSection(const CrossSection& c);

enum class LabelKind : uint8_t { Lateral = 0, Cap = 1, Decor = 2 };

class LabelTable {
public:
    LabelTable();
    uint16_t Intern(LabelKind kind, const FaceSignature& signature, const CrossSection& section);
    size_t size() const { return next; }

private:
    std::map<std::vector<int>, uint16_t> labels;
    uint16_t next = 2;
};

// The module's profile in one orientation. cellShape is the module's shape turned into the cell.
SideProfile ModuleProfile(LabelTable& table, const std::vector<const ModuleMesh*>& meshes, const Shape& cellShape,
                          int orientation);
// A decor piece's profile: a label where its geometry crosses a face, 0 elsewhere.
SideProfile DecorProfile(LabelTable& table, const std::vector<const ModuleMesh*>& meshes, int orientation);

// Interns profiles by value; index 0 is the all-zero profile.
class ProfileTable {
public:
    ProfileTable();
    uint16_t Intern(const SideProfile& profile);
    std::vector<SideProfile> profiles;

private:
    std::map<std::array<uint16_t, 10>, uint16_t> index;
};

}  // namespace Kestrow::Modules::Processing
