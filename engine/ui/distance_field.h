#pragma once
// Signed-distance textures for the interface: from any coverage mask (the shapes the widgets and
// icons are drawn from), alpha 0.5 on the outline, rising to 1 `spread` pixels inside and falling
// to 0 `spread` pixels outside; colour white, so a graphic's colour tints it.
#include <memory>
#include <vector>

namespace engine {
class Texture2D;
}

namespace engine::ui {

// coverage: width * height values 0..1, row 0 the bottom; a pixel counts as inside from 0.5 on.
// The distance is exact (Euclidean, between pixel centres), offset by half a pixel at the edge.
std::vector<float> DistanceField(const std::vector<float>& coverage, int width, int height, float spread);
std::shared_ptr<Texture2D> DistanceFieldTexture(const std::vector<float>& coverage, int width, int height,
                                                float spread);

// A quarter disc filling the texture from its lower-left corner: one rounded corner for
// nine-sliced panels (the inner corner at the lower left, the outer edges at the top and right).
std::shared_ptr<Texture2D> RoundedCornerTexture(int size, float spread);
// A whole disc: slice it with borders of half its size for pills and rounded rectangles.
std::shared_ptr<Texture2D> DiscTexture(int size, float spread);

}  // namespace engine::ui
