#include "architecture/detail/module_mesh_stream.h"

#include <array>
#include <cmath>

#include <glm/mat4x4.hpp>

namespace Kestrow::BuilderDetail {

namespace {

// v / 254 for every signed byte: the packed-to-float conversion without a division per value.
const std::array<float, 256> sbyteToFloat = [] {
    std::array<float, 256> t{};
    for (int v = -128; v < 128; v++) t[static_cast<uint8_t>(v)] = static_cast<float>(v) / 254.0f;
    return t;
}();

inline float F(int8_t v) { return sbyteToFloat[static_cast<uint8_t>(v)]; }

// A module mesh holds at most 256 vertices; the stream works on them in struct-of-arrays form so
// that the compiler can run four vertices per instruction. Every lane does the same operations in
// the same order as the one-vertex form, so the results are the same bits.
constexpr int maxVerts = 256;

struct Soa {
    alignas(16) float x[maxVerts], y[maxVerts], z[maxVerts];
};

// The packed vertex data turned by the orientation, as floats; positions moved into 0..1.
void DecodeModule(const ModuleMesh& mesh, const Orientation& o, int n, bool clampFloor, Soa& s, Soa& nr, Soa& tg) {
    const glm::imat4x4& m = o.int4x4;
    const int m00 = m[0][0], m01 = m[1][0], m02 = m[2][0], m03 = m[3][0];
    const int m10 = m[0][1], m11 = m[1][1], m12 = m[2][1], m13 = m[3][1];
    const int m20 = m[0][2], m21 = m[1][2], m22 = m[2][2], m23 = m[3][2];
    const Veln::Utils::SbyteFloat3* verts = mesh.verts.data();
    const Veln::Utils::SbyteFloat3* normals = mesh.normals.data();
    const Veln::Utils::SbyteFloat3* tangents = mesh.tangents.data();
    for (int i = 0; i < n; i++) {
        const int x = verts[i].x, y = verts[i].y, z = verts[i].z;
        s.x[i] = F(static_cast<int8_t>(m00 * x + m01 * y + m02 * z + m03)) + 0.5f;
        s.y[i] = F(static_cast<int8_t>(m10 * x + m11 * y + m12 * z + m13)) + 0.5f;
        s.z[i] = F(static_cast<int8_t>(m20 * x + m21 * y + m22 * z + m23)) + 0.5f;
    }
    if (clampFloor) {
        for (int i = 0; i < n; i++) s.y[i] = s.y[i] < 0.0f ? 0.0f : s.y[i];
    }
    for (int i = 0; i < n; i++) {
        const int x = normals[i].x, y = normals[i].y, z = normals[i].z;
        nr.x[i] = F(static_cast<int8_t>(m00 * x + m01 * y + m02 * z));
        nr.y[i] = F(static_cast<int8_t>(m10 * x + m11 * y + m12 * z));
        nr.z[i] = F(static_cast<int8_t>(m20 * x + m21 * y + m22 * z));
    }
    for (int i = 0; i < n; i++) {
        const int x = tangents[i].x, y = tangents[i].y, z = tangents[i].z;
        tg.x[i] = F(static_cast<int8_t>(m00 * x + m01 * y + m02 * z));
        tg.y[i] = F(static_cast<int8_t>(m10 * x + m11 * y + m12 * z));
        tg.z[i] = F(static_cast<int8_t>(m20 * x + m21 * y + m22 * z));
    }
}

// Floats first, then the orientation's float matrix.
void DecodeDecor(const ModuleMesh& mesh, const Orientation& o, int n, Soa& s, Soa& nr, Soa& tg) {
    const glm::mat4 m = o.matrix();
    const float m00 = m[0][0], m01 = m[1][0], m02 = m[2][0], m03 = m[3][0];
    const float m10 = m[0][1], m11 = m[1][1], m12 = m[2][1], m13 = m[3][1];
    const float m20 = m[0][2], m21 = m[1][2], m22 = m[2][2], m23 = m[3][2];
    const float m30 = m[0][3], m31 = m[1][3], m32 = m[2][3], m33 = m[3][3];
    for (int i = 0; i < n; i++) {
        const float x = F(mesh.verts[i].x), y = F(mesh.verts[i].y), z = F(mesh.verts[i].z);
        const float w = m30 * x + m31 * y + m32 * z + m33;
        s.x[i] = (m00 * x + m01 * y + m02 * z + m03) / w + 0.5f;
        s.y[i] = (m10 * x + m11 * y + m12 * z + m13) / w + 0.5f;
        s.z[i] = (m20 * x + m21 * y + m22 * z + m23) / w + 0.5f;
    }
    for (int i = 0; i < n; i++) {
        const float x = F(mesh.normals[i].x), y = F(mesh.normals[i].y), z = F(mesh.normals[i].z);
        nr.x[i] = m00 * x + m01 * y + m02 * z;
        nr.y[i] = m10 * x + m11 * y + m12 * z;
        nr.z[i] = m20 * x + m21 * y + m22 * z;
    }
    for (int i = 0; i < n; i++) {
        const float x = F(mesh.tangents[i].x), y = F(mesh.tangents[i].y), z = F(mesh.tangents[i].z);
        tg.x[i] = m00 * x + m01 * y + m02 * z;
        tg.y[i] = m10 * x + m11 * y + m12 * z;
        tg.z[i] = m20 * x + m21 * y + m22 * z;
    }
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
void DeformDirections(const DeformFrames& f, int n, const Soa& v, const Weights& w, Soa& out) {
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
        const float length = std::sqrt(rx * rx + ry * ry + rz * rz);
        const bool keep = length > 1e-5f;
        const float l = keep ? length : 1.0f;
        out.x[i] = keep ? rx / l : 0.0f;
        out.y[i] = keep ? ry / l : 0.0f;
        out.z[i] = keep ? rz / l : 0.0f;
    }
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
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++) this->m[j][c][r] = m[c][r];
    }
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
        DecodeModule(mesh, *p.orientation, n, p.clampFloor, s, nr, tg);
    } else {
        DecodeDecor(mesh, *p.orientation, n, s, nr, tg);
    }
    ComputeWeights(n, s, w);
    DeformPoints(*p.frames, p.cellPosition, n, s, w, pos);
    DeformDirections(*p.frames, n, nr, w, nrOut);
    DeformDirections(*p.frames, n, tg, w, tgOut);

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
    for (int i = 0; i < n; i++) {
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
