// The orbit camera and the edit target as the program wires them: the camera of the interface
// scene places the world's main camera, the pick sees through it into the real colliders, an add
// made from the pick lands where it aimed, and the view goes into the save record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "architecture/big_mesh.h"
#include "game/towns.h"
#include "game_fixture.h"
#include "input/orbital_camera.h"
#include "persistence/save_data.h"
#include "presentation/screenshot_camera.h"

namespace Kestrow::GameTest {
namespace {

// Distance along the ray to the triangle (either side), or a negative value when it misses.
float RayTriangle(const engine::Ray& ray, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 e1 = b - a, e2 = c - a;
    const glm::vec3 p = glm::cross(ray.direction, e2);
    const float det = glm::dot(e1, p);
    if (std::fabs(det) < 1e-12f) return -1.0f;
    const glm::vec3 s = ray.origin - a;
    const float u = glm::dot(s, p) / det;
    if (u < 0.0f || u > 1.0f) return -1.0f;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(ray.direction, q) / det;
    if (v < 0.0f || u + v > 1.0f) return -1.0f;
    return glm::dot(e2, q) / det;
}

// Whether the plane point lies inside the polygon (either winding) and farther than margin from
// its edges.
bool Inside(glm::vec2 p, const std::vector<glm::vec2>& polygon, float margin) {
    bool in = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const glm::vec2 a = polygon[i], b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x)) in = !in;
        const float t = std::clamp(glm::dot(p - a, b - a) / std::max(glm::dot(b - a, b - a), 1e-12f), 0.0f, 1.0f);
        if (glm::distance(p, a + t * (b - a)) <= margin) return false;
    }
    return in;
}

struct DrawnTriangle {
    glm::vec3 a, b, c;
    bool grass;  // a flat top of the ground
};

// What the combined meshes draw, the grass marked.
std::vector<DrawnTriangle> DrawnWorld(const ProgramRun& run) {
    std::vector<DrawnTriangle> out;
    const engine::Material* ground = run.game().materials.ground.get();
    for (const BigMeshGroup* group : run.game().bigMeshMaster->bigMeshGroups) {
        const std::string& name = group->gameObject().name;
        if (name == "Hole" || name == "Water") continue;  // drawn into nothing, or below everything
        for (const BigMesh* mesh : group->bigMeshes) {
            for (size_t t = 0; t + 2 < mesh->tris.size(); t += 3) {
                const int32_t i = mesh->tris[t], j = mesh->tris[t + 1], k = mesh->tris[t + 2];
                if (i == j && j == k) continue;  // freed
                const glm::vec3 a = mesh->verts[static_cast<size_t>(i)], b = mesh->verts[static_cast<size_t>(j)],
                                c = mesh->verts[static_cast<size_t>(k)];
                const glm::vec3 n = glm::cross(b - a, c - a);
                if (glm::length(n) < 1e-9f) continue;
                out.push_back({a, b, c, group->material == ground && std::fabs(glm::normalize(n).y) > 0.99f});
            }
        }
    }
    return out;
}

TEST(ProgramOrbitAndPick, TheOrbitPlacesTheMainCameraAndThePickAimsThroughIt) {
    ProgramRun run(320, 180, false);
    ASSERT_TRUE(run.Boot());
    Ui::OrbitalCamera* orbit = run.hub().orbitalCamera;
    ASSERT_TRUE(orbit);
    engine::Camera* camera = run.game().mainCamera;
    ASSERT_TRUE(camera);
    EXPECT_EQ(orbit->cam, camera);
    EXPECT_EQ(run.world().mainCamera, camera);
    EXPECT_EQ(run.world().hoverData.targeting, &run.game().hoverTargeting);

    // A column of four on the default build's ground.
    const Graphs::Corner* ground = nullptr;
    for (const Graphs::Corner* c : run.graph().corners) {
        if (c->voxels.size() == 1) ground = c;
    }
    ASSERT_TRUE(ground);
    const glm::ivec2 hex = ground->hexPos;
    for (int h = 1; h < 4; h++) {
        ASSERT_TRUE(run.maker().AddClick(run.AddOnTop(hex), VoxelType::Red));
        ASSERT_GT(run.RunUntilSettled(), 0);
    }
    for (int i = 0; i < 120; i++) run.Tick();  // the camera eases onto the grown build

    // The pivot is in the middle of the picture, inside the build.
    const glm::vec3 middle = camera->WorldToViewportPoint(orbit->Pivot());
    EXPECT_NEAR(middle.x, 0.5f, 1e-3f);
    EXPECT_NEAR(middle.y, 0.5f, 1e-3f);
    EXPECT_NEAR(orbit->heightCurrent, 4.0f, 1e-3f);

    // Pointing at the top of the column aims above it, and the add lands there.
    const Graphs::Corner& corner = *run.graph().cornerDict.at(hex);
    const glm::vec2 top(camera->WorldToScreenPoint(corner.position + glm::vec3(0.0f, 3.8f, 0.0f)));
    HoverData& hover = run.world().hoverData;
    hover.SetHover(top, run.maker().actionId);
    EXPECT_EQ(hover.voxel, corner.voxels.back());
    EXPECT_EQ(hover.dstHeight, 4);
    ASSERT_TRUE(hover.validAdd);
    const Voxel* added = run.maker().AddClick(hover, VoxelType::Blue);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->height, 4);
    EXPECT_EQ(added->corner, &corner);

    // Turned a quarter through the hub's reference, the view is saved with the build.
    orbit->RotateCamera(glm::vec2(90.0f, 0.0f));
    run.Tick();
    SaveData record;
    ASSERT_TRUE(run.world().PopulateSaveData(record, nullptr));
    EXPECT_EQ(record.cam.y, 63);
    EXPECT_EQ(record.cam.z, Ui::OrbitalCamera::ToByte(orbit->zoomTarget));
}

// The grass of a lone ground cell, as drawn, is the top of its column: a click anywhere on the
// grass one can see builds on the cell rather than raising ground beside it, from low, middle
// and steep pitches, from two sides, at a grid vertex of each kind (round one of three quads,
// as at the default cell, the drawn ground reaches out to the edges' middles, well past the
// quads' centres).
TEST(ProgramOrbitAndPick, EveryClickOnTheGrassOfALoneGroundCellBuildsOnIt) {
    GameRun run(640, 360);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    Game::TownPlan plan;
    std::vector<glm::ivec2> cells;
    std::vector<glm::vec2> places;
    std::vector<int> quadCounts;
    {
        Game::TownSketch sketch(GridLibrary());
        for (const int quads : {3, 4, 5}) {
            bool found = false;
            for (float x = -8.0f; x <= 8.0f && !found; x += 0.25f) {
                for (float z = -8.0f; z <= 8.0f && !found; z += 0.25f) {
                    const Quads::Vert v = sketch.VertexNear(glm::vec2(x, z));
                    if (!v.full() || v.quadCount != quads) continue;
                    // Far from the other cells, so that each stands alone.
                    if (std::any_of(places.begin(), places.end(),
                                    [&](glm::vec2 p) { return glm::distance(p, v.planePos) < 3.0f; }))
                        continue;
                    if (!sketch.Add(v.hexPos, 0, VoxelType::Ground)) continue;
                    cells.push_back(v.hexPos);
                    places.push_back(v.planePos);
                    quadCounts.push_back(quads);
                    found = true;
                }
            }
        }
        plan = sketch.Plan();
    }
    ASSERT_EQ(cells.size(), 3u) << "a vertex of each kind";
    ASSERT_EQ(run.Shoot(plan.ShareCode()).status(), Game::ShareCodeShot::Status::Done);
    const std::vector<DrawnTriangle> drawn = DrawnWorld(run);

    Ui::OrbitalCamera& orbit = *run.hub().orbitalCamera;
    const engine::Camera& camera = *run.game().mainCamera;
    HoverData& hover = run.world().hoverData;
    struct View {
        float pitch, yaw;
    };
    const View views[] = {{0.25f, 0.0f}, {0.5f, 0.0f}, {0.75f, 0.0f}, {0.25f, 0.4f}, {0.5f, 0.4f}};
    for (size_t c = 0; c < cells.size(); c++) {
        const Graphs::Corner* corner = run.graph().cornerDict.at(cells[c]);
        ASSERT_EQ(corner->voxels.size(), 1u);
        const Voxel* ground = corner->voxels.front();
        std::vector<glm::vec2> column;  // the collider's plan, in the world
        for (size_t k = 0; k < corner->colliderMesh->vertices.size(); k += 2) {
            const glm::vec3 v = corner->colliderMesh->vertices[k];
            column.push_back(glm::vec2(corner->position.x + v.x, corner->position.z + v.z));
        }
        // What is drawn round this cell, the others far away.
        std::vector<DrawnTriangle> near;
        for (const DrawnTriangle& t : drawn) {
            const glm::vec3 m = (t.a + t.b + t.c) / 3.0f;
            if (glm::distance(glm::vec2(m.x, m.z), glm::vec2(corner->position.x, corner->position.z)) < 1.5f)
                near.push_back(t);
        }
        for (const View view : views) {
            SCOPED_TRACE(std::to_string(quadCounts[c]) + " quads, pitch " + std::to_string(view.pitch) + ", yaw " +
                         std::to_string(view.yaw));
            orbit.Focus(corner->position + glm::vec3(0.0f, 0.8f, 0.0f));
            orbit.rotationX = view.pitch;
            orbit.rotationY = view.yaw;
            orbit.zoomTarget = orbit.zoomCurrent = 0.0f;  // as close as it goes, so the cell fills the view
            orbit.snap = true;
            for (int i = 0; i < 3; i++) run.Tick();
            // Only the pixels round the grass are looked at.
            glm::vec2 low(1e9f), high(-1e9f);
            for (const DrawnTriangle& t : near) {
                if (!t.grass) continue;
                for (const glm::vec3 p : {t.a, t.b, t.c}) {
                    const glm::vec2 s(camera.WorldToScreenPoint(p));
                    low = glm::min(low, s);
                    high = glm::max(high, s);
                }
            }
            int grass = 0, overColumn = 0, onTop = 0;
            for (int y = static_cast<int>(low.y); y <= static_cast<int>(high.y); y++) {
                for (int x = static_cast<int>(low.x); x <= static_cast<int>(high.x); x++) {
                    const glm::vec2 pixel(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                    const engine::Ray ray = camera.ScreenPointToRay(pixel);
                    float nearest = 1e30f;
                    bool isGrass = false;
                    for (const DrawnTriangle& t : near) {
                        const float d = RayTriangle(ray, t.a, t.b, t.c);
                        if (d > 0.0f && d < nearest) {
                            nearest = d;
                            isGrass = t.grass;
                        }
                    }
                    if (!isGrass) continue;
                    grass++;
                    // Right at the edge of the column's plan a click may go either way by the
                    // rounding of the stored heights.
                    const glm::vec3 g = ray.GetPoint(nearest);
                    if (!Inside(glm::vec2(g.x, g.z), column, 0.01f)) continue;
                    overColumn++;
                    hover.SetHover(pixel, run.maker().actionId);
                    if (hover.voxel == ground && hover.side == -1 && hover.dstHeight == 1 && hover.validAdd) onTop++;
                }
            }
            EXPECT_GT(grass, 150) << "the grass should fill a good part of the picture";
            EXPECT_EQ(onTop, overColumn) << "clicks on the grass over the column that build on the cell: "
                                         << (100 * onTop / std::max(overColumn, 1)) << " %";
            EXPECT_EQ(overColumn, grass) << "grass beyond the column";
        }
    }
}

}  // namespace
}  // namespace Kestrow::GameTest
