#pragma once
// The vertex stream of the module builder: packed module meshes turned, bent into a grid square,
// coloured and appended to a batch. The turn depends only on the piece and its orientation, so it
// is done once per module and orientation (PreparedBatch); each cell then only bends, colours and
// appends (BatchWriter). Kept apart from the builder so that the benchmark can time the inner loop
// on its own.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "architecture/big_mesh.h"
#include "architecture/builder_graph.h"
#include "architecture/module_library.h"
#include "core/module_math.h"

namespace Kestrow::detail {

// A square's frames laid out for the stream: per frame j the point part for (0, y, 0), a_j y + b_j
// (homogeneous), and the 3x3 direction part.
struct DeformFrames {
    float ax[4], ay[4], az[4], aw[4];
    float bx[4], by[4], bz[4], bw[4];
    // m[j][column][row]
    float m[4][3][3];
    // Every frame keeps w = 1 for (0, y, 0): the homogeneous divide changes nothing and is skipped.
    bool affine = true;
    // Besides, every frame's up column is (0, 1, 0) and its x and z columns are level, as the graph
    // makes them for unrotated squares: the products with those zeros and ones are left out. The
    // values stay the same (only the sign of an exact zero could differ).
    bool upright = true;
    // Besides, neighbouring frames share their edge columns (m0 and m1 the x axis from corner 0 to
    // 1, m2 and m3 the one from 3 to 2, m0 and m3 the z axis from 0 to 3, m1 and m2 the one from 1
    // to 2), as the graph makes them: each product is formed once.
    bool sharedEdges = true;

    explicit DeformFrames(const Graphs::SquareFrames& frames);
};

// A piece's packed streams as floats (byte / 254), one array per axis, so that a build only picks
// and negates axes instead of unpacking bytes. Made once per piece and kept; 36 bytes per vertex
// of the pieces in use.
struct DecodedMesh {
    int vertexCount = 0;
    // 9 arrays of `stride` (= vertexCount) floats: positions x, y, z, normals x, y, z, tangents x, y, z.
    int stride = 0;
    std::vector<float> data;
    // Per array: it holds the byte -128, which a packed negation keeps as it is.
    bool holdsLowest[9] = {};

    const float* Axis(int stream, int axis) const {
        return data.data() + static_cast<size_t>((stream * 3 + axis) * stride);
    }
};

class DecodedMeshes {
public:
    // The decoded form of the library's piece, made on first use. nullptr for a piece the stream
    // cannot take (more than 256 vertices, or streams of different lengths).
    const DecodedMesh* Get(const Modules::ModuleLibrary& library, uint16_t meshIndex);
    void Clear();

private:
    const Modules::ModuleLibrary* library = nullptr;
    std::vector<std::unique_ptr<DecodedMesh>> meshes;
};

enum class StreamKind : uint8_t {
    // The main module: turned on the packed form, lowest-cell floor clamp, outline term in v.
    Module,
    // Decor: turned by the orientation's float matrix, no clamp, no outline term.
    Decor,
};

// The bit index k of a one-hot corner byte: the first k in 0..6 with (corner >> k) == 1, else 7.
int CornerBit(uint8_t corner);

struct PreparedPiece {
    int first = 0;  // its first vertex in the batch
    int n = 0;
    int group = 0;  // its first group of four in the packed block
    // The cell corner whose voxel colours it: the piece's corner carried by its orientation.
    uint8_t cornerIndex = 7;
    // A Dirt piece, which decor colours as ground.
    bool dirt = false;
};

// One batch of pieces turned by their orientations and laid out once: what every cell that shows
// them in that orientation shares. What depends on the cell (the square, the colours, the floor)
// is left to BatchWriter.
struct PreparedBatch {
    enum ArrayName { Sx, Sy, Sz, Nx, Ny, Nz, Tx, Ty, Tz, Ua, Vb, Outline, arrayCount };

    StreamKind kind = StreamKind::Module;
    uint16_t material = 0;  // the pieces' library material
    bool twoSided = false;  // fence: every piece gets a back copy
    int vertexCount = 0;    // front vertices
    std::vector<PreparedPiece> pieces;
    // Triangles from vertex 0, back faces included, in the order the lists get them.
    std::vector<int32_t> tris;

    int32_t outputCount() const { return twoSided ? 2 * vertexCount : vertexCount; }
    // Appends a piece turned by its orientation; false, adding nothing, for a piece whose streams
    // do not fit together. decoded may be nullptr (the packed bytes are read then).
    bool AddPiece(const ModuleMesh& mesh, const DecodedMesh* decoded, const Orientation& orientation);
    // After the last piece: lays the arrays out in one block that a cell reads front to back, in
    // groups of four vertices of one piece holding four of each array in turn; a piece's last
    // group is filled up with zeros.
    void Pack();
    // Array a of the piece's vertex i: unit-cube positions moved into 0..1, normals, tangents, the
    // texture coordinates before the colour offset and the outline term 2 o (zero for decor).
    float Value(int a, const PreparedPiece& piece, int i) const;
    static constexpr int groupFloats = 4 * arrayCount;
    // A group of the packed block.
    const float* Group(int group) const { return packed.data() + static_cast<size_t>(group) * groupFloats; }

private:
    std::vector<float> arrays[arrayCount];  // while pieces are added
    std::vector<float> packed;
    bool isPacked = false;
};

// The box of the positions a write placed; lo above hi when it placed none.
struct PositionBox {
    glm::vec3 lo, hi;
};

// Writes prepared batches for one cell: bends them through the square's frames, colours them and
// appends them to the five lists, in one pass over each batch.
class BatchWriter {
public:
    // colours: one value 0 to 18 per piece, selecting its cell of the 4 x 4 atlas. The batch's
    // triangles index from vertexBase.
    void Write(const PreparedBatch& batch, const DeformFrames& frames, glm::vec3 cellPosition, bool clampFloor,
               const int* colours, int32_t vertexBase, BigMeshList& out);
    // The same without the triangles, into outputCount() consecutive entries of each channel.
    PositionBox WriteTo(const PreparedBatch& batch, const DeformFrames& frames, glm::vec3 cellPosition, bool clampFloor,
                        const int* colours, glm::vec3* verts, glm::vec3* normals, glm::vec4* tangents, glm::vec2* uvs);
    // The same with the normals packed as they are written, to the bits engine::PackedNormal gives
    // the float normals.
    PositionBox WriteTo(const PreparedBatch& batch, const DeformFrames& frames, glm::vec3 cellPosition, bool clampFloor,
                        const int* colours, glm::vec3* verts, engine::PackedNormal* normals, glm::vec4* tangents,
                        glm::vec2* uvs);
};

struct StreamParams {
    StreamKind kind = StreamKind::Module;
    const Orientation* orientation = nullptr;
    const DeformFrames* frames = nullptr;
    glm::vec3 cellPosition = glm::vec3(0.0f);
    // The voxel colour value 0 to 18: selects the 4 x 4 atlas cell.
    int colour = 0;
    // The cell is the lowest of its square: nothing reaches below its floor.
    bool clampFloor = false;
    // Fence: append a back copy of the mesh.
    bool twoSided = false;
    // The batch's vertex count before this mesh.
    int32_t vertexBase = 0;
    // The piece's decoded streams (from DecodedMeshes); without them the packed bytes are read.
    const DecodedMesh* decoded = nullptr;
};

// One piece as a batch of its own: appends its vertices and triangles to the five lists and
// returns the number of vertices appended (doubled for a two-sided mesh).
int32_t AppendMesh(const ModuleMesh& mesh, const StreamParams& params, BigMeshList& out);

}  // namespace Kestrow::detail
