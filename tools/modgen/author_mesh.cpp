/*
 * Collects float polygons into pieces that share a key, then turns those pieces into meshes with
 * byte-sized vertex indices. Polygon does the actual insertion; Triangle and Quad feed it, and
 * Append merges whole meshes through the same Piece lookup. PackPieces rounds the vertices to
 * their stored form, welds equal ones and hands finished chunks to Emit, which appends them to the
 * caller's list and records a reference to each. Triangle indices count from the start of their
 * own piece or mesh.
 */
#include "tools/modgen/author_mesh.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include <glm/geometric.hpp>

namespace Kestrow::Modules::Processing {

using Veln::Utils::ByteFloat;
using Veln::Utils::ByteFloat2;
using Veln::Utils::SbyteFloat3;

const char* MaterialName(Material m) {
    switch (m) {
    case Material::House: return "house";
    case Material::Ground: return "ground";
    case Material::Water: return "water";
    case Material::Fence: return "fence";
    case Material::Door: return "door";
    case Material::Window: return "window";
    case Material::Prop: return "props";
    case Material::Count: break;
    }
    return "house";
}

// Looks the key up linearly and adds an empty piece when it is new. The reference points into the
// pieces vector, so it holds only until another new key makes that vector grow.
AuthorPiece& AuthorMesh::Piece(const PieceKey& key) {
    for (AuthorPiece& piece : pieces) {
        if (piece.key == key) return piece;
    }
    pieces.push_back(AuthorPiece{key, {}, {}});
    return pieces.back();
}

void AuthorMesh::Polygon(const PieceKey& key, std::span<const AuthorVertex> ring, glm::vec3 facing) {
    if (ring.size() < 3) return;
    glm::vec3 area(0.0f);
    for (size_t i = 1; i + 1 < ring.size(); i++) {
        area += glm::cross(ring[i].pos - ring[0].pos, ring[i + 1].pos - ring[0].pos);
    }
    // area is twice the polygon's area vector, so a ring that has collapsed to a line or a point
    // is dropped here, before Piece can create an empty piece for it.
    if (glm::length(area) < 1e-7f) return;
    // The builder turns stored triangles so that this orientation faces outward in the world.
    const bool flip = glm::dot(area, facing) < 0.0f;
    AuthorPiece& piece = Piece(key);
    const uint32_t base = static_cast<uint32_t>(piece.verts.size());
    // Reversed around vertex 0, which stays the fan's centre.
    for (size_t i = 0; i < ring.size(); i++) piece.verts.push_back(ring[flip ? (ring.size() - i) % ring.size() : i]);
    for (uint32_t i = 1; i + 1 < ring.size(); i++) {
        piece.tris.push_back(base);
        piece.tris.push_back(base + i);
        piece.tris.push_back(base + i + 1);
    }
}

void AuthorMesh::Triangle(const PieceKey& key, const AuthorVertex& a, const AuthorVertex& b, const AuthorVertex& c,
                          glm::vec3 facing) {
    const std::array<AuthorVertex, 3> ring = {a, b, c};
    Polygon(key, ring, facing);
}

void AuthorMesh::Quad(const PieceKey& key, const AuthorVertex& a, const AuthorVertex& b, const AuthorVertex& c,
                      const AuthorVertex& d, glm::vec3 facing) {
    // Two triangles, each kept only if it has area, so a quad that narrows to a point still works.
    Triangle(key, a, b, c, facing);
    Triangle(key, a, c, d, facing);
}

void AuthorMesh::Append(const AuthorMesh& other) {
    for (const AuthorPiece& piece : other.pieces) {
        AuthorPiece& own = Piece(piece.key);
        // Has to be read before the insert: the other piece counts from its own first vertex, so
        // its index 2 becomes 12 when ten vertices were already here.
        const uint32_t base = static_cast<uint32_t>(own.verts.size());
        own.verts.insert(own.verts.end(), piece.verts.begin(), piece.verts.end());
        for (const uint32_t t : piece.tris) own.tris.push_back(base + t);
    }
}

size_t AuthorMesh::VertexCount() const {
    size_t n = 0;
    for (const AuthorPiece& piece : pieces) n += piece.verts.size();
    return n;
}

namespace {

struct PackedVertex {
    SbyteFloat3 pos;
    SbyteFloat3 normal;
    SbyteFloat3 tangent;
    ByteFloat2 uv;
    uint8_t outline = 0;

    // Covers every stored field, so the map in PackPieces treats two vertices as equal only when
    // all of them match; a hard edge keeps one vertex per normal.
    auto Tie() const {
        return std::make_tuple(pos.x, pos.y, pos.z, normal.x, normal.y, normal.z, tangent.x, tangent.y, tangent.z, uv.x,
                               uv.y, outline);
    }
    bool operator<(const PackedVertex& o) const { return Tie() < o.Tie(); }
};

SbyteFloat3 PackDirection(glm::vec3 d) {
    const float len = glm::length(d);
    if (len < 1e-6f) return SbyteFloat3(0, 0, 0);
    d = d / len * 0.5f;
    return SbyteFloat3(d.x, d.y, d.z);
}

// Up cross normal gives a horizontal direction at right angles to the normal: (0, 0, 1) yields (1,
// 0, 0). The product vanishes for a vertical normal, so the x axis stands in there and normalize
// has a length to work with.
glm::vec3 TangentFor(glm::vec3 n) {
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    glm::vec3 t = glm::cross(up, n);
    if (glm::length(t) < 1e-3f) t = glm::vec3(1.0f, 0.0f, 0.0f);
    return glm::normalize(t);
}

PackedVertex Pack(const AuthorVertex& v) {
    PackedVertex p;
    p.pos = SbyteFloat3(std::clamp(v.pos.x, -0.5f, 0.5f), std::clamp(v.pos.y, -0.5f, 0.5f),
                        std::clamp(v.pos.z, -0.5f, 0.5f));
    p.normal = PackDirection(v.normal);
    p.tangent = PackDirection(TangentFor(v.normal));
    // On the 1/256 grid a coordinate of 1.0 would need step 256, one more than a byte holds, so it
    // stops at step 255.
    p.uv = ByteFloat2(std::clamp(v.uv.x, 0.0f, 255.0f / 256.0f), std::clamp(v.uv.y, 0.0f, 255.0f / 256.0f));
    Modules::OutlineUv o;
    o.set_x(v.outlineX);
    o.set_y(v.outlineY);
    p.outline = o.b;
    return p;
}

// Works with integers on the rounded coordinates, so the cross product is exact and zero means
// collinear or coincident corners. A thin sliver that had area as floats can fail here.
bool HasArea(const SbyteFloat3& a, const SbyteFloat3& b, const SbyteFloat3& c) {
    const glm::ivec3 pa(a.x, a.y, a.z), pb(b.x, b.y, b.z), pc(c.x, c.y, c.z);
    const glm::ivec3 e1 = pb - pa, e2 = pc - pa;
    const glm::ivec3 cr(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    return cr != glm::ivec3(0);
}

void Emit(const PieceKey& key, const std::vector<PackedVertex>& verts, const std::vector<uint8_t>& tris,
          std::vector<ModuleMesh>& meshes, std::vector<OrientedModule>& refs) {
    // A piece whose triangles were all dropped arrives with nothing collected and leaves no empty
    // mesh behind.
    if (tris.empty()) return;
    ModuleMesh mesh;
    mesh.material = static_cast<uint16_t>(key.material);
    mesh.materialType = key.type;
    mesh.corner = static_cast<uint8_t>(1u << (key.corner & 7));
    for (const PackedVertex& v : verts) {
        mesh.verts.push_back(v.pos);
        mesh.normals.push_back(v.normal);
        mesh.tangents.push_back(v.tangent);
        mesh.concavity.push_back(ByteFloat());
        mesh.uvs.push_back(v.uv);
        Modules::OutlineUv o;
        o.b = v.outline;
        mesh.outlineUvs.push_back(o);
    }
    mesh.tris = tris;
    // Takes the index before the push, while the size is still the slot the mesh is about to fill.
    refs.push_back(OrientedModule(static_cast<uint16_t>(meshes.size()), 0));
    meshes.push_back(std::move(mesh));
}

}  // namespace

std::vector<OrientedModule> PackPieces(const AuthorMesh& mesh, std::vector<ModuleMesh>& meshes) {
    std::vector<const AuthorPiece*> order;
    for (const AuthorPiece& piece : mesh.pieces) order.push_back(&piece);
    std::stable_sort(order.begin(), order.end(), [](const AuthorPiece* a, const AuthorPiece* b) {
        return static_cast<int>(a->key.material) < static_cast<int>(b->key.material);
    });
    std::vector<OrientedModule> refs;
    for (const AuthorPiece* piece : order) {
        std::vector<PackedVertex> verts;
        std::map<PackedVertex, uint8_t> index;
        std::vector<uint8_t> tris;
        for (size_t t = 0; t + 2 < piece->tris.size(); t += 3) {
            const PackedVertex v[3] = {Pack(piece->verts[piece->tris[t]]), Pack(piece->verts[piece->tris[t + 1]]),
                                       Pack(piece->verts[piece->tris[t + 2]])};
            if (!HasArea(v[0].pos, v[1].pos, v[2].pos)) continue;
            int fresh = 0;
            for (const PackedVertex& pv : v) {
                if (index.find(pv) == index.end()) fresh++;
            }
            // Triangles are kept whole: with 254 vertices stored, two new ones still fit, while
            // with 255 the chunk is emitted first and the triangle opens the next one with its
            // three vertices stored anew. HasArea made the three positions distinct, so fresh
            // counts no vertex twice, and indices stay within 0 to 255.
            if (verts.size() + static_cast<size_t>(fresh) > 256) {
                Emit(piece->key, verts, tris, meshes, refs);
                verts.clear();
                index.clear();
                tris.clear();
            }
            for (const PackedVertex& pv : v) {
                auto it = index.find(pv);
                if (it == index.end()) {
                    it = index.emplace(pv, static_cast<uint8_t>(verts.size())).first;
                    verts.push_back(pv);
                }
                tris.push_back(it->second);
            }
        }
        Emit(piece->key, verts, tris, meshes, refs);
    }
    return refs;
}

// Runs the piece through PackPieces and judges by the number of meshes: none means that all its
// triangles were dropped, two or more that it was split. Only success writes to out.
bool PackPiece(const AuthorPiece& piece, ModuleMesh& out, std::string& error) {
    std::vector<ModuleMesh> meshes;
    AuthorMesh one;
    one.pieces.push_back(piece);
    PackPieces(one, meshes);
    if (meshes.size() != 1) {
        error = meshes.empty() ? "the piece has no triangles" : "the piece needs more than 256 vertices";
        return false;
    }
    out = std::move(meshes[0]);
    return true;
}

}  // namespace Kestrow::Modules::Processing
