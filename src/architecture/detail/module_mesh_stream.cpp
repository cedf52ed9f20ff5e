#include "architecture/detail/module_mesh_stream.h"

#include <algorithm>
#include <cmath>

#include <glm/mat4x4.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace Kestrow::detail {

// The stream works on the vertices in struct-of-arrays form so that the compiler can run four of
// them per instruction. Every lane does the same operations in the same order as the one-vertex
// operations of the builder, so the results are the same values.

namespace {

constexpr int maxPieceVerts = 256;

// The low 8 bits as a signed value, as the packed form keeps them.
inline int Wrap8(int v) { return ((v + 128) & 255) - 128; }

// ---- Turning ---------------------------------------------------------------------------------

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
    if (wrapped) {
        // Only an axis that holds -128 needs the look at every value.
        const float lowest = -128.0f / 254.0f;
        for (int i = 0; i < n; i++) {
            const float v = source[i];
            const float negated = 0.0f - v;
            out[i] = (v == lowest ? v : negated) + offset;
        }
    } else {
        for (int i = 0; i < n; i++) out[i] = (0.0f - source[i]) + offset;
    }
}

// The general turn on the packed form: the integer sums are formed in float, where they are exact
// (products and sums of bytes and small matrix entries stay far below 2^24), because four-wide
// integer products are missing from the base instruction set.
void TurnPacked(const glm::imat4x4& m, bool point, int n, const Veln::Utils::SbyteFloat3* packed, float offset,
                float* ox, float* oy, float* oz) {
    const float m00 = static_cast<float>(m[0][0]), m01 = static_cast<float>(m[1][0]), m02 = static_cast<float>(m[2][0]);
    const float m10 = static_cast<float>(m[0][1]), m11 = static_cast<float>(m[1][1]), m12 = static_cast<float>(m[2][1]);
    const float m20 = static_cast<float>(m[0][2]), m21 = static_cast<float>(m[1][2]), m22 = static_cast<float>(m[2][2]);
    const float m03 = point ? static_cast<float>(m[3][0]) : 0.0f;
    const float m13 = point ? static_cast<float>(m[3][1]) : 0.0f;
    const float m23 = point ? static_cast<float>(m[3][2]) : 0.0f;
    for (int i = 0; i < n; i++) {
        const float x = packed[i].x, y = packed[i].y, z = packed[i].z;
        ox[i] = static_cast<float>(Wrap8(static_cast<int>(m00 * x + m01 * y + m02 * z + m03))) / 254.0f + offset;
        oy[i] = static_cast<float>(Wrap8(static_cast<int>(m10 * x + m11 * y + m12 * z + m13))) / 254.0f + offset;
        oz[i] = static_cast<float>(Wrap8(static_cast<int>(m20 * x + m21 * y + m22 * z + m23))) / 254.0f + offset;
    }
}

// The general decor turn: floats first, then the orientation's float matrix.
void TurnFloat(const glm::mat4& m, bool point, int n, const Veln::Utils::SbyteFloat3* packed, float offset, float* ox,
               float* oy, float* oz) {
    const float m00 = m[0][0], m01 = m[1][0], m02 = m[2][0], m03 = m[3][0];
    const float m10 = m[0][1], m11 = m[1][1], m12 = m[2][1], m13 = m[3][1];
    const float m20 = m[0][2], m21 = m[1][2], m22 = m[2][2], m23 = m[3][2];
    const float m30 = m[0][3], m31 = m[1][3], m32 = m[2][3], m33 = m[3][3];
    for (int i = 0; i < n; i++) {
        const float x = packed[i].fx(), y = packed[i].fy(), z = packed[i].fz();
        if (point) {
            const float w = m30 * x + m31 * y + m32 * z + m33;
            ox[i] = (m00 * x + m01 * y + m02 * z + m03) / w + offset;
            oy[i] = (m10 * x + m11 * y + m12 * z + m13) / w + offset;
            oz[i] = (m20 * x + m21 * y + m22 * z + m23) / w + offset;
        } else {
            ox[i] = m00 * x + m01 * y + m02 * z;
            oy[i] = m10 * x + m11 * y + m12 * z;
            oz[i] = m20 * x + m21 * y + m22 * z;
        }
    }
}

// ---- Bending ---------------------------------------------------------------------------------

// Divides (x, y, z) by the root of len2, or gives zero where that root is 1e-5 or less. Four at a
// time where the target has them: the same correctly rounded results as one at a time. Reads and
// writes up to the next multiple of four; the arrays start 16-byte aligned.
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
void ComputeWeights(int n, const float* __restrict sx, const float* __restrict sz, float* __restrict t0,
                    float* __restrict t1, float* __restrict t2, float* __restrict t3) {
    for (int i = 0; i < n; i++) {
        const float x = sx[i], z = sz[i];
        t0[i] = (1.0f - x) * (1.0f - z);
        t1[i] = x * (1.0f - z);
        t2[i] = x * z;
        t3[i] = z * (1.0f - x);
    }
}

struct WeightsView {
    const float* t0;
    const float* t1;
    const float* t2;
    const float* t3;
};

// Cell position + sum over the frames of t_j * (frame j applied as a point to (0, y, 0)).
void DeformPoints(const DeformFrames& f, glm::vec3 cell, int n, const float* __restrict sy, WeightsView w,
                  float* __restrict ox, float* __restrict oy, float* __restrict oz) {
    const float cx = cell.x, cy = cell.y, cz = cell.z;
    if (f.affine && f.upright) {
        const float bx0 = f.bx[0], bx1 = f.bx[1], bx2 = f.bx[2], bx3 = f.bx[3];
        const float by0 = f.by[0], by1 = f.by[1], by2 = f.by[2], by3 = f.by[3];
        const float bz0 = f.bz[0], bz1 = f.bz[1], bz2 = f.bz[2], bz3 = f.bz[3];
        for (int i = 0; i < n; i++) {
            const float y = sy[i];
            const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
            ox[i] = cx + (t0 * bx0 + t1 * bx1 + t2 * bx2 + t3 * bx3);
            oy[i] = cy + (t0 * (y + by0) + t1 * (y + by1) + t2 * (y + by2) + t3 * (y + by3));
            oz[i] = cz + (t0 * bz0 + t1 * bz1 + t2 * bz2 + t3 * bz3);
        }
        return;
    }
    if (f.affine) {
        for (int i = 0; i < n; i++) {
            const float y = sy[i];
            const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
            const float x0 = f.ax[0] * y + f.bx[0], x1 = f.ax[1] * y + f.bx[1], x2 = f.ax[2] * y + f.bx[2],
                        x3 = f.ax[3] * y + f.bx[3];
            const float y0 = f.ay[0] * y + f.by[0], y1 = f.ay[1] * y + f.by[1], y2 = f.ay[2] * y + f.by[2],
                        y3 = f.ay[3] * y + f.by[3];
            const float z0 = f.az[0] * y + f.bz[0], z1 = f.az[1] * y + f.bz[1], z2 = f.az[2] * y + f.bz[2],
                        z3 = f.az[3] * y + f.bz[3];
            ox[i] = cx + (t0 * x0 + t1 * x1 + t2 * x2 + t3 * x3);
            oy[i] = cy + (t0 * y0 + t1 * y1 + t2 * y2 + t3 * y3);
            oz[i] = cz + (t0 * z0 + t1 * z1 + t2 * z2 + t3 * z3);
        }
        return;
    }
    for (int i = 0; i < n; i++) {
        const float y = sy[i];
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
        ox[i] = cx + px;
        oy[i] = cy + py;
        oz[i] = cz + pz;
    }
}

// Sum over the frames of t_j * (3x3 part of frame j) v, and its squared length; any frames.
void DeformDirections(const DeformFrames& f, int n, const float* __restrict vx, const float* __restrict vy,
                      const float* __restrict vz, WeightsView w, float* __restrict ox, float* __restrict oy,
                      float* __restrict oz, float* __restrict len2) {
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
        const float x = vx[i], y = vy[i], z = vz[i];
        const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
        const float rx = t0 * (a00 * x + a01 * y + a02 * z) + t1 * (b00 * x + b01 * y + b02 * z) +
                         t2 * (c00 * x + c01 * y + c02 * z) + t3 * (d00 * x + d01 * y + d02 * z);
        const float ry = t0 * (a10 * x + a11 * y + a12 * z) + t1 * (b10 * x + b11 * y + b12 * z) +
                         t2 * (c10 * x + c11 * y + c12 * z) + t3 * (d10 * x + d11 * y + d12 * z);
        const float rz = t0 * (a20 * x + a21 * y + a22 * z) + t1 * (b20 * x + b21 * y + b22 * z) +
                         t2 * (c20 * x + c21 * y + c22 * z) + t3 * (d20 * x + d21 * y + d22 * z);
        ox[i] = rx;
        oy[i] = ry;
        oz[i] = rz;
        len2[i] = rx * rx + ry * ry + rz * rz;
    }
}

// The same over frames that are upright and share their edges: per axis, sum over j of
// t_j * (x axis_j * v.x + z axis_j * v.z), and t_j * v.y for the height, with each product of a
// shared column formed once. The same values as the general form.
void DeformDirectionsShared(const DeformFrames& f, int n, const float* __restrict vx, const float* __restrict vy,
                            const float* __restrict vz, WeightsView w, float* __restrict ox, float* __restrict oy,
                            float* __restrict oz, float* __restrict len2) {
    // x axes: A (m0, m1) and D (m2, m3); z axes: B (m0, m3) and C (m1, m2); rows x and z.
    const float Ax = f.m[0][0][0], Dx = f.m[2][0][0], Bx = f.m[0][2][0], Cx = f.m[1][2][0];
    const float Az = f.m[0][0][2], Dz = f.m[2][0][2], Bz = f.m[0][2][2], Cz = f.m[1][2][2];
    for (int i = 0; i < n; i++) {
        const float t0 = w.t0[i], t1 = w.t1[i], t2 = w.t2[i], t3 = w.t3[i];
        const float x = vx[i], y = vy[i], z = vz[i];
        const float ax = Ax * x, dx = Dx * x, bz = Bx * z, cz = Cx * z;
        const float rx = t0 * (ax + bz) + t1 * (ax + cz) + t2 * (dx + cz) + t3 * (dx + bz);
        const float ry = t0 * y + t1 * y + t2 * y + t3 * y;
        const float ax2 = Az * x, dx2 = Dz * x, bz2 = Bz * z, cz2 = Cz * z;
        const float rz = t0 * (ax2 + bz2) + t1 * (ax2 + cz2) + t2 * (dx2 + cz2) + t3 * (dx2 + bz2);
        ox[i] = rx;
        oy[i] = ry;
        oz[i] = rz;
        len2[i] = rx * rx + ry * ry + rz * rz;
    }
}

// ---- Writing ---------------------------------------------------------------------------------

// n vertices from the arrays (from index `from`) into 3-vectors, and tangents with w. Four at a
// time where the target has them: transposed into (x, y, z, w) rows; a 3-vector row is stored
// whole and the next one overwrites its fourth float, so the last group is left to the plain loop.
void Interleave(int n, const float* px, const float* py, const float* pz, const float* nx, const float* ny,
                const float* nz, const float* tx, const float* ty, const float* tz, float tangentW, glm::vec3* vo,
                glm::vec3* no, glm::vec4* to) {
    int done = 0;
#if defined(__SSE2__)
    {
        const __m128 w = _mm_set1_ps(tangentW), zero = _mm_setzero_ps();
        float* const vf = reinterpret_cast<float*>(vo);
        float* const nf = reinterpret_cast<float*>(no);
        float* const tf = reinterpret_cast<float*>(to);
        for (; done + 4 < n; done += 4) {
            __m128 a = _mm_loadu_ps(px + done), b = _mm_loadu_ps(py + done), c = _mm_loadu_ps(pz + done), d = zero;
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(vf + 3 * done, a);
            _mm_storeu_ps(vf + 3 * done + 3, b);
            _mm_storeu_ps(vf + 3 * done + 6, c);
            _mm_storeu_ps(vf + 3 * done + 9, d);
            a = _mm_loadu_ps(nx + done), b = _mm_loadu_ps(ny + done), c = _mm_loadu_ps(nz + done), d = zero;
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(nf + 3 * done, a);
            _mm_storeu_ps(nf + 3 * done + 3, b);
            _mm_storeu_ps(nf + 3 * done + 6, c);
            _mm_storeu_ps(nf + 3 * done + 9, d);
            a = _mm_loadu_ps(tx + done), b = _mm_loadu_ps(ty + done), c = _mm_loadu_ps(tz + done), d = w;
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(tf + 4 * done, a);
            _mm_storeu_ps(tf + 4 * done + 4, b);
            _mm_storeu_ps(tf + 4 * done + 8, c);
            _mm_storeu_ps(tf + 4 * done + 12, d);
        }
    }
#endif
    for (int i = done; i < n; i++) {
        vo[i] = glm::vec3(px[i], py[i], pz[i]);
        no[i] = glm::vec3(nx[i], ny[i], nz[i]);
        to[i] = glm::vec4(tx[i], ty[i], tz[i], tangentW);
    }
}

bool Fits(const ModuleMesh& mesh, StreamKind kind) {
    const size_t n = mesh.verts.size();
    return n <= static_cast<size_t>(maxPieceVerts) && mesh.normals.size() == n && mesh.tangents.size() == n &&
           mesh.uvs.size() == n && (kind != StreamKind::Module || mesh.outlineUvs.size() == n);
}

}  // namespace

// ---- Frames and decoded pieces ---------------------------------------------------------------

DeformFrames::DeformFrames(const Graphs::SquareFrames& frames) {
    const glm::mat4* ms[4] = {&frames.m0, &frames.m1, &frames.m2, &frames.m3};
    for (int j = 0; j < 4; j++) {
        const glm::mat4& f = *ms[j];
        ax[j] = f[1][0];
        ay[j] = f[1][1];
        az[j] = f[1][2];
        aw[j] = f[1][3];
        bx[j] = f[3][0];
        by[j] = f[3][1];
        bz[j] = f[3][2];
        bw[j] = f[3][3];
        if (aw[j] != 0.0f || bw[j] != 1.0f) affine = false;
        if (ax[j] != 0.0f || ay[j] != 1.0f || az[j] != 0.0f || f[0][1] != 0.0f || f[2][1] != 0.0f) upright = false;
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++) m[j][c][r] = f[c][r];
    }
    for (int r = 0; r < 3; r += 2) {
        if (m[0][0][r] != m[1][0][r] || m[2][0][r] != m[3][0][r] || m[0][2][r] != m[3][2][r] ||
            m[1][2][r] != m[2][2][r]) {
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
    if (n > static_cast<size_t>(maxPieceVerts) || mesh.normals.size() != n || mesh.tangents.size() != n) return nullptr;
    slot = std::make_unique<DecodedMesh>();
    slot->vertexCount = static_cast<int>(n);
    slot->stride = static_cast<int>(n);
    slot->data.assign(n * 9, 0.0f);
    const std::vector<Veln::Utils::SbyteFloat3>* streams[3] = {&mesh.verts, &mesh.normals, &mesh.tangents};
    for (int st = 0; st < 3; st++) {
        float* x = slot->data.data() + static_cast<size_t>(st * 3 + 0) * n;
        float* y = slot->data.data() + static_cast<size_t>(st * 3 + 1) * n;
        float* z = slot->data.data() + static_cast<size_t>(st * 3 + 2) * n;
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

// ---- Prepared batches ------------------------------------------------------------------------

bool PreparedBatch::AddPiece(const ModuleMesh& mesh, const DecodedMesh* decoded, const Orientation& orientation) {
    if (!Fits(mesh, kind)) {
        // The library file refuses such pieces; one made in memory is skipped rather than read past its end.
        return false;
    }
    const int n = static_cast<int>(mesh.verts.size());
    const size_t first = static_cast<size_t>(vertexCount);
    for (std::vector<float>& a : arrays) a.resize(first + static_cast<size_t>(n));
    float* const sx = arrays[Sx].data() + first;
    float* const sy = arrays[Sy].data() + first;
    float* const sz = arrays[Sz].data() + first;
    float* const nx = arrays[Nx].data() + first;
    float* const ny = arrays[Ny].data() + first;
    float* const nz = arrays[Nz].data() + first;
    float* const tx = arrays[Tx].data() + first;
    float* const ty = arrays[Ty].data() + first;
    float* const tz = arrays[Tz].data() + first;

    const bool packedTurn = kind == StreamKind::Module;
    SignedPermutation turn;
    if (decoded && decoded->vertexCount == n && AsSignedPermutation(orientation.int4x4, turn)) {
        float* const targets[3][3] = {{sx, sy, sz}, {nx, ny, nz}, {tx, ty, tz}};
        for (int stream = 0; stream < 3; stream++) {
            const float offset = stream == 0 ? 0.5f : 0.0f;
            for (int a = 0; a < 3; a++) {
                const int source = stream * 3 + turn.source[a];
                TurnAxis(decoded->Axis(stream, turn.source[a]), n, turn.negate[a],
                         packedTurn && decoded->holdsLowest[source], offset, targets[stream][a]);
            }
        }
    } else if (packedTurn) {
        TurnPacked(orientation.int4x4, true, n, mesh.verts.data(), 0.5f, sx, sy, sz);
        TurnPacked(orientation.int4x4, false, n, mesh.normals.data(), 0.0f, nx, ny, nz);
        TurnPacked(orientation.int4x4, false, n, mesh.tangents.data(), 0.0f, tx, ty, tz);
    } else {
        const glm::mat4 m = orientation.matrix();
        TurnFloat(m, true, n, mesh.verts.data(), 0.5f, sx, sy, sz);
        TurnFloat(m, false, n, mesh.normals.data(), 0.0f, nx, ny, nz);
        TurnFloat(m, false, n, mesh.tangents.data(), 0.0f, tx, ty, tz);
    }
    for (int i = 0; i < n; i++) {
        arrays[Ua][first + static_cast<size_t>(i)] =
            Veln::Utils::ByteFloat::ByteToFloat(mesh.uvs[static_cast<size_t>(i)].x);
        arrays[Vb][first + static_cast<size_t>(i)] =
            Veln::Utils::ByteFloat::ByteToFloat(mesh.uvs[static_cast<size_t>(i)].y);
        arrays[Outline][first + static_cast<size_t>(i)] =
            packedTurn ? 2.0f * static_cast<float>(mesh.outlineUvs[static_cast<size_t>(i)].b) : 0.0f;
    }

    // Vertex indices in the lists: pieces follow each other, each with its back copy when two-sided.
    int32_t base = 0;
    for (const PreparedPiece& p : pieces) base += twoSided ? 2 * p.n : p.n;
    const size_t indexCount = mesh.tris.size() - mesh.tris.size() % 3;
    const size_t at = tris.size();
    tris.resize(at + (twoSided ? 2 : 1) * indexCount);
    int32_t* const io = tris.data() + at;
    const uint8_t* const in = mesh.tris.data();
    // The stored order when the orientation mirrors, else first and last swapped.
    for (size_t j = 0; j < indexCount; j += 3) {
        if (orientation.inverted) {
            io[j] = base + in[j];
            io[j + 1] = base + in[j + 1];
            io[j + 2] = base + in[j + 2];
        } else {
            io[j] = base + in[j + 2];
            io[j + 1] = base + in[j + 1];
            io[j + 2] = base + in[j];
        }
    }
    if (twoSided) {
        // The back: each triangle reversed on the copies.
        int32_t* const back = io + indexCount;
        for (size_t j = 0; j < indexCount; j += 3) {
            back[j] = io[j + 2] + n;
            back[j + 1] = io[j + 1] + n;
            back[j + 2] = io[j] + n;
        }
    }

    PreparedPiece piece;
    piece.first = vertexCount;
    piece.n = n;
    piece.cornerIndex = orientation.cornerTransform1[CornerBit(mesh.corner)];
    piece.dirt = mesh.materialType == MaterialType::Dirt;
    pieces.push_back(piece);
    vertexCount += n;
    return true;
}

void PreparedBatch::Pack() {
    const size_t n = static_cast<size_t>(vertexCount);
    packed.assign(n * arrayCount, 0.0f);
    for (size_t a = 0; a < arrayCount; a++) {
        std::copy(arrays[a].begin(), arrays[a].end(), packed.begin() + static_cast<ptrdiff_t>(a * n));
        std::vector<float>().swap(arrays[a]);
    }
}

// ---- Writing a batch for a cell --------------------------------------------------------------

void BatchWriter::Reserve(int n) {
    // Room for the four-wide steps past the end as well.
    const size_t want = static_cast<size_t>((n + 3) & ~3);
    if (stride >= want) return;
    size_t capacity = 256;
    while (capacity < want) capacity *= 2;
    // One cache line more than a power of two: arrays a page apart would all fall into the same
    // cache sets and push each other out.
    stride = capacity + 16;
    buffer.assign(stride * arrayCount, 0.0f);
}

void BatchWriter::Write(const PreparedBatch& batch, const DeformFrames& frames, glm::vec3 cellPosition, bool clampFloor,
                        const int* colours, int32_t vertexBase, BigMeshList& out) {
    const size_t first = out.verts->size();
    const size_t added = static_cast<size_t>(batch.outputCount());
    out.verts->resize(first + added);
    out.normals->resize(first + added);
    out.tangents->resize(first + added);
    out.uvs->resize(first + added);
    const size_t firstIndex = out.tris->size();
    out.tris->resize(firstIndex + batch.tris.size());
    int32_t* const io = out.tris->data() + firstIndex;
    const int32_t* const in = batch.tris.data();
    for (size_t j = 0; j < batch.tris.size(); j++) io[j] = in[j] + vertexBase;
    WriteTo(batch, frames, cellPosition, clampFloor, colours, out.verts->data() + first, out.normals->data() + first,
            out.tangents->data() + first, out.uvs->data() + first);
}

void BatchWriter::WriteTo(const PreparedBatch& batch, const DeformFrames& frames, glm::vec3 cellPosition,
                          bool clampFloor, const int* colours, glm::vec3* vo, glm::vec3* no, glm::vec4* to,
                          glm::vec2* uo) {
    const int n = batch.vertexCount;
    if (n == 0) return;
    Reserve(n);
    // The outputs often lie in memory no cache holds: ask for them now, so that they have arrived
    // by the time the bending below is done.
    {
        const size_t count = static_cast<size_t>(batch.outputCount());
        const char* const ends[4][2] = {{reinterpret_cast<const char*>(vo), reinterpret_cast<const char*>(vo + count)},
                                        {reinterpret_cast<const char*>(no), reinterpret_cast<const char*>(no + count)},
                                        {reinterpret_cast<const char*>(to), reinterpret_cast<const char*>(to + count)},
                                        {reinterpret_cast<const char*>(uo), reinterpret_cast<const char*>(uo + count)}};
        for (const auto& range : ends) {
            for (const char* line = range[0]; line < range[1]; line += 64) __builtin_prefetch(line, 1, 3);
        }
    }

    const float* sy = batch.Array(PreparedBatch::Sy);
    if (clampFloor) {
        float* const clamped = Array(Sy);
        for (int i = 0; i < n; i++) clamped[i] = sy[i] < 0.0f ? 0.0f : sy[i];
        sy = clamped;
    }
    // The weights come from x and z, which the floor clamp leaves alone.
    ComputeWeights(n, batch.Array(PreparedBatch::Sx), batch.Array(PreparedBatch::Sz), Array(T0), Array(T1), Array(T2),
                   Array(T3));
    const WeightsView w{Array(T0), Array(T1), Array(T2), Array(T3)};
    DeformPoints(frames, cellPosition, n, sy, w, Array(Px), Array(Py), Array(Pz));
    const float* const nx = batch.Array(PreparedBatch::Nx);
    const float* const ny = batch.Array(PreparedBatch::Ny);
    const float* const nz = batch.Array(PreparedBatch::Nz);
    const float* const tx = batch.Array(PreparedBatch::Tx);
    const float* const ty = batch.Array(PreparedBatch::Ty);
    const float* const tz = batch.Array(PreparedBatch::Tz);
    if (frames.upright && frames.sharedEdges) {
        DeformDirectionsShared(frames, n, nx, ny, nz, w, Array(Rx), Array(Ry), Array(Rz), Array(L0));
        DeformDirectionsShared(frames, n, tx, ty, tz, w, Array(Qx), Array(Qy), Array(Qz), Array(L1));
    } else {
        DeformDirections(frames, n, nx, ny, nz, w, Array(Rx), Array(Ry), Array(Rz), Array(L0));
        DeformDirections(frames, n, tx, ty, tz, w, Array(Qx), Array(Qy), Array(Qz), Array(L1));
    }
    // The four-wide steps read past the end: give those lanes defined values.
    for (int i = n; i < ((n + 3) & ~3); i++) {
        for (const int k : {Rx, Ry, Rz, Qx, Qy, Qz, L0, L1}) Array(k)[i] = 0.0f;
    }
    Normalize(Array(Rx), Array(Ry), Array(Rz), Array(L0), n);
    Normalize(Array(Qx), Array(Qy), Array(Qz), Array(L1), n);

    const float* const ua = batch.Array(PreparedBatch::Ua);
    const float* const vb = batch.Array(PreparedBatch::Vb);
    const float* const outline = batch.Array(PreparedBatch::Outline);
    const bool withOutline = batch.kind == StreamKind::Module;
    size_t at = 0;
    for (size_t k = 0; k < batch.pieces.size(); k++) {
        const PreparedPiece& p = batch.pieces[k];
        const float du = static_cast<float>(colours[k] & 3);
        const float dv = static_cast<float>(colours[k] >> 2);
        const int o = p.first;
        for (int side = 0; side < (batch.twoSided ? 2 : 1); side++) {
            glm::vec2* const u = uo + at;
            if (withOutline) {
                for (int i = 0; i < p.n; i++)
                    u[i] = glm::vec2((ua[o + i] + du) * 0.25f, (vb[o + i] + dv) * 0.25f + outline[o + i]);
            } else {
                for (int i = 0; i < p.n; i++) u[i] = glm::vec2((ua[o + i] + du) * 0.25f, (vb[o + i] + dv) * 0.25f);
            }
            if (batch.twoSided) {
                // The front, then the back: same positions and normals, tangent w = 0.
                Interleave(p.n, Array(Px) + o, Array(Py) + o, Array(Pz) + o, Array(Rx) + o, Array(Ry) + o,
                           Array(Rz) + o, Array(Qx) + o, Array(Qy) + o, Array(Qz) + o, side == 0 ? 1.0f : 0.0f, vo + at,
                           no + at, to + at);
            }
            at += static_cast<size_t>(p.n);
        }
    }
    if (!batch.twoSided) {
        // The pieces lie end to end in the lists as in the arrays.
        Interleave(n, Array(Px), Array(Py), Array(Pz), Array(Rx), Array(Ry), Array(Rz), Array(Qx), Array(Qy), Array(Qz),
                   1.0f, vo, no, to);
    }
}

int32_t AppendMesh(const ModuleMesh& mesh, const StreamParams& p, BigMeshList& out) {
    PreparedBatch batch;
    batch.kind = p.kind;
    batch.twoSided = p.twoSided;
    if (!batch.AddPiece(mesh, p.decoded, *p.orientation)) return 0;
    batch.Pack();
    BatchWriter writer;
    writer.Write(batch, *p.frames, p.cellPosition, p.clampFloor, &p.colour, p.vertexBase, out);
    return batch.outputCount();
}

}  // namespace Kestrow::detail
