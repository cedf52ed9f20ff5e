// The generated library through the real module builder and sand banks: what reaches the world
// faces the way the renderer draws it, and the shore grows out to sea.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <glm/geometric.hpp>

#include "town_rig.h"

namespace {

using namespace KestrowTest;

class ModgenBuilder : public ::testing::Test {
protected:
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
};

// Every triangle of the combined meshes: its geometric normal (the renderer's front face winds
// clockwise seen from the front in the left-handed world, which is cross(p1 - p0, p2 - p0)
// pointing at the viewer) must agree with the bent vertex normals.
TEST_F(ModgenBuilder, BuiltTownFacesOutward) {
    TownRig rig;
    // A little of everything: a quay island, houses of two and three storeys, an overhang, a
    // courtyard and a diagonal step.
    for (int x = 3; x <= 9; x++)
        for (int z = 3; z <= 8; z++) rig.Voxel(x, z, 0, 0);
    rig.Column(4, 4, 2, 3);
    rig.Column(5, 4, 2, 3);
    rig.Column(4, 5, 1, 7);
    rig.Column(7, 6, 3, 1);
    rig.Column(8, 7, 1, 5);
    rig.Voxel(6, 6, 2, 2);  // floats beside the tall column
    for (int x = 6; x <= 8; x++) {
        rig.Column(x, 3, 1, 9);
        rig.Column(x, 5, 1, 9);
    }
    rig.Column(6, 4, 1, 9);
    rig.Column(8, 4, 1, 9);
    engine::LogCapture log;
    rig.Solve();
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 0);

    int triangles = 0, against = 0;
    for (const BigMeshGroup* group : rig.meshes->bigMeshGroups) {
        for (const BigMesh* mesh : group->bigMeshes) {
            const auto& v = mesh->verts;
            const auto& n = mesh->normals;
            for (size_t t = 0; t + 2 < mesh->tris.size(); t += 3) {
                const int a = mesh->tris[t], b = mesh->tris[t + 1], c = mesh->tris[t + 2];
                if (a == b || b == c || a == c) continue;  // freed triangle
                const glm::vec3 g = glm::cross(v[static_cast<size_t>(b)] - v[static_cast<size_t>(a)],
                                               v[static_cast<size_t>(c)] - v[static_cast<size_t>(a)]);
                if (glm::length(g) < 1e-9f) continue;
                triangles++;
                const glm::vec3 ns = glm::vec3(n[static_cast<size_t>(a)]) + glm::vec3(n[static_cast<size_t>(b)]) +
                                     glm::vec3(n[static_cast<size_t>(c)]);
                if (glm::dot(g, ns) <= 0.0f) against++;
            }
        }
    }
    EXPECT_GT(triangles, 1000);
    EXPECT_EQ(against, 0) << "of " << triangles << " triangles";
}

// Edits on a built town through the real builder and prop placer: nothing is logged.
TEST_F(ModgenBuilder, EditsRebuildWithoutComplaint) {
    TownRig rig(12);
    TownProps props(rig, *rig.root, Kestrow::Props::PropMaterials{});
    for (int x = 3; x <= 8; x++)
        for (int z = 3; z <= 8; z++) rig.Voxel(x, z, 0, 0);
    engine::LogCapture log;
    rig.Solve();
    props.Place();
    uint32_t state = 99u;
    for (int edit = 0; edit < 60; edit++) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int x = 2 + static_cast<int>(state % 8u), z = 2 + static_cast<int>((state >> 8) % 8u),
                  h = static_cast<int>((state >> 16) % 4u);
        if (rig.grid.HasVoxel(rig.grid.Vertex(x, z), h)) {
            rig.grid.Set(x, z, h, noVoxel);
        } else {
            rig.Voxel(x, z, h, static_cast<uint8_t>((state >> 20) % 15u));
        }
        rig.Solve();
        props.Place();
        while (rig.builder->IterateDeconstructQubes()) {
        }
    }
    EXPECT_FALSE(log.Contains("No Modules"));
    EXPECT_FALSE(log.Contains("No inital modules"));
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
}

// A one-cell island: the real sand banks close one waterline loop round it and push the strip
// out to sea.
TEST_F(ModgenBuilder, IslandGetsAClosedShoreThatGrowsOutward) {
    for (const bool wide : {false, true}) {
        TownRig rig;
        rig.Voxel(6, 6, 0, 0);
        if (wide) {
            rig.Voxel(7, 6, 0, 0);
            rig.Voxel(6, 7, 0, 0);
            rig.Voxel(7, 7, 0, 0);
            rig.Voxel(8, 8, 0, 0);  // a diagonal neighbour: two separate round corners
        }
        // Solve, then run the shore only through its first push (Smooth1), where every outer copy
        // has moved along its side direction and nothing else yet.
        rig.grid.RefreshAll();
        rig.solver.IteratePropagationCount();
        rig.grid.Flush();
        RunPipeline(rig.solver);
        while (rig.sandbanker->state != Sandbanker::State::Smooth2 && rig.sandbanker->Iterate()) {
        }
        const Sandbanker& s = *rig.sandbanker;
        EXPECT_TRUE(s.dict.empty()) << "the waterline has open ends";
        ASSERT_FALSE(s.verts.empty());
        // The island's middle, in the world.
        glm::vec3 centre(0.0f);
        int n = 0;
        for (size_t i = 0; i < s.verts.size(); i += 2) {
            centre += s.verts[i + 1];
            n++;
        }
        centre /= static_cast<float>(n);
        // Outer copies lie farther from the land than inner ones.
        int outward = 0, total = 0;
        for (size_t i = 0; i + 1 < s.verts.size(); i += 2) {
            const glm::vec2 outer(s.verts[i].x, s.verts[i].z), inner(s.verts[i + 1].x, s.verts[i + 1].z);
            const glm::vec2 c(centre.x, centre.z);
            if (!wide) {
                total++;
                outward += glm::length(outer - c) > glm::length(inner - c);
            }
        }
        if (!wide) {
            EXPECT_EQ(outward, total);
            EXPECT_GT(total, 8);
        }
    }
}

// Doors on the ground floors of rows of houses with grass round them. Where the two cells of a
// face both offer a door, or a cell offers a door and a church door on one spot, one of them
// shows; above it the ground floor's window shows too, its box in the wall clear of the door's.
TEST_F(ModgenBuilder, EveryDoorSpotShowsADoorUnderItsWindow) {
    TownRig rig;
    TownProps props(rig, *rig.root, Kestrow::Props::PropMaterials{});
    for (int x = 2; x <= 11; x++)
        for (int z = 2; z <= 11; z++) rig.Voxel(x, z, 0, 0);
    for (int x = 3; x <= 10; x++) {
        for (int z = 4; z <= 10; z += 3) rig.Column(x, z, 1 + (x + z) % 2, static_cast<uint8_t>((x + z) % 15));
    }
    rig.Solve();
    props.Place();
    struct Placed {
        glm::vec3 pos;
        bool shown;
    };
    std::vector<Placed> doors, windows;
    std::vector<Kestrow::Props::PropNode*> nodes;
    rig.root->GetComponentsInChildren<Kestrow::Props::PropNode>(true, nodes);
    std::set<const engine::Transform*> pools;
    for (const auto& [src, pool] : props.placer->propPools) pools.insert(pool);
    for (const Kestrow::Props::PropNode* node : nodes) {
        const Kestrow::Props::Prop* prop = node->GetComponent<Kestrow::Props::Prop>();
        if (!prop || !prop->srcProp || pools.count(prop->transform().parent())) continue;  // waiting in a pool
        const std::string& kind = prop->srcProp->gameObject().name;
        const Placed placed{prop->transform().position(), node->turnedOn && node->hideCount == 0};
        if (kind == "Door" || kind == "ChurchDoor") doors.push_back(placed);
        if (kind == "Window" || kind == "WindowShutters") windows.push_back(placed);
    }
    const auto sameSpot = [](glm::vec3 a, glm::vec3 b) {
        return glm::distance(glm::vec2(a.x, a.z), glm::vec2(b.x, b.z)) < 0.05f;
    };
    int spots = 0;
    for (size_t i = 0; i < doors.size(); i++) {
        const glm::vec3 spot = doors[i].pos;
        if (std::any_of(doors.begin(), doors.begin() + static_cast<std::ptrdiff_t>(i),
                        [&](const Placed& d) { return sameSpot(d.pos, spot); }))
            continue;
        spots++;
        SCOPED_TRACE("door spot at " + std::to_string(spot.x) + ", " + std::to_string(spot.z));
        EXPECT_EQ(std::count_if(doors.begin(), doors.end(),
                                [&](const Placed& d) { return d.shown && sameSpot(d.pos, spot); }),
                  1);
        EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const Placed& w) {
            return w.shown && sameSpot(w.pos, spot) && w.pos.y > spot.y && w.pos.y < spot.y + 1.0f;
        }));
    }
    EXPECT_GT(spots, 10);
}

}  // namespace
