#include "util/intersections.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Veln::Utils {

namespace {

// Float sums in a fixed order, so results do not depend on how the compiler groups them.
float Dot(glm::vec3 a, glm::vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

glm::vec3 Cross(glm::vec3 a, glm::vec3 b) {
    return glm::vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The projection the separating-axis tests use; axes are never normalised.
float Project(glm::vec3 q, glm::vec3 n) { return q.z * n.z + (q.x * n.x + q.y * n.y); }

// Full point transform, homogeneous divide included.
glm::vec3 MultiplyPoint(const glm::mat4& m, glm::vec3 v) {
    const float x = m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z + m[3][0];
    const float y = m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z + m[3][1];
    const float z = m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z + m[3][2];
    const float w = 1.0f / (m[0][3] * v.x + m[1][3] * v.y + m[2][3] * v.z + m[3][3]);
    return glm::vec3(x * w, y * w, z * w);
}

glm::vec3 Column(const glm::mat4& m, int i) { return glm::vec3(m[i]); }

glm::vec3 Normalized(glm::vec3 v) {
    const float length = std::sqrt(Dot(v, v));
    if (length > 1e-5f) {
        return glm::vec3(v.x / length, v.y / length, v.z / length);
    }
    return glm::vec3(0.0f);
}

struct Range {
    float min;
    float max;
};

template <size_t N>
Range ProjectAll(const std::array<glm::vec3, N>& points, glm::vec3 n) {
    Range r{Project(points[0], n), Project(points[0], n)};
    for (size_t i = 1; i < N; i++) {
        const float d = Project(points[i], n);
        r.min = d < r.min ? d : r.min;
        r.max = d > r.max ? d : r.max;
    }
    return r;
}

template <size_t NA, size_t NB>
bool Separates(const std::array<glm::vec3, NA>& a, const std::array<glm::vec3, NB>& b, glm::vec3 n) {
    const Range ra = ProjectAll(a, n);
    const Range rb = ProjectAll(b, n);
    return ra.min > rb.max || ra.max < rb.min;
}

std::array<glm::vec3, 8> BoxCorners(const glm::mat4& box) {
    std::array<glm::vec3, 8> points;
    for (size_t i = 0; i < 8; i++) {
        points[i] = MultiplyPoint(box, Intersections::corners[i]);
    }
    return points;
}

// True when the other triangle lies wholly beyond one of the planes of the reference triangle:
// its own plane (on the side of w0) or one of its three edge planes, by more than minDistance.
bool SeparatedByTrianglePlanes(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 w0, glm::vec3 w1, glm::vec3 w2,
                               float minDistance) {
    const glm::vec3 d0 = Normalized(p0 - p1);
    const glm::vec3 d1 = Normalized(p1 - p2);
    const glm::vec3 d2 = Normalized(p2 - p0);
    const glm::vec3 n = Cross(d0, d1);

    const auto allBeyond = [&](glm::vec3 origin, glm::vec3 normal) {
        return Dot(w0 - origin, normal) > minDistance && Dot(w1 - origin, normal) > minDistance &&
               Dot(w2 - origin, normal) > minDistance;
    };

    const glm::vec3 side = Dot(w0 - p0, n) >= 0.0f ? n : -n;
    return allBeyond(p0, side) || allBeyond(p0, Cross(n, d0)) || allBeyond(p1, Cross(n, d1)) ||
           allBeyond(p2, Cross(n, d2));
}

}  // namespace

#if defined(__SSE2__)
namespace {

// Eight corners as four-wide rows: x, y and z of corners 0 to 3, then of 4 to 7.
struct CornerRows {
    __m128 x0, x1, y0, y1, z0, z1;
    explicit CornerRows(const std::array<glm::vec3, 8>& c)
        : x0(_mm_setr_ps(c[0].x, c[1].x, c[2].x, c[3].x)),
          x1(_mm_setr_ps(c[4].x, c[5].x, c[6].x, c[7].x)),
          y0(_mm_setr_ps(c[0].y, c[1].y, c[2].y, c[3].y)),
          y1(_mm_setr_ps(c[4].y, c[5].y, c[6].y, c[7].y)),
          z0(_mm_setr_ps(c[0].z, c[1].z, c[2].z, c[3].z)),
          z1(_mm_setr_ps(c[4].z, c[5].z, c[6].z, c[7].z)) {}

    // ProjectAll: Project of every corner, the same operations in the same order per corner.
    Range Project(glm::vec3 n) const {
        const __m128 nx = _mm_set1_ps(n.x), ny = _mm_set1_ps(n.y), nz = _mm_set1_ps(n.z);
        const __m128 p0 = _mm_add_ps(_mm_mul_ps(z0, nz), _mm_add_ps(_mm_mul_ps(x0, nx), _mm_mul_ps(y0, ny)));
        const __m128 p1 = _mm_add_ps(_mm_mul_ps(z1, nz), _mm_add_ps(_mm_mul_ps(x1, nx), _mm_mul_ps(y1, ny)));
        __m128 lo = _mm_min_ps(p0, p1), hi = _mm_max_ps(p0, p1);
        lo = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
        hi = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
        lo = _mm_min_ss(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 3, 0, 1)));
        hi = _mm_max_ss(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 3, 0, 1)));
        return Range{_mm_cvtss_f32(lo), _mm_cvtss_f32(hi)};
    }
};

}  // namespace
#endif

bool Intersections::OrientedBoxOrientedBox(const glm::mat4& box0, const glm::mat4& box1) {
#if defined(__SSE2__)
    // OrientedBoxOrientedBoxInternal with its projections four corners at a time.
    const CornerRows a(BoxCorners(box0)), b(BoxCorners(box1));
    TestedAxes axisList;
    const auto separates = [&](glm::vec3 n) {
        if (axisList.Contains(n)) return false;
        const Range ra = a.Project(n), rb = b.Project(n);
        if (ra.min > rb.max || ra.max < rb.min) return true;
        axisList.Add(n);
        return false;
    };
    for (int i = 0; i < 3; i++) {
        if (separates(Column(box0, i))) return false;
    }
    for (int i = 0; i < 3; i++) {
        if (separates(Column(box1, i))) return false;
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            if (separates(Cross(Column(box0, i), Column(box1, j)))) return false;
        }
    }
    return true;
#else
    TestedAxes axes;
    return OrientedBoxOrientedBoxInternal(box0, box1, axes);
#endif
}

bool Intersections::OrientedBoxOrientedBoxInternal(const glm::mat4& box0, const glm::mat4& box1, TestedAxes& axisList) {
    axisList.Clear();
    const std::array<glm::vec3, 8> a = BoxCorners(box0);
    const std::array<glm::vec3, 8> b = BoxCorners(box1);

    // Returns true when the axis separates the boxes. Parallel edges give a zero axis, which
    // projects everything to 0 and never separates.
    const auto separates = [&](glm::vec3 n) {
        if (axisList.Contains(n)) {
            return false;
        }
        if (Separates(a, b, n)) {
            return true;
        }
        axisList.Add(n);
        return false;
    };

    for (int i = 0; i < 3; i++) {
        if (separates(Column(box0, i))) {
            return false;
        }
    }
    for (int i = 0; i < 3; i++) {
        if (separates(Column(box1, i))) {
            return false;
        }
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            if (separates(Cross(Column(box0, i), Column(box1, j)))) {
                return false;
            }
        }
    }
    return true;
}

OrientedBoxAgainstCells::OrientedBoxAgainstCells(const glm::mat4& box, const glm::mat4& cellShape) {
    // Of repeated axes only the first is kept: a repeat cannot separate where the first did not.
    const auto add = [&](glm::vec3 n) {
        for (int i = 0; i < axisCount; i++) {
            if (axes[static_cast<size_t>(i)] == n) return;
        }
        axes[static_cast<size_t>(axisCount++)] = n;
    };
    for (int i = 0; i < 3; i++) add(Column(cellShape, i));
    for (int i = 0; i < 3; i++) add(Column(box, i));
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) add(Cross(Column(cellShape, i), Column(box, j)));
    }

    // The box's extent along each axis: Project of its eight corners, four at a time where the
    // target has them.
    const std::array<glm::vec3, 8> b = BoxCorners(box);
#if defined(__SSE2__)
    const CornerRows rows(b);
    for (int i = 0; i < axisCount; i++) {
        const Veln::Utils::Range r = rows.Project(axes[static_cast<size_t>(i)]);
        boxRanges[static_cast<size_t>(i)] = Range{r.min, r.max};
    }
#else
    for (int i = 0; i < axisCount; i++) {
        const Veln::Utils::Range r = ProjectAll(b, axes[static_cast<size_t>(i)]);
        boxRanges[static_cast<size_t>(i)] = Range{r.min, r.max};
    }
#endif
}

bool OrientedBoxAgainstCells::Overlaps(const glm::mat4& cell) const {
    // An axis-aligned cell's corners take one of two values on each axis, whatever the others.
    const std::array<glm::vec3, 8> a = BoxCorners(cell);
    const glm::vec3 lo = glm::min(a[0], a[7]), hi = glm::max(a[0], a[7]);
    for (int i = 0; i < axisCount; i++) {
        const glm::vec3 n = axes[static_cast<size_t>(i)];
        // Project(q, n) is q.z n.z + (q.x n.x + q.y n.y); rounding keeps each sum monotonic in its
        // terms, so the smallest and largest terms give the smallest and largest projections.
        const float x0 = lo.x * n.x, x1 = hi.x * n.x;
        const float y0 = lo.y * n.y, y1 = hi.y * n.y;
        const float z0 = lo.z * n.z, z1 = hi.z * n.z;
        const float min = std::min(z0, z1) + (std::min(x0, x1) + std::min(y0, y1));
        const float max = std::max(z0, z1) + (std::max(x0, x1) + std::max(y0, y1));
        const Range& rb = boxRanges[static_cast<size_t>(i)];
        if (min > rb.max || max < rb.min) return false;
    }
    return true;
}

bool Intersections::BoxBox(glm::vec3 min0, glm::vec3 max0, glm::vec3 min1, glm::vec3 max1) {
    return max0.x >= min1.x && max0.y >= min1.y && max0.z >= min1.z && min0.x <= max1.x && min0.y <= max1.y &&
           min0.z <= max1.z;
}

bool Intersections::TriangleRay(glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, const Ray& ray) {
    // The smallest positive float: only an exactly zero determinant (or distance) is rejected.
    const float epsilon = 1.401298e-45f;
    const glm::vec3 e1 = p2 - p1;
    const glm::vec3 e2 = p3 - p1;
    const glm::vec3 p = Cross(ray.direction, e2);
    const float det = Dot(e1, p);
    if (det > -epsilon && det < epsilon) {
        return false;
    }
    const glm::vec3 t = ray.origin - p1;
    const float u = Dot(t, p) / det;
    if (u < 0.0f || u > 1.0f) {
        return false;
    }
    const glm::vec3 q = Cross(t, e1);
    const float v = Dot(ray.direction, q) / det;
    if (v < 0.0f || u + v > 1.0f) {
        return false;
    }
    return Dot(e2, q) / det > epsilon;
}

bool Intersections::TriangleTriangle(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 v0, glm::vec3 v1, glm::vec3 v2,
                                     float minDistance) {
    const glm::vec3 grow(minDistance);
    const glm::vec3 min0 = glm::min(glm::min(p0, p1), p2) - grow;
    const glm::vec3 max0 = glm::max(glm::max(p0, p1), p2) + grow;
    const glm::vec3 min1 = glm::min(glm::min(v0, v1), v2);
    const glm::vec3 max1 = glm::max(glm::max(v0, v1), v2);
    if (!BoxBox(min0, max0, min1, max1)) {
        return false;
    }
    if (SeparatedByTrianglePlanes(p0, p1, p2, v0, v1, v2, minDistance)) {
        return false;
    }
    return !SeparatedByTrianglePlanes(v0, v1, v2, p0, p1, p2, minDistance);
}

bool Intersections::OrientedBoxTriangle(const glm::mat4& box0, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2) {
    const std::array<glm::vec3, 8> box = BoxCorners(box0);
    const std::array<glm::vec3, 3> triangle = {p0, p1, p2};
    const glm::vec3 columns[3] = {Column(box0, 0), Column(box0, 1), Column(box0, 2)};
    const glm::vec3 edges[3] = {p0 - p1, p1 - p2, p2 - p0};
    const glm::vec3 normal = Cross(p1 - p2, p2 - p0);

    for (const glm::vec3& column : columns) {
        if (Separates(box, triangle, column)) {
            return false;
        }
    }
    for (const glm::vec3& edge : edges) {
        if (Separates(box, triangle, edge)) {
            return false;
        }
    }
    // The triangle's plane: separated when every corner lies strictly on one side.
    const float plane = Project(p0, normal);
    const Range corners = ProjectAll(box, normal);
    if (corners.min > plane || corners.max < plane) {
        return false;
    }
    const glm::vec3 directions[4] = {edges[0], edges[1], edges[2], normal};
    for (const glm::vec3& direction : directions) {
        for (const glm::vec3& column : columns) {
            if (Separates(box, triangle, Cross(direction, column))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace Veln::Utils
