#include "persistence/obj_writer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include <sys/mman.h>

namespace Kestrow {

namespace detail {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

void* AllocateLarge(size_t bytes) {
    if (bytes < kHugePage) {
        void* p = ::operator new(bytes);
        return p;
    }
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void FreeLarge(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < kHugePage) {
        ::operator delete(p);
    } else {
        std::free(p);
    }
}

namespace {

uint64_t Mix(uint64_t h) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

// Slots a spatial map spreads one block of 128 steps a side over.
constexpr size_t kBlockSlots = 256;

}  // namespace

template <int Words, bool Spatial>
size_t IndexMap<Words, Spatial>::Hash(const Key& key) {
    uint64_t h = 0;
    for (int i = 0; i < Words; i++) h = (h ^ key.w[i]) * 0x9E3779B97F4A7C15ull;
    if constexpr (!Spatial) {
        return static_cast<size_t>(Mix(h));
    } else {
        uint64_t block = 0;
        for (int i = 0; i < Words; i++) {
            block = (block ^ static_cast<uint32_t>(static_cast<int32_t>(key.w[i]) >> 7)) * 0x9E3779B97F4A7C15ull;
        }
        return static_cast<size_t>(Mix(block) + (Mix(h) & (kBlockSlots - 1)));
    }
}

template <int Words, bool Spatial>
void IndexMap<Words, Spatial>::Grow(size_t slotCount) {
    decltype(slots) old;
    old.swap(slots);
    slots.assign(slotCount, Slot{});
    const size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
        if (s.generation != generation) continue;
        size_t i = Hash(s.key) & mask;
        while (slots[i].generation == generation) i = (i + 1) & mask;
        slots[i] = s;
    }
}

template <int Words, bool Spatial>
void IndexMap<Words, Spatial>::Reserve(size_t keys) {
    if ((keys + 1) * 2 <= slots.size()) return;
    size_t n = std::max(slots.size(), 2 * kBlockSlots);
    while ((keys + 1) * 2 > n) n *= 2;
    Grow(n);
}

template <int Words, bool Spatial>
int32_t& IndexMap<Words, Spatial>::FindOrInsert(const Key& key, bool& inserted) {
    if ((count + 1) * 2 > slots.size()) Grow(slots.empty() ? 2 * kBlockSlots : slots.size() * 2);
    const size_t mask = slots.size() - 1;
    size_t i = Hash(key) & mask;
    for (;;) {
        Slot& s = slots[i];
        if (s.generation != generation) {
            s.key = key;
            s.value = 0;
            s.generation = generation;
            count++;
            inserted = true;
            return s.value;
        }
        if (s.key == key) {
            inserted = false;
            return s.value;
        }
        i = (i + 1) & mask;
    }
}

template class IndexMap<2>;
template class IndexMap<3>;
template class IndexMap<3, true>;

TextBlocks::BlockMemory TextBlocks::Spares::Take() {
    const std::lock_guard lock(mutex);
    if (blocks.empty()) return nullptr;
    BlockMemory b = std::move(blocks.back());
    blocks.pop_back();
    return b;
}

void TextBlocks::Spares::Give(BlockMemory block) {
    const std::lock_guard lock(mutex);
    blocks.push_back(std::move(block));
}

void TextBlocks::NewBlock() {
    Block b;
    b.data = spare->Take();
    if (!b.data) b.data.reset(static_cast<char*>(AllocateLarge(kBlockSize)));
    blocks.push_back(std::move(b));
}

void TextBlocks::Append(std::string_view text) {
    while (!text.empty()) {
        char* at = Reserve();
        const size_t n = std::min(text.size(), kMaxReserve);
        std::memcpy(at, text.data(), n);
        Commit(at + n);
        text.remove_prefix(n);
    }
}

void TextBlocks::Append(TextBlocks& other) {
    for (Block& b : other.blocks) blocks.push_back(std::move(b));
    total += other.total;
    other.blocks.clear();
    other.total = 0;
}

void TextBlocks::Clear() {
    for (Block& b : blocks) spare->Give(std::move(b.data));
    blocks.clear();
    total = 0;
}

std::string TextBlocks::Join() const {
    std::string s;
    s.reserve(total);
    for (const Block& b : blocks) s.append(b.data.get(), b.used);
    return s;
}

std::vector<std::string_view> TextBlocks::Pieces() const {
    std::vector<std::string_view> pieces;
    pieces.reserve(blocks.size());
    for (const Block& b : blocks) {
        if (b.used) pieces.emplace_back(b.data.get(), b.used);
    }
    return pieces;
}

}  // namespace detail

namespace {

constexpr std::string_view kHeaderComment = "# Behold, a Quenmark from Vorlenby\n\nmtllib ";

// Exact value as a key: the bits, with -0 taken as 0 (the two are equal values).
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f + 0.0f); }

// Round half to even of 256 f, clamped into the integers a key can hold.
// x rounded half to even to a whole number, for |x| below 2^51: adding 1.5 2^52 leaves no bit
// below the units, and the addition rounds as the hardware does, to even.
double RoundHalfEven(double x) {
    constexpr double kShift = 6755399441055744.0;
    return (x + kShift) - kShift;
}

uint32_t ModuleKey(float f) {
    double r = static_cast<double>(f) * 256.0;
    if (!(r >= -2147483648.0)) r = -2147483648.0;
    if (r > 2147483647.0) r = 2147483647.0;
    return static_cast<uint32_t>(static_cast<int32_t>(RoundHalfEven(r)));
}

// The texture v of every part but the sand: the remainder of v divided by 1, with v's sign.
float WrapV(float v) { return std::fmod(v, 1.0f); }

constexpr uint64_t kPow10[] = {1ull,           10ull,           100ull,          1000ull,      10000ull,
                               100000ull,      1000000ull,      10000000ull,     100000000ull, 1000000000ull,
                               10000000000ull, 100000000000ull, 1000000000000ull};

bool Valid(const ObjWriter::Mesh& mesh, int64_t i) { return i >= 0 && static_cast<size_t>(i) < mesh.verts.size(); }

// From 1e7 up a value has no decimals left: its seven significant digits (rounded from the exact
// binary value by the standard library) and then zeros.
char* FormatLarge(char* at, float value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 6);
    const char* p = buf;
    if (*p == '-') *at++ = *p++;
    int exponent = 0;
    for (const char* e = p + 10; e < r.ptr; e++) exponent = exponent * 10 + (*e - '0');
    for (int i = 0; i < 8; i++) {
        if (i != 1) *at++ = p[i];
    }
    for (int i = 6; i < exponent; i++) *at++ = '0';
    std::memcpy(at, ".000000", 7);
    return at + 7;
}

}  // namespace

namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* PutPair(char* at, uint32_t twoDigits) {
    std::memcpy(at, kPairs + 2 * twoDigits, 2);
    return at + 2;
}

// The decimal digits of v, written from the last.
char* PutUnsigned(char* at, uint32_t v) {
    const int n = v < 10           ? 1
                  : v < 100        ? 2
                  : v < 1000       ? 3
                  : v < 10000      ? 4
                  : v < 100000     ? 5
                  : v < 1000000    ? 6
                  : v < 10000000   ? 7
                  : v < 100000000  ? 8
                  : v < 1000000000 ? 9
                                   : 10;
    char* const end = at + n;
    char* p = end;
    while (v >= 100) {
        const uint32_t q = v / 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * (v - q * 100), 2);
        v = q;
    }
    if (v >= 10) {
        std::memcpy(p - 2, kPairs + 2 * v, 2);
    } else {
        p[-1] = static_cast<char>('0' + v);
    }
    return end;
}

// Powers of ten as doubles, exact up to 10^22.
constexpr double kPow10d[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};
// 10^k at k + 7, from 10^-7 to 10^7 (the negative ones as near as a double gets).
constexpr double kDecades[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// n / 10^k rounded half up, for k from 1 to 7 (constant divisors: no division instruction).
uint64_t DivideHalfUp(uint64_t n, int k) {
    switch (k) {
    case 1: return (n + 5) / 10;
    case 2: return (n + 50) / 100;
    case 3: return (n + 500) / 1000;
    case 4: return (n + 5000) / 10000;
    case 5: return (n + 50000) / 100000;
    case 6: return (n + 500000) / 1000000;
    default: return (n + 5000000) / 10000000;
    }
}

constexpr uint32_t kBits1em7 = 0x33D6BF95u;  // 1e-7f
constexpr uint32_t kBits1e7 = 0x4B189680u;   // 1e7f

}  // namespace

char* ObjWriter::FormatNumberTo(char* at, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t absBits = bits & 0x7FFFFFFFu;
    // Not a number, the infinities, and everything below 1e-7: seven digits of a value under
    // 1e-7 round to at most 1e-7, which is 0 in six decimals.
    if (absBits >= 0x7F800000u || absBits < kBits1em7) {
        std::memcpy(at, "0.000000", 8);
        return at + 8;
    }
    if (absBits >= kBits1e7) return FormatLarge(at, value);
    const float magnitude = std::bit_cast<float>(absBits);

    // d, the decimal exponent of the leading digit: floor(e log10 2) for the binary exponent e,
    // or one more; the count of digits in the result settles it.
    int d = std::clamp(((static_cast<int>(absBits >> 23) - 127) * 1233) >> 12, -7, 6);
    if (d < 6 && static_cast<double>(magnitude) >= kDecades[d + 8]) d++;
    // The seven significant digits of the exact value, rounded half to even, standing for
    // digits 10^-s.
    uint64_t digits = 0;
    int s = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        s = 6 - d;
        if (s <= 12) {
            // |value| 10^s = (|value| 2^s) 5^s: at most 24 + 28 significant bits, exact in a double.
            digits = static_cast<uint64_t>(RoundHalfEven(static_cast<double>(magnitude) * kPow10d[s]));
        } else {
            // 10^13 has too many bits for that: m 5^13 2^(e2 + 13) in integers.
            const uint64_t m = (absBits & 0x7FFFFFu) | 0x800000u;
            const int r = -(static_cast<int>(absBits >> 23) - 150 + s);  // positive here
            const uint64_t x = m * 1220703125ull;
            digits = x >> r;
            const uint64_t rest = x & ((uint64_t{1} << r) - 1);
            const uint64_t half = uint64_t{1} << (r - 1);
            if (rest > half || (rest == half && (digits & 1))) digits++;
        }
        if (digits < 1000000 && d > -7) {
            d--;
        } else if (digits > 10000000 && d < 6) {
            d++;
        } else {
            break;
        }
    }
    const uint64_t millionths = s <= 6 ? digits * kPow10[6 - s] : DivideHalfUp(digits, s - 6);
    if (millionths == 0) {
        std::memcpy(at, "0.000000", 8);
        return at + 8;
    }
    if (bits >> 31) *at++ = '-';
    at = PutUnsigned(at, static_cast<uint32_t>(millionths / 1000000));
    const uint32_t fraction = static_cast<uint32_t>(millionths % 1000000);
    *at++ = '.';
    at = PutPair(at, fraction / 10000);
    at = PutPair(at, fraction / 100 % 100);
    return PutPair(at, fraction % 100);
}

std::string ObjWriter::FormatNumber(float value) {
    char buf[kNumberChars];
    return std::string(buf, FormatNumberTo(buf, value));
}

void ObjWriter::Begin(std::string_view mtlName, glm::vec3 shift) {
    out.Clear();
    out.Append(kHeaderComment);
    out.Append(mtlName);
    out.Append("\n");
    ClearLines();
    pending.clear();
    vCount = vtCount = vnCount = 0;
    offset = shift;
    moduleKeys.Clear();
    meshVerts.Clear();
    uvs.Clear();
    normals.Clear();
    lastNormal = 0;
}

void ObjWriter::ClearLines() {
    vLines.Clear();
    vtLines.Clear();
    vnLines.Clear();
    fLines.Clear();
}

namespace {

char* Put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Indices are 1 and up.
char* PutInt(char* at, int32_t value) {
    if (value < 0) {
        *at++ = '-';
        return PutUnsigned(at, static_cast<uint32_t>(-static_cast<int64_t>(value)));
    }
    return PutUnsigned(at, static_cast<uint32_t>(value));
}

// The lines, into any of the writer's texts: its own or a thread's. A position or a normal:
// the line's head and three numbers.
void PutThree(detail::TextBlocks& to, std::string_view head, glm::vec3 p) {
    char* at = Put(to.Reserve(), head);
    at = ObjWriter::FormatNumberTo(at, p.x);
    *at++ = ' ';
    at = ObjWriter::FormatNumberTo(at, p.y);
    *at++ = ' ';
    at = ObjWriter::FormatNumberTo(at, p.z);
    *at++ = '\n';
    to.Commit(at);
}

void PutV(detail::TextBlocks& to, glm::vec3 p) { PutThree(to, "v ", p); }

void PutVn(detail::TextBlocks& to, glm::vec3 n) { PutThree(to, "vn ", n); }

void PutVt(detail::TextBlocks& to, float u, float v) {
    char* at = Put(to.Reserve(), "vt ");
    at = ObjWriter::FormatNumberTo(at, u);
    *at++ = ' ';
    at = ObjWriter::FormatNumberTo(at, v);
    *at++ = '\n';
    to.Commit(at);
}

template <int Kinds>
void PutFace(detail::TextBlocks& to, const int32_t (&c)[3][Kinds]) {
    char* at = to.Reserve();
    *at++ = 'f';
    for (int k = 0; k < 3; k++) {
        *at++ = ' ';
        at = PutInt(at, c[k][0]);
        for (int j = 1; j < Kinds; j++) {
            *at++ = '/';
            at = PutInt(at, c[k][j]);
        }
    }
    *at++ = '\n';
    to.Commit(at);
}

}  // namespace

void ObjWriter::WriteV(glm::vec3 p) {
    PutV(vLines, p);
    vCount++;
}

void ObjWriter::WriteVt(float u, float v) {
    PutVt(vtLines, u, v);
    vtCount++;
}

void ObjWriter::WriteVn(glm::vec3 n) {
    PutVn(vnLines, n);
    vnCount++;
}

void ObjWriter::WriteFace(const int32_t (&c)[3][3]) { PutFace(fLines, c); }

void ObjWriter::WriteFace(const int32_t (&c)[3][2]) { PutFace(fLines, c); }

int32_t ObjWriter::MeshVertex(glm::vec3 p) {
    bool inserted = false;
    int32_t& index = meshVerts.FindOrInsert(Key3{{Bits(p.x), Bits(p.y), Bits(p.z)}}, inserted);
    if (inserted) {
        WriteV(p);
        index = vCount;
    }
    return index;
}

int32_t ObjWriter::Uv(glm::vec2 uv) {
    bool inserted = false;
    int32_t& index = uvs.FindOrInsert(Key2{{Bits(uv.x), Bits(uv.y)}}, inserted);
    if (inserted) {
        WriteVt(uv.x, WrapV(uv.y));
        index = vtCount;
    }
    return index;
}

int32_t ObjWriter::Normal(glm::vec3 n) {
    const Key3 key{{Bits(n.x), Bits(n.y), Bits(n.z)}};
    if (lastNormal != 0 && key == lastNormalKey) return lastNormal;
    bool inserted = false;
    int32_t& index = normals.FindOrInsert(key, inserted);
    if (inserted) {
        WriteVn(n);
        index = vnCount;
    }
    lastNormalKey = key;
    lastNormal = index;
    return index;
}

void ObjWriter::AppendGroup(std::string_view name, bool emptyLine) {
    out.Append("g ");
    out.Append(name);
    if (emptyLine) {
        out.Append("\n\n");
    } else {
        out.Append("\nusemtl ");
        out.Append(materialName);
        out.Append("\n");
    }
    out.Append(vLines);
    out.Append(vtLines);
    out.Append(vnLines);
    out.Append(fLines);
    Drain();
}

void ObjWriter::Drain() {
    if (!sink) return;
    for (const std::string_view piece : out.Pieces()) {
        if (sinkOk) sinkOk = sink(piece);
    }
    out.Clear();
}

void ObjWriter::Finish() {
    out.Append("\n");
    Drain();
}

// --- Material groups ------------------------------------------------------------------------

void ObjWriter::BeginGroup() { moduleKeys.Clear(); }

void ObjWriter::AddModuleMesh(const Mesh& mesh) { pending.push_back({mesh, glm::mat4(1.0f), false, false}); }

// A group's meshes are written in three steps. Each chunk of their triangles, on a thread of its
// own, finds the corners, texture coordinates and normals it uses, each once, in the order it
// meets them (a prop part's corners are its own, shared only within the part). The chunks are then merged in order on
// one thread, against the group's corners and the file's texture coordinates and normals: a value first met in a chunk
// gets the next index there, just as when the triangles are written one after the other, since
// the chunk meets its values in the same order as the whole run would. Last, each thread writes
// its chunk's new lines and faces, and the texts join in chunk order.
struct ObjWriter::ModuleChunk {
    struct Segment {
        size_t mesh = 0;
        size_t first = 0, end = 0;  // triangles of a combined mesh; a prop part is never cut
    };
    std::vector<Segment> segments;

    // What the chunk met, numbered from 0 in the order met.
    detail::IndexMap<3, true> cornerMap;
    std::vector<GridKey> cornerKeys;
    std::vector<uint8_t> propCorner;         // a prop part's corner: new in the file
    std::vector<glm::vec3> cornerPositions;  // where each was first met
    detail::IndexMap<3> partCorners;         // the prop part's, exact
    detail::IndexMap<2> uvMap;
    std::vector<glm::vec2> uvValues;
    detail::IndexMap<3> normalMap;
    std::vector<glm::vec3> normalValues;
    // The corner, uv and normal of every mesh vertex met, and three of those per face.
    std::vector<Corner> vertices;
    std::vector<int32_t> faces;
    // Per vertex of the mesh being walked: its place in vertices plus one (0: not met yet).
    std::vector<int32_t> seen;
    std::vector<int64_t> indexScratch;
    std::vector<uint8_t> dropScratch;

    // From the merge: every value's index in the file, and the values whose lines go here.
    std::vector<int32_t> vIndex, vtIndex, vnIndex;
    std::vector<int32_t> newV, newVt, newVn;

    detail::TextBlocks v, vt, vn, f;
    std::exception_ptr failure;
    std::atomic<bool> gathered{false}, merged{false};

    explicit ModuleChunk(detail::TextBlocks::Spares* spares) : v(spares), vt(spares), vn(spares), f(spares) {}

    void Reset() {
        segments.clear();
        cornerMap.Clear();
        cornerKeys.clear();
        propCorner.clear();
        cornerPositions.clear();
        uvMap.Clear();
        uvValues.clear();
        normalMap.Clear();
        normalValues.clear();
        vertices.clear();
        faces.clear();
        failure = nullptr;
        gathered.store(false);
        merged.store(false);
    }

    void Gather(std::span<const Pending> meshes, glm::vec3 offset) {
        for (const Segment& s : segments) {
            const Pending& part = meshes[s.mesh];
            const Mesh& mesh = part.mesh;
            if (part.prop) {
                GatherProp(part, offset);
            } else if (mesh.tris.empty()) {
                Gather(mesh, mesh.tris16, s, offset);
            } else {
                Gather(mesh, mesh.tris, s, offset);
            }
        }
    }

    template <class Index>
    void Gather(const Mesh& mesh, std::span<const Index> tris, const Segment& s, glm::vec3 offset) {
        const size_t vertexCount = mesh.verts.size();
        const size_t tangentCount = mesh.tangents.size();
        seen.assign(vertexCount, 0);
        // Neighbouring vertices mostly share their normal: the last one looked up.
        Key3 lastNormalKey{};
        int32_t lastNormal = -1;
        for (size_t t = 3 * s.first; t < 3 * s.end; t += 3) {
            const size_t idx[3] = {static_cast<size_t>(tris[t]), static_cast<size_t>(tris[t + 1]),
                                   static_cast<size_t>(tris[t + 2])};
            if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount) continue;
            // A freed triangle of a combined mesh waits as three equal indices.
            if (idx[0] == idx[1] && idx[1] == idx[2]) continue;
            if (idx[0] < tangentCount && mesh.tangents[idx[0]].w < 0.5f) continue;
            for (const size_t i : idx) {
                int32_t& at = seen[i];
                if (at == 0) {
                    Corner c;
                    bool inserted = false;
                    const glm::vec3 p = mesh.verts[i] + offset;
                    const GridKey key{{ModuleKey(p.x), ModuleKey(p.y), ModuleKey(p.z)}};
                    int32_t& corner = cornerMap.FindOrInsert(key, inserted);
                    if (inserted) {
                        corner = static_cast<int32_t>(cornerKeys.size());
                        cornerKeys.push_back(key);
                        propCorner.push_back(0);
                        cornerPositions.push_back(p);
                    }
                    c.v = corner;
                    Values(c, mesh, i, nullptr, lastNormalKey, lastNormal);
                    vertices.push_back(c);
                    at = static_cast<int32_t>(vertices.size());
                }
                faces.push_back(at - 1);
            }
        }
    }

    // The uv and normal of vertex i, the normal turned for a prop part.
    void Values(Corner& c, const Mesh& mesh, size_t i, const glm::mat3* turn, Key3& lastNormalKey,
                int32_t& lastNormal) {
        bool inserted = false;
        const glm::vec2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f);
        int32_t& u = uvMap.FindOrInsert(Key2{{Bits(uv.x), Bits(uv.y)}}, inserted);
        if (inserted) {
            u = static_cast<int32_t>(uvValues.size());
            uvValues.push_back(uv);
        }
        c.vt = u;
        const glm::vec3 stored = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0.0f, 1.0f, 0.0f);
        const glm::vec3 n = turn ? *turn * stored : stored;
        const Key3 normalKey{{Bits(n.x), Bits(n.y), Bits(n.z)}};
        if (lastNormal < 0 || !(normalKey == lastNormalKey)) {
            int32_t& m = normalMap.FindOrInsert(normalKey, inserted);
            if (inserted) {
                m = static_cast<int32_t>(normalValues.size());
                normalValues.push_back(n);
            }
            lastNormal = m;
            lastNormalKey = normalKey;
        }
        c.vn = lastNormal;
    }

    // A prop part, its corners new in the file.
    void GatherProp(const Pending& part, glm::vec3 offset) {
        const Mesh& mesh = part.mesh;
        partCorners.Clear();
        glm::mat4 m = part.localToWorld;
        m[3] += glm::vec4(offset, 0.0f);
        const glm::mat3 turn(m);
        const std::span<const int64_t> tris = PropIndices(mesh, part.fenceRule, indexScratch, dropScratch);
        seen.assign(mesh.verts.size(), 0);
        Key3 lastNormalKey{};
        int32_t lastNormal = -1;
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            const int64_t idx[3] = {tris[t], tris[t + 1], tris[t + 2]};
            if (!Valid(mesh, idx[0]) || !Valid(mesh, idx[1]) || !Valid(mesh, idx[2])) continue;
            const auto back = [&mesh](int64_t i) {
                return static_cast<size_t>(i) < mesh.tangents.size() && mesh.tangents[static_cast<size_t>(i)].w < 0.5f;
            };
            if (back(idx[0]) || (part.tangentOnEveryCorner && (back(idx[1]) || back(idx[2])))) continue;
            for (const int64_t index : idx) {
                const size_t i = static_cast<size_t>(index);
                int32_t& at = seen[i];
                if (at == 0) {
                    Corner c;
                    bool inserted = false;
                    const glm::vec3 p = glm::vec3(m * glm::vec4(mesh.verts[i], 1.0f));
                    int32_t& corner = partCorners.FindOrInsert(Key3{{Bits(p.x), Bits(p.y), Bits(p.z)}}, inserted);
                    if (inserted) {
                        corner = static_cast<int32_t>(cornerKeys.size());
                        cornerKeys.push_back(GridKey{});
                        propCorner.push_back(1);
                        cornerPositions.push_back(p);
                    }
                    c.v = corner;
                    Values(c, mesh, i, &turn, lastNormalKey, lastNormal);
                    vertices.push_back(c);
                    at = static_cast<int32_t>(vertices.size());
                }
                faces.push_back(at - 1);
            }
        }
    }

    void Write() {
        for (const int32_t k : newV) PutV(v, cornerPositions[static_cast<size_t>(k)]);
        for (const int32_t k : newVt) {
            const glm::vec2 uv = uvValues[static_cast<size_t>(k)];
            PutVt(vt, uv.x, WrapV(uv.y));
        }
        for (const int32_t k : newVn) PutVn(vn, normalValues[static_cast<size_t>(k)]);
        for (Corner& c : vertices) {
            c.v = vIndex[static_cast<size_t>(c.v)];
            c.vt = vtIndex[static_cast<size_t>(c.vt)];
            c.vn = vnIndex[static_cast<size_t>(c.vn)];
        }
        for (size_t j = 0; j + 2 < faces.size(); j += 3) {
            int32_t corners[3][3];
            for (size_t k = 0; k < 3; k++) {
                const Corner& c = vertices[static_cast<size_t>(faces[j + k])];
                corners[k][0] = c.v;
                corners[k][1] = c.vt;
                corners[k][2] = c.vn;
            }
            PutFace(f, corners);
        }
    }
};

ObjWriter::ObjWriter() = default;
ObjWriter::~ObjWriter() = default;

int ObjWriter::threadCount() const {
    if (threads > 0) return threads;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

void ObjWriter::Merge(ModuleChunk& c) {
    bool inserted = false;
    // Room first, so that nothing moves under the look-ups asked for ahead.
    moduleKeys.Reserve(moduleKeys.size() + c.cornerKeys.size());
    c.vIndex.resize(c.cornerKeys.size());
    c.newV.clear();
    constexpr size_t kAhead = 16;
    const size_t corners = c.cornerKeys.size();
    for (size_t k = 0; k < std::min(kAhead, corners); k++) {
        if (!c.propCorner[k]) moduleKeys.Prefetch(c.cornerKeys[k]);
    }
    for (size_t k = 0; k < corners; k++) {
        if (k + kAhead < corners && !c.propCorner[k + kAhead]) moduleKeys.Prefetch(c.cornerKeys[k + kAhead]);
        if (c.propCorner[k]) {
            c.vIndex[k] = ++vCount;
            c.newV.push_back(static_cast<int32_t>(k));
            continue;
        }
        int32_t& index = moduleKeys.FindOrInsert(c.cornerKeys[k], inserted);
        if (inserted) {
            index = ++vCount;
            c.newV.push_back(static_cast<int32_t>(k));
        }
        c.vIndex[k] = index;
    }
    c.vtIndex.resize(c.uvValues.size());
    c.newVt.clear();
    const auto uvKey = [&c](size_t k) { return Key2{{Bits(c.uvValues[k].x), Bits(c.uvValues[k].y)}}; };
    uvs.Reserve(uvs.size() + c.uvValues.size());
    for (size_t k = 0; k < std::min(kAhead, c.uvValues.size()); k++) uvs.Prefetch(uvKey(k));
    for (size_t k = 0; k < c.uvValues.size(); k++) {
        if (k + kAhead < c.uvValues.size()) uvs.Prefetch(uvKey(k + kAhead));
        const glm::vec2 uv = c.uvValues[k];
        int32_t& index = uvs.FindOrInsert(Key2{{Bits(uv.x), Bits(uv.y)}}, inserted);
        if (inserted) {
            index = ++vtCount;
            c.newVt.push_back(static_cast<int32_t>(k));
        }
        c.vtIndex[k] = index;
    }
    c.vnIndex.resize(c.normalValues.size());
    c.newVn.clear();
    const auto normalKey = [&c](size_t k) {
        const glm::vec3 n = c.normalValues[k];
        return Key3{{Bits(n.x), Bits(n.y), Bits(n.z)}};
    };
    normals.Reserve(normals.size() + c.normalValues.size());
    for (size_t k = 0; k < std::min(kAhead, c.normalValues.size()); k++) normals.Prefetch(normalKey(k));
    for (size_t k = 0; k < c.normalValues.size(); k++) {
        if (k + kAhead < c.normalValues.size()) normals.Prefetch(normalKey(k + kAhead));
        const glm::vec3 n = c.normalValues[k];
        int32_t& index = normals.FindOrInsert(Key3{{Bits(n.x), Bits(n.y), Bits(n.z)}}, inserted);
        if (inserted) {
            index = ++vnCount;
            c.newVn.push_back(static_cast<int32_t>(k));
        }
        c.vnIndex[k] = index;
    }
}

void ObjWriter::Modules() {
    if (pending.empty()) return;
    size_t total = 0;
    for (const Pending& m : pending) total += m.mesh.indexCount() / 3;
    const size_t count =
        std::clamp<size_t>(total / std::max<size_t>(trianglesPerThread, 1), 1, static_cast<size_t>(threadCount()));
    while (chunks.size() < count) chunks.push_back(std::make_unique<ModuleChunk>(&spareBlocks));
    for (size_t k = 0; k < count; k++) chunks[k]->Reset();

    // Chunks of about equal triangle counts, a combined mesh cut anywhere: one cut in two is met
    // by two chunks, each looking its vertices up once, which gives the same indices. A prop
    // part's corners are shared within the part alone, so it stays whole.
    const size_t share = (total + count - 1) / count;
    size_t c = 0, inChunk = 0;
    for (size_t m = 0; m < pending.size(); m++) {
        const size_t n = pending[m].mesh.indexCount() / 3;
        size_t first = 0;
        while (first < n) {
            if (inChunk >= share && c + 1 < count) {
                c++;
                inChunk = 0;
            }
            const size_t take = c + 1 < count && !pending[m].prop ? std::min(n - first, share - inChunk) : n - first;
            chunks[c]->segments.push_back({m, first, first + take});
            first += take;
            inChunk += take;
        }
    }

    const std::span<const Pending> meshes(pending);
    const glm::vec3 shift = offset;
    const auto gather = [meshes, shift](ModuleChunk& chunk) {
        try {
            chunk.Gather(meshes, shift);
        } catch (...) {
            chunk.failure = std::current_exception();
        }
        chunk.gathered.store(true);
        chunk.gathered.notify_one();
    };
    const auto write = [](ModuleChunk& chunk) {
        chunk.merged.wait(false);
        if (chunk.failure) return;
        try {
            chunk.Write();
        } catch (...) {
            chunk.failure = std::current_exception();
        }
    };
    // Every chunk on a thread of its own, this one merging; where no thread can be started, or
    // one is enough, this thread does the chunk's work itself.
    std::vector<std::thread> workers;
    std::vector<size_t> here;
    workers.reserve(count);
    here.reserve(count);
    for (size_t k = 0; k < count; k++) {
        ModuleChunk* chunk = chunks[k].get();
        if (count > 1) {
            try {
                workers.emplace_back([chunk, &gather, &write] {
                    gather(*chunk);
                    write(*chunk);
                });
                continue;
            } catch (const std::system_error&) {
            }
        }
        here.push_back(k);
    }
    for (const size_t k : here) gather(*chunks[k]);
    for (size_t k = 0; k < count; k++) {
        ModuleChunk& chunk = *chunks[k];
        chunk.gathered.wait(false);
        if (!chunk.failure) {
            try {
                Merge(chunk);
            } catch (...) {
                chunk.failure = std::current_exception();
            }
        }
        chunk.merged.store(true);
        chunk.merged.notify_one();
    }
    for (const size_t k : here) write(*chunks[k]);
    for (std::thread& t : workers) t.join();
    pending.clear();
    for (size_t k = 0; k < count; k++) {
        if (chunks[k]->failure) std::rethrow_exception(chunks[k]->failure);
    }
    for (size_t k = 0; k < count; k++) {
        vLines.Append(chunks[k]->v);
        vtLines.Append(chunks[k]->vt);
        vnLines.Append(chunks[k]->vn);
        fLines.Append(chunks[k]->f);
    }
}

std::span<const int64_t> ObjWriter::PropIndices(const Mesh& mesh, bool fenceRule, std::vector<int64_t>& indexScratch,
                                                std::vector<uint8_t>& dropScratch) {
    const size_t n = mesh.indexCount();
    indexScratch.resize(n);
    for (size_t i = 0; i < n; i++) indexScratch[i] = mesh.Index(i);
    if (!fenceRule || n < 6) return indexScratch;
    // Two-sided fence parts list every triangle twice, the second half repeating the first:
    // compare each triangle before the middle with its partner after it, from the middle out.
    // Taking one out only moves what lies after it, all compared already, so marking the
    // removals on the original positions gives the same list as removing them one by one.
    const size_t h = n / 2;
    dropScratch.assign(n, 0);
    for (size_t k = 1; 3 * k <= h; k++) {
        const size_t a = h - 3 * k, b = 2 * h - 3 * k;
        if (indexScratch[a] == indexScratch[b] && indexScratch[a + 1] == indexScratch[b + 1] &&
            indexScratch[a + 2] == indexScratch[b + 2]) {
            dropScratch[b] = dropScratch[b + 1] = dropScratch[b + 2] = 1;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        if (!dropScratch[i]) indexScratch[kept++] = indexScratch[i];
    }
    indexScratch.resize(kept);
    return indexScratch;
}

void ObjWriter::AddPropMesh(const Mesh& mesh, const glm::mat4& localToWorld, bool fenceRule) {
    pending.push_back({mesh, localToWorld, true, fenceRule, false});
}

void ObjWriter::EndGroup(std::string_view name) {
    Modules();
    if (vLines.empty()) {
        ClearLines();
        return;
    }
    AppendGroup(name, false);
}

void ObjWriter::AddMesh(std::string_view name, const Mesh& mesh, const glm::mat4& matrix) {
    ClearLines();
    pending.clear();
    pending.push_back({mesh, matrix, true, false, true});
    Modules();
    if (vLines.empty()) {
        ClearLines();
        return;
    }
    AppendGroup(name, true);
}

// --- The sea side ---------------------------------------------------------------------------

void ObjWriter::AddSand(std::span<const glm::vec3> verts, std::span<const int32_t> tris, Veln::Utils::ByteFloat2 uvPos,
                        Veln::Utils::ByteFloat2 uvSize) {
    if (verts.empty()) return;
    ClearLines();
    const int32_t vBase = vCount, vtBase = vtCount;
    const float u = 0.25f * uvPos.fx();
    for (const glm::vec3& p : verts) {
        WriteV(p + offset);
        WriteVt(u, 0.25f * (uvPos.fy() + 4.0f * uvSize.fy() * p.y));
    }
    const int64_t count = static_cast<int64_t>(verts.size());
    const size_t half = tris.size() / 2;
    for (size_t t = 0; t + 2 < tris.size() && t < half; t += 3) {
        int32_t corners[3][2];
        bool valid = true;
        for (int k = 0; k < 3; k++) {
            const int32_t i = tris[t + static_cast<size_t>(k)];
            valid = valid && i >= 0 && i < count;
            corners[k][0] = i + vBase + 1;
            corners[k][1] = i + vtBase + 1;
        }
        if (valid) WriteFace(corners);
    }
    AppendGroup("Sand", false);
}

void ObjWriter::AddWater(const Mesh& water, Veln::Utils::ByteFloat2 uvPos, Veln::Utils::ByteFloat2 uvSize) {
    ClearLines();
    const int32_t vBase = vCount, vtBase = vtCount;
    for (const glm::vec3& p : water.verts) WriteV(p + offset);
    // The water's colour lies 2/256 left of the sand's; the mesh's u of 1 and up picks its lower
    // row, anything less the row above.
    const Veln::Utils::ByteFloat2 w(glm::ivec2(uvPos.x - 2, uvPos.y));
    const float u = 0.25f * w.fx();
    // One texture coordinate per vertex; a vertex the mesh gives none counts as u = 0.
    for (size_t i = 0; i < water.verts.size(); i++) {
        const float meshU = i < water.uvs.size() ? water.uvs[i].x : 0.0f;
        const float v = meshU >= 1.0f ? 0.25f * w.fy() : 0.25f * (w.fy() + uvSize.fy());
        WriteVt(u, WrapV(v));
    }
    const size_t n = water.indexCount();
    for (size_t t = 0; t + 2 < n; t += 3) {
        int32_t corners[3][2];
        bool valid = true;
        for (int k = 0; k < 3; k++) {
            const int64_t i = water.Index(t + static_cast<size_t>(k));
            valid = valid && Valid(water, i);
            corners[k][0] = static_cast<int32_t>(i) + vBase + 1;
            corners[k][1] = static_cast<int32_t>(i) + vtBase + 1;
        }
        if (valid) WriteFace(corners);
    }
    AppendGroup("Water", false);
}

// --- Birds ----------------------------------------------------------------------------------

void ObjWriter::BeginBirds() {
    ClearLines();
    meshVerts.Clear();
}

void ObjWriter::AddBird(const Mesh& mesh, const glm::mat4& bodyToWorld) {
    glm::mat4 m = bodyToWorld;
    m[3] += glm::vec4(offset, 0.0f);
    const glm::mat3 turn(m);
    const size_t n = mesh.indexCount();
    const size_t half = n / 2;
    for (size_t t = 0; t + 2 < n && t < half; t += 3) {
        const int64_t idx[3] = {mesh.Index(t), mesh.Index(t + 1), mesh.Index(t + 2)};
        if (!Valid(mesh, idx[0]) || !Valid(mesh, idx[1]) || !Valid(mesh, idx[2])) continue;
        int32_t corners[3][3];
        bool whole = true;
        for (int k = 0; k < 3 && whole; k++) {
            const size_t i = static_cast<size_t>(idx[k]);
            const glm::vec2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f);
            // The bird meshes mark the corners that stay out of the file with u above 1.5.
            if (uv.x > 1.5f) {
                whole = false;
                break;
            }
            const glm::vec3 normal = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0.0f, 1.0f, 0.0f);
            corners[k][0] = MeshVertex(glm::vec3(m * glm::vec4(mesh.verts[i], 1.0f)));
            corners[k][1] = Uv(uv);
            corners[k][2] = Normal(turn * normal);
        }
        if (whole) WriteFace(corners);
    }
}

void ObjWriter::EndBirds() {
    if (vLines.empty()) {
        ClearLines();
        return;
    }
    AppendGroup("Birds", false);
}

}  // namespace Kestrow
