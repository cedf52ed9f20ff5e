#include "architecture/detail/module_mesh_stream.h"

#include <array>
#include <cmath>

#include <glm/mat4x4.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace Kestrow::BuilderDetail {

namespace {


// A module mesh holds at most 256 vertices; the stream works on them in struct-of-arrays form so
// that the compiler can run four vertices per instruction. Every lane does the same operations in
// the same order as the one-vertex form, so the results are the same bits.
constexpr int maxVerts = 256;

struct Soa {
    alignas(16) float x[maxVerts], y[maxVerts], z[maxVerts];
};

// The low 8 bits as a signed value, as the packed form keeps them.
inline int Wrap8(int v) { return ((v + 128) & 255) - 128; }

// The packed streams of a piece as integers, one array per axis.
struct PackedSoa {
    alignas(16) int x[maxVerts], y[maxVerts], z[maxVerts];
    void Load(const Veln::Utils::SbyteFloat3* p, int n) {
        for (int i = 0; i < n; i++) {
            x[i] = p[i].x;
            y[i] = p[i].y;
            z[i] = p[i].z;
        }
    }
};

// The packed vertex data turned by the orientation on the packed form, as floats (v / 254);
// positions moved into 0..1. The integer sums are formed in float, where they are exact (the
// products and sums of bytes and small matrix entries stay far below 2^24), because four-wide
// integer products are missing from the base instruction set.
void TurnPacked(const glm::imat4x4& m, bool point, int n, const PackedSoa& in, Soa& out, float offset) {
    const float m00 = static_cast<float>(m[0][0]), m01 = static_cast<float>(m[1][0]), m02 = static_cast<float>(m[2][0]);
    const float m10 = static_cast<float>(m[0][1]), m11 = static_cast<float>(m[1][1]), m12 = static_cast<float>(m[2][1]);
    const float m20 = static_cast<float>(m[0][2]), m21 = static_cast<float>(m[1][2]), m22 = static_cast<float>(m[2][2]);
    const float m03 = point ? static_cast<float>(m[3][0]) : 0.0f;
    const float m13 = point ? static_cast<float>(m[3][1]) : 0.0f;
    const float m23 = point ? static_cast<float>(m[3][2]) : 0.0f;
    for (int i = 0; i < n; i++) {
        const float x = static_cast<float>(in.x[i]), y = static_cast<float>(in.y[i]), z = static_cast<float>(in.z[i]);
        const int tx = Wrap8(static_cast<int>(m00 * x + m01 * y + m02 * z + m03));
        const int ty = Wrap8(static_cast<int>(m10 * x + m11 * y + m12 * z + m13));
        const int tz = Wrap8(static_cast<int>(m20 * x + m21 * y + m22 * z + m23));
        out.x[i] = static_cast<float>(tx) / 254.0f + offset;
        out.y[i] = static_cast<float>(ty) / 254.0f + offset;
        out.z[i] = static_cast<float>(tz) / 254.0f + offset;
    }
}

// The upright orientations turn by signed permutations: each turned axis is one packed axis,
// maybe negated, so a turn only picks and negates decoded axes.
struct SignedPermutation {
    int source[3];
    bool negate[3];
};

bool AsSignedPermutation(const glm::imat4x4& m, SignedPermutation& out) {
    for (int r = 0; r < 3; r++) {
        if (m[3][r] != 0) return false;
        int found = -1;
        for (int c = 0; c < 3; c++) {
            const int e = m[c][r];
            if (e == 0) continue;
            if ((e != 1 && e != -1) || found >= 0) return false;
            found = c;
            out.negate[r] = e < 0;
        }
        if (found < 0) return false;
        out.source[r] = found;
    }
    return true;
}

// One turned axis from a decoded source axis: the value, or its negation. Negating the packed
// form wraps -128 to itself; a float turn leaves a zero positive.
void TurnAxis(const float* source, int n, bool negate, bool wrapped, float offset, float* out) {
    if (!negate) {
        for (int i = 0; i < n; i++) out[i] = source[i] + offset;
        return;
    }
    const float lowest = -128.0f / 254.0f;
    if (wrapped) {
        // Only an axis that holds -128 needs the look at every value.
        for (int i = 0; i < n; i++) {
            const float v = source[i];
            const float negated = 0.0f - v;
            out[i] = (v == lowest ? v : negated) + offset;
        }
    } else {
        for (int i = 0; i < n; i++) out[i] = (0.0f - source[i]) + offset;
    }
}

void TurnDecoded(const DecodedMesh& d, int stream, int n, const SignedPermutation& turn, bool wrapped, float offset, Soa& out) {
    float* const axes[3] = {out.x, out.y, out.z};
    for (int a = 0; a < 3; a++) {
        const int source = stream * 3 + turn.source[a];
        TurnAxis(d.Axis(stream, turn.source[a]), n, turn.negate[a], wrapped && d.holdsLowest[source], offset, axes[a]);
    }
}

void DecodeModule(const ModuleMesh& mesh, const DecodedMesh* decoded, const Orientation& o, int n, bool clampFloor,
                  Soa& s, Soa& nr, Soa& tg) {
    SignedPermutation turn;
    const bool permutation = AsSignedPermutation(o.int4x4, turn);
    if (permutation && decoded) {
        TurnDecoded(*decoded, 0, n, turn, true, 0.5f, s);
        if (clampFloor) {
            for (int i = 0; i < n; i++) s.y[i] = s.y[i] < 0.0f ? 0.0f : s.y[i];
        }
        TurnDecoded(*decoded, 1, n, turn, true, 0.0f, nr);
        TurnDecoded(*decoded, 2, n, turn, true, 0.0f, tg);
        return;
    }
    PackedSoa packed{};
    packed.Load(mesh.verts.data(), n);
    TurnPacked(o.int4x4, true, n, packed, s, 0.5f);
    if (clampFloor) {
        for (int i = 0; i < n; i++) s.y[i] = s.y[i] < 0.0f ? 0.0f : s.y[i];
    }
    packed.Load(mesh.normals.data(), n);
    TurnPacked(o.int4x4, false, n, packed, nr, 0.0f);
    packed.Load(mesh.tangents.data(), n);
    TurnPacked(o.int4x4, false, n, packed, tg, 0.0f);
}

// Floats first, then the orientation's float matrix.
void TurnFloat(const glm::mat4& m, bool point, int n, const PackedSoa& in, Soa& out, float offset) {
    const float m00 = m[0][0], m01 = m[1][0], m02 = m[2][0], m03 = m[3][0];
    const float m10 = m[0][1], m11 = m[1][1], m12 = m[2][1], m13 = m[3][1];
    const float m20 = m[0][2], m21 = m[1][2], m22 = m[2][2], m23 = m[3][2];
    const float m30 = m[0][3], m31 = m[1][3], m32 = m[2][3], m33 = m[3][3];
    for (int i = 0; i < n; i++) {
        const float x = static_cast<float>(in.x[i]) / 254.0f;
        const float y = static_cast<float>(in.y[i]) / 254.0f;
        const float z = static_cast<float>(in.z[i]) / 254.0f;
        if (point) {
            const float w = m30 * x + m31 * y + m32 * z + m33;
            out.x[i] = (m00 * x + m01 * y + m02 * z + m03) / w + offset;
            out.y[i] = (m10 * x + m11 * y + m12 * z + m13) / w + offset;
            out.z[i] = (m20 * x + m21 * y + m22 * z + m23) / w + offset;
        } else {
            out.x[i] = m00 * x + m01 * y + m02 * z;
            out.y[i] = m10 * x + m11 * y + m12 * z;
            out.z[i] = m20 * x + m21 * y + m22 * z;
        }
    }
}

void DecodeDecor(const ModuleMesh& mesh, const DecodedMesh* decoded, const Orientation& o, int n, Soa& s, Soa& nr,
                 Soa& tg) {
    SignedPermutation turn;
    const bool permutation = AsSignedPermutation(o.int4x4, turn);
    if (permutation && decoded) {
        TurnDecoded(*decoded, 0, n, turn, false, 0.5f, s);
        TurnDecoded(*decoded, 1, n, turn, false, 0.0f, nr);
        TurnDecoded(*decoded, 2, n, turn, false, 0.0f, tg);
        return;
    }
    const glm::mat4 m = o.matrix();
    PackedSoa packed{};
    packed.Load(mesh.verts.data(), n);
    TurnFloat(m, true, n, packed, s, 0.5f);
    packed.Load(mesh.normals.data(), n);
    TurnFloat(m, false, n, packed, nr, 0.0f);
    packed.Load(mesh.tangents.data(), n);
    TurnFloat(m, false, n, packed, tg, 0.0f);
}

// Divides (x, y, z) by the root of len2, or gives zero where that root is 1e-5 or less. Four at a
// time where the target has them: the same correctly rounded results as one at a time. Reads and
// writes up to the next multiple of four.
void Normalize(float* x, float* y, float* z, const float* len2, int n) {
#if defined(__SSE2__)
    const __m128 tiny = _mm_set1_ps(1e-5f), one = _mm_set1_ps(1.0f);
    for (int i = 0; i < n; i += 4) {
        const __m128 length = _mm_sqrt_ps(_mm_load_ps(len2 + i));
        const __m128 keep = _mm_cmpgt_ps(length, tiny);
        const __m128 l = _mm_or_ps(_mm_and_ps(keep, length), _mm_andnot_ps(keep, one));
        _mm_store_ps(x + i, _mm_and_ps(keep, _mm_div_ps(_mm_load_ps(x + i), l)));
        _mm_store_ps(y + i, _mm_and_ps(keep, _mm_div_ps(_mm_load_ps(y + i), l)));
        _mm_store_ps(z + i, _mm_and_ps(keep, _mm_div_ps(_mm_load_ps(z + i), l)));
    }
#elif defined(__ARM_NEON) && defined(__aarch64__)
    const float32x4_t tiny = vdupq_n_f32(1e-5f), one = vdupq_n_f32(1.0f), zero = vdupq_n_f32(0.0f);
    for (int i = 0; i < n; i += 4) {
        const float32x4_t length = vsqrtq_f32(vld1q_f32(len2 + i));
        const uint32x4_t keep = vcgtq_f32(length, tiny);
        const float32x4_t l = vbslq_f32(keep, length, one);
        vst1q_f32(x + i, vbslq_f32(keep, vdivq_f32(vld1q_f32(x + i), l), zero));
        vst1q_f32(y + i, vbslq_f32(keep, vdivq_f32(vld1q_f32(y + i), l), zero));
        vst1q_f32(z + i, vbslq_f32(keep, vdivq_f32(vld1q_f32(z + i), l), zero));
    }
#else
    for (int i = 0; i < n; i++) {
        const float length = std::sqrt(len2[i]);
        const bool keep = length > 1e-5f;
        const float l = keep ? length : 1.0f;
        x[i] = keep ? x[i] / l : 0.0f;
        y[i] = keep ? y[i] / l : 0.0f;
        z[i] = keep ? z[i] / l : 0.0f;
    }
#endif
}

// Bilinear weights of (x, z): ((1 - x)(1 - z), x(1 - z), xz, z(1 - x)).
struct Weights {
    alignas(16) float t0[maxVerts], t1[maxVerts], t2[maxVerts], t3[maxVerts];
};

void ComputeWeights(int n, const Soa& s, Weights& w) {
    for (int i = 0; i < n; i++) {
        const float x = s.x[i], z = s.z[i];
        w.t0[i] = (1.0f - x) * (1.0f - z);
        w.t1[i] = x * (1.0f - z);
        w.t2[i] = x * z;
        w.t3[i] = z * (1.0f - x);
    }
}

// Cell position + sum over the frames of t_j * (frame j applied as a point to (0, y, 0)).
void DeformPoints(const DeformFrames& f, glm::vec3 cell, int n, const Soa& s, const Weights& w, Soa& out) {
    const float cx = cell.x, cy = cell.y, cz = cell.z;
    if (f.affine && f.upright) {
        const float bx0 = f.bx[0], bx1 = f.bx[1], bx2 = f.bx[2], bx3 = f.bx[3];
        const float by0 = f.by[0], by1 = f.by[1], by2 = f.by[2], by3 = f.by[3];
        const float bz0 = f.bz[0], bz1 = f.bz[1], bz2 = f.bz[2], bz3 = f.bz[3];
        for (int i = 0; i < n; i++) {
            const float y = s.y[i];
            const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
            out.x[i] = cx + (t0 * bx0 + t1 * bx1 + t2 * bx2 + t3 * bx3);
            out.y[i] = cy + (t0 * (y + by0) + t1 * (y + by1) + t2 * (y + by2) + t3 * (y + by3));
            out.z[i] = cz + (t0 * bz0 + t1 * bz1 + t2 * bz2 + t3 * bz3);
        }
        return;
    }
    if (f.affine) {
        for (int i = 0; i < n; i++) {
            const float y = s.y[i];
            const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
            const float x0 = f.ax[0] * y + f.bx[0], x1 = f.ax[1] * y + f.bx[1], x2 = f.ax[2] * y + f.bx[2],
                        x3 = f.ax[3] * y + f.bx[3];
            const float y0 = f.ay[0] * y + f.by[0], y1 = f.ay[1] * y + f.by[1], y2 = f.ay[2] * y + f.by[2],
                        y3 = f.ay[3] * y + f.by[3];
            const float z0 = f.az[0] * y + f.bz[0], z1 = f.az[1] * y + f.bz[1], z2 = f.az[2] * y + f.bz[2],
                        z3 = f.az[3] * y + f.bz[3];
            out.x[i] = cx + (t0 * x0 + t1 * x1 + t2 * x2 + t3 * x3);
            out.y[i] = cy + (t0 * y0 + t1 * y1 + t2 * y2 + t3 * y3);
            out.z[i] = cz + (t0 * z0 + t1 * z1 + t2 * z2 + t3 * z3);
        }
        return;
    }
    for (int i = 0; i < n; i++) {
        const float y = s.y[i];
        const float t[4] = {w.t0[i], w.t1[i], w.t2[i], w.t3[i]};
        float px = 0.0f, py = 0.0f, pz = 0.0f;
        for (int j = 0; j < 4; j++) {
            const float ww = f.aw[j] * y + f.bw[j];
            const float fx = (f.ax[j] * y + f.bx[j]) / ww;
            const float fy = (f.ay[j] * y + f.by[j]) / ww;
            const float fz = (f.az[j] * y + f.bz[j]) / ww;
            if (j == 0) {
                px = t[0] * fx;
                py = t[0] * fy;
                pz = t[0] * fz;
            } else {
                px = px + t[j] * fx;
                py = py + t[j] * fy;
                pz = pz + t[j] * fz;
            }
        }
        out.x[i] = cx + px;
        out.y[i] = cy + py;
        out.z[i] = cz + pz;
    }
}

// Sum over the frames of t_j * (3x3 part of frame j) v, normalised; 1e-5 or shorter gives zero.
// Normals and tangents together over frames that are upright and share their edges: per axis,
// sum over j of t_j * (x axis_j * v.x + z axis_j * v.z), and t_j * v.y for the height, with each
// product of a shared column formed once. The same values as the general form.
void DeformBothShared(const DeformFrames& f, int n, const Soa& nv, const Soa& tv, const Weights& w, Soa& nOut, Soa& tOut) {
    // x axes: A (m0, m1) and D (m2, m3); z axes: B (m0, m3) and C (m1, m2); rows x and z.
    const float Ax = f.m[0][0][0], Dx = f.m[2][0][0], Bx = f.m[0][2][0], Cx = f.m[1][2][0];
    const float Az = f.m[0][0][2], Dz = f.m[2][0][2], Bz = f.m[0][2][2], Cz = f.m[1][2][2];
    alignas(16) float nLength[maxVerts], tLength[maxVerts];
    for (int i = 0; i < n; i++) {
        const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
        {
            const float x = nv.x[i], y = nv.y[i], z = nv.z[i];
            const float ax = Ax * x, dx = Dx * x, bz = Bx * z, cz = Cx * z;
            const float rx = t0 * (ax + bz) + t1 * (ax + cz) + t2 * (dx + cz) + t3 * (dx + bz);
            const float ry = t0 * y + t1 * y + t2 * y + t3 * y;
            const float ax2 = Az * x, dx2 = Dz * x, bz2 = Bz * z, cz2 = Cz * z;
            const float rz = t0 * (ax2 + bz2) + t1 * (ax2 + cz2) + t2 * (dx2 + cz2) + t3 * (dx2 + bz2);
            nOut.x[i] = rx;
            nOut.y[i] = ry;
            nOut.z[i] = rz;
            nLength[i] = rx * rx + ry * ry + rz * rz;
        }
        {
            const float x = tv.x[i], y = tv.y[i], z = tv.z[i];
            const float ax = Ax * x, dx = Dx * x, bz = Bx * z, cz = Cx * z;
            const float rx = t0 * (ax + bz) + t1 * (ax + cz) + t2 * (dx + cz) + t3 * (dx + bz);
            const float ry = t0 * y + t1 * y + t2 * y + t3 * y;
            const float ax2 = Az * x, dx2 = Dz * x, bz2 = Bz * z, cz2 = Cz * z;
            const float rz = t0 * (ax2 + bz2) + t1 * (ax2 + cz2) + t2 * (dx2 + cz2) + t3 * (dx2 + bz2);
            tOut.x[i] = rx;
            tOut.y[i] = ry;
            tOut.z[i] = rz;
            tLength[i] = rx * rx + ry * ry + rz * rz;
        }
    }
    for (int i = n; i < ((n + 3) & ~3); i++) {
        nLength[i] = nOut.x[i] = nOut.y[i] = nOut.z[i] = 0.0f;
        tLength[i] = tOut.x[i] = tOut.y[i] = tOut.z[i] = 0.0f;
    }
    Normalize(nOut.x, nOut.y, nOut.z, nLength, n);
    Normalize(tOut.x, tOut.y, tOut.z, tLength, n);
}

void DeformDirections(const DeformFrames& f, int n, const Soa& v, const Weights& w, Soa& out) {
    alignas(16) float length[maxVerts];
    if (f.upright) {
        const float a00 = f.m[0][0][0], a02 = f.m[0][2][0], a20 = f.m[0][0][2], a22 = f.m[0][2][2];
        const float b00 = f.m[1][0][0], b02 = f.m[1][2][0], b20 = f.m[1][0][2], b22 = f.m[1][2][2];
        const float c00 = f.m[2][0][0], c02 = f.m[2][2][0], c20 = f.m[2][0][2], c22 = f.m[2][2][2];
        const float d00 = f.m[3][0][0], d02 = f.m[3][2][0], d20 = f.m[3][0][2], d22 = f.m[3][2][2];
        for (int i = 0; i < n; i++) {
            const float x = v.x[i], y = v.y[i], z = v.z[i];
            const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
            const float rx = t0 * (a00 * x + a02 * z) + t1 * (b00 * x + b02 * z) + t2 * (c00 * x + c02 * z) +
                             t3 * (d00 * x + d02 * z);
            const float ry = t0 * y + t1 * y + t2 * y + t3 * y;
            const float rz = t0 * (a20 * x + a22 * z) + t1 * (b20 * x + b22 * z) + t2 * (c20 * x + c22 * z) +
                             t3 * (d20 * x + d22 * z);
            out.x[i] = rx;
            out.y[i] = ry;
            out.z[i] = rz;
            length[i] = rx * rx + ry * ry + rz * rz;
        }
        for (int i = n; i < ((n + 3) & ~3); i++) length[i] = out.x[i] = out.y[i] = out.z[i] = 0.0f;
        Normalize(out.x, out.y, out.z, length, n);
        return;
    }
    const float a00 = f.m[0][0][0], a01 = f.m[0][1][0], a02 = f.m[0][2][0];
    const float a10 = f.m[0][0][1], a11 = f.m[0][1][1], a12 = f.m[0][2][1];
    const float a20 = f.m[0][0][2], a21 = f.m[0][1][2], a22 = f.m[0][2][2];
    const float b00 = f.m[1][0][0], b01 = f.m[1][1][0], b02 = f.m[1][2][0];
    const float b10 = f.m[1][0][1], b11 = f.m[1][1][1], b12 = f.m[1][2][1];
    const float b20 = f.m[1][0][2], b21 = f.m[1][1][2], b22 = f.m[1][2][2];
    const float c00 = f.m[2][0][0], c01 = f.m[2][1][0], c02 = f.m[2][2][0];
    const float c10 = f.m[2][0][1], c11 = f.m[2][1][1], c12 = f.m[2][2][1];
    const float c20 = f.m[2][0][2], c21 = f.m[2][1][2], c22 = f.m[2][2][2];
    const float d00 = f.m[3][0][0], d01 = f.m[3][1][0], d02 = f.m[3][2][0];
    const float d10 = f.m[3][0][1], d11 = f.m[3][1][1], d12 = f.m[3][2][1];
    const float d20 = f.m[3][0][2], d21 = f.m[3][1][2], d22 = f.m[3][2][2];
    for (int i = 0; i < n; i++) {
        const float x = v.x[i], y = v.y[i], z = v.z[i];
        const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
        const float rx = t0 * (a00 * x + a01 * y + a02 * z) + t1 * (b00 * x + b01 * y + b02 * z) +
                         t2 * (c00 * x + c01 * y + c02 * z) + t3 * (d00 * x + d01 * y + d02 * z);
        const float ry = t0 * (a10 * x + a11 * y + a12 * z) + t1 * (b10 * x + b11 * y + b12 * z) +
                         t2 * (c10 * x + c11 * y + c12 * z) + t3 * (d10 * x + d11 * y + d12 * z);
        const float rz = t0 * (a20 * x + a21 * y + a22 * z) + t1 * (b20 * x + b21 * y + b22 * z) +
                         t2 * (c20 * x + c21 * y + c22 * z) + t3 * (d20 * x + d21 * y + d22 * z);
        out.x[i] = rx;
        out.y[i] = ry;
        out.z[i] = rz;
        length[i] = rx * rx + ry * ry + rz * rz;
    }
    // The four-wide steps read up to the next multiple of four.
    for (int i = n; i < ((n + 3) & ~3); i++) length[i] = out.x[i] = out.y[i] = out.z[i] = 0.0f;
    Normalize(out.x, out.y, out.z, length, n);
}

}  // namespace

DeformFrames::DeformFrames(const Graphs::SquareFrames& frames) {
    const glm::mat4* ms[4] = {&frames.m0, &frames.m1, &frames.m2, &frames.m3};
    for (int j = 0; j < 4; j++) {
        const glm::mat4& m = *ms[j];
        ax[j] = m[1][0];
        ay[j] = m[1][1];
        az[j] = m[1][2];
        aw[j] = m[1][3];
        bx[j] = m[3][0];
        by[j] = m[3][1];
        bz[j] = m[3][2];
        bw[j] = m[3][3];
        if (aw[j] != 0.0f || bw[j] != 1.0f) affine = false;
        if (ax[j] != 0.0f || ay[j] != 1.0f || az[j] != 0.0f || m[0][1] != 0.0f || m[2][1] != 0.0f) upright = false;
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++) this->m[j][c][r] = m[c][r];
    }
    for (int r = 0; r < 3; r += 2) {
        if (m[0][0][r] != m[1][0][r] || m[2][0][r] != m[3][0][r] || m[0][2][r] != m[3][2][r] || m[1][2][r] != m[2][2][r]) {
            sharedEdges = false;
        }
    }
}

const DecodedMesh* DecodedMeshes::Get(const Modules::ModuleLibrary& lib, uint16_t meshIndex) {
    if (library != &lib) {
        Clear();
        library = &lib;
    }
    if (meshIndex >= lib.moduleMeshes.size()) return nullptr;
    if (meshes.size() < lib.moduleMeshes.size()) meshes.resize(lib.moduleMeshes.size());
    const ModuleMesh& mesh = lib.moduleMeshes[meshIndex];
    const size_t n = mesh.verts.size();
    std::unique_ptr<DecodedMesh>& slot = meshes[meshIndex];
    if (slot && static_cast<size_t>(slot->vertexCount) == n) return slot.get();
    if (n > static_cast<size_t>(maxVerts) || mesh.normals.size() != n || mesh.tangents.size() != n) return nullptr;
    slot = std::make_unique<DecodedMesh>();
    slot->vertexCount = static_cast<int>(n);
    slot->stride = static_cast<int>((n + 3) & ~size_t{3});
    slot->data.assign(static_cast<size_t>(slot->stride) * 9, 0.0f);
    const std::vector<Veln::Utils::SbyteFloat3>* streams[3] = {&mesh.verts, &mesh.normals, &mesh.tangents};
    for (int st = 0; st < 3; st++) {
        float* x = slot->data.data() + static_cast<size_t>((st * 3 + 0) * slot->stride);
        float* y = slot->data.data() + static_cast<size_t>((st * 3 + 1) * slot->stride);
        float* z = slot->data.data() + static_cast<size_t>((st * 3 + 2) * slot->stride);
        for (size_t i = 0; i < n; i++) {
            const Veln::Utils::SbyteFloat3 v = (*streams[st])[i];
            x[i] = v.fx();
            y[i] = v.fy();
            z[i] = v.fz();
            slot->holdsLowest[st * 3 + 0] |= v.x == -128;
            slot->holdsLowest[st * 3 + 1] |= v.y == -128;
            slot->holdsLowest[st * 3 + 2] |= v.z == -128;
        }
    }
    return slot.get();
}

void DecodedMeshes::Clear() {
    meshes.clear();
    library = nullptr;
}

int CornerBit(uint8_t corner) {
    for (int k = 0; k < 7; k++) {
        if ((corner >> k) == 1) return k;
    }
    return 7;
}

int32_t AppendMesh(const ModuleMesh& mesh, const StreamParams& p, BigMeshList& out) {
    const int n = static_cast<int>(mesh.verts.size());
    if (n > maxVerts || mesh.normals.size() != mesh.verts.size() || mesh.tangents.size() != mesh.verts.size() ||
        mesh.uvs.size() != mesh.verts.size() || (p.kind == StreamKind::Module && mesh.outlineUvs.size() != mesh.verts.size())) {
        // The library file refuses such pieces; one made in memory is skipped rather than read past its end.
        return 0;
    }
    Soa s, pos, nr, nrOut, tg, tgOut;
    Weights w;
    if (p.kind == StreamKind::Module) {
        DecodeModule(mesh, p.decoded, *p.orientation, n, p.clampFloor, s, nr, tg);
    } else {
        DecodeDecor(mesh, p.decoded, *p.orientation, n, s, nr, tg);
    }
    ComputeWeights(n, s, w);
    DeformPoints(*p.frames, p.cellPosition, n, s, w, pos);
    if (p.frames->upright && p.frames->sharedEdges) {
        DeformBothShared(*p.frames, n, nr, tg, w, nrOut, tgOut);
    } else {
        DeformDirections(*p.frames, n, nr, w, nrOut);
        DeformDirections(*p.frames, n, tg, w, tgOut);
    }

    const size_t first = out.verts->size();
    const size_t copies = p.twoSided ? 2 : 1;
    out.verts->resize(first + copies * static_cast<size_t>(n));
    out.normals->resize(first + copies * static_cast<size_t>(n));
    out.tangents->resize(first + copies * static_cast<size_t>(n));
    out.uvs->resize(first + copies * static_cast<size_t>(n));
    glm::vec3* const vo = out.verts->data() + first;
    glm::vec3* const no = out.normals->data() + first;
    glm::vec4* const to = out.tangents->data() + first;
    glm::vec2* const uo = out.uvs->data() + first;
    int done = 0;
#if defined(__SSE2__)
    // Four vertices at a time: transpose into (x, y, z, w) rows. A 3-vector row is stored whole and
    // the next one overwrites its fourth float, so the last group is left to the plain loop.
    {
        const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
        float* const vf = reinterpret_cast<float*>(vo);
        float* const nf = reinterpret_cast<float*>(no);
        float* const tf = reinterpret_cast<float*>(to);
        for (; done + 4 < n; done += 4) {
            __m128 a = _mm_load_ps(pos.x + done), b = _mm_load_ps(pos.y + done), c = _mm_load_ps(pos.z + done), d = zero;
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(vf + 3 * done, a);
            _mm_storeu_ps(vf + 3 * done + 3, b);
            _mm_storeu_ps(vf + 3 * done + 6, c);
            _mm_storeu_ps(vf + 3 * done + 9, d);
            a = _mm_load_ps(nrOut.x + done), b = _mm_load_ps(nrOut.y + done), c = _mm_load_ps(nrOut.z + done), d = zero;
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(nf + 3 * done, a);
            _mm_storeu_ps(nf + 3 * done + 3, b);
            _mm_storeu_ps(nf + 3 * done + 6, c);
            _mm_storeu_ps(nf + 3 * done + 9, d);
            a = _mm_load_ps(tgOut.x + done), b = _mm_load_ps(tgOut.y + done), c = _mm_load_ps(tgOut.z + done), d = one;
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(tf + 4 * done, a);
            _mm_storeu_ps(tf + 4 * done + 4, b);
            _mm_storeu_ps(tf + 4 * done + 8, c);
            _mm_storeu_ps(tf + 4 * done + 12, d);
        }
    }
#endif
    for (int i = done; i < n; i++) {
        vo[i] = glm::vec3(pos.x[i], pos.y[i], pos.z[i]);
        no[i] = glm::vec3(nrOut.x[i], nrOut.y[i], nrOut.z[i]);
        to[i] = glm::vec4(tgOut.x[i], tgOut.y[i], tgOut.z[i], 1.0f);
    }
    const float du = static_cast<float>(p.colour & 3);
    const float dv = static_cast<float>(p.colour >> 2);
    if (p.kind == StreamKind::Module) {
        for (int i = 0; i < n; i++) {
            const float a = Veln::Utils::ByteFloat::ByteToFloat(mesh.uvs[i].x);
            const float b = Veln::Utils::ByteFloat::ByteToFloat(mesh.uvs[i].y);
            const float o = static_cast<float>(mesh.outlineUvs[i].b);
            uo[i] = glm::vec2((a + du) * 0.25f, (b + dv) * 0.25f + 2.0f * o);
        }
    } else {
        for (int i = 0; i < n; i++) {
            const float a = Veln::Utils::ByteFloat::ByteToFloat(mesh.uvs[i].x);
            const float b = Veln::Utils::ByteFloat::ByteToFloat(mesh.uvs[i].y);
            uo[i] = glm::vec2((a + du) * 0.25f, (b + dv) * 0.25f);
        }
    }

    // Triangles: the stored order when the orientation mirrors, else first and last swapped.
    const size_t indexCount = mesh.tris.size() - mesh.tris.size() % 3;
    const size_t firstIndex = out.tris->size();
    out.tris->resize(firstIndex + copies * indexCount);
    int32_t* const io = out.tris->data() + firstIndex;
    const uint8_t* const tris = mesh.tris.data();
    const int32_t base = p.vertexBase;
    if (p.orientation->inverted) {
        for (size_t j = 0; j < indexCount; j += 3) {
            io[j] = base + tris[j];
            io[j + 1] = base + tris[j + 1];
            io[j + 2] = base + tris[j + 2];
        }
    } else {
        for (size_t j = 0; j < indexCount; j += 3) {
            io[j] = base + tris[j + 2];
            io[j + 1] = base + tris[j + 1];
            io[j + 2] = base + tris[j];
        }
    }

    if (p.twoSided) {
        // The back: the same vertices with tangent w = 0, each triangle reversed.
        for (int i = 0; i < n; i++) {
            vo[n + i] = vo[i];
            no[n + i] = no[i];
            uo[n + i] = uo[i];
            to[n + i] = glm::vec4(glm::vec3(to[i]), 0.0f);
        }
        int32_t* const back = io + indexCount;
        for (size_t j = 0; j < indexCount; j += 3) {
            back[j] = io[j + 2] + n;
            back[j + 1] = io[j + 1] + n;
            back[j + 2] = io[j] + n;
        }
    }
    return static_cast<int32_t>(copies) * n;
}

}  // namespace Kestrow::BuilderDetail
