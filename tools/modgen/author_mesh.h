#pragma once
// Geometry as the generator writes it: float positions in the module's unit cube, grouped into
// pieces by material, surface kind and colour corner. Packing turns it into the library's mesh
// pieces (at most 256 vertices each, positions and directions on the signed-byte grid).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "architecture/module_library.h"

namespace Kestrow::Modules::Processing {

// Index into the library's materialNames; the order is the file's.
enum class Material : uint16_t { House = 0, Ground, Water, Fence, Door, Window, Prop, Count };
const char* MaterialName(Material m);

struct AuthorVertex {
    glm::vec3 pos{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    glm::vec2 uv{0.0f};
    // Outline direction, each component -1, 0 or 1.
    int8_t outlineX = 0;
    int8_t outlineY = 0;
};

struct PieceKey {
    Material material = Material::House;
    MaterialType type = MaterialType::None;
    // Module corner 0 to 7 whose voxel colours the piece.
    int corner = 0;
    friend bool operator==(const PieceKey&, const PieceKey&) = default;
};

struct AuthorPiece {
    PieceKey key;
    std::vector<AuthorVertex> verts;
    std::vector<uint32_t> tris;
};

class AuthorMesh {
public:
    std::vector<AuthorPiece> pieces;

    AuthorPiece& Piece(const PieceKey& key);

    // A planar polygon (convex or a fan from vertex 0), wound so that it faces `facing`.
    void Polygon(const PieceKey& key, std::span<const AuthorVertex> ring, glm::vec3 facing);
    void Triangle(const PieceKey& key, const AuthorVertex& a, const AuthorVertex& b, const AuthorVertex& c,
                  glm::vec3 facing);
    // Two triangles a b c, a c d.
    void Quad(const PieceKey& key, const AuthorVertex& a, const AuthorVertex& b, const AuthorVertex& c,
              const AuthorVertex& d, glm::vec3 facing);

    void Append(const AuthorMesh& other);
    size_t VertexCount() const;
};

// Packs the pieces: positions, normals (stored at half length, so a unit normal stays inside the
// signed-byte range) and tangents on the 1/254 grid, texture coordinates on the 1/256 grid,
// vertices that pack alike welded, triangles that pack to no area dropped, pieces split at 256
// vertices and ordered by material so that the builder batches them. Appends to `meshes` and
// returns the references (orientation 0).
std::vector<OrientedModule> PackPieces(const AuthorMesh& mesh, std::vector<ModuleMesh>& meshes);

// Packs one piece as it is (no splitting); false when it does not fit one mesh piece.
bool PackPiece(const AuthorPiece& piece, ModuleMesh& out, std::string& error);

}  // namespace Kestrow::Modules::Processing
