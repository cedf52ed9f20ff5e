#pragma once
// Small vector helpers, inclusive integer boxes, barycentric weights, the inverse of bilinear
// interpolation over a four-cornered cell, ordered searches and value rotations.
//
// Sums are written in a fixed order and the build does not fuse multiply-adds, so float results
// are the same bits everywhere.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace Veln::Utils {

// An inclusive box of integer triples (cube hex positions or grid cells): c0 is the minimum
// corner, c1 the maximum corner.
struct int3x2 {
    glm::ivec3 c0 = glm::ivec3(0);
    glm::ivec3 c1 = glm::ivec3(0);

    int3x2() = default;
    int3x2(glm::ivec3 min, glm::ivec3 max) : c0(min), c1(max) {}
    bool operator==(const int3x2&) const = default;
};

namespace detail {

// Three-way comparison in the order the searches use: negative when a sorts before b. Floats
// follow a total order with NaN before every number and equal to itself, so a NaN in a sorted
// list cannot send a search astray.
template <class A, class B>
int CompareValues(const A& a, const B& b) {
    if constexpr (std::is_floating_point_v<A> && std::is_floating_point_v<B>) {
        if (a < b) return -1;
        if (a > b) return 1;
        if (a == b) return 0;
        const bool aNan = a != a;
        const bool bNan = b != b;
        return aNan == bNan ? 0 : (aNan ? -1 : 1);
    } else {
        if (a < b) return -1;
        if (b < a) return 1;
        return 0;
    }
}

// An element compares itself with the value through its CompareTo when it has one, else through
// its ordering operators. Pointers compare what they point at.
template <class E, class V>
int CompareElement(const E& element, const V& value) {
    if constexpr (std::is_pointer_v<E>) {
        return CompareElement(*element, value);
    } else if constexpr (requires { element.CompareTo(value); }) {
        const auto c = element.CompareTo(value);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        return CompareValues(element, value);
    }
}

}  // namespace detail

struct ExtraMath {
    ExtraMath() = delete;

    static constexpr float third = 0.333333343f;         // 1/3 in single precision
    static constexpr float invMaxByte = 0.00392156886f;  // 1/255
    static constexpr float toneScale = 1.0594631f;       // twelfth root of 2

    // --- Quarter turns and rotation factors -------------------------------------------------

    // Clockwise quarter turn.
    static glm::vec2 Rotate2D90(glm::vec2 v) { return glm::vec2(v.y, -v.x); }
    static glm::vec2 Rotate2D180(glm::vec2 v) { return glm::vec2(-v.x, -v.y); }
    // Counter-clockwise quarter turn.
    static glm::vec2 Rotate2D270(glm::vec2 v) { return glm::vec2(-v.y, v.x); }
    // (cos, sin) of the angle, each computed in double and rounded once.
    static glm::vec2 GetRotate2DFactors(float radians);
    static glm::vec2 ApplyRotate2DFactors(glm::vec2 v, glm::vec2 factors);
    static glm::vec3 Rotate90Y(glm::vec3 v) { return glm::vec3(v.z, v.y, -v.x); }

    // --- Component shuffles -----------------------------------------------------------------

    static glm::vec3 GetXYZfromXZ(glm::vec2 xz, float y = 0.0f) { return glm::vec3(xz.x, y, xz.y); }
    static glm::vec3 XZtoXYZ(glm::vec2 xz, float y = 0.0f) { return glm::vec3(xz.x, y, xz.y); }
    static glm::vec4 GetXYZWfromXZ(glm::vec2 xz, float y = 0.0f, float w = 0.0f) { return glm::vec4(xz.x, y, xz.y, w); }
    static glm::vec2 GetXZ(glm::vec3 v) { return glm::vec2(v.x, v.z); }

    static glm::vec3 SetX(glm::vec3 v, float x = 0.0f) { return glm::vec3(x, v.y, v.z); }
    static glm::vec3 SetY(glm::vec3 v, float y = 0.0f) { return glm::vec3(v.x, y, v.z); }
    static glm::vec3 SetZ(glm::vec3 v, float z = 0.0f) { return glm::vec3(v.x, v.y, z); }
    static glm::vec2 SetX(glm::vec2 v, float x = 0.0f) { return glm::vec2(x, v.y); }
    static glm::vec2 SetY(glm::vec2 v, float y = 0.0f) { return glm::vec2(v.x, y); }
    static glm::vec4 SetW(glm::vec3 xyz, float w = 0.0f) { return glm::vec4(xyz, w); }
    // Colours are RGBA in a vec4.
    static glm::vec4 SetA(glm::vec4 colour, float a = 0.0f) { return glm::vec4(colour.r, colour.g, colour.b, a); }

    // --- Scalars and lengths ----------------------------------------------------------------

    // v when its length is at most maxMagnitude, else v scaled to that length.
    static glm::vec3 GetClampedMagnitude(glm::vec3 v, float maxMagnitude);
    static glm::vec3 GetClampedMagnitudeOne(glm::vec3 v);
    static glm::vec2 Clamp01(glm::vec2 v) {
        return glm::vec2(std::clamp(v.x, 0.0f, 1.0f), std::clamp(v.y, 0.0f, 1.0f));
    }

    static float Pow2(float x) { return x * x; }
    // Wraps on overflow like every integer product in the library.
    static int Pow2(int x) { return static_cast<int>(static_cast<uint32_t>(x) * static_cast<uint32_t>(x)); }
    // x to the power `pow` by repeated squaring, wrapping in 32 bits; pow 0 gives 1.
    static int Pow(int x, uint32_t pow);

    static float Cross2(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }
    // 0 when the range is empty, else the unclamped fraction of value between min and max.
    static float InverseLerpUnclamped(float min, float max, float value) {
        return max == min ? 0.0f : (value - min) / (max - min);
    }
    // A tone offset in semitones as a pitch factor.
    static float ToneOffsetToPitch(float tone) {
        return static_cast<float>(std::pow(static_cast<double>(toneScale), static_cast<double>(tone)));
    }

    // --- Triangles --------------------------------------------------------------------------

    // Barycentric weights (u, v, w) of the point's projection on the triangle's plane, each
    // clamped to [0, 1] and then scaled to sum to 1. A degenerate triangle (no area) has no
    // plane: it gets weight 1 on the vertex nearest the point.
    static glm::vec3 GetBarycentric(glm::vec3 point, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2);
    static glm::vec3 ClosestPointOnTriangle(glm::vec3 point, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2);

    // --- Inclusive integer boxes ------------------------------------------------------------

    static bool Contains(const int3x2& bounds, glm::ivec3 pos);
    static bool Contains(const int3x2& bounds, glm::vec3 pos);
    // bounds1 lies wholly inside bounds0.
    static bool Contains(const int3x2& bounds0, const int3x2& bounds1);
    // Overlapping or touching on every axis.
    static bool Intersects(const int3x2& bounds0, const int3x2& bounds1);
    // Inside (inclusive) and on at least one of the six faces.
    static bool OnEdge(const int3x2& bounds, glm::ivec3 pos);
    static int3x2 Encapsulate(const int3x2& bounds, glm::ivec3 hexPos3);
    static int3x2 Encapsulate(const int3x2& bounds0, const int3x2& bounds1);
    // Widens the range (x = min, y = max) to include the value.
    static glm::vec2 Encapsulate(glm::vec2 minMax, float value) {
        return glm::vec2(std::min(minMax.x, value), std::max(minMax.y, value));
    }
    static glm::ivec3 ClosestPoint(const int3x2& bounds, glm::ivec3 pos);
    // (c0 + c1) / 2 per component, truncating toward zero.
    static glm::ivec3 Center(const int3x2& bounds);

    // --- Inverse bilinear -------------------------------------------------------------------

    // The (u, v) with p = p0 + u (p1 - p0) + v (p3 - p0) + u v (p0 - p1 + p2 - p3): p0 at (0, 0),
    // p1 at (1, 0), p2 at (1, 1), p3 at (0, 1). (-1, -1) when p lies outside the cell. Exact
    // parallelograms and cells with an edge parallel to an axis are solved too.
    static glm::vec2 InvBilinear(glm::vec2 p0, glm::vec2 p1, glm::vec2 p2, glm::vec2 p3, glm::vec2 p);

    // --- Ordered searches -------------------------------------------------------------------
    //
    // Every search returns the index of an element that compares equal, else the bitwise
    // complement of the index where the value would be inserted to keep the order.

    // Searches the indices marginMin .. count - 1 - marginMax; compareAt(i) is negative when
    // element i sorts before the searched value, zero when equal, positive when after. An empty
    // range yields the complement of its start (marginMin, but never past count), so an insertion
    // there keeps the leading margin in front. Negative margins count as 0.
    template <class CompareAt>
    static int BinarySearchRange(int count, CompareAt&& compareAt, int marginMin = 0, int marginMax = 0) {
        int lo = std::max(marginMin, 0);
        int hi = count - 1 - std::max(marginMax, 0);
        if (hi < lo) {
            return ~std::min(lo, std::max(count, 0));
        }
        for (;;) {
            const int m = lo + (hi - lo) / 2;
            const int c = compareAt(m);
            if (c == 0) {
                return m;
            }
            if (c > 0) {
                if (lo >= m) {
                    return ~m;
                }
                hi = m - 1;
            } else {
                if (m >= hi) {
                    return ~(m + 1);
                }
                lo = m + 1;
            }
        }
    }

    // Over a list sorted ascending; each element compares itself with the value (CompareTo when
    // it has one, else < and >; pointers by what they point at).
    template <class E, class V>
    static int BinarySearch(const std::vector<E>& list, const V& value) {
        return BinarySearchRange(static_cast<int>(list.size()),
                                 [&](int i) { return detail::CompareElement(list[static_cast<size_t>(i)], value); });
    }

    // --- Value rotations --------------------------------------------------------------------

    template <class T>
    static void Swap(T& a, T& b) {
        T t = std::move(a);
        a = std::move(b);
        b = std::move(t);
    }
    // a takes b, b takes c, c takes a's former value.
    template <class T>
    static void Swap(T& a, T& b, T& c) {
        T t = std::move(a);
        a = std::move(b);
        b = std::move(c);
        c = std::move(t);
    }
    // a takes b, b takes c, c takes d, d takes a's former value.
    template <class T>
    static void Swap(T& a, T& b, T& c, T& d) {
        T t = std::move(a);
        a = std::move(b);
        b = std::move(c);
        c = std::move(d);
        d = std::move(t);
    }
};

}  // namespace Veln::Utils
