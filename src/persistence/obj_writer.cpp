#include "persistence/obj_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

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
void IndexMap<Words, Spatial>::Grow() {
    decltype(slots) old;
    old.swap(slots);
    slots.assign(old.empty() ? 2 * kBlockSlots : old.size() * 2, Slot{});
    const size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
        if (s.generation != generation) continue;
        size_t i = Hash(s.key) & mask;
        while (slots[i].generation == generation) i = (i + 1) & mask;
        slots[i] = s;
    }
}

template <int Words, bool Spatial>
int32_t& IndexMap<Words, Spatial>::FindOrInsert(const Key& key, bool& inserted) {
    if ((count + 1) * 2 > slots.size()) Grow();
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

void TextBlocks::NewBlock() {
    Block b;
    if (!spare->empty()) {
        b.data = std::move(spare->back());
        spare->pop_back();
    } else {
        b.data.reset(static_cast<char*>(AllocateLarge(kBlockSize)));
    }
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
    for (Block& b : blocks) spare->push_back(std::move(b.data));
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

}  // namespace

void ObjWriter::WriteV(glm::vec3 p) {
    char* at = Put(vLines.Reserve(), "v ");
    at = FormatNumberTo(at, p.x);
    *at++ = ' ';
    at = FormatNumberTo(at, p.y);
    *at++ = ' ';
    at = FormatNumberTo(at, p.z);
    *at++ = '\n';
    vLines.Commit(at);
    vCount++;
}

void ObjWriter::WriteVt(float u, float v) {
    char* at = Put(vtLines.Reserve(), "vt ");
    at = FormatNumberTo(at, u);
    *at++ = ' ';
    at = FormatNumberTo(at, v);
    *at++ = '\n';
    vtLines.Commit(at);
    vtCount++;
}

void ObjWriter::WriteVn(glm::vec3 n) {
    char* at = Put(vnLines.Reserve(), "vn ");
    at = FormatNumberTo(at, n.x);
    *at++ = ' ';
    at = FormatNumberTo(at, n.y);
    *at++ = ' ';
    at = FormatNumberTo(at, n.z);
    *at++ = '\n';
    vnLines.Commit(at);
    vnCount++;
}

void ObjWriter::WriteFace(const int32_t (&c)[3][3]) {
    char* at = fLines.Reserve();
    *at++ = 'f';
    for (int k = 0; k < 3; k++) {
        *at++ = ' ';
        at = PutInt(at, c[k][0]);
        *at++ = '/';
        at = PutInt(at, c[k][1]);
        *at++ = '/';
        at = PutInt(at, c[k][2]);
    }
    *at++ = '\n';
    fLines.Commit(at);
}

void ObjWriter::WriteFace(const int32_t (&c)[3][2]) {
    char* at = fLines.Reserve();
    *at++ = 'f';
    for (int k = 0; k < 3; k++) {
        *at++ = ' ';
        at = PutInt(at, c[k][0]);
        *at++ = '/';
        at = PutInt(at, c[k][1]);
    }
    *at++ = '\n';
    fLines.Commit(at);
}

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

void ObjWriter::AddModuleMesh(const Mesh& mesh) {
    if (mesh.tris.empty()) {
        AddModuleTriangles(mesh, mesh.tris16);
    } else {
        AddModuleTriangles(mesh, mesh.tris);
    }
}

template <class Index>
void ObjWriter::AddModuleTriangles(const Mesh& mesh, std::span<const Index> tris) {
    const size_t vertexCount = mesh.verts.size();
    const size_t tangentCount = mesh.tangents.size();
    cornerCache.assign(vertexCount, Corner{});
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const size_t idx[3] = {static_cast<size_t>(tris[t]), static_cast<size_t>(tris[t + 1]),
                               static_cast<size_t>(tris[t + 2])};
        if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount) continue;
        // A freed triangle of a combined mesh waits as three equal indices.
        if (idx[0] == idx[1] && idx[1] == idx[2]) continue;
        if (idx[0] < tangentCount && mesh.tangents[idx[0]].w < 0.5f) continue;
        int32_t corners[3][3];
        for (int k = 0; k < 3; k++) {
            const size_t i = idx[k];
            // A vertex always finds the same lines: look them up once per vertex.
            Corner& c = cornerCache[i];
            if (c.v == 0) {
                const glm::vec3 p = mesh.verts[i] + offset;
                bool inserted = false;
                int32_t& index =
                    moduleKeys.FindOrInsert(GridKey{{ModuleKey(p.x), ModuleKey(p.y), ModuleKey(p.z)}}, inserted);
                if (inserted) {
                    WriteV(p);
                    index = vCount;
                }
                c.v = index;
                c.vt = Uv(i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f));
                c.vn = Normal(i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0.0f, 1.0f, 0.0f));
            }
            corners[k][0] = c.v;
            corners[k][1] = c.vt;
            corners[k][2] = c.vn;
        }
        WriteFace(corners);
    }
}

template void ObjWriter::AddModuleTriangles(const Mesh&, std::span<const int32_t>);
template void ObjWriter::AddModuleTriangles(const Mesh&, std::span<const uint16_t>);

std::span<const int64_t> ObjWriter::PropIndices(const Mesh& mesh, bool fenceRule) {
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

void ObjWriter::AddPlacedMesh(const Mesh& mesh, const glm::mat4& localToWorld, bool fenceRule,
                              bool tangentOnEveryCorner) {
    meshVerts.Clear();
    glm::mat4 m = localToWorld;
    m[3] += glm::vec4(offset, 0.0f);
    const glm::mat3 turn(m);
    const std::span<const int64_t> tris = PropIndices(mesh, fenceRule);
    cornerCache.assign(mesh.verts.size(), Corner{});
    const auto failsTangent = [&](int64_t i) {
        return !mesh.tangents.empty() && static_cast<size_t>(i) < mesh.tangents.size() &&
               mesh.tangents[static_cast<size_t>(i)].w < 0.5f;
    };
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const int64_t idx[3] = {tris[t], tris[t + 1], tris[t + 2]};
        if (!Valid(mesh, idx[0]) || !Valid(mesh, idx[1]) || !Valid(mesh, idx[2])) continue;
        if (failsTangent(idx[0])) continue;
        if (tangentOnEveryCorner && (failsTangent(idx[1]) || failsTangent(idx[2]))) continue;
        int32_t corners[3][3];
        for (int k = 0; k < 3; k++) {
            const size_t i = static_cast<size_t>(idx[k]);
            Corner& c = cornerCache[i];
            if (c.v == 0) {
                const glm::vec2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f);
                const glm::vec3 normal = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0.0f, 1.0f, 0.0f);
                c.v = MeshVertex(glm::vec3(m * glm::vec4(mesh.verts[i], 1.0f)));
                c.vt = Uv(uv);
                c.vn = Normal(turn * normal);
            }
            corners[k][0] = c.v;
            corners[k][1] = c.vt;
            corners[k][2] = c.vn;
        }
        WriteFace(corners);
    }
}

void ObjWriter::AddPropMesh(const Mesh& mesh, const glm::mat4& localToWorld, bool fenceRule) {
    AddPlacedMesh(mesh, localToWorld, fenceRule, false);
}

void ObjWriter::EndGroup(std::string_view name) {
    if (vLines.empty()) {
        ClearLines();
        return;
    }
    AppendGroup(name, false);
}

void ObjWriter::AddMesh(std::string_view name, const Mesh& mesh, const glm::mat4& matrix) {
    ClearLines();
    AddPlacedMesh(mesh, matrix, false, true);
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
