/*
 * Converts a coverage mask into a signed-distance field and wraps it as a white texture with the
 * distance in alpha. DistanceField splits the mask at 0.5 and measures each pixel's distance to
 * the nearest pixel of the opposite kind, using one exact distance transform for the inside and
 * one for the outside. That transform runs a one-dimensional pass over the columns and then over
 * the rows. The disc and corner builders draw a circle as coverage and send it down the same path.
 */
#include "engine/ui/distance_field.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/render/texture.h"

namespace engine::ui {

namespace {

// Large but finite: with real infinities, subtracting two unset samples in Transform1D would give
// NaN.
constexpr float kFar = 1e20f;

// Squared distance transform of a sampled function along one line (Felzenszwalb and Huttenlocher).
void Transform1D(const float* f, float* d, int n, std::vector<int>& v, std::vector<float>& z) {
    // Builds the lower envelope of the parabolas f[p] + (x - p)^2. v holds the positions of those
    // on it, and parabola k is lowest between z[k] and z[k + 1]. n must be at least 1, and f and d
    // must not overlap, since f is still read while d is written.
    v.assign(static_cast<size_t>(n), 0);
    z.assign(static_cast<size_t>(n) + 1, 0.0f);
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<float>::infinity();
    z[1] = std::numeric_limits<float>::infinity();
    for (int q = 1; q < n; q++) {
        float s = 0.0f;
        while (true) {
            const int p = v[static_cast<size_t>(k)];
            // Where the parabolas of q and p cross. For f = {0, kFar, 0}, q = 2 first removes
            // position 1, then meets position 0 at (4 - 0) / 4 = 1, and the result is {0, 1, 0}.
            s = ((f[q] + static_cast<float>(q) * static_cast<float>(q)) -
                 (f[p] + static_cast<float>(p) * static_cast<float>(p))) /
                (2.0f * static_cast<float>(q - p));
            // The newer parabola takes over before the last one's stretch begins, so the last one
            // is hidden and dropped. The first one stays as the floor of the search.
            if (s <= z[static_cast<size_t>(k)] && k > 0) {
                k--;
                continue;
            }
            break;
        }
        k++;
        v[static_cast<size_t>(k)] = q;
        z[static_cast<size_t>(k)] = s;
        z[static_cast<size_t>(k) + 1] = std::numeric_limits<float>::infinity();
    }
    // k moves forward along with q, so reading the envelope takes linear time.
    k = 0;
    for (int q = 0; q < n; q++) {
        while (z[static_cast<size_t>(k) + 1] < static_cast<float>(q)) k++;
        const int p = v[static_cast<size_t>(k)];
        d[q] = static_cast<float>((q - p) * (q - p)) + f[p];
    }
}

// Distance from every pixel to the nearest pixel whose flag is set.
std::vector<float> DistanceTo(const std::vector<char>& target, int w, int h) {
    // Squared distance splits into a vertical and a horizontal part, so two line passes give the
    // exact result. A target 3 columns and 4 rows away leaves 16 after the columns and 9 + 16 = 25
    // after the rows, whose root is 5. At least one flag must be set for the distances to mean
    // anything.
    std::vector<float> grid(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < grid.size(); i++) grid[i] = target[i] ? 0.0f : kFar;
    std::vector<float> line(static_cast<size_t>(std::max(w, h))), out(line.size());
    std::vector<int> v;
    std::vector<float> z;
    for (int x = 0; x < w; x++) {
        for (int y = 0; y < h; y++) line[static_cast<size_t>(y)] = grid[static_cast<size_t>(y) * w + x];
        Transform1D(line.data(), out.data(), h, v, z);
        for (int y = 0; y < h; y++) grid[static_cast<size_t>(y) * w + x] = out[static_cast<size_t>(y)];
    }
    for (int y = 0; y < h; y++) {
        Transform1D(&grid[static_cast<size_t>(y) * w], out.data(), w, v, z);
        // out is sized for the longer side, so just the first w values belong to this row.
        std::copy(out.begin(), out.begin() + w, grid.begin() + static_cast<ptrdiff_t>(y) * w);
    }
    for (float& g : grid) g = std::sqrt(g);
    return grid;
}

}  // namespace

std::vector<float> DistanceField(const std::vector<float>& coverage, int width, int height, float spread) {
    const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    std::vector<float> field(n, 0.0f);
    // A mask whose size does not match gives a field of zeros, which reads as wholly outside.
    if (n == 0 || coverage.size() != n) return field;
    std::vector<char> inside(n), outside(n);
    bool any = false, all = true;
    for (size_t i = 0; i < n; i++) {
        inside[i] = coverage[i] >= 0.5f;
        outside[i] = !inside[i];
        any = any || inside[i];
        all = all && inside[i];
    }
    // Without both kinds of pixel there is no outline to measure from, so the field is set
    // directly to fully inside or fully outside.
    if (!any || all) {
        std::fill(field.begin(), field.end(), all ? 1.0f : 0.0f);
        return field;
    }
    const std::vector<float> toInside = DistanceTo(inside, width, height);
    const std::vector<float> toOutside = DistanceTo(outside, width, height);
    // Keeps the division below away from zero when spread is zero or negative.
    const float s = std::max(spread, 1e-3f);
    for (size_t i = 0; i < n; i++) {
        // Half a pixel puts the outline between the last inside and the first outside centre.
        const float signedDistance = inside[i] ? toOutside[i] - 0.5f : -(toInside[i] - 0.5f);
        // With spread 4, a pixel next to the outline has distance 1 on either side: inside gives
        // 0.5 + 0.5 / 8 = 0.5625, outside 0.4375.
        field[i] = std::clamp(0.5f + signedDistance / (2.0f * s), 0.0f, 1.0f);
    }
    return field;
}

std::shared_ptr<Texture2D> DistanceFieldTexture(const std::vector<float>& coverage, int width, int height,
                                                float spread) {
    const std::vector<float> field = DistanceField(coverage, width, height, spread);
    auto tex = std::make_shared<Texture2D>(width, height);
    std::vector<glm::vec4> pixels(field.size());
    for (size_t i = 0; i < field.size(); i++) pixels[i] = glm::vec4(1.0f, 1.0f, 1.0f, field[i]);
    tex->SetPixels(pixels);
    tex->Apply();
    return tex;
}

namespace {
std::shared_ptr<Texture2D> DiscPart(int size, float spread, glm::vec2 centre, float radius, const char* name) {
    // Four samples a pixel give the coverage before thresholding: round edges stay round.
    std::vector<float> coverage(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            // Pixel centres lie at half coordinates, so pixel 0 is tested at 0.5.
            const glm::vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            coverage[static_cast<size_t>(y) * size + x] = glm::length(p - centre) <= radius ? 1.0f : 0.0f;
        }
    }
    auto tex = DistanceFieldTexture(coverage, size, size, spread);
    tex->name = name;
    return tex;
}
}  // namespace

std::shared_ptr<Texture2D> RoundedCornerTexture(int size, float spread) {
    const float s = static_cast<float>(size);
    // The radius stops spread short of the texture edge to leave room for the fade: size 32 and
    // spread 4 give radius 28.
    return DiscPart(size, spread, glm::vec2(0.0f), s - spread, "RoundedCorner");
}

std::shared_ptr<Texture2D> DiscTexture(int size, float spread) {
    const float s = static_cast<float>(size);
    // Size 64 and spread 4 give centre 32 and radius 28, so the fade fits on all four sides.
    return DiscPart(size, spread, glm::vec2(s * 0.5f), s * 0.5f - spread, "Disc");
}

}  // namespace engine::ui
