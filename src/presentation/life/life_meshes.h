#pragma once
// The flocks' meshes, made in code: a gull in seven poses (white with grey wings, black wing tips
// and a yellow bill), butterflies in a few colourings with three meshes each, and the soft blob of
// shade under a perched bird. Mesh space is the bird's: +z forward, +y up, the origin where it
// perches (0.04 above the spot, so the feet reach down to y = -0.04); a butterfly's origin is its
// body.
#include <memory>
#include <vector>

#include "presentation/life/butterfly_flock.h"

namespace engine {
class Mesh;
}

namespace Kestrow::Life {

struct GullPoses {
    std::shared_ptr<engine::Mesh> sit, halfSit, stand, land, flap, fly, glide;
};

GullPoses MakeGullPoses();
std::vector<ButterflyFlock::Meshes> MakeButterflyColourings();
// A flat disc of radius 0.5 facing +y, just above y = 0, with (-1..1, -1..1) texture coordinates
// across it for the shade shader's falloff.
std::shared_ptr<engine::Mesh> MakeShadeMesh();

}  // namespace Kestrow::Life
