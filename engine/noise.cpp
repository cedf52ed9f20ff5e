/*
 * Turns a 2-D point into a repeatable value by hashing the four corners of its lattice cell to
 * gradients, taking each gradient's dot product with the offset from that corner, and blending the
 * four results. Nothing is stored between calls, so the result depends on the arguments alone. The
 * pattern repeats every 256 units along both axes.
 */
#include "engine/noise.h"

#include <cmath>
#include <cstdint>

namespace engine {

namespace {
// The classic permutation of 0..255.
constexpr uint8_t kPerm[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// Masks both lookups, so a neighbour index of 256 wraps to 0 and the pattern tiles without a seam.
// Hash(0, 0) reads 151, then entry 151, giving 17; Grad keeps its low three bits, 1, and returns
// -x.
int Hash(int x, int y) { return kPerm[(kPerm[x & 255] + y) & 255]; }

// Eight unit gradients around the circle.
float Grad(int h, float x, float y) {
    // Gives the diagonals the same unit length as the axis gradients.
    constexpr float d = 0.70710678f;
    switch (h & 7) {
    case 0: return x;
    case 1: return -x;
    case 2: return y;
    case 3: return -y;
    case 4: return (x + y) * d;
    case 5: return (-x + y) * d;
    case 6: return (x - y) * d;
    default: return (-x - y) * d;
    }
}

// Slope and curvature are zero at 0 and 1, so neighbouring cells join without a visible crease.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
}  // namespace

float PerlinNoise(float x, float y) {
    // Casting a NaN to int below would be undefined.
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    // Lattice coordinates wrap every 256 cells; doing it in double keeps huge inputs defined.
    const int ix = static_cast<int>(std::fmod(static_cast<double>(fx), 256.0) + 256.0) & 255;
    // For y = -0.25, fy is -1, the sum is 255 and dy is 0.75.
    const int iy = static_cast<int>(std::fmod(static_cast<double>(fy), 256.0) + 256.0) & 255;
    const float dx = x - fx, dy = y - fy;
    const float u = Fade(dx), v = Fade(dy);
    const float n00 = Grad(Hash(ix, iy), dx, dy);
    const float n10 = Grad(Hash(ix + 1, iy), dx - 1.0f, dy);
    const float n01 = Grad(Hash(ix, iy + 1), dx, dy - 1.0f);
    const float n11 = Grad(Hash(ix + 1, iy + 1), dx - 1.0f, dy - 1.0f);
    const float n = Lerp(Lerp(n00, n10, u), Lerp(n01, n11, u), v);
    // Unit gradients reach at most sqrt(1/2) in 2-D; stretch that to the whole 0..1.
    return 0.5f + n * 0.70710678f;
}

}  // namespace engine
