/*
 * Turns the enumerated corner keys into a complete module library in memory. Keys are reduced to
 * orbit representatives; each one is built once, packed, profiled in all eight orientations, and
 * given one module per distinct prop variant. A second pass over the keys lists the modules and
 * orientations that fit, dropping lookalikes by fingerprint. The label and profile tables are
 * shared by the whole run, so equal faces get equal numbers. Modules, meshes and profiles refer to
 * each other by position, so they are only appended to, and Setup comes last.
 */
#include "tools/modgen/library.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "core/house_swatches.h"
#include "core/module_math.h"
#include "tools/modgen/author_mesh.h"
#include "tools/modgen/geometry.h"
#include "tools/modgen/profiles.h"

namespace Kestrow::Modules::Processing {

using Veln::Utils::ByteFloat3;
using Veln::Utils::SbyteFloat3;

namespace {

// Compares exactly, floats included, and by position, so the same spots listed in another order
// count as different.
bool SameSpots(const std::vector<PropSpot>& a, const std::vector<PropSpot>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].kind != b[i].kind || a[i].pos != b[i].pos || a[i].yawDegrees != b[i].yawDegrees ||
            a[i].corner != b[i].corner || a[i].prioAdd != b[i].prioAdd || a[i].scale != b[i].scale) {
            return false;
        }
    }
    return true;
}

// Maps a full turn to 256 steps: 90 degrees gives 64, and -90 becomes 270 and gives 192. Rounding
// can reach 256, as it does for 359.5, and the mask wraps that back to 0. Adding 360 once keeps
// fmod's result from being negative for angles down to -360.
uint8_t AngleToByte(float degrees) {
    const float a = std::fmod(degrees + 360.0f, 360.0f);
    return static_cast<uint8_t>(static_cast<int>(a * 0.7111111f + 0.5f) & 0xFF);
}

PropPlacement ToPlacement(const PropSpot& spot) {
    PropPlacement p;
    p.pos = SbyteFloat3(std::clamp(spot.pos.x, -0.5f, 0.5f), std::clamp(spot.pos.y, -0.5f, 0.5f),
                        std::clamp(spot.pos.z, -0.5f, 0.5f));
    const float s = spot.scale * 0.5f;
    p.scale = ByteFloat3(s, s, s);
    p.rotationByte.x = 0;
    p.rotationByte.y = AngleToByte(spot.yawDegrees);
    p.rotationByte.z = 0;
    p.prop = static_cast<uint16_t>(spot.kind);
    p.corner = static_cast<int8_t>(spot.corner);
    p.prioAdd = spot.prioAdd;
    return p;
}

// Everything the builder and the prop placer would make of (module, orientation), in cell terms,
// as one comparable string: two candidates with equal strings look exactly alike.
std::string OrientedFingerprint(const ModuleLibrary& lib, const Module& module, int orientation) {
    const Orientation& o = ModuleMath::orientations[static_cast<size_t>(orientation)];
    const std::array<uint8_t, 8> t1 = o.cornerTransform1.Bytes();
    std::vector<std::string> parts;
    auto meshPart = [&](const ModuleMesh& mesh, int tag) {
        // Takes the highest set bit of the corner mask: 0x10 gives 4. Bit 7 is not tested, so a
        // mask with it set, or an empty mask, ends at the default of 7.
        int corner = 7;
        for (int k = 0; k < 7; k++) {
            if ((mesh.corner >> k) == 1) {
                corner = k;
                break;
            }
        }
        std::vector<std::string> tris;
        for (size_t t = 0; t + 2 < mesh.tris.size(); t += 3) {
            std::array<std::string, 3> v;
            for (int i = 0; i < 3; i++) {
                const int idx = mesh.tris[t + static_cast<size_t>(i)];
                const SbyteFloat3 p = o.MultiplyPoint(mesh.verts[static_cast<size_t>(idx)]);
                const SbyteFloat3 n = o.MultiplyVector(mesh.normals[static_cast<size_t>(idx)]);
                const auto uv = mesh.uvs[static_cast<size_t>(idx)];
                // Position, normal, texture coordinates and the outline blue channel as raw bytes.
                // Zero bytes can occur, so the string is built with an explicit length.
                const char raw[9] = {static_cast<char>(p.x),
                                     static_cast<char>(p.y),
                                     static_cast<char>(p.z),
                                     static_cast<char>(n.x),
                                     static_cast<char>(n.y),
                                     static_cast<char>(n.z),
                                     static_cast<char>(uv.x),
                                     static_cast<char>(uv.y),
                                     static_cast<char>(mesh.outlineUvs[static_cast<size_t>(idx)].b)};
                v[static_cast<size_t>(i)] = std::string(raw, 9);
            }
            // A mirrored orientation reverses the winding. Flipping the triangles of the
            // unmirrored ones brings both to the same direction, so a mirrored and a turned
            // placement can compare equal.
            if (!o.inverted) std::swap(v[0], v[2]);
            // Same triangle whichever vertex comes first.
            const int first = static_cast<int>(std::min_element(v.begin(), v.end()) - v.begin());
            // Rotating, unlike sorting, keeps the winding: (c, a, b) becomes (a, b, c), while the
            // opposite-facing (c, b, a) becomes (a, c, b) and stays different.
            tris.push_back(v[static_cast<size_t>(first)] + v[static_cast<size_t>((first + 1) % 3)] +
                           v[static_cast<size_t>((first + 2) % 3)]);
        }
        std::sort(tris.begin(), tris.end());
        std::string s = std::to_string(tag) + ":" + std::to_string(mesh.material) + ":" +
                        std::to_string(static_cast<int>(mesh.materialType)) + ":" +
                        std::to_string(t1[static_cast<size_t>(corner)]);
        for (const std::string& t : tris) s += t;
        return s;
    };
    for (const OrientedModule& ref : module.orientedModuleMeshes)
        parts.push_back(meshPart(lib.moduleMeshes[ref.moduleIndex], 0));
    for (const OrientedModule& ref : module.decorModules) {
        for (const OrientedModule& m : lib.decorModules[ref.moduleIndex].orientedModuleMeshes) {
            parts.push_back(meshPart(lib.moduleMeshes[m.moduleIndex], 1));
        }
    }
    for (const PropPlacement& p : module.propPlacements) {
        const SbyteFloat3 pos = o.MultiplyPoint(p.pos);
        // The placement's forward axis turned with the module.
        const float yaw = glm::radians(static_cast<float>(p.rotationByte.y) * 1.40625f);
        // Byte 64 is 90 degrees and gives a forward of (0.5, 0, 0). Turning the vector instead of
        // adding angles also handles mirrors, and the half length stays within the range used for
        // positions.
        const SbyteFloat3 fwd = o.MultiplyVector(SbyteFloat3(std::sin(yaw) * 0.5f, 0.0f, std::cos(yaw) * 0.5f));
        // A negative corner becomes 99, outside 0 to 7, so it cannot match a real one. The last
        // byte keeps a mirrored prop from matching an unmirrored one even where position and
        // direction agree.
        const char raw[10] = {
            static_cast<char>(pos.x),     static_cast<char>(pos.y),
            static_cast<char>(pos.z),     static_cast<char>(fwd.x),
            static_cast<char>(fwd.y),     static_cast<char>(fwd.z),
            static_cast<char>(p.prop),    static_cast<char>(p.corner < 0 ? 99 : t1[static_cast<size_t>(p.corner)]),
            static_cast<char>(p.prioAdd), static_cast<char>(o.inverted ? 1 : 0)};
        parts.push_back("p" + std::string(raw, 10));
    }
    std::sort(parts.begin(), parts.end());
    std::string all;
    for (const std::string& p : parts) all += p + "|";
    return all;
}

// The pointers lead into lib.moduleMeshes and go stale when that vector grows, so they must be
// used before the next PackPieces or push_back on it.
std::vector<const ModuleMesh*> MeshesOf(const ModuleLibrary& lib, const BaseModule& piece) {
    std::vector<const ModuleMesh*> out;
    for (const OrientedModule& ref : piece.orientedModuleMeshes) out.push_back(&lib.moduleMeshes[ref.moduleIndex]);
    return out;
}

}  // namespace

std::vector<ModuleMesh> LaundryMeshes() {
    struct Item {
        float z;
        float width;
        float drop;
        Swatch swatch;
    };
    const std::vector<std::vector<Item>> lines = {
        {{-0.36f, 0.10f, 0.16f, Swatch::ClothWhite},
         {-0.18f, 0.12f, 0.22f, Swatch::ClothBlue},
         {0.0f, 0.09f, 0.12f, Swatch::ClothRed},
         {0.17f, 0.13f, 0.20f, Swatch::ClothStripe},
         {0.35f, 0.09f, 0.14f, Swatch::ClothYellow}},
        {{-0.32f, 0.16f, 0.24f, Swatch::ClothWhite},
         {-0.08f, 0.08f, 0.12f, Swatch::ClothGreen},
         {0.12f, 0.10f, 0.18f, Swatch::ClothBlue},
         {0.33f, 0.12f, 0.16f, Swatch::ClothWhite}},
        {{-0.30f, 0.12f, 0.15f, Swatch::ClothRed},
         {-0.1f, 0.11f, 0.21f, Swatch::ClothStripe},
         {0.1f, 0.12f, 0.13f, Swatch::ClothYellow},
         {0.3f, 0.14f, 0.22f, Swatch::ClothWhite}},
    };
    std::vector<ModuleMesh> out;
    for (const auto& line : lines) {
        AuthorMesh mesh;
        const PieceKey key{Material::Prop, MaterialType::None, 0};
        for (const Item& it : line) {
            // The first item, centred at -0.36 and 0.10 wide, spans z from -0.41 to -0.31. It
            // starts 0.005 below the wire and ends at y = -0.165.
            const float z0 = it.z - it.width * 0.5f, z1 = it.z + it.width * 0.5f;
            const float y0 = -0.005f, y1 = -0.005f - it.drop;
            for (const float side : {1.0f, -1.0f}) {
                const glm::vec3 n(side, 0.0f, 0.0f);
                const float x = side * 0.004f;
                auto v = [&](float z, float y, float u, float w) {
                    AuthorVertex a;
                    a.pos = glm::vec3(x, y, z);
                    a.normal = n;
                    a.uv = AtlasUv(it.swatch, glm::vec2(u, w));
                    return a;
                };
                mesh.Quad(key, v(z0, y1, 0.0f, 0.0f), v(z1, y1, 1.0f, 0.0f), v(z1, y0, 1.0f, 1.0f),
                          v(z0, y0, 0.0f, 1.0f), n);
            }
        }
        std::vector<ModuleMesh> packed;
        PackPieces(mesh, packed);
        for (ModuleMesh& m : packed) out.push_back(std::move(m));
    }
    return out;
}

GeneratedLibrary GenerateLibrary() {
    GeneratedLibrary out;
    ModuleLibrary& lib = out.library;
    out.space = EnumeratePatternSpace();

    for (int m = 0; m < static_cast<int>(Material::Count); m++)
        lib.materialNames.push_back(MaterialName(static_cast<Material>(m)));
    for (int p = 0; p < static_cast<int>(PropKind::Count); p++)
        lib.propNames.push_back(PropName(static_cast<PropKind>(p)));

    LabelTable labels;
    ProfileTable profiles;

    // Module 0: nothing at all, open on every side.
    lib.modules.emplace_back();
    // moduleShapes runs parallel to lib.modules; a push to one needs a push to the other.
    out.moduleShapes.push_back(Shape{LevelClass::Upper, 0});

    // Ordering by Shape::Key makes the module numbering independent of the order in which the keys
    // arrive.
    std::set<Shape> reps;
    for (const ByteQube& key : out.space.keys) reps.insert(OrbitOf(ShapeOfKey(key)).representative);
    out.representativeShapes = static_cast<int>(reps.size());

    std::map<Shape, std::vector<uint16_t>> modulesOf;
    for (const Shape& rep : reps) {
        if (rep.level == LevelClass::Upper && rep.mask == 0) {
            modulesOf[rep] = {0};
            continue;
        }
        const ShapeGeometry geo = BuildShape(rep);
        Module base;
        base.orientedModuleMeshes = PackPieces(geo.mesh, lib.moduleMeshes);
        const std::vector<const ModuleMesh*> meshes = MeshesOf(lib, base);
        for (int o = 0; o < 8; o++) {
            // The cell's mask and the mesh points must be turned by the same o, or a face's
            // signature would describe other corners than its cross-section.
            const Shape cell{rep.level, OrientMask(rep.mask, o)};
            base.profileIndexes[static_cast<size_t>(o)] = profiles.Intern(ModuleProfile(labels, meshes, cell, o));
        }
        if (!geo.ledges.pieces.empty()) {
            DecorModule decor;
            decor.orientedModuleMeshes = PackPieces(geo.ledges, lib.moduleMeshes);
            const std::vector<const ModuleMesh*> decorMeshes = MeshesOf(lib, decor);
            for (int o = 0; o < 8; o++) {
                decor.profileIndexes[static_cast<size_t>(o)] = profiles.Intern(DecorProfile(labels, decorMeshes, o));
            }
            base.decorModules.push_back(
                OrientedModule(static_cast<uint16_t>(lib.decorModules.size()), OrientedModule::decorBit));
            lib.decorModules.push_back(decor);
        }
        // Modules are only made from these variants, so a shape without props still needs one
        // empty spot list in propVariants to be placeable.
        std::vector<std::vector<PropSpot>> variants;
        for (const auto& v : geo.propVariants) {
            bool seen = false;
            for (const auto& w : variants) seen = seen || SameSpots(v, w);
            if (!seen) variants.push_back(v);
        }
        for (const auto& spots : variants) {
            // Variants share the base's mesh references, decor and profiles and differ only in
            // props, so their neighbours cannot tell them apart.
            Module m = base;
            for (const PropSpot& s : spots) m.propPlacements.push_back(ToPlacement(s));
            modulesOf[rep].push_back(static_cast<uint16_t>(lib.modules.size()));
            lib.modules.push_back(std::move(m));
            out.moduleShapes.push_back(rep);
        }
    }

    // One lookup per key: every module of its orbit in every orientation that fits, without
    // candidates that would look exactly alike, grouped by profile.
    for (const ByteQube& key : out.space.keys) {
        const Orbit orbit = OrbitOf(ShapeOfKey(key));
        CornerLookup lookup;
        lookup.values = key;
        // The set is per key. Of several lookalikes the first stays: the lowest module number,
        // then the lowest orientation. A symmetric module would otherwise be listed several times
        // with the same look.
        std::set<std::string> seen;
        for (const uint16_t m : modulesOf[orbit.representative]) {
            for (const int o : orbit.orientations) {
                const std::string print = OrientedFingerprint(lib, lib.modules[m], o);
                if (!seen.insert(print).second) continue;
                lookup.orientedModules.push_back(OrientedModule(m, static_cast<uint8_t>(o)));
            }
        }
        // Equal profiles end up side by side, cheaper modules first within a group. Being stable,
        // the sort leaves ties in module and orientation order, which keeps the output repeatable.
        std::stable_sort(lookup.orientedModules.begin(), lookup.orientedModules.end(),
                         [&](const OrientedModule& a, const OrientedModule& b) {
                             const Module& ma = lib.modules[a.moduleIndex];
                             const Module& mb = lib.modules[b.moduleIndex];
                             const uint16_t pa = ma.profileIndexes[static_cast<size_t>(a.orientation())];
                             const uint16_t pb = mb.profileIndexes[static_cast<size_t>(b.orientation())];
                             if (pa != pb) return pa < pb;
                             return ma.cost < mb.cost;
                         });
        out.candidates += static_cast<int>(lookup.orientedModules.size());
        lib.cornerLookups.push_back(std::move(lookup));
    }

    // The face toward open sea at the edge of the build: water below, nothing above.
    const FaceSignature sea = {CornerClass::Water, CornerClass::Water, CornerClass::Empty, CornerClass::Empty};
    // Corner order is the lower two, then the upper two. Left and right are equal, so the mirrored
    // face has the same label. Using the run's own table makes it match a module face with this
    // signature and no cross-section.
    lib.waterSides.push_back(labels.Intern(LabelKind::Lateral, sea, {}));

    for (ModuleMesh& mesh : LaundryMeshes()) {
        out.misc.italianMeshes.push_back(static_cast<uint16_t>(lib.moduleMeshes.size()));
        lib.moduleMeshes.push_back(std::move(mesh));
    }

    // Copied only after the last profile is interned, so each profile index stored in a module or
    // decor is a valid position here.
    lib.sideLookups = profiles.profiles;
    for (const ModuleMesh& mesh : lib.moduleMeshes) {
        out.vertices += mesh.verts.size();
        out.triangles += mesh.tris.size() / 3;
    }
    lib.Setup();
    return out;
}

}  // namespace Kestrow::Modules::Processing
