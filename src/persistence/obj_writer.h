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
//
// A large town's file runs to hundreds of megabytes, so the text is kept in blocks rather than
// one string, and can be handed to the file group by group as it is made.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// Memory for the writer's big tables and text, asked of the system as huge pages where it has
// them: a large town's text and corner table run to hundreds of megabytes, and with pages of
// four kilobytes every new page faults and nearly every look-up into the table misses the
// address cache as well as the data cache.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes);

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
    template <class U>
    friend bool operator==(const LargeAllocator&, const LargeAllocator<U>&) noexcept {
        return true;
    }
};

// value -> index, for keys of plain 32-bit words compared bit for bit. Emptying it is one
// increment, so a map emptied for every small mesh costs nothing for its size.
//
// Spatial maps hold integer grid points: points in the same block of 128 steps a side land in
// the same stretch of the table, so the corners of one building piece, met one after the other,
// share the cache rather than cost a trip to memory each.
template <int Words, bool Spatial = false>
class IndexMap {
public:
    struct Key {
        uint32_t w[Words];
        bool operator==(const Key&) const = default;
    };

    // The value stored for the key; a new key gets 0 (inserted is then true). The reference
    // holds until the next insertion.
    int32_t& FindOrInsert(const Key& key, bool& inserted);
    void Clear() {
        count = 0;
        if (++generation == 0) {
            for (Slot& s : slots) s.generation = 0;
            generation = 1;
        }
    }
    size_t size() const { return count; }
    // Room for count keys in all without growing.
    void Reserve(size_t keys);
    // Asks for the key's place in the table ahead of FindOrInsert, for a run of look-ups known
    // in advance: each would otherwise wait for memory in turn. Holds until the table grows.
    void Prefetch(const Key& key) const {
        if (!slots.empty()) __builtin_prefetch(&slots[Hash(key) & (slots.size() - 1)], 1);
    }

private:
    struct Slot {
        Key key;
        int32_t value = 0;
        uint32_t generation = 0;
    };
    static size_t Hash(const Key& key);
    void Grow(size_t slotCount);

    std::vector<Slot, LargeAllocator<Slot>> slots;
    size_t count = 0;
    uint32_t generation = 1;
};

// Text in blocks of two megabytes: appending never moves what is written, and a finished group's
// lines join the file's text by handing over their blocks, not by copying them. Blocks are asked
// of the system as huge pages where it has them: a large town's text would otherwise fault in
// a new page every four kilobytes, which costs as much as writing it. Every TextBlocks of one
// writer shares the writer's spare blocks, from whichever thread writes it.
class TextBlocks {
public:
    static constexpr size_t kBlockSize = size_t(2) << 20;
    static constexpr size_t kMaxReserve = 4096;

    struct FreeBlock {
        void operator()(char* p) const { FreeLarge(p, kBlockSize); }
    };
    using BlockMemory = std::unique_ptr<char, FreeBlock>;
    class Spares {
    public:
        // A spare block, or none.
        BlockMemory Take();
        void Give(BlockMemory block);

    private:
        std::mutex mutex;
        std::vector<BlockMemory> blocks;
    };

    explicit TextBlocks(Spares* spares) : spare(spares) {}
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;

    // Room for up to kMaxReserve bytes in one piece; Commit says where the writing ended.
    char* Reserve() {
        if (blocks.empty() || kBlockSize - blocks.back().used < kMaxReserve) NewBlock();
        return blocks.back().data.get() + blocks.back().used;
    }
    void Commit(const char* end) {
        Block& b = blocks.back();
        const size_t used = static_cast<size_t>(end - b.data.get());
        total += used - b.used;
        b.used = used;
    }
    void Append(std::string_view text);
    // Moves every block of other to the end; other is empty afterwards.
    void Append(TextBlocks& other);
    // Empties it, keeping its memory for the next text.
    void Clear();

    bool empty() const { return total == 0; }
    size_t size() const { return total; }
    std::string Join() const;
    // The text in order, as pieces.
    std::vector<std::string_view> Pieces() const;

private:
    struct Block {
        BlockMemory data;
        size_t used = 0;
    };
    void NewBlock();

    std::vector<Block> blocks;
    Spares* spare;
    size_t total = 0;
};

}  // namespace detail

class ObjWriter {
public:
    ObjWriter();
    ~ObjWriter();
    ObjWriter(const ObjWriter&) = delete;
    ObjWriter& operator=(const ObjWriter&) = delete;

    // One mesh as lists. normals, tangents and uvs may each be empty (or shorter than verts: the
    // missing entries count as absent; a missing texture coordinate is written as (0, 0), a
    // missing normal as (0, 1, 0)); triangle indices come as one of the two spans.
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
    static std::string FormatNumber(float value);
    // The same into a buffer of at least kNumberChars; returns the end of what it wrote.
    static constexpr size_t kNumberChars = 56;
    static char* FormatNumberTo(char* at, float value);

    // Starts a new text: the comment, an empty line and "mtllib {mtlName}". Every position written
    // from now on is moved by offset.
    void Begin(std::string_view mtlName, glm::vec3 offset);

    // --- Material groups: BeginGroup, any number of meshes, EndGroup ---------------------------

    // Empties the module corner dictionary.
    void BeginGroup();
    // A combined building mesh in world space; its normals are written as stored. A triangle
    // whose first corner's tangent has w below 0.5 (the back faces) is left out, as is a freed
    // one (three equal indices). The mesh's lists are read later, together with the group's
    // other combined meshes (on several threads for a large group): they must stay as they are
    // until the group ends or a prop part is added.
    void AddModuleMesh(const Mesh& mesh);
    // A prop part placed by localToWorld. With the fence rule, a second half of triangles that
    // repeats the first half is written once. Its lists too are read later, with the group's
    // combined meshes.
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

    // One mesh as a group of its own ("g {name}", an empty line, its lines), with the prop rules,
    // except that a triangle any of whose corners has a tangent w below 0.5 is left out.
    void AddMesh(std::string_view name, const Mesh& mesh, const glm::mat4& matrix);

    // The final line break. The text is then the whole file.
    void Finish();

    // Threads that write a large group's meshes, each taking at least
    // trianglesPerThread of them; a count of 0, the default, takes one per core of the machine,
    // up to eight. The text is the same for every count.
    static constexpr size_t kTrianglesPerThread = 32768;
    void SetThreads(int count, size_t trianglesPerThread = kTrianglesPerThread) {
        threads = count;
        this->trianglesPerThread = trianglesPerThread;
    }
    int threadCount() const;

    // Where finished text goes as soon as a group is complete, instead of staying in the writer
    // (a large town's file need not be held whole, and the disk can start on it early): the
    // pieces in file order. Once it answers false nothing more is handed to it. nullptr keeps
    // the text. Set before Begin.
    using Sink = std::function<bool(std::string_view piece)>;
    void SetSink(Sink s) {
        sink = std::move(s);
        sinkOk = true;
    }
    bool sinkAccepted() const { return sinkOk; }

    // The text kept (all of it without a sink).
    std::string Text() const { return out.Join(); }
    size_t TextSize() const { return out.size(); }
    // Lines of each kind written so far.
    int32_t vertexCount() const { return vCount; }
    int32_t uvCount() const { return vtCount; }
    int32_t normalCount() const { return vnCount; }

private:
    using Key3 = detail::IndexMap<3>::Key;
    using GridKey = detail::IndexMap<3, true>::Key;
    using Key2 = detail::IndexMap<2>::Key;

    // A stretch of the group's meshes, gathered on a thread of its own (see Modules).
    struct ModuleChunk;
    // Writes the meshes added to the group since the last call.
    void Modules();
    // Gives the corners, texture coordinates and normals a chunk met first their global indices.
    void Merge(ModuleChunk& chunk);
    // Index (1-based) of the line for the value, writing the line when it is new.
    int32_t MeshVertex(glm::vec3 p);
    int32_t Uv(glm::vec2 uv);
    int32_t Normal(glm::vec3 n);
    void WriteV(glm::vec3 p);
    void WriteVt(float u, float v);
    void WriteVn(glm::vec3 n);
    void WriteFace(const int32_t (&corners)[3][3]);
    void WriteFace(const int32_t (&corners)[3][2]);
    // "g {name}", then "usemtl Hamlo" or an empty line, then the lines; the lines are emptied.
    void AppendGroup(std::string_view name, bool emptyLine);
    void ClearLines();
    // Hands the finished text to the sink, if there is one.
    void Drain();
    // The index list with the fence halving applied, in indices (drops is scratch).
    static std::span<const int64_t> PropIndices(const Mesh& mesh, bool fenceRule, std::vector<int64_t>& indices,
                                                std::vector<uint8_t>& drops);

    detail::TextBlocks::Spares spareBlocks;
    detail::TextBlocks out{&spareBlocks};
    detail::TextBlocks vLines{&spareBlocks}, vtLines{&spareBlocks}, vnLines{&spareBlocks}, fLines{&spareBlocks};
    int32_t vCount = 0, vtCount = 0, vnCount = 0;
    glm::vec3 offset{0.0f};
    Sink sink;
    bool sinkOk = true;
    // The group's module corners.
    detail::IndexMap<3, true> moduleKeys;
    detail::IndexMap<3> meshVerts;
    detail::IndexMap<2> uvs;
    detail::IndexMap<3> normals;
    // Neighbouring vertices mostly share their normal: the last one looked up.
    Key3 lastNormalKey{};
    int32_t lastNormal = 0;
    // A mesh vertex's v, vt and vn (a chunk's own numbers, then the file's).
    struct Corner {
        int32_t v = 0, vt = 0, vn = 0;
    };
    // The group's meshes not written yet: combined ones and prop parts, in the order given.
    struct Pending {
        Mesh mesh;
        glm::mat4 localToWorld{1.0f};
        bool prop = false, fenceRule = false;
        // A triangle is left out when any corner's tangent has w below 0.5, not only the first's.
        bool tangentOnEveryCorner = false;
    };
    std::vector<Pending> pending;
    std::vector<std::unique_ptr<ModuleChunk>> chunks;
    int threads = 0;
    size_t trianglesPerThread = kTrianglesPerThread;
    std::vector<int64_t> indexScratch;
    std::vector<uint8_t> dropScratch;
};

}  // namespace Kestrow
