#pragma once
// The geometry rules: from a shape (level class and solid corners) to the module's mesh pieces,
// its storey-ledge decor and its prop placements, all in the module's own unit cube.
//
// Every rule reads only which octants are solid and of what kind, never a hidden corner's code,
// and whatever it puts on a cell face depends only on that face's four corners, so two cells that
// share a face always agree on what crosses it.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "tools/modgen/author_mesh.h"
#include "tools/modgen/patterns.h"

namespace Kestrow::Modules::Processing {

// Heights in module space (a cell spans -0.5 to 0.5; world height = level + y - 0.1).
constexpr float kWaterline = 0.1f;   // sea level in a level-0 cell
constexpr float kQuayFoot = -0.45f;  // where the quay walls start under water
// The grass top in a level-1 cell: world height 0.8, the top of a ground voxel's collider, so a
// click on the grass one sees lands on the cell's top rather than on its side.
constexpr float kGrass = -0.1f;
constexpr float kQuayRound = 0.2f;     // plan radius of convex quay corners
constexpr float kWallChamfer = 0.02f;  // bevel of convex house corners
constexpr float kQuoinWidth = 0.14f;   // painted quoins along each side of a convex corner
constexpr float kKerbWidth = 0.12f;    // the coping on top of a quay, inward from its face
constexpr float kRoofPitch = 0.9f;     // roof rise per unit of distance from the eave
constexpr float kRoofTop = 0.45f;      // highest roof point
constexpr float kEave = 0.08f;         // overhang beyond the wall
constexpr float kRoofThickness = 0.04f;

enum class PropKind : uint8_t {
    Window,
    WindowShutters,
    Door,
    ChurchDoor,
    Grass,
    Flowers,
    Chimney,
    Lamp,
    FlagAnchor,
    LaundryAnchor,
    Vane,
    Spire,
    Count
};
const char* PropName(PropKind kind);

struct PropSpot {
    PropKind kind = PropKind::Window;
    glm::vec3 pos{0.0f};
    // Turn about y of the placement frame: its z axis (the prop's -z) points along
    // (sin yaw, 0, cos yaw). Wall props: the prop's +z points out of the wall.
    float yawDegrees = 0.0f;
    float scale = 1.0f;
    int corner = -1;
    uint8_t prioAdd = 0;
};

struct ShapeGeometry {
    AuthorMesh mesh;
    // The storey ledges: one decor piece for the whole cell, empty when no wall continues across
    // a floor line.
    AuthorMesh ledges;
    // Equal-cost prop sets; the solver's position hash picks one per cell. At least one.
    std::vector<std::vector<PropSpot>> propVariants;
};

ShapeGeometry BuildShape(const Shape& shape);

}  // namespace Kestrow::Modules::Processing
