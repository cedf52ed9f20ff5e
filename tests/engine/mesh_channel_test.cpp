#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/mesh.h"

namespace {

using engine::Mesh;
using engine::MeshChannel;

// A pooled mesh is cleared and filled again: whatever way a channel grows, the entries it gains
// read as zeros (or the value asked for), never as what the mesh held before.
TEST(MeshChannel, GrowingAfterClearNeverShowsOldValues) {
    struct Case {
        std::string name;
        std::function<void(MeshChannel<glm::vec3>&)> grow;
        glm::vec3 expected;
    };
    const std::vector<Case> cases = {
        {"resize", [](MeshChannel<glm::vec3>& c) { c.resize(64); }, glm::vec3(0.0f)},
        {"resize with a value", [](MeshChannel<glm::vec3>& c) { c.resize(64, glm::vec3(2.0f)); }, glm::vec3(2.0f)},
        {"emplace_back",
         [](MeshChannel<glm::vec3>& c) {
             for (int i = 0; i < 64; i++) c.emplace_back();
         },
         glm::vec3(0.0f)},
        {"insert", [](MeshChannel<glm::vec3>& c) { c.insert(c.end(), 64, glm::vec3(0.0f)); }, glm::vec3(0.0f)},
        {"assign from a plain list", [](MeshChannel<glm::vec3>& c) { c = std::vector<glm::vec3>(64); },
         glm::vec3(0.0f)},
    };
    for (const Case& k : cases) {
        Mesh mesh;
        mesh.vertices.assign(64, glm::vec3(7.0f, -3.0f, 1.5f));
        const glm::vec3* before = mesh.vertices.data();
        mesh.Clear();
        k.grow(mesh.vertices);
        ASSERT_EQ(mesh.vertices.size(), 64u) << k.name;
        EXPECT_EQ(mesh.vertices.data(), before) << k.name << ": the memory is reused";
        for (const glm::vec3& v : mesh.vertices) ASSERT_EQ(v, k.expected) << k.name;
    }
    const MeshChannel<glm::vec4> counted(5);
    EXPECT_EQ(counted, std::vector<glm::vec4>(5, glm::vec4(0.0f)));
}

// For a writer that fills the new entries itself: the size moves, what stood before stays, and
// within the capacity nothing moves.
TEST(MeshChannel, ResizeForOverwriteKeepsWhatStoodAndTheMemory) {
    MeshChannel<uint16_t> tris = std::vector<uint16_t>{1, 2, 3};
    tris.reserve(300);
    const uint16_t* before = tris.data();
    tris.resize_for_overwrite(300);
    ASSERT_EQ(tris.size(), 300u);
    EXPECT_EQ(tris.data(), before);
    for (size_t i = 3; i < tris.size(); i++) tris[i] = static_cast<uint16_t>(i);
    EXPECT_EQ(tris[0], 1);
    EXPECT_EQ(tris[2], 3);
    EXPECT_EQ(tris[299], 299);
    tris.resize_for_overwrite(2);
    EXPECT_EQ(tris, (std::vector<uint16_t>{1, 2}));
}

}  // namespace
