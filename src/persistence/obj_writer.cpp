#include "persistence/obj_writer.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace Kestrow {

namespace detail {

template <int Words>
size_t IndexMap<Words>::Hash(const Key& key) {
    uint64_t h = 0;
    for (int i = 0; i < Words; i++) h = (h ^ key.w[i]) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h);
}

template <int Words>
void IndexMap<Words>::Grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
        if (s.generation != generation) continue;
        size_t i = Hash(s.key) & mask;
        while (slots[i].generation == generation) i = (i + 1) & mask;
        slots[i] = s;
    }
}

template <int Words>
int32_t IndexMap<Words>::FindOrAdd(const Key& key, int32_t value) {
    if ((count + 1) * 2 > slots.size()) Grow();
    const size_t mask = slots.size() - 1;
    size_t i = Hash(key) & mask;
    for (;;) {
        Slot& s = slots[i];
        if (s.generation != generation) {
            s.key = key;
            s.value = value;
            s.generation = generation;
            count++;
            return -1;
        }
        if (s.key == key) return s.value;
        i = (i + 1) & mask;
    }
}

template class IndexMap<2>;
template class IndexMap<3>;

}  // namespace detail

namespace {

constexpr std::string_view kHeaderComment = "# Behold, a Quenmark from Vorlenby\n\nmtllib ";

// Exact value as a key: the bits, with -0 taken as 0 (the two are equal values).
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f + 0.0f); }

// Round half to even of 256 f, clamped into the integers a key can hold.
uint32_t ModuleKey(float f) {
    float r = std::nearbyint(f * 256.0f);
    if (!(r >= -2147483648.0f)) r = -2147483648.0f;
    if (r >= 2147483648.0f) r = 2147483520.0f;  // the largest float below 2^31
    return static_cast<uint32_t>(static_cast<int32_t>(r));
}

// The texture v of every part but the sand: the remainder of v divided by 1, with v's sign.
float WrapV(float v) { return std::fmod(v, 1.0f); }

void AppendInt(std::string& out, int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

constexpr uint64_t kPow10[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull};

bool Valid(const ObjWriter::Mesh& mesh, int64_t i) { return i >= 0 && static_cast<size_t>(i) < mesh.verts.size(); }

}  // namespace

void ObjWriter::AppendNumber(std::string& out, float value) {
    if (!std::isfinite(value) || value == 0.0f) {
        out.append("0.000000");
        return;
    }
    // Seven significant digits, d.dddddde±XX, rounded from the exact binary value.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 6);
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) p++;
    uint64_t digits = static_cast<uint64_t>(p[0] - '0');
    for (int i = 2; i < 8; i++) digits = digits * 10 + static_cast<uint64_t>(p[i] - '0');
    const char* e = p + 9;
    const bool negativeExponent = *e == '-';
    int exponent = 0;
    for (e++; e < r.ptr; e++) exponent = exponent * 10 + (*e - '0');
    if (negativeExponent) exponent = -exponent;

    // value = digits * 10^(exponent - 6), so millionths = digits * 10^exponent, rounded half up
    // on the first dropped decimal digit.
    if (exponent > 12) {
        if (negative) out.push_back('-');
        AppendInt(out, static_cast<int64_t>(digits));
        out.append(static_cast<size_t>(exponent - 6), '0');
        out.append(".000000");
        return;
    }
    uint64_t millionths = 0;
    if (exponent >= 0) {
        millionths = digits * kPow10[exponent];
    } else if (-exponent <= 8) {
        const int k = -exponent;
        millionths = (digits + 5 * kPow10[k - 1]) / kPow10[k];
    }
    if (millionths == 0) {
        out.append("0.000000");
        return;
    }
    if (negative) out.push_back('-');
    AppendInt(out, static_cast<int64_t>(millionths / 1000000));
    char fraction[8] = {'.', '0', '0', '0', '0', '0', '0', '\0'};
    uint64_t f = millionths % 1000000;
    for (int i = 6; i >= 1; i--) {
        fraction[i] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    out.append(fraction, 7);
}

std::string ObjWriter::FormatNumber(float value) {
    std::string s;
    AppendNumber(s, value);
    return s;
}

void ObjWriter::Begin(std::string_view mtlName, glm::vec3 shift) {
    out.clear();
    out.append(kHeaderComment);
    out.append(mtlName);
    out.push_back('\n');
    ClearLines();
    vCount = vtCount = vnCount = 0;
    offset = shift;
    moduleKeys.Clear();
    meshVerts.Clear();
    uvs.Clear();
    normals.Clear();
}

void ObjWriter::ClearLines() {
    vLines.clear();
    vtLines.clear();
    vnLines.clear();
    fLines.clear();
}

void ObjWriter::WriteV(glm::vec3 p) {
    vLines.append("v ");
    AppendNumber(vLines, p.x);
    vLines.push_back(' ');
    AppendNumber(vLines, p.y);
    vLines.push_back(' ');
    AppendNumber(vLines, p.z);
    vLines.push_back('\n');
    vCount++;
}

void ObjWriter::WriteVt(float u, float v) {
    vtLines.append("vt ");
    AppendNumber(vtLines, u);
    vtLines.push_back(' ');
    AppendNumber(vtLines, v);
    vtLines.push_back('\n');
    vtCount++;
}

void ObjWriter::WriteVn(glm::vec3 n) {
    vnLines.append("vn ");
    AppendNumber(vnLines, n.x);
    vnLines.push_back(' ');
    AppendNumber(vnLines, n.y);
    vnLines.push_back(' ');
    AppendNumber(vnLines, n.z);
    vnLines.push_back('\n');
    vnCount++;
}

void ObjWriter::WriteFace(const int32_t (&c)[3][3]) {
    fLines.push_back('f');
    for (int k = 0; k < 3; k++) {
        fLines.push_back(' ');
        AppendInt(fLines, c[k][0]);
        fLines.push_back('/');
        AppendInt(fLines, c[k][1]);
        fLines.push_back('/');
        AppendInt(fLines, c[k][2]);
    }
    fLines.push_back('\n');
}

void ObjWriter::WriteFace(const int32_t (&c)[3][2]) {
    fLines.push_back('f');
    for (int k = 0; k < 3; k++) {
        fLines.push_back(' ');
        AppendInt(fLines, c[k][0]);
        fLines.push_back('/');
        AppendInt(fLines, c[k][1]);
    }
    fLines.push_back('\n');
}

int32_t ObjWriter::ModuleVertex(glm::vec3 p) {
    const Key3 key{{ModuleKey(p.x), ModuleKey(p.y), ModuleKey(p.z)}};
    const int32_t found = moduleKeys.FindOrAdd(key, vCount + 1);
    if (found >= 0) return found;
    WriteV(p);
    return vCount;
}

int32_t ObjWriter::MeshVertex(glm::vec3 p) {
    const Key3 key{{Bits(p.x), Bits(p.y), Bits(p.z)}};
    const int32_t found = meshVerts.FindOrAdd(key, vCount + 1);
    if (found >= 0) return found;
    WriteV(p);
    return vCount;
}

int32_t ObjWriter::Uv(glm::vec2 uv) {
    const Key2 key{{Bits(uv.x), Bits(uv.y)}};
    const int32_t found = uvs.FindOrAdd(key, vtCount + 1);
    if (found >= 0) return found;
    WriteVt(uv.x, WrapV(uv.y));
    return vtCount;
}

int32_t ObjWriter::Normal(glm::vec3 n) {
    const Key3 key{{Bits(n.x), Bits(n.y), Bits(n.z)}};
    const int32_t found = normals.FindOrAdd(key, vnCount + 1);
    if (found >= 0) return found;
    WriteVn(n);
    return vnCount;
}

void ObjWriter::AppendLines(std::string_view name, bool emptyLine, bool withFaces) {
    out.append("g ");
    out.append(name);
    if (emptyLine) {
        out.append("\n\n");
    } else {
        out.append("\nusemtl ");
        out.append(materialName);
        out.push_back('\n');
    }
    out.append(vLines);
    out.append(vtLines);
    out.append(vnLines);
    if (withFaces) out.append(fLines);
    ClearLines();
}

// --- Material groups ------------------------------------------------------------------------

void ObjWriter::BeginGroup() { moduleKeys.Clear(); }

void ObjWriter::AddModuleMesh(const Mesh& mesh) {
    const size_t n = mesh.indexCount();
    for (size_t t = 0; t + 2 < n; t += 3) {
        const int64_t idx[3] = {mesh.Index(t), mesh.Index(t + 1), mesh.Index(t + 2)};
        if (!Valid(mesh, idx[0]) || !Valid(mesh, idx[1]) || !Valid(mesh, idx[2])) continue;
        // A freed triangle of a combined mesh waits as three equal indices.
        if (idx[0] == idx[1] && idx[1] == idx[2]) continue;
        if (!mesh.tangents.empty() && static_cast<size_t>(idx[0]) < mesh.tangents.size() &&
            mesh.tangents[static_cast<size_t>(idx[0])].w < 0.5f)
            continue;
        int32_t corners[3][3];
        for (int k = 0; k < 3; k++) {
            const size_t i = static_cast<size_t>(idx[k]);
            corners[k][0] = ModuleVertex(mesh.verts[i] + offset);
            corners[k][1] = Uv(i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f));
            corners[k][2] = Normal(i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0.0f, 1.0f, 0.0f));
        }
        WriteFace(corners);
    }
}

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

void ObjWriter::AddPlacedMesh(const Mesh& mesh, const glm::mat4& localToWorld, bool fenceRule, bool tangentOnEveryCorner) {
    meshVerts.Clear();
    glm::mat4 m = localToWorld;
    m[3] += glm::vec4(offset, 0.0f);
    const glm::mat3 turn(m);
    const std::span<const int64_t> tris = PropIndices(mesh, fenceRule);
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
            const glm::vec3 p = glm::vec3(m * glm::vec4(mesh.verts[i], 1.0f));
            const glm::vec2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f);
            const glm::vec3 normal = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0.0f, 1.0f, 0.0f);
            corners[k][0] = MeshVertex(p);
            corners[k][1] = Uv(uv);
            corners[k][2] = Normal(turn * normal);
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
    AppendLines(name, false, true);
}

void ObjWriter::AddMesh(std::string_view name, const Mesh& mesh, const glm::mat4& matrix) {
    ClearLines();
    AddPlacedMesh(mesh, matrix, false, true);
    if (vLines.empty()) {
        ClearLines();
        return;
    }
    AppendLines(name, true, true);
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
    out.append("g Sand\nusemtl ");
    out.append(materialName);
    out.push_back('\n');
    out.append(vLines);
    out.append(vtLines);
    out.append(fLines);
    ClearLines();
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
    out.append("g Water\nusemtl ");
    out.append(materialName);
    out.push_back('\n');
    out.append(vLines);
    out.append(vtLines);
    out.append(fLines);
    ClearLines();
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
    AppendLines("Birds", false, true);
}

}  // namespace Kestrow
