// The band of shore water in front of the sand banks: the outer ring of the finished sand strip is
// copied, pushed out to sea by how open the water in front of each point is, split at every edge so
// the outer edge can wave, relaxed, given texture coordinates (u from noise along the shore, v from
// the distances across the band) and uploaded. Runs in five states of the sand-bank machine.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "architecture/detail/sandbank_math.h"
#include "architecture/sandbanker.h"
#include "engine/noise.h"

namespace Kestrow {

using SandbankDetail::Normalized;
using SandbankDetail::Turn;

void Sandbanker::ApplyWater0() {
    delta.clear();
    normals.clear();
    uvs.clear();
    ts.clear();
    vs.clear();
    for (size_t i = 0; i < verts.size(); i += 2) {
        vs.push_back(verts[i]);
        vs.push_back(verts[i]);
        normals.push_back(glm::vec3(0.0f));
        normals.push_back(glm::vec3(0.0f));
        delta.push_back(glm::vec3(0.0f));
    }
    for (size_t j = 0; j + 1 < tris.size(); j += 6) {
        const int32_t a = tris[j], b = tris[j + 1];
        const glm::vec3 e = verts[static_cast<size_t>(a)] - verts[static_cast<size_t>(b)];
        const float length = glm::length(e);
        const float ex = length > 1e-5f ? e.x / length : 0.0f;
        const float ez = length > 1e-5f ? e.z / length : 0.0f;
        const glm::vec3 half(0.5f * ez, 0.0f, -0.5f * ex);
        normals[static_cast<size_t>(a)] += half;
        normals[static_cast<size_t>(b)] += half;
    }
}

void Sandbanker::ApplyWater1() {
    const size_t points = std::min(verts.size() / 2, coverage.size());
    for (size_t k = 0; k < points; k++) {
        const float c = coverage[k];
        const float f = c >= 0.0f ? 2.0f - 1.7f * std::min(c, 1.0f) : 2.0f;
        vs[2 * k] += normals[2 * k] * f;
    }
    for (size_t j = 0; j + 1 < tris.size(); j += 6) {
        const int32_t a = tris[j], b = tris[j + 1];
        const int32_t m = static_cast<int32_t>(vs.size());
        vs.push_back((vs[static_cast<size_t>(a)] + vs[static_cast<size_t>(b)]) * 0.5f);
        ts.insert(ts.end(), {m, b + 1, a + 1, a, m, a + 1, m, b, b + 1});
    }
}

void Sandbanker::ApplyWater2() {
    if (delta.size() < vs.size()) delta.resize(vs.size(), glm::vec3(0.0f));
    for (int pass = 0; pass < 2; pass++) {
        for (size_t j = 0; j + 2 < ts.size(); j += 3) {
            if (j % 9 == 0) continue;  // the midpoint's triangle against the sand edge stays put
            const int32_t p = ts[j], q = ts[j + 1];
            const glm::vec3 d = (vs[static_cast<size_t>(q)] - vs[static_cast<size_t>(p)]) * 0.3f;
            delta[static_cast<size_t>(p)] += d;
            delta[static_cast<size_t>(q)] -= d;
        }
        for (size_t i = 0; i < vs.size(); i++) {
            if (glm::dot(delta[i], delta[i]) >= 1e-10f) {
                vs[i] += delta[i];
                delta[i] = glm::vec3(0.0f);
            }
        }
    }
}

void Sandbanker::ApplyWater3() {
    for (size_t i = 0; i + 1 < verts.size(); i += 2) {
        const float n = engine::PerlinNoise(vs[i + 1].x * 0.1f, vs[i + 1].z * 0.1f);
        const float u = n + (0.5f - n) * 0.1f;
        uvs.push_back(glm::vec2(u, 0.0f));
        uvs.push_back(glm::vec2(u + 1.0f, 0.0f));
    }
    for (size_t j = 0; j + 1 < tris.size(); j += 6) {
        const int32_t a = tris[j], b = tris[j + 1];
        uvs.push_back((uvs[static_cast<size_t>(a)] + uvs[static_cast<size_t>(b)]) * 0.5f);
    }
    for (size_t j = 0; j + 8 < ts.size(); j += 9) {
        const size_t a = static_cast<size_t>(ts[j + 3]), b = static_cast<size_t>(ts[j + 7]);
        const size_t b1 = static_cast<size_t>(ts[j + 1]), a1 = static_cast<size_t>(ts[j + 2]);
        const size_t m = static_cast<size_t>(ts[j]);
        const glm::vec3 nr = Normalized(Turn(vs[a1] - vs[b1]));
        const float da = glm::length(vs[a1] - vs[a]);
        const float db = glm::length(vs[b1] - vs[b]);
        const float dm = glm::dot(nr, vs[m] - vs[b1]);
        uvs[a].y += 0.5f * da;
        uvs[b].y += 0.5f * db;
        uvs[b1].y += 0.3f * db + 0.2f * dm;
        uvs[a1].y += 0.3f * da + 0.2f * dm;
        uvs[m].y += dm;
    }
}

void Sandbanker::ApplyWater4() { Upload(waterMesh(), "shore water", vs, nullptr, &uvs, ts); }

}  // namespace Kestrow
