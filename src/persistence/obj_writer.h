#pragma once
// The text of a Wavefront OBJ file of the built world, from plain mesh data: whoever gathers the
// world hands its meshes over part by part, in file order, and takes the text at the end.
//
// The file reads: a comment, an empty line and the mtllib line; one group per material group
// that found geometry; the sand (no normals); the shore water (no normals, always written); the
// birds; a final line break. Every group uses the one material "Hamlo", which draws every surface
// from the one colour image.
//
// Indices are 1-based and global per kind (v, vt, vn), as OBJ wants. Positions are moved by the
// writer's offset (the build is centred on the origin), y stays up and nothing is mirrored.
// Repeated values are written once: module corners closer than about 1/256 share a vertex (per
// group), prop and bird positions share one only when exactly equal (per mesh), texture
// coordinates and normals when exactly equal anywhere in the file.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "util/packed.h"

namespace Kestrow {

namespace detail {

// value -> index, for keys of plain 32-bit words compared bit for bit. Emptying it is one
// increment, so a map emptied for every small mesh costs nothing for its size.
template <int Words>
class IndexMap {
public:
    struct Key {
        uint32_t w[Words];
        bool operator==(const Key&) const = default;
    };

    // The stored index, or -1 after storing `value` for the key.
    int32_t FindOrAdd(const Key& key, int32_t value);
    void Clear() {
        count = 0;
        if (++generation == 0) {
            for (Slot& s : slots) s.generation = 0;
            generation = 1;
        }
    }
    size_t size() const { return count; }

private:
    struct Slot {
        Key key;
        int32_t value = 0;
        uint32_t generation = 0;
    };
    static size_t Hash(const Key& key);
    void Grow();

    std::vector<Slot> slots;
    size_t count = 0;
    uint32_t generation = 1;
};

}  // namespace detail

class ObjWriter {
public:
    // One mesh as lists. normals, tangents and uvs may each be empty (or shorter than verts: the
    // missing entries count as absent); triangle indices come as one of the two spans.
    struct Mesh {
        std::span<const glm::vec3> verts;
        std::span<const glm::vec3> normals;
        std::span<const glm::vec4> tangents;
        std::span<const glm::vec2> uvs;
        std::span<const int32_t> tris;
        std::span<const uint16_t> tris16;

        size_t indexCount() const { return tris.empty() ? tris16.size() : tris.size(); }
        int64_t Index(size_t i) const { return tris.empty() ? int64_t{tris16[i]} : int64_t{tris[i]}; }
    };

    static constexpr std::string_view materialName = "Hamlo";

    // The number as OBJ lines carry it: rounded to 7 significant digits, then half up to six
    // decimals, in fixed notation with six digits after the point; a value that rounds to zero
    // has no minus sign. Not a number and the infinities are written as 0.000000.
    static void AppendNumber(std::string& out, float value);
    static std::string FormatNumber(float value);

    // Starts a new text: the comment, an empty line and "mtllib {mtlName}". Every position written
    // from now on is moved by offset.
    void Begin(std::string_view mtlName, glm::vec3 offset);

    // --- Material groups: BeginGroup, any number of meshes, EndGroup ---------------------------

    // Empties the module corner dictionary.
    void BeginGroup();
    // A combined building mesh in world space; its normals are written as stored. A triangle
    // whose first corner's tangent has w below 0.5 (the back faces) is left out, as is a freed
    // one (three equal indices).
    void AddModuleMesh(const Mesh& mesh);
    // A prop part placed by localToWorld. With the fence rule, a second half of triangles that
    // repeats the first half is written once.
    void AddPropMesh(const Mesh& mesh, const glm::mat4& localToWorld, bool fenceRule);
    // "g {name}" and "usemtl Hamlo" with the group's lines, when it wrote any vertex.
    void EndGroup(std::string_view name);

    // --- The sea side ------------------------------------------------------------------------

    // The sand banks: a vertex and a texture coordinate per position, the coordinate taken from
    // the sand area of the colour image (uvPos, uvSize) and the height; only the triangles that
    // start in the first half of the index list (the second half are their backs).
    void AddSand(std::span<const glm::vec3> verts, std::span<const int32_t> tris, Veln::Utils::ByteFloat2 uvPos,
                 Veln::Utils::ByteFloat2 uvSize);
    // The shore water, always written (an empty one gives its two group lines alone).
    void AddWater(const Mesh& water, Veln::Utils::ByteFloat2 uvPos, Veln::Utils::ByteFloat2 uvSize);

    // --- Birds: BeginBirds, one AddBird per bird, EndBirds ------------------------------------

    void BeginBirds();
    // The pose mesh a bird shows, placed by bodyToWorld: the triangles that start in the first
    // half of its index list; a corner whose u is above 1.5 drops the rest of its triangle.
    void AddBird(const Mesh& mesh, const glm::mat4& bodyToWorld);
    void EndBirds();

    // One mesh as a group of its own ("g {name}", an empty line, its lines), with the prop
    // rules; missing texture coordinates count as (0, 0) and missing normals as (0, 1, 0), and a
    // triangle any of whose corners has a tangent w below 0.5 is left out.
    void AddMesh(std::string_view name, const Mesh& mesh, const glm::mat4& matrix);

    // The final line break. The text is then the whole file.
    void Finish() { out.push_back('\n'); }

    const std::string& text() const { return out; }
    // Lines of each kind written so far.
    int32_t vertexCount() const { return vCount; }
    int32_t uvCount() const { return vtCount; }
    int32_t normalCount() const { return vnCount; }

private:
    using Key3 = detail::IndexMap<3>::Key;
    using Key2 = detail::IndexMap<2>::Key;

    // Index (1-based) of the line for the value, writing the line when it is new.
    int32_t ModuleVertex(glm::vec3 p);
    int32_t MeshVertex(glm::vec3 p);
    int32_t Uv(glm::vec2 uv);
    int32_t Normal(glm::vec3 n);
    void WriteV(glm::vec3 p);
    void WriteVt(float u, float v);
    void WriteVn(glm::vec3 n);
    void WriteFace(const int32_t (&corners)[3][3]);
    void WriteFace(const int32_t (&corners)[3][2]);
    void AppendLines(std::string_view name, bool emptyLine, bool withFaces);
    void ClearLines();
    // Positions of the prop rules: the index list with the fence halving applied.
    std::span<const int64_t> PropIndices(const Mesh& mesh, bool fenceRule);
    void AddPlacedMesh(const Mesh& mesh, const glm::mat4& matrix, bool fenceRule, bool tangentOnEveryCorner);

    std::string out;
    std::string vLines, vtLines, vnLines, fLines;
    int32_t vCount = 0, vtCount = 0, vnCount = 0;
    glm::vec3 offset{0.0f};
    detail::IndexMap<3> moduleKeys;
    detail::IndexMap<3> meshVerts;
    detail::IndexMap<2> uvs;
    detail::IndexMap<3> normals;
    std::vector<int64_t> indexScratch;
    std::vector<uint8_t> dropScratch;
};

}  // namespace Kestrow
