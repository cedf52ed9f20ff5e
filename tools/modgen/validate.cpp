/*
 * Checks a finished GeneratedLibrary and returns the findings as readable strings; an empty list
 * means nothing was found. Each check reads the library without changing it and builds its own
 * maps, so no state passes between checks, and CheckAll joins their results in a fixed order.
 * CheckStructure tests that indexes and flags are in range; the checks after it mostly follow
 * module, mesh and profile indexes directly, so they depend on those ranges holding. They compare
 * stored labels, shapes, colours and triangles with what the geometry and the lookup keys require.
 */
#include "tools/modgen/validate.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <glm/geometric.hpp>

#include "architecture/module_library_file.h"
#include "core/module_math.h"
#include "tools/modgen/geometry.h"
#include "tools/modgen/profiles.h"

namespace Kestrow::Modules::Processing {

namespace {

using Veln::Utils::SbyteFloat3;

std::string Where(const char* what, size_t index) { return std::string(what) + " " + std::to_string(index); }

// Widens the signed bytes to int, so differences, sums and products of packed vectors do not
// overflow.
glm::ivec3 I(const SbyteFloat3& s) { return glm::ivec3(s.x, s.y, s.z); }

// Turns a one-bit corner mask into its index: 0x10 >> 4 is 1, so it gives 4. Whatever fails for 0
// to 6 returns 7, which covers 0x80 but also 0; CheckMeshes reports masks that do not have exactly
// one bit.
int CornerOf(uint8_t oneHot) {
    for (int k = 0; k < 7; k++) {
        if ((oneHot >> k) == 1) return k;
    }
    return 7;
}

bool AllEmpty(const FaceSignature& s) {
    return std::all_of(s.begin(), s.end(), [](CornerClass c) { return c == CornerClass::Empty; });
}
// Solid here means any class but Empty. When all four corners are solid, each has solid neighbours
// within the face, so by the rule in profiles.h all four are Covered and the face is expected to
// carry label 1.
bool AllSolid(const FaceSignature& s) {
    return std::none_of(s.begin(), s.end(), [](CornerClass c) { return c == CornerClass::Empty; });
}

// moduleShapes runs parallel to library.modules, so the same index serves both. Turning changes
// the mask only; the level class stays.
Shape CellShape(const GeneratedLibrary& gen, OrientedModule c) {
    const Shape& s = gen.moduleShapes[c.moduleIndex];
    return Shape{s.level, OrientMask(s.mask, c.orientation())};
}

// Sea is left out of the shortcut: an empty Sea cell matches only a shape that is equal to it in
// full.
bool SameShape(const Shape& a, const Shape& b) {
    // The empty cell is the same whatever the level class says.
    if (a.mask == 0 && b.mask == 0 && a.level != LevelClass::Sea && b.level != LevelClass::Sea) return true;
    return a == b;
}

// The pointers refer into lib.moduleMeshes, so they hold only while the library lives and that
// vector is not resized.
std::vector<const ModuleMesh*> Meshes(const ModuleLibrary& lib, const BaseModule& piece) {
    std::vector<const ModuleMesh*> out;
    for (const OrientedModule& ref : piece.orientedModuleMeshes) out.push_back(&lib.moduleMeshes[ref.moduleIndex]);
    return out;
}

}  // namespace

// Tests ranges, flags and the fixed entries at index 0, then passes the library through the file
// format. It goes on after a finding, so one run can list many problems.
Problems CheckStructure(const GeneratedLibrary& gen) {
    Problems out;
    const ModuleLibrary& lib = gen.library;
    // Returns at once, since the next lines read modules[0].
    if (lib.modules.empty()) return {"the library has no modules"};
    const Module& zero = lib.modules[0];
    if (!zero.orientedModuleMeshes.empty() || !zero.propPlacements.empty() || !zero.decorModules.empty()) {
        out.push_back("module 0 is not empty");
    }
    for (const uint16_t p : zero.profileIndexes) {
        // The range test comes first, so an index past the end is reported without being followed.
        if (p >= lib.sideLookups.size() || !(lib.sideLookups[p] == SideProfile()))
            out.push_back("module 0 is not open on every side");
    }
    if (lib.sideLookups.empty() || !(lib.sideLookups[0] == SideProfile()))
        out.push_back("side profile 0 is not all zero");
    // Shared by modules and decor pieces, which both have the BaseModule fields; where names the
    // piece in each message.
    auto pieceChecks = [&](const BaseModule& piece, const std::string& where) {
        for (const uint16_t p : piece.profileIndexes) {
            if (p >= lib.sideLookups.size()) out.push_back(where + " names side profile " + std::to_string(p));
        }
        for (const OrientedModule& ref : piece.orientedModuleMeshes) {
            if (ref.moduleIndex >= lib.moduleMeshes.size())
                out.push_back(where + " names mesh " + std::to_string(ref.moduleIndex));
            if ((ref.flags & ~OrientedModule::orientationMask) != 0)
                out.push_back(where + " has mesh flags " + std::to_string(ref.flags));
        }
        for (const PropPlacement& p : piece.propPlacements) {
            if (p.prop >= lib.propNames.size()) out.push_back(where + " places prop " + std::to_string(p.prop));
            // Only the upper end is tested. A negative corner is allowed and means the prop takes
            // no corner colour; CheckColourCorners skips it.
            if (p.corner > 7) out.push_back(where + " colours a prop from corner " + std::to_string(p.corner));
        }
    };
    for (size_t m = 0; m < lib.modules.size(); m++) {
        pieceChecks(lib.modules[m], Where("module", m));
        for (const OrientedModule& d : lib.modules[m].decorModules) {
            if (d.moduleIndex >= lib.decorModules.size())
                out.push_back(Where("module", m) + " names decor " + std::to_string(d.moduleIndex));
            // References to decor may carry decorBit besides the orientation, unlike the mesh
            // references above, which may carry the orientation bits alone.
            if ((d.flags & ~(OrientedModule::orientationMask | OrientedModule::decorBit)) != 0) {
                out.push_back(Where("module", m) + " has decor flags " + std::to_string(d.flags));
            }
        }
        if (lib.modules[m].cornerLinks != 0) out.push_back(Where("module", m) + " carries corner links");
    }
    for (size_t d = 0; d < lib.decorModules.size(); d++) pieceChecks(lib.decorModules[d], Where("decor", d));
    // Equal neighbours pass; this tests the order, not uniqueness.
    if (!std::is_sorted(lib.decorOverlaps.begin(), lib.decorOverlaps.end()))
        out.push_back("decor overlaps are not sorted");
    if (lib.waterSides.empty()) out.push_back("there are no water sides");
    if (gen.moduleShapes.size() != lib.modules.size()) out.push_back("module shapes do not match the modules");
    if (gen.misc.italianMeshes.empty()) out.push_back("there is no laundry mesh");
    for (const uint16_t i : gen.misc.italianMeshes) {
        if (i >= lib.moduleMeshes.size()) {
            out.push_back("laundry mesh " + std::to_string(i) + " does not exist");
            continue;
        }
        const ModuleMesh& mesh = lib.moduleMeshes[i];
        for (size_t v = 0; v < mesh.verts.size(); v++) {
            // The wire is at y = 0 in the mesh's own space, so the laundry may only hang at or
            // below it.
            if (mesh.verts[v].y > 0) out.push_back("laundry mesh " + std::to_string(i) + " rises above its wire");
            if (mesh.uvs[v].x >= 64 || mesh.uvs[v].y >= 64)
                out.push_back("laundry mesh " + std::to_string(i) + " leaves atlas cell 0");
        }
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // Write and Read apply their own rules, so a refusal by either becomes a finding. The copy
    // read back is dropped; only its acceptance counts.
    if (!ModuleLibraryFile::Write(lib, gen.misc, bytes, error)) {
        out.push_back("the file writer refuses the library: " + error);
    } else {
        ModuleLibrary back;
        MiscReferences misc;
        if (!ModuleLibraryFile::Read(bytes, back, misc, error))
            out.push_back("the file reader refuses the library: " + error);
    }
    return out;
}

// Tests each mesh by itself: stream lengths, material, colour corner, packed values and triangles.
// A mesh whose streams differ in length is left after that finding, because the loops below use
// one index for all of them.
Problems CheckMeshes(const GeneratedLibrary& gen) {
    Problems out;
    const ModuleLibrary& lib = gen.library;
    static const std::set<std::string> drawn = {"house", "ground", "water", "fence", "door", "window", "props"};
    for (size_t i = 0; i < lib.moduleMeshes.size(); i++) {
        const ModuleMesh& mesh = lib.moduleMeshes[i];
        const std::string where = Where("mesh", i);
        const size_t n = mesh.verts.size();
        // Triangle indexes are single bytes, so they can address at most vertices 0 to 255.
        if (n == 0 || n > 256) out.push_back(where + " has " + std::to_string(n) + " vertices");
        if (mesh.normals.size() != n || mesh.tangents.size() != n || mesh.uvs.size() != n ||
            mesh.outlineUvs.size() != n || mesh.concavity.size() != n) {
            out.push_back(where + " has streams of different lengths");
            continue;
        }
        if (mesh.material >= lib.materialNames.size() || drawn.count(lib.materialNames[mesh.material]) == 0) {
            out.push_back(where + " uses a material without a combined mesh");
        }
        // Clearing the lowest set bit must leave nothing: 0x04 & 0x03 is 0 and passes, 0x06 & 0x05
        // is 0x04 and is reported. CornerOf relies on exactly one bit being set.
        if (mesh.corner == 0 || (mesh.corner & (mesh.corner - 1)) != 0)
            out.push_back(where + " has colour corner bits " + std::to_string(mesh.corner));
        for (size_t v = 0; v < n; v++) {
            for (const SbyteFloat3* s : {&mesh.verts[v], &mesh.normals[v], &mesh.tangents[v]}) {
                // A signed byte holds -128 but not +128, so such a component could not be negated
                // when a mesh is turned or mirrored.
                if (s->x == -128 || s->y == -128 || s->z == -128) out.push_back(where + " packs -128");
            }
            for (const SbyteFloat3* s : {&mesh.normals[v], &mesh.tangents[v]}) {
                const float len = glm::length(glm::vec3(I(*s)));
                // Rounding to whole steps moves the length a little off 127, hence the band: (90,
                // 90, 0) has length 127.3 and (73, 73, 73) has 126.4, and both pass.
                if (len < 124.0f || len > 129.0f) {
                    out.push_back(where + " stores a direction of length " + std::to_string(len) +
                                  " (half length is 127)");
                }
            }
            // Only bits 0 to 3 of b may be used, so 0x0F is the largest value allowed.
            if (mesh.outlineUvs[v].b > 0x0F) out.push_back(where + " sets outline bits above 3");
        }
        if (mesh.tris.empty() || mesh.tris.size() % 3 != 0)
            out.push_back(where + " has " + std::to_string(mesh.tris.size()) + " indexes");
        // t + 2 keeps the loop off an incomplete last triangle, whose count was reported just
        // above.
        for (size_t t = 0; t + 2 < mesh.tris.size(); t += 3) {
            const uint8_t a = mesh.tris[t], b = mesh.tris[t + 1], c = mesh.tris[t + 2];
            // Has to come before the vertices are read below; a triangle that fails is skipped and
            // the next one is still tested.
            if (a >= n || b >= n || c >= n) {
                out.push_back(where + " indexes past its vertices");
                continue;
            }
            // Such a triangle also has a zero cross product, so it is reported a second time as
            // having no area.
            if (a == b || b == c || a == c) out.push_back(where + " has a triangle with a repeated vertex");
            const glm::ivec3 pa = I(mesh.verts[a]), pb = I(mesh.verts[b]), pc = I(mesh.verts[c]);
            const glm::ivec3 e1 = pb - pa, e2 = pc - pa;
            // The cross product is formed in integers. Edge components stay within 255, so each
            // result stays within 130050, which a float holds exactly; the comparison with zero
            // below needs no tolerance.
            const glm::vec3 cr(static_cast<float>(e1.y * e2.z - e1.z * e2.y),
                               static_cast<float>(e1.z * e2.x - e1.x * e2.z),
                               static_cast<float>(e1.x * e2.y - e1.y * e2.x));
            if (cr == glm::vec3(0.0f)) {
                out.push_back(where + " has a triangle without area");
                continue;
            }
            // The sum of the three normals stands for the side the face looks to. Its length does
            // not matter, only the sign: edges (10, 0, 0) and (0, 10, 0) give (0, 0, 100), so the
            // normals must lean toward +z.
            const glm::vec3 nsum = glm::vec3(I(mesh.normals[a]) + I(mesh.normals[b]) + I(mesh.normals[c]));
            if (glm::dot(cr, nsum) <= 0.0f) out.push_back(where + " has a triangle wound against its normals");
        }
    }
    return out;
}

// Colours come from the corner codes of the key a module is placed for, so this goes through every
// candidate of every lookup instead of through the modules alone. A module may pass under one key
// and fail under another.
Problems CheckColourCorners(const GeneratedLibrary& gen) {
    Problems out;
    const ModuleLibrary& lib = gen.library;
    for (size_t l = 0; l < lib.cornerLookups.size(); l++) {
        const CornerLookup& lookup = lib.cornerLookups[l];
        const std::array<uint8_t, 8> key = lookup.values.Bytes();
        for (const OrientedModule& c : lookup.orientedModules) {
            const Module& m = lib.modules[c.moduleIndex];
            // Maps a corner of the module to the corner of the cell it lands on in this
            // orientation; the key's bytes are indexed by cell corner.
            const std::array<uint8_t, 8> t1 =
                ModuleMath::orientations[static_cast<size_t>(c.orientation())].cornerTransform1.Bytes();
            auto check = [&](const ModuleMesh& mesh, const char* what) {
                const int cell = t1[static_cast<size_t>(CornerOf(mesh.corner))];
                if (key[static_cast<size_t>(cell)] == ModuleMath::emptyByte) {
                    out.push_back(std::string(what) + " of module " + std::to_string(c.moduleIndex) +
                                  " takes its colour from empty corner " + std::to_string(cell) + " of " +
                                  lookup.values.ToString());
                }
            };
            for (const OrientedModule& ref : m.orientedModuleMeshes)
                check(lib.moduleMeshes[ref.moduleIndex], "a piece");
            for (const OrientedModule& d : m.decorModules) {
                for (const OrientedModule& ref : lib.decorModules[d.moduleIndex].orientedModuleMeshes) {
                    check(lib.moduleMeshes[ref.moduleIndex], "a decor piece");
                }
            }
            for (const PropPlacement& p : m.propPlacements) {
                // A negative corner asks for no colour, and it must not be used as an index.
                if (p.corner < 0) continue;
                const uint8_t code = key[t1[static_cast<size_t>(p.corner)]];
                if (code == ModuleMath::emptyByte) {
                    out.push_back("prop " + lib.propNames[p.prop] + " of module " + std::to_string(c.moduleIndex) +
                                  " takes its colour from an empty corner");
                }
                const std::string& name = lib.propNames[p.prop];
                // Both window props are accepted on codes up to 14 only; 15 and above are
                // reported.
                if ((name == "Window" || name == "WindowShutters") && code > 14) {
                    out.push_back("a window of module " + std::to_string(c.moduleIndex) + " sits on corner code " +
                                  std::to_string(code));
                }
            }
        }
    }
    return out;
}

// Looks at triangles of Sea modules that have an edge at the waterline, in meshes without a
// special material type. It tests that such edges are packed exactly, belong to one triangle each,
// and push the bank outward however the module is turned.
Problems CheckWaterline(const GeneratedLibrary& gen) {
    Problems out;
    const ModuleLibrary& lib = gen.library;
    for (size_t mi = 0; mi < lib.modules.size(); mi++) {
        if (gen.moduleShapes[mi].level != LevelClass::Sea) continue;
        for (const OrientedModule& ref : lib.modules[mi].orientedModuleMeshes) {
            const ModuleMesh& mesh = lib.moduleMeshes[ref.moduleIndex];
            if (mesh.materialType != MaterialType::None) continue;
            const std::string where = Where("module", mi) + " mesh " + std::to_string(ref.moduleIndex);
            // Keyed by vertex indexes, so two edges at the same place that use different vertices
            // are counted separately.
            std::map<std::pair<int, int>, int> uses;
            for (size_t t = 0; t + 2 < mesh.tris.size(); t += 3) {
                int found = 0;
                for (int e = 0; e < 3; e++) {
                    const int a = mesh.tris[t + static_cast<size_t>(e)],
                              b = mesh.tris[t + static_cast<size_t>((e + 1) % 3)];
                    // The mean of the two heights picks the edge, so a sloping edge from 0.05 to
                    // 0.15 is picked as well; the exact test on both ends below then reports it.
                    const float mean = (SbyteFloat3::SbyteToFloat(mesh.verts[static_cast<size_t>(a)].y) +
                                        SbyteFloat3::SbyteToFloat(mesh.verts[static_cast<size_t>(b)].y)) *
                                       0.5f;
                    if (std::fabs(mean - 0.1f) >= 0.01f) continue;
                    found++;
                    const int packed = SbyteFloat3::FloatToSbyte(kWaterline);
                    if (mesh.verts[static_cast<size_t>(a)].y != packed ||
                        mesh.verts[static_cast<size_t>(b)].y != packed) {
                        out.push_back(where + " has an edge near the waterline that is not on it");
                    }
                    // The smaller index goes first, so both directions of an edge share one entry.
                    uses[{std::min(a, b), std::max(a, b)}]++;
                }
                // With two such edges the choice of edge would be ambiguous, since the search
                // further down takes the first one it meets.
                if (found > 1) out.push_back(where + " has a triangle with two waterline edges");
                if (found == 0) continue;
                // The gather step in every orientation, through a square whose frame swaps x and z as
                // the world's squares do: the strip must be pushed toward the water.
                for (int o = 0; o < 8; o++) {
                    const Orientation& orient = ModuleMath::orientations[static_cast<size_t>(o)];
                    glm::vec3 p[3];
                    glm::vec3 n(0.0f);
                    for (int i = 0; i < 3; i++) {
                        const int idx = mesh.tris[t + static_cast<size_t>(i)];
                        const SbyteFloat3 q = orient.MultiplyPoint(mesh.verts[static_cast<size_t>(idx)]);
                        const SbyteFloat3 d = orient.MultiplyVector(mesh.normals[static_cast<size_t>(idx)]);
                        // Components are swapped here, z into x, and divided by 254 to leave the
                        // packed scale. A height byte of 25 becomes 0.098, within 0.01 of 0.1.
                        p[i] = glm::vec3(static_cast<float>(q.z), static_cast<float>(q.y), static_cast<float>(q.x)) /
                               254.0f;
                        // Added without normalising, as only the sign of the later dot product is
                        // used.
                        n += glm::vec3(static_cast<float>(d.z), static_cast<float>(d.y), static_cast<float>(d.x));
                    }
                    glm::vec3 a(0.0f), b(0.0f);
                    for (int e = 0; e < 3; e++) {
                        const glm::vec3 u = p[e], v = p[(e + 1) % 3];
                        if (std::fabs((u.y + v.y) * 0.5f - 0.1f) < 0.01f) {
                            a = u;
                            b = v;
                            break;
                        }
                    }
                    // Swapping x and z mirrors the triangle and so reverses the direction of its
                    // edges. An inverted orientation mirrors it once more and the two cancel, so
                    // the ends are exchanged only for the others.
                    if (!orient.inverted) std::swap(a, b);
                    // The edge direction (dx, dz) turned a quarter to (-dz, dx): from (0, 0) to
                    // (1, 0) the push is (0, 1), so the summed normal needs a positive z part. A
                    // normal with no horizontal part gives 0 and is reported.
                    const glm::vec2 push(-(b.z - a.z), b.x - a.x);
                    if (glm::dot(push, glm::vec2(n.x, n.z)) <= 0.0f) {
                        out.push_back(where + " pushes its sand bank inland in orientation " + std::to_string(o));
                        // One failing orientation is enough; the others would repeat the message
                        // for the same triangle.
                        break;
                    }
                }
            }
            // A count of 1 means the edge is a border of the mesh. If two triangles shared it,
            // both would be taken for the strip along the water.
            for (const auto& [edge, count] : uses) {
                if (count != 1)
                    out.push_back(where + " has a waterline edge in " + std::to_string(count) + " triangles");
            }
        }
    }
    return out;
}

// Compares each lookup with the key space it was built from, then tests every candidate's shape
// and side profile against what the key's surroundings can demand.
Problems CheckLookups(const GeneratedLibrary& gen) {
    Problems out;
    const ModuleLibrary& lib = gen.library;
    // The loop pairs lookups, keys and levels by position, so different counts end the check here.
    if (lib.cornerLookups.size() != gen.space.keys.size()) {
        out.push_back("there are " + std::to_string(lib.cornerLookups.size()) + " lookups for " +
                      std::to_string(gen.space.keys.size()) + " keys");
        return out;
    }
    std::set<std::array<uint8_t, 8>> seen;
    for (size_t l = 0; l < lib.cornerLookups.size(); l++) {
        const CornerLookup& lookup = lib.cornerLookups[l];
        const std::string where = "lookup " + lookup.values.ToString();
        if (!(lookup.values == gen.space.keys[l])) out.push_back(where + " is not the key expected at its place");
        if (!(CanonicalKey(lookup.values) == lookup.values)) out.push_back(where + " is not canonical");
        if (lookup.values == ModuleMath::anyByteQube) out.push_back(where + " is all any");
        if (!seen.insert(lookup.values.Bytes()).second) out.push_back(where + " is listed twice");
        if (lookup.orientedModules.empty()) out.push_back(where + " has no candidates");
        const Shape want = ShapeOfKey(lookup.values);
        // A bit set of the levels at which the key can occur. Bit 0 brings in the sea rules below,
        // bits 1 and 2 the rule about missing neighbours; a key with several bits has to meet all
        // of them.
        const uint8_t levels = gen.space.levels[l];
        std::map<uint16_t, std::pair<size_t, int16_t>> groups;  // profile -> (last position, cost)
        for (size_t i = 0; i < lookup.orientedModules.size(); i++) {
            const OrientedModule c = lookup.orientedModules[i];
            if ((c.flags & ~OrientedModule::orientationMask) != 0)
                out.push_back(where + " has a candidate with flags " + std::to_string(c.flags));
            if (c.moduleIndex >= lib.modules.size()) {
                out.push_back(where + " names module " + std::to_string(c.moduleIndex));
                continue;
            }
            const Module& m = lib.modules[c.moduleIndex];
            const Shape cell = CellShape(gen, c);
            if (!SameShape(cell, want))
                out.push_back(where + " lists module " + std::to_string(c.moduleIndex) + " made for another shape");
            const uint16_t pi = m.profileIndexes[static_cast<size_t>(c.orientation())];
            auto it = groups.find(pi);
            if (it != groups.end()) {
                // Candidates with the same profile must stand next to each other. For profiles 4,
                // 4, 7, 4 the last one is at position 3 while profile 4 was last seen at 1, and 1
                // + 1 is not 3, so it is reported.
                if (it->second.first + 1 != i)
                    out.push_back(where + " splits the candidates of profile " + std::to_string(pi));
                if (it->second.second != m.cost) out.push_back(where + " has a profile group with different costs");
            }
            // Updated even after a finding, so each candidate is compared with the previous one of
            // its profile, not with the first.
            groups[pi] = {i, m.cost};
            const SideProfile& p = lib.sideLookups[pi];
            // Hard rules, in every context the key can meet.
            for (int k = 0; k < 4; k++) {
                const FaceSignature sig = SignatureOf(cell, k);
                // In the lateral corner order k, k + 1, k + 4, k + 5 this is water along the
                // bottom and nothing above it.
                const FaceSignature sea = {CornerClass::Water, CornerClass::Water, CornerClass::Empty,
                                           CornerClass::Empty};
                if (AllEmpty(sig) && (levels & 0x6) && p.Get0(k) != 0)
                    out.push_back(where + " is not open toward a missing neighbour on side " + std::to_string(k));
                if (sig == sea && (levels & 1) && !lib.IsWaterSide(p.Get0(k)))
                    out.push_back(where + " does not show a water side on side " + std::to_string(k));
                // Both readings must be 1, because the neighbour meets this face through the
                // mirrored one.
                if (AllSolid(sig) && (p.Get0(k) != 1 || p.Get1(k) != 1))
                    out.push_back(where + " is not closed toward a covered neighbour on side " + std::to_string(k));
            }
            // Decor must show 0 toward a side that may have no neighbour.
            for (const OrientedModule& d : m.decorModules) {
                // The decor turns together with its module, so its profile is looked up under the
                // two orientations combined.
                const int total = ModuleMath::MulOrientations(c.orientation(), d.orientation());
                const SideProfile& dp =
                    lib.sideLookups[lib.decorModules[d.moduleIndex].profileIndexes[static_cast<size_t>(total)]];
                for (int k = 0; k < 6; k++) {
                    // The bottom is left out; the four lateral sides and the top count as possibly
                    // missing when all their corners are empty.
                    const bool mayBeMissing = k == 4 ? false : AllEmpty(SignatureOf(cell, k));
                    if (mayBeMissing && dp.Get0(k) != 0)
                        out.push_back(where + " offers decor that crosses an open side " + std::to_string(k));
                }
            }
            if ((levels & 1) && p.v4 != 1) out.push_back(where + " is not closed at the bottom of the sea");
            if (AllSolid(SignatureOf(cell, 4)) && p.v4 != 1)
                out.push_back(where + " is not closed toward a covered cell below");
            // Unlike the lateral rule for empty faces, this one holds at every level.
            if (AllEmpty(SignatureOf(cell, 5)) && p.v5 != 0) out.push_back(where + " is not open toward the sky");
            if (AllSolid(SignatureOf(cell, 5)) && p.v5 != 1)
                out.push_back(where + " is not closed toward a covered cell above");
        }
    }
    return out;
}

// Works out every face again from shape and geometry and compares it with the stored label. Labels
// and faces must correspond one to one, so that equal labels really mean matching faces. All eight
// orientations are tested, also those that no lookup uses.
Problems CheckProfiles(const GeneratedLibrary& gen) {
    Problems out;
    const ModuleLibrary& lib = gen.library;
    using Face = std::tuple<int, FaceSignature, CrossSection>;
    // The kind is part of both keys, so the same number may stand for one lateral face and another
    // cap without a conflict.
    std::map<std::pair<int, uint16_t>, Face> byLabel;
    std::map<Face, uint16_t> byFace;
    auto record = [&](int kind, const FaceSignature& sig, const CrossSection& cs, uint16_t label,
                      const std::string& where) {
        const Face face{kind, sig, cs};
        // emplace keeps the first entry. If the label is already known, its face must equal the
        // present one, and the second map tests the opposite direction.
        auto a = byLabel.emplace(std::make_pair(kind, label), face);
        if (!a.second && !(a.first->second == face))
            out.push_back(where + ": label " + std::to_string(label) + " stands for two different faces");
        auto b = byFace.emplace(face, label);
        if (!b.second && b.first->second != label)
            out.push_back(where + ": one face has labels " + std::to_string(b.first->second) + " and " +
                          std::to_string(label));
        if (kind != static_cast<int>(LabelKind::Decor)) {
            // Stricter than AllSolid: closed asks for Covered at each corner, the condition for
            // label 1.
            const bool open = AllEmpty(sig),
                       closed =
                           std::all_of(sig.begin(), sig.end(), [](CornerClass c) { return c == CornerClass::Covered; });
            if (open && !cs.empty()) out.push_back(where + ": geometry crosses a face whose corners are all empty");
            if (closed && !cs.empty()) out.push_back(where + ": geometry crosses a face whose corners are all covered");
            // Tested both ways: label 0 on any other face is wrong, and so is an open face with
            // nothing crossing that has another label. The next line does the same for label 1.
            if ((label == 0) != (open && cs.empty())) out.push_back(where + ": label 0 on a face that is not open");
            if ((label == 1) != (closed && cs.empty())) out.push_back(where + ": label 1 on a face that is not closed");
        } else if ((label == 0) != cs.empty()) {
            out.push_back(where + ": decor label 0 does not mean nothing crosses");
        }
    };
    for (size_t mi = 0; mi < lib.modules.size(); mi++) {
        const Module& m = lib.modules[mi];
        const std::vector<const ModuleMesh*> meshes = Meshes(lib, m);
        for (int o = 0; o < 8; o++) {
            const Shape cell{gen.moduleShapes[mi].level, OrientMask(gen.moduleShapes[mi].mask, o)};
            const SideProfile& p = lib.sideLookups[m.profileIndexes[static_cast<size_t>(o)]];
            const std::string where = Where("module", mi) + " orientation " + std::to_string(o);
            for (int k = 0; k < 6; k++) {
                const FaceSignature sig = SignatureOf(cell, k);
                const CrossSection cs = CrossSectionOf(meshes, o, k);
                const int kind = static_cast<int>(k < 4 ? LabelKind::Lateral : LabelKind::Cap);
                record(kind, sig, cs, p.Get0(k), where + " side " + std::to_string(k));
                // Only lateral faces have a second, mirrored reading; bottom and top are read in
                // the same x, z order by both cells.
                if (k < 4)
                    record(kind, Mirrored(sig), MirroredSection(cs), p.Get1(k),
                           where + " side " + std::to_string(k) + " mirrored");
            }
        }
        for (const OrientedModule& d : m.decorModules) {
            const DecorModule& decor = lib.decorModules[d.moduleIndex];
            const std::vector<const ModuleMesh*> dm = Meshes(lib, decor);
            for (int o = 0; o < 8; o++) {
                const int total = ModuleMath::MulOrientations(o, d.orientation());
                const SideProfile& p = lib.sideLookups[decor.profileIndexes[static_cast<size_t>(total)]];
                const std::string where = Where("decor", d.moduleIndex) + " orientation " + std::to_string(total);
                for (int k = 0; k < 6; k++) {
                    const CrossSection cs = CrossSectionOf(dm, total, k);
                    // Decor has no shape of its own, so each face gets the same default signature
                    // and only the cross-section tells faces apart.
                    record(static_cast<int>(LabelKind::Decor), {}, cs, p.Get0(k), where);
                    if (k < 4)
                        record(static_cast<int>(LabelKind::Decor), {}, MirroredSection(cs), p.Get1(k),
                               where + " mirrored");
                }
            }
        }
    }
    return out;
}

// Gathers the labels that candidates really offer for each face signature, then tests that all
// cells which can meet across such a face agree on a single label. With that, no pairing of
// neighbours is left without a match.
Problems CheckAdjacency(const GeneratedLibrary& gen) {
    Problems out;
    const ModuleLibrary& lib = gen.library;
    // Lateral: what cells show reading a face forward, and what they ask of the cell that reads
    // the same face forward from the other side (its forward reading is the mirror).
    std::map<FaceSignature, std::set<uint16_t>> shown, asked;
    // Filled from the upper and lower faces of the same candidates. These need no mirrored
    // partner.
    std::map<FaceSignature, std::set<uint16_t>> tops, bottoms;
    for (size_t l = 0; l < lib.cornerLookups.size(); l++) {
        for (const OrientedModule& c : lib.cornerLookups[l].orientedModules) {
            const Shape cell = CellShape(gen, c);
            const SideProfile& p =
                lib.sideLookups[lib.modules[c.moduleIndex].profileIndexes[static_cast<size_t>(c.orientation())]];
            for (int k = 0; k < 4; k++) {
                const FaceSignature sig = SignatureOf(cell, k);
                shown[sig].insert(p.Get0(k));
                asked[sig].insert(p.Get1(k));
            }
            bottoms[SignatureOf(cell, 4)].insert(p.v4);
            tops[SignatureOf(cell, 5)].insert(p.v5);
        }
    }
    auto name = [](const FaceSignature& s) {
        std::string t = "(";
        // One letter per CornerClass value in enum order, with S for Covered: (SSEE) has two
        // covered corners, then two empty ones.
        for (const CornerClass c : s) t += "ESWGC"[static_cast<int>(c)];
        return t + ")";
    };
    for (const auto& [sig, labels] : shown) {
        // A cell showing sig forward meets cells whose forward reading is the mirror; they ask,
        // reading backward, for the label of sig.
        const auto it = asked.find(Mirrored(sig));
        if (it == asked.end()) continue;  // no cell can sit across such a face
        // Each side must hold exactly one label, and the same one. If cells show {1, 9} while the
        // neighbours ask for {1}, the face is reported with 2 labels against 1.
        if (labels.size() != 1 || it->second.size() != 1 || *labels.begin() != *it->second.begin()) {
            out.push_back("lateral face " + name(sig) + ": cells show " + std::to_string(labels.size()) +
                          " labels and their neighbours ask for " + std::to_string(it->second.size()));
        }
    }
    // The top of the lower cell and the bottom of the upper cell list their corners in the same
    // order, so the signature is looked up unchanged.
    for (const auto& [sig, labels] : tops) {
        const auto it = bottoms.find(sig);
        if (it == bottoms.end()) continue;
        if (labels.size() != 1 || it->second.size() != 1 || *labels.begin() != *it->second.begin()) {
            out.push_back("horizontal face " + name(sig) + ": the cells below and above do not agree");
        }
    }
    return out;
}

Problems CheckAll(const GeneratedLibrary& gen) {
    Problems out;
    // The braces form a list of function pointers, so a check added here must have the same
    // signature as the others. The list order is the order of the findings.
    for (auto check : {CheckStructure, CheckMeshes, CheckColourCorners, CheckWaterline, CheckLookups, CheckProfiles,
                       CheckAdjacency}) {
        Problems p = check(gen);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

}  // namespace Kestrow::Modules::Processing
