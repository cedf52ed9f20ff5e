#include "architecture/detail/module_mesh_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

// ---- Four lanes ------------------------------------------------------------------------------

// Four vertices side by side. Each lane does the operations of the one-vertex form in the same
// order, with correctly rounded products, sums, quotients and roots, so every lane gives the value
// that form gives; where the target has no vector unit the compiler splits the lanes.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 Load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store4(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
inline F4 Splat(float x) { return F4{x, x, x, x}; }
// a where the mask is set, else b.
inline F4 Select(I4 mask, F4 a, F4 b) {
    return reinterpret_cast<F4>((reinterpret_cast<I4>(a) & mask) | (reinterpret_cast<I4>(b) & ~mask));
}
// a < b ? a : b, and a > b ? a : b: b where the test fails, NaNs included, as minps and maxps
// take them.
inline F4 Min4(F4 a, F4 b) {
#if defined(__SSE2__)
    return reinterpret_cast<F4>(_mm_min_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
#else
    return Select(a < b, a, b);
#endif
}
inline F4 Max4(F4 a, F4 b) {
#if defined(__SSE2__)
    return reinterpret_cast<F4>(_mm_max_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
#else
    return Select(b < a, a, b);
#endif
}
inline F4 Sqrt4(F4 v) {
#if defined(__SSE2__)
    return reinterpret_cast<F4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return reinterpret_cast<F4>(vsqrtq_f32(reinterpret_cast<float32x4_t>(v)));
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// (x, y, z) divided by its length len = sqrt(len2), or zero where len is 1e-5 or less.
inline void Normalize(F4& x, F4& y, F4& z, F4 len2) {
    const F4 length = Sqrt4(len2);
    const I4 keep = length > Splat(1e-5f);
    // Lanes left at zero divide by 1e-5 instead of their length: never by zero, and their quotient is
    // dropped. One max where a select took three operations.
    const F4 l = Max4(length, Splat(1e-5f));
    const F4 zero = Splat(0.0f);
    x = Select(keep, x / l, zero);
    y = Select(keep, y / l, zero);
    z = Select(keep, z / l, zero);
}

// Four directions packed as engine::PackedNormal packs one, lane by lane with its operations in
// its order: its clamp is the min and max below (the same lane for every value, NaN included) and
// its conversion the truncating one it has.
inline I4 PackNormals(F4 x, F4 y, F4 z) {
    const F4 length = Sqrt4(x * x + y * y + z * z);
    const I4 valid = (length > Splat(0.0f)) & (length <= Splat(std::numeric_limits<float>::max()));
    const F4 scale = Splat(511.0f) / length;
    const auto snorm10 = [](F4 steps) {
        const F4 clamped = Max4(Splat(-511.0f), Min4(Splat(511.0f), steps));
        const F4 rounded = (clamped + Splat(12582912.0f)) - Splat(12582912.0f);
        return __builtin_convertvector(rounded, I4) & I4{0x3ff, 0x3ff, 0x3ff, 0x3ff};
    };
    return (snorm10(x * scale) | snorm10(y * scale) << 10 | snorm10(z * scale) << 20) & valid;
}

// Four 3-vectors from their axes, stored end to end (48 bytes).
inline void Store3x4(float* out, F4 x, F4 y, F4 z) {
    const F4 xyLow = __builtin_shufflevector(x, y, 0, 4, 1, 5);   // x0 y0 x1 y1
    const F4 xyHigh = __builtin_shufflevector(x, y, 2, 6, 3, 7);  // x2 y2 x3 y3
    Store4(out, __builtin_shufflevector(xyLow, z, 0, 1, 4, 2));   // x0 y0 z0 x1
    const F4 yz1 = __builtin_shufflevector(xyLow, z, 3, 5, 3, 5);
    Store4(out + 4, __builtin_shufflevector(yz1, xyHigh, 0, 1, 4, 5));  // y1 z1 x2 y2
    Store4(out + 8, __builtin_shufflevector(z, xyHigh, 2, 6, 7, 3));    // z2 x3 y3 z3
}
// Four 4-vectors from their axes (64 bytes).
inline void Store4x4(float* out, F4 x, F4 y, F4 z, F4 w) {
    const F4 xyLow = __builtin_shufflevector(x, y, 0, 4, 1, 5);
    const F4 xyHigh = __builtin_shufflevector(x, y, 2, 6, 3, 7);
    const F4 zwLow = __builtin_shufflevector(z, w, 0, 4, 1, 5);
    const F4 zwHigh = __builtin_shufflevector(z, w, 2, 6, 3, 7);
    Store4(out, __builtin_shufflevector(xyLow, zwLow, 0, 1, 4, 5));
    Store4(out + 4, __builtin_shufflevector(xyLow, zwLow, 2, 3, 6, 7));
    Store4(out + 8, __builtin_shufflevector(xyHigh, zwHigh, 0, 1, 4, 5));
    Store4(out + 12, __builtin_shufflevector(xyHigh, zwHigh, 2, 3, 6, 7));
}
// Four 2-vectors from their axes (32 bytes).
inline void Store2x4(float* out, F4 u, F4 v) {
    Store4(out, __builtin_shufflevector(u, v, 0, 4, 1, 5));
    Store4(out + 4, __builtin_shufflevector(u, v, 2, 6, 3, 7));
}

// ---- Bending ---------------------------------------------------------------------------------

// How the square's frames let the point sum be formed (see DeformFrames).
enum class PointForm { AffineUpright, Affine, General };

// The frame values a run needs, four lanes each, formed once per run.
struct LaneFrames {
    F4 cx, cy, cz;
    F4 ax[4], ay[4], az[4], aw[4], bx[4], by[4], bz[4], bw[4];
    F4 m[4][3][3];
    // Shared edges: x axes A (m0, m1) and D (m2, m3), z axes B (m0, m3) and C (m1, m2); rows x and z.
    F4 Ax, Dx, Bx, Cx, Az, Dz, Bz, Cz;

    // Only what the form and the direction sum read is filled in: a batch is often a few dozen
    // vertices, and the whole set costs about as much to lay out as to bend them.
    LaneFrames(const DeformFrames& f, glm::vec3 cell, PointForm form, bool shared)
        : cx(Splat(cell.x)), cy(Splat(cell.y)), cz(Splat(cell.z)) {
        for (int j = 0; j < 4; j++) {
            bx[j] = Splat(f.bx[j]);
            by[j] = Splat(f.by[j]);
            bz[j] = Splat(f.bz[j]);
            if (form != PointForm::AffineUpright) {
                ax[j] = Splat(f.ax[j]);
                ay[j] = Splat(f.ay[j]);
                az[j] = Splat(f.az[j]);
                aw[j] = Splat(f.aw[j]);
                bw[j] = Splat(f.bw[j]);
            }
            if (!shared) {
                for (int c = 0; c < 3; c++)
                    for (int r = 0; r < 3; r++) m[j][c][r] = Splat(f.m[j][c][r]);
            }
        }
        if (shared) {
            Ax = Splat(f.m[0][0][0]), Dx = Splat(f.m[2][0][0]), Bx = Splat(f.m[0][2][0]), Cx = Splat(f.m[1][2][0]);
            Az = Splat(f.m[0][0][2]), Dz = Splat(f.m[2][0][2]), Bz = Splat(f.m[0][2][2]), Cz = Splat(f.m[1][2][2]);
        }
    }
};

struct Weights {
    F4 t0, t1, t2, t3;
};

// Bilinear weights of (x, z): ((1 - x)(1 - z), x(1 - z), xz, z(1 - x)).
inline Weights ComputeWeights(F4 x, F4 z) {
    const F4 one = Splat(1.0f);
    return Weights{(one - x) * (one - z), x * (one - z), x * z, z * (one - x)};
}

// Cell position + sum over the frames of t_j * (frame j applied as a point to (0, y, 0)).
template <PointForm form>
inline void DeformPoint(const LaneFrames& f, F4 y, const Weights& w, F4& ox, F4& oy, F4& oz) {
    const F4 t0 = w.t0, t1 = w.t1, t2 = w.t2, t3 = w.t3;
    if constexpr (form == PointForm::AffineUpright) {
        ox = f.cx + (t0 * f.bx[0] + t1 * f.bx[1] + t2 * f.bx[2] + t3 * f.bx[3]);
        oy = f.cy + (t0 * (y + f.by[0]) + t1 * (y + f.by[1]) + t2 * (y + f.by[2]) + t3 * (y + f.by[3]));
        oz = f.cz + (t0 * f.bz[0] + t1 * f.bz[1] + t2 * f.bz[2] + t3 * f.bz[3]);
    } else if constexpr (form == PointForm::Affine) {
        const F4 x0 = f.ax[0] * y + f.bx[0], x1 = f.ax[1] * y + f.bx[1], x2 = f.ax[2] * y + f.bx[2],
                 x3 = f.ax[3] * y + f.bx[3];
        const F4 y0 = f.ay[0] * y + f.by[0], y1 = f.ay[1] * y + f.by[1], y2 = f.ay[2] * y + f.by[2],
                 y3 = f.ay[3] * y + f.by[3];
        const F4 z0 = f.az[0] * y + f.bz[0], z1 = f.az[1] * y + f.bz[1], z2 = f.az[2] * y + f.bz[2],
                 z3 = f.az[3] * y + f.bz[3];
        ox = f.cx + (t0 * x0 + t1 * x1 + t2 * x2 + t3 * x3);
        oy = f.cy + (t0 * y0 + t1 * y1 + t2 * y2 + t3 * y3);
        oz = f.cz + (t0 * z0 + t1 * z1 + t2 * z2 + t3 * z3);
    } else {
        const F4 t[4] = {t0, t1, t2, t3};
        F4 px{}, py{}, pz{};
        for (int j = 0; j < 4; j++) {
            const F4 ww = f.aw[j] * y + f.bw[j];
            const F4 fx = (f.ax[j] * y + f.bx[j]) / ww;
            const F4 fy = (f.ay[j] * y + f.by[j]) / ww;
            const F4 fz = (f.az[j] * y + f.bz[j]) / ww;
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
        ox = f.cx + px;
        oy = f.cy + py;
        oz = f.cz + pz;
    }
}

// Sum over the frames of t_j * (3x3 part of frame j) v, normalised. With shared edges (upright
// frames whose neighbours share their edge columns) per axis the sum over j of
// t_j * (x axis_j * v.x + z axis_j * v.z), and t_j * v.y for the height, with each product of a
// shared column formed once: the same values as the general form.
template <bool shared>
inline void DeformDirection(const LaneFrames& f, F4 x, F4 y, F4 z, const Weights& w, F4& ox, F4& oy, F4& oz) {
    const F4 t0 = w.t0, t1 = w.t1, t2 = w.t2, t3 = w.t3;
    F4 rx, ry, rz;
    if constexpr (shared) {
        const F4 ax = f.Ax * x, dx = f.Dx * x, bz = f.Bx * z, cz = f.Cx * z;
        rx = t0 * (ax + bz) + t1 * (ax + cz) + t2 * (dx + cz) + t3 * (dx + bz);
        ry = t0 * y + t1 * y + t2 * y + t3 * y;
        const F4 ax2 = f.Az * x, dx2 = f.Dz * x, bz2 = f.Bz * z, cz2 = f.Cz * z;
        rz = t0 * (ax2 + bz2) + t1 * (ax2 + cz2) + t2 * (dx2 + cz2) + t3 * (dx2 + bz2);
    } else {
        const auto& a = f.m[0];
        const auto& b = f.m[1];
        const auto& c = f.m[2];
        const auto& d = f.m[3];
        // m[j][column][row]
        rx = t0 * (a[0][0] * x + a[1][0] * y + a[2][0] * z) + t1 * (b[0][0] * x + b[1][0] * y + b[2][0] * z) +
             t2 * (c[0][0] * x + c[1][0] * y + c[2][0] * z) + t3 * (d[0][0] * x + d[1][0] * y + d[2][0] * z);
        ry = t0 * (a[0][1] * x + a[1][1] * y + a[2][1] * z) + t1 * (b[0][1] * x + b[1][1] * y + b[2][1] * z) +
             t2 * (c[0][1] * x + c[1][1] * y + c[2][1] * z) + t3 * (d[0][1] * x + d[1][1] * y + d[2][1] * z);
        rz = t0 * (a[0][2] * x + a[1][2] * y + a[2][2] * z) + t1 * (b[0][2] * x + b[1][2] * y + b[2][2] * z) +
             t2 * (c[0][2] * x + c[1][2] * y + c[2][2] * z) + t3 * (d[0][2] * x + d[1][2] * y + d[2][2] * z);
    }
    Normalize(rx, ry, rz, rx * rx + ry * ry + rz * rz);
    ox = rx;
    oy = ry;
    oz = rz;
}

// ---- Writing ---------------------------------------------------------------------------------

// Where one piece's vertices go: its front, and its back copy when two-sided.
struct PieceOutput {
    glm::vec3* verts;
    // The normals as floats, or else packed.
    glm::vec3* normals;
    engine::PackedNormal* packedNormals;
    glm::vec4* tangents;
    glm::vec2* uvs;
    // The back copy's offset from the front (0: no back copy).
    size_t back;
    // The four entries after the piece may be written over (the next piece follows there and is
    // written later), so its last group of four is stored whole.
    bool spill;
};

struct PieceColour {
    F4 du, dv;
    bool outline;
};

// The running box of the positions written, per lane.
struct LaneBox {
    F4 lx, ly, lz, hx, hy, hz;
};

// Bends, colours and writes one piece in one pass, four vertices at a time from its groups in the
// packed block.
template <PointForm form, bool shared>
void WritePiece(const LaneFrames& f, const PreparedBatch& batch, const PreparedPiece& piece, bool clampFloor,
                PieceColour colour, const PieceOutput& out, LaneBox& box) {
    const F4 quarter = Splat(0.25f), zero = Splat(0.0f), one = Splat(1.0f);
    const float* group = batch.Group(piece.group);
    const int n = piece.n;
    for (int i = 0; i < n; i += 4, group += PreparedBatch::groupFloats) {
        const auto lane = [group](int a) { return Load4(group + 4 * a); };
        F4 y = lane(PreparedBatch::Sy);
        // Nothing reaches below the lowest cell's floor; the weights come from x and z, which the
        // clamp leaves alone.
        if (clampFloor) y = Max4(zero, y);
        const Weights w = ComputeWeights(lane(PreparedBatch::Sx), lane(PreparedBatch::Sz));
        F4 px, py, pz, rx, ry, rz, qx, qy, qz;
        DeformPoint<form>(f, y, w, px, py, pz);
        DeformDirection<shared>(f, lane(PreparedBatch::Nx), lane(PreparedBatch::Ny), lane(PreparedBatch::Nz), w, rx, ry,
                                rz);
        DeformDirection<shared>(f, lane(PreparedBatch::Tx), lane(PreparedBatch::Ty), lane(PreparedBatch::Tz), w, qx, qy,
                                qz);
        const F4 u = (lane(PreparedBatch::Ua) + colour.du) * quarter;
        F4 v = (lane(PreparedBatch::Vb) + colour.dv) * quarter;
        if (colour.outline) v = v + lane(PreparedBatch::Outline);

        {
            // Lanes past the piece repeat lane 0 in the box.
            F4 bx = px, by = py, bz = pz;
            if (n - i < 4) {
                const I4 inside = I4{0, 1, 2, 3} < (n - i);
                bx = Select(inside, bx, __builtin_shufflevector(bx, bx, 0, 0, 0, 0));
                by = Select(inside, by, __builtin_shufflevector(by, by, 0, 0, 0, 0));
                bz = Select(inside, bz, __builtin_shufflevector(bz, bz, 0, 0, 0, 0));
            }
            box.lx = Min4(bx, box.lx);
            box.ly = Min4(by, box.ly);
            box.lz = Min4(bz, box.lz);
            box.hx = Max4(bx, box.hx);
            box.hy = Max4(by, box.hy);
            box.hz = Max4(bz, box.hz);
        }

        const I4 packed = out.normals ? I4{} : PackNormals(rx, ry, rz);
        const int lanes = n - i < 4 && !out.spill ? n - i : 4;
        for (size_t side = 0; side < (out.back ? 2u : 1u); side++) {
            const size_t at = static_cast<size_t>(i) + side * out.back;
            const F4 tw = side == 0 ? one : zero;
            if (lanes == 4) {
                Store3x4(reinterpret_cast<float*>(out.verts + at), px, py, pz);
                if (out.normals) {
                    Store3x4(reinterpret_cast<float*>(out.normals + at), rx, ry, rz);
                } else {
                    std::memcpy(out.packedNormals + at, &packed, sizeof packed);
                }
                Store4x4(reinterpret_cast<float*>(out.tangents + at), qx, qy, qz, tw);
                Store2x4(reinterpret_cast<float*>(out.uvs + at), u, v);
            } else {
                float vs[12], ns[12], ts[16], us[8];
                Store3x4(vs, px, py, pz);
                Store3x4(ns, rx, ry, rz);
                Store4x4(ts, qx, qy, qz, tw);
                Store2x4(us, u, v);
                const size_t count = static_cast<size_t>(lanes);
                std::memcpy(out.verts + at, vs, count * sizeof(glm::vec3));
                if (out.normals) {
                    std::memcpy(out.normals + at, ns, count * sizeof(glm::vec3));
                } else {
                    std::memcpy(out.packedNormals + at, &packed, count * sizeof(engine::PackedNormal));
                }
                std::memcpy(out.tangents + at, ts, count * sizeof(glm::vec4));
                std::memcpy(out.uvs + at, us, count * sizeof(glm::vec2));
            }
        }
    }
}

// Every piece of a batch, each in one pass; when two-sided, each piece and then its back: the same
// positions and normals, tangent w = 0. One function per form, so that the choice is made once
// per batch and the pieces' writes are one loop.
template <PointForm form, bool shared>
void WritePieces(const LaneFrames& f, const PreparedBatch& batch, bool clampFloor, const int* colours,
                 const PieceOutput& out, LaneBox& result) {
    const bool outline = batch.kind == StreamKind::Module;
    LaneBox box = result;
    const size_t count = static_cast<size_t>(batch.outputCount());
    size_t at = 0;
    for (size_t k = 0; k < batch.pieces.size(); k++) {
        const PreparedPiece& p = batch.pieces[k];
        const PieceColour colour{Splat(static_cast<float>(colours[k] & 3)), Splat(static_cast<float>(colours[k] >> 2)),
                                 outline};
        const size_t back = batch.twoSided ? static_cast<size_t>(p.n) : 0;
        const bool spill = !batch.twoSided && at + static_cast<size_t>((p.n + 3) & ~3) <= count;
        WritePiece<form, shared>(f, batch, p, clampFloor, colour,
                                 PieceOutput{out.verts + at, out.normals ? out.normals + at : nullptr,
                                             out.packedNormals ? out.packedNormals + at : nullptr, out.tangents + at,
                                             out.uvs + at, back, spill},
                                 box);
        at += static_cast<size_t>(p.n) + back;
    }
    result = box;
}

using PiecesWriter = void (*)(const LaneFrames&, const PreparedBatch&, bool, const int*, const PieceOutput&, LaneBox&);

PointForm FormOf(const DeformFrames& f) {
    return !f.affine ? PointForm::General : f.upright ? PointForm::AffineUpright : PointForm::Affine;
}
bool SharesEdges(const DeformFrames& f) { return f.upright && f.sharedEdges; }

PiecesWriter ChoosePiecesWriter(PointForm form, bool shared) {
    switch (form) {
    case PointForm::AffineUpright:
        return shared ? &WritePieces<PointForm::AffineUpright, true> : &WritePieces<PointForm::AffineUpright, false>;
    case PointForm::Affine:
        return shared ? &WritePieces<PointForm::Affine, true> : &WritePieces<PointForm::Affine, false>;
    case PointForm::General: break;
    }
    return shared ? &WritePieces<PointForm::General, true> : &WritePieces<PointForm::General, false>;
}

bool Fits(const ModuleMesh& mesh, StreamKind kind) {
    const size_t n = mesh.verts.size();
    if (n > static_cast<size_t>(maxPieceVerts) || mesh.normals.size() != n || mesh.tangents.size() != n ||
        mesh.uvs.size() != n || (kind == StreamKind::Module && mesh.outlineUvs.size() != n)) {
        return false;
    }
    // Checked here once, so that placing the batch in a combined mesh need not look at every index.
    for (const uint8_t index : mesh.tris) {
        if (index >= n) return false;
    }
    return true;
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
    int groups = 0;
    for (PreparedPiece& p : pieces) {
        p.group = groups;
        groups += (p.n + 3) / 4;
    }
    packed.assign(static_cast<size_t>(groups) * groupFloats, 0.0f);
    for (const PreparedPiece& p : pieces) {
        for (int i = 0; i < p.n; i++) {
            float* const lanes = packed.data() + static_cast<size_t>(p.group + i / 4) * groupFloats + i % 4;
            for (int a = 0; a < arrayCount; a++) lanes[4 * a] = arrays[a][static_cast<size_t>(p.first + i)];
        }
    }
    for (std::vector<float>& a : arrays) std::vector<float>().swap(a);
    isPacked = true;
}

float PreparedBatch::Value(int a, const PreparedPiece& piece, int i) const {
    if (!isPacked) return arrays[a][static_cast<size_t>(piece.first + i)];
    return packed[static_cast<size_t>(piece.group + i / 4) * groupFloats + static_cast<size_t>(4 * a + i % 4)];
}

// ---- Writing a batch for a cell --------------------------------------------------------------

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

namespace {

PositionBox WriteBatch(const PreparedBatch& batch, const DeformFrames& frames, glm::vec3 cellPosition, bool clampFloor,
                       const int* colours, const PieceOutput& out) {
    const float inf = std::numeric_limits<float>::infinity();
    PositionBox result{glm::vec3(inf), glm::vec3(-inf)};
    if (batch.vertexCount == 0) return result;
    const PointForm form = FormOf(frames);
    const bool shared = SharesEdges(frames);
    const LaneFrames lanes(frames, cellPosition, form, shared);
    LaneBox box{Splat(inf), Splat(inf), Splat(inf), Splat(-inf), Splat(-inf), Splat(-inf)};
    ChoosePiecesWriter(form, shared)(lanes, batch, clampFloor, colours, out, box);
    for (int l = 0; l < 4; l++) {
        result.lo = glm::vec3(std::min(result.lo.x, box.lx[l]), std::min(result.lo.y, box.ly[l]),
                              std::min(result.lo.z, box.lz[l]));
        result.hi = glm::vec3(std::max(result.hi.x, box.hx[l]), std::max(result.hi.y, box.hy[l]),
                              std::max(result.hi.z, box.hz[l]));
    }
    return result;
}

}  // namespace

PositionBox BatchWriter::WriteTo(const PreparedBatch& batch, const DeformFrames& frames, glm::vec3 cellPosition,
                                 bool clampFloor, const int* colours, glm::vec3* vo, glm::vec3* no, glm::vec4* to,
                                 glm::vec2* uo) {
    return WriteBatch(batch, frames, cellPosition, clampFloor, colours, PieceOutput{vo, no, nullptr, to, uo, 0, false});
}

PositionBox BatchWriter::WriteTo(const PreparedBatch& batch, const DeformFrames& frames, glm::vec3 cellPosition,
                                 bool clampFloor, const int* colours, glm::vec3* vo, engine::PackedNormal* no,
                                 glm::vec4* to, glm::vec2* uo) {
    return WriteBatch(batch, frames, cellPosition, clampFloor, colours, PieceOutput{vo, nullptr, no, to, uo, 0, false});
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
