/*
 * Reduces each of a module's six faces to a number, so that faces can be matched by comparing
 * integers. A face is described by the classes of its four corners and by the outline the packed
 * mesh leaves on the face plane. LabelTable numbers these descriptions, and ModuleProfile and
 * DecorProfile gather the labels into a SideProfile, which ProfileTable numbers in turn. Lateral
 * faces are labelled twice, plain and mirrored, because a neighbour sees the same face from the
 * other side.
 */
#include "tools/modgen/profiles.h"

#include <algorithm>

#include "core/module_math.h"

namespace Kestrow::Modules::Processing {

namespace {

CornerClass SolidClass(LevelClass level, bool topLayer) {
    switch (level) {
    case LevelClass::Sea: return topLayer ? CornerClass::Ground : CornerClass::Water;
    case LevelClass::Land: return topLayer ? CornerClass::Colour : CornerClass::Ground;
    case LevelClass::Upper: return CornerClass::Colour;
    }
    return CornerClass::Colour;
}

// Face coordinates of an oriented packed point, and whether it lies on the face plane.
bool OnFace(const glm::ivec3& p, int side, int& u, int& v) {
    // u runs the same way around the cell on all four lateral sides. A point at x = 50 has u = 50
    // on side 0 but u = -50 on side 2, where the neighbour meets it. Caps use x and z on both
    // faces and need no mirroring.
    switch (side) {
    case 0:
        u = p.x;
        v = p.y;
        return p.z == -127;
    case 1:
        u = p.z;
        v = p.y;
        return p.x == 127;
    case 2:
        u = -p.x;
        v = p.y;
        return p.z == 127;
    case 3:
        u = -p.z;
        v = p.y;
        return p.x == -127;
    case 4:
        u = p.x;
        v = p.z;
        return p.y == -127;
    case 5:
        u = p.x;
        v = p.z;
        return p.y == 127;
    }
    return false;
}

// An edge shared by two triangles can arrive in both directions, as (5,0,-5,0) and (-5,0,5,0).
// Putting the smaller end first lets the repeat be removed, and sorting makes equal outlines equal
// as keys.
void Normalise(CrossSection& c) {
    for (auto& s : c) {
        if (std::make_pair(s[2], s[3]) < std::make_pair(s[0], s[1])) {
            std::swap(s[0], s[2]);
            std::swap(s[1], s[3]);
        }
    }
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
}

}  // namespace

FaceSignature SignatureOf(const Shape& cellShape, int side) {
    FaceSignature sig{};
    if (side < 4) {
        // The lower pair comes first, then the upper: side 3 reads corners 3, 0, 7, 4. lateral and
        // vertical hold each slot's neighbours within the face.
        const int corners[4] = {side, (side + 1) % 4, side + 4, (side + 1) % 4 + 4};
        const int lateral[4] = {1, 0, 3, 2};
        const int vertical[4] = {2, 3, 0, 1};
        for (int i = 0; i < 4; i++) {
            if (!cellShape.Solid(corners[i])) continue;
            // A corner is covered when both its neighbours on the face are solid. With only 0, 1
            // and 4 solid, corner 0 on side 0 is covered, while 1 and 4 keep the class of their
            // layer.
            const bool covered = cellShape.Solid(corners[lateral[i]]) && cellShape.Solid(corners[vertical[i]]);
            sig[static_cast<size_t>(i)] = covered ? CornerClass::Covered : SolidClass(cellShape.level, i >= 2);
        }
        return sig;
    }
    const int base = side == 4 ? 0 : 4;
    for (int i = 0; i < 4; i++) {
        if (!cellShape.Solid(base + i)) continue;
        // The corners of a cap form a ring, so the neighbours are one step either way; the
        // diagonal one is not consulted.
        const bool covered = cellShape.Solid(base + (i + 1) % 4) && cellShape.Solid(base + (i + 3) % 4);
        sig[static_cast<size_t>(i)] = covered ? CornerClass::Covered : SolidClass(cellShape.level, side == 5);
    }
    return sig;
}

FaceSignature Mirrored(const FaceSignature& s) { return {s[1], s[0], s[3], s[2]}; }

CrossSection CrossSectionOf(const std::vector<const ModuleMesh*>& meshes, int orientation, int side) {
    const Orientation& o = ModuleMath::orientations[static_cast<size_t>(orientation)];
    CrossSection out;
    std::vector<std::pair<int, int>> touching;
    for (const ModuleMesh* mesh : meshes) {
        std::vector<glm::ivec3> pts;
        pts.reserve(mesh->verts.size());
        for (const auto& v : mesh->verts) {
            const Veln::Utils::SbyteFloat3 t = o.MultiplyPoint(v);
            pts.emplace_back(t.x, t.y, t.z);
        }
        for (size_t t = 0; t + 2 < mesh->tris.size(); t += 3) {
            for (int e = 0; e < 3; e++) {
                const int ia = mesh->tris[t + static_cast<size_t>(e)];
                const int ib = mesh->tris[t + static_cast<size_t>((e + 1) % 3)];
                int ua, va, ub, vb;
                if (OnFace(pts[static_cast<size_t>(ia)], side, ua, va) &&
                    OnFace(pts[static_cast<size_t>(ib)], side, ub, vb)) {
                    out.push_back({ua, va, ub, vb});
                }
            }
        }
        for (size_t i = 0; i < pts.size(); i++) {
            int u, v;
            if (OnFace(pts[i], side, u, v)) touching.push_back({u, v});
        }
    }
    // Points where geometry only touches the face count too, unless an edge already covers them.
    for (const auto& [u, v] : touching) {
        bool covered = false;
        for (const auto& s : out) {
            // Zero means the point is in line with the segment. For (0,0)-(10,10), point (5,5)
            // gives 0 and is covered, while (5,6) gives 10 and is not. Points added below are
            // tested too, so a repeated one goes in once.
            const long cross =
                static_cast<long>(s[2] - s[0]) * (v - s[1]) - static_cast<long>(s[3] - s[1]) * (u - s[0]);
            const bool within = std::min(s[0], s[2]) <= u && u <= std::max(s[0], s[2]) && std::min(s[1], s[3]) <= v &&
                                v <= std::max(s[1], s[3]);
            if (cross == 0 && within) {
                covered = true;
                break;
            }
        }
        if (!covered) out.push_back({u, v, u, v});
    }
    Normalise(out);
    return out;
}

// Negating u can change which end is smaller, so the section is normalised again before it serves
// as a key.
CrossSection MirroredSection(const CrossSection& c) {
    CrossSection out = c;
    for (auto& s : out) {
        s[0] = -s[0];
        s[2] = -s[2];
    }
    Normalise(out);
    return out;
}

// Open and fully covered faces without an outline get the fixed labels 0 and 1 for both kinds;
// decor without an outline gets 0.
LabelTable::LabelTable() {
    const FaceSignature open{};
    const FaceSignature closed{CornerClass::Covered, CornerClass::Covered, CornerClass::Covered, CornerClass::Covered};
    for (const LabelKind kind : {LabelKind::Lateral, LabelKind::Cap}) {
        std::vector<int> key = {static_cast<int>(kind)};
        for (const CornerClass c : open) key.push_back(static_cast<int>(c));
        labels[key] = 0;
        key = {static_cast<int>(kind)};
        for (const CornerClass c : closed) key.push_back(static_cast<int>(c));
        labels[key] = 1;
    }
    labels[{static_cast<int>(LabelKind::Decor)}] = 0;
}

uint16_t LabelTable::Intern(LabelKind kind, const FaceSignature& signature, const CrossSection& section) {
    // The key is the kind, four corner classes unless it is decor, then four numbers per segment.
    // Sections must arrive normalised, since their order is part of the key.
    std::vector<int> key = {static_cast<int>(kind)};
    if (kind != LabelKind::Decor) {
        for (const CornerClass c : signature) key.push_back(static_cast<int>(c));
    }
    for (const auto& s : section) key.insert(key.end(), s.begin(), s.end());
    const auto it = labels.find(key);
    if (it != labels.end()) return it->second;
    labels.emplace(key, next);
    return next++;
}

// cellShape must already be turned to the given orientation, while the meshes are still in module
// space and are turned here. Where two cells meet in the same face, one's plain label equals the
// other's mirrored label.
SideProfile ModuleProfile(LabelTable& table, const std::vector<const ModuleMesh*>& meshes, const Shape& cellShape,
                          int orientation) {
    uint16_t g0[4], g1[4];
    for (int k = 0; k < 4; k++) {
        const FaceSignature sig = SignatureOf(cellShape, k);
        const CrossSection c = CrossSectionOf(meshes, orientation, k);
        g0[k] = table.Intern(LabelKind::Lateral, sig, c);
        g1[k] = table.Intern(LabelKind::Lateral, Mirrored(sig), MirroredSection(c));
    }
    SideProfile p;
    p.v00 = g0[0];
    p.v01 = g1[0];
    p.v10 = g0[1];
    p.v11 = g1[1];
    p.v20 = g0[2];
    p.v21 = g1[2];
    p.v30 = g0[3];
    p.v31 = g1[3];
    p.v4 = table.Intern(LabelKind::Cap, SignatureOf(cellShape, 4), CrossSectionOf(meshes, orientation, 4));
    p.v5 = table.Intern(LabelKind::Cap, SignatureOf(cellShape, 5), CrossSectionOf(meshes, orientation, 5));
    return p;
}

SideProfile DecorProfile(LabelTable& table, const std::vector<const ModuleMesh*>& meshes, int orientation) {
    uint16_t g0[4], g1[4];
    for (int k = 0; k < 4; k++) {
        // A ledge that does not touch a face gets label 0 there; corner classes play no part.
        const CrossSection c = CrossSectionOf(meshes, orientation, k);
        g0[k] = table.Intern(LabelKind::Decor, {}, c);
        g1[k] = table.Intern(LabelKind::Decor, {}, MirroredSection(c));
    }
    SideProfile p;
    p.v00 = g0[0];
    p.v01 = g1[0];
    p.v10 = g0[1];
    p.v11 = g1[1];
    p.v20 = g0[2];
    p.v21 = g1[2];
    p.v30 = g0[3];
    p.v31 = g1[3];
    p.v4 = table.Intern(LabelKind::Decor, {}, CrossSectionOf(meshes, orientation, 4));
    p.v5 = table.Intern(LabelKind::Decor, {}, CrossSectionOf(meshes, orientation, 5));
    return p;
}

ProfileTable::ProfileTable() { Intern(SideProfile()); }

uint16_t ProfileTable::Intern(const SideProfile& p) {
    const std::array<uint16_t, 10> key = {p.v00, p.v01, p.v10, p.v11, p.v20, p.v21, p.v30, p.v31, p.v4, p.v5};
    const auto it = index.find(key);
    if (it != index.end()) return it->second;
    // The index is the position in profiles, so entries must not be reordered or removed.
    const uint16_t i = static_cast<uint16_t>(profiles.size());
    profiles.push_back(p);
    index.emplace(key, i);
    return i;
}

}  // namespace Kestrow::Modules::Processing
