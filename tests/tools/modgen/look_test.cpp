// Pictures of small towns built with the generated library, rendered headless through the real
// renderer into modgen_look/<name>.png beside the test binary, to look at. Each picture must show
// the town (not just sky and sea) and nothing may be logged on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/image/image.h"
#include "presentation/gl_fixture.h"
#include "presentation/render_pipeline.h"
#include "presentation/sea_plane.h"
#include "presentation/test_scene.h"
#include "presentation/texture_png_master.h"
#include "tools/modgen/textures.h"
#include "town_rig.h"

namespace {

using namespace KestrowTest;
using Kestrow::HamloRenderPipeline::HRP;
using Kestrow::HamloRenderPipeline::HRPAsset;

// The game's fifteen voxel colours.
Kestrow::Palette GamePalette() {
    // A voxel's colour code is its index into this table, so reordering the rows repaints the
    // towns below. The random town draws its codes with next() % 15u, which has to keep matching
    // the row count.
    static constexpr Kestrow::Color32 colors[15] = {
        {0xE8, 0xE1, 0xD3, 0xFF}, {0xC9, 0x4F, 0x3D, 0xFF}, {0xE0, 0x8A, 0x3A, 0xFF}, {0xE9, 0xC4, 0x4C, 0xFF},
        {0x8F, 0xB5, 0x4E, 0xFF}, {0x4E, 0x8F, 0x5B, 0xFF}, {0x4F, 0x9C, 0xA8, 0xFF}, {0x3F, 0x6F, 0xB5, 0xFF},
        {0x6B, 0x55, 0xA8, 0xFF}, {0xB0, 0x5C, 0x97, 0xFF}, {0xE6, 0xA0, 0xA8, 0xFF}, {0x8C, 0x6A, 0x4F, 0xFF},
        {0x5E, 0x5E, 0x66, 0xFF}, {0x2E, 0x2F, 0x36, 0xFF}, {0xF5, 0xF5, 0xF0, 0xFF},
    };
    Kestrow::Palette p;
    for (int i = 0; i < 15; i++) p.voxelColors[static_cast<size_t>(i)] = colors[i];
    return p;
}

// The pixels are copied as raw bytes, four to a texel, in the row order the image already has. The
// byte count comes from img.pixels, so that vector may hold no more than width * height * 4 bytes
// or the copy would run past px.
std::shared_ptr<engine::Texture2D> ToTexture(const Kestrow::Modules::Processing::Rgba8Image& img, const char* name) {
    auto t = std::make_shared<engine::Texture2D>(img.width, img.height);
    t->name = name;
    std::vector<glm::u8vec4> px(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
    std::memcpy(px.data(), img.pixels.data(), img.pixels.size());
    t->SetPixels32(px);
    t->Apply();
    return t;
}

// One picture. The name is both the trace label and the stem of the PNG file, so two towns with
// the same name would overwrite each other. The builder is a plain function pointer, so its lambda
// cannot capture anything.
struct Town {
    const char* name;
    void (*build)(TownRig&);
    float distance;  // times the distance at which the build's bounding sphere fills the view height
    float elevation = 35.0f;
    float turn = 0.0f;  // degrees about y from the default view direction
};

// Both ends are inclusive: (4, 6) to (10, 8) lays 7 x 3 = 21 ground voxels. If an end lies before
// its start, nothing is laid.
void Ground(TownRig& r, int x0, int z0, int x1, int z1) {
    for (int x = x0; x <= x1; x++)
        for (int z = z0; z <= z1; z++) r.Voxel(x, z, 0, 0);
}

// Rows that stop after the distance take the default elevation and turn. A distance below 1 moves
// the eye inside the point where the bounding sphere just fits, so the town is drawn larger and
// the sphere's edges may be cut off.
const Town kTowns[] = {
    {"single", [](TownRig& r) { r.Column(7, 7, 1, 1); }, 0.9f},
    {"row",
     [](TownRig& r) {
         Ground(r, 4, 6, 10, 8);
         const uint8_t colours[] = {0, 3, 1, 6, 10};
         for (int i = 0; i < 5; i++) r.Column(5 + i, 7, 1 + (i % 2), colours[i]);
     },
     0.9f},
    {"block",
     [](TownRig& r) {
         Ground(r, 4, 4, 10, 10);
         // The middle column gets colour 2 and the others form a checkerboard: (6, 6) has the even
         // sum 12 and gets 0, (6, 7) has 13 and gets 3.
         for (int x = 6; x <= 8; x++)
             for (int z = 6; z <= 8; z++)
                 r.Column(x, z, 3, static_cast<uint8_t>(x == 7 && z == 7 ? 2 : (x + z) % 2 == 0 ? 0 : 3));
     },
     0.9f},
    {"ring",
     [](TownRig& r) {
         Ground(r, 3, 3, 11, 11);
         // Just the border of the 5 x 5 square is built, 16 columns around an open yard. The x ==
         // 5 test comes first, so the corner (5, 9) gets colour 7 and not 10.
         for (int x = 5; x <= 9; x++)
             for (int z = 5; z <= 9; z++)
                 if (x == 5 || x == 9 || z == 5 || z == 9)
                     r.Column(x, z, 2, static_cast<uint8_t>(x == 5 ? 7 : z == 9 ? 10 : 0));
     },
     0.9f},
    {"tower",
     [](TownRig& r) {
         Ground(r, 6, 6, 8, 8);
         r.Column(7, 7, 6, 12);
     },
     0.9f},
    {"harbour",
     [](TownRig& r) {
         Ground(r, 2, 3, 11, 9);
         Ground(r, 5, 10, 7, 11);
         r.Voxel(12, 5, 0, 0);
         const struct {
             int x, z, top;
             uint8_t colour;
         } houses[] = {{3, 4, 2, 1}, {4, 4, 2, 1},   {5, 4, 3, 0},  {6, 4, 1, 3}, {8, 4, 2, 6},
                       {9, 4, 2, 6}, {10, 4, 1, 10}, {3, 7, 1, 14}, {4, 7, 1, 2}, {8, 7, 3, 7},
                       {9, 7, 2, 0}, {9, 8, 2, 0},   {6, 10, 1, 9}};
         for (const auto& h : houses) r.Column(h.x, h.z, h.top, h.colour);
         r.Voxel(6, 5, 2, 3);  // an upper floor reaching out over the lane
     },
     0.8f},
    {"lshape",
     [](TownRig& r) {
         Ground(r, 4, 4, 10, 10);
         // The second arm starts at z = 7 because the first has already placed the shared corner
         // (5, 6). Together they make seven columns.
         for (int x = 5; x <= 8; x++) r.Column(x, 6, 2, 0);
         for (int z = 7; z <= 9; z++) r.Column(5, z, 2, 0);
         r.Column(8, 8, 1, 3);
         r.Voxel(7, 7, 2, 6);  // an upper room reaching into the yard
     },
     0.55f},
    {"quay",
     [](TownRig& r) {
         Ground(r, 5, 5, 9, 7);
         r.Voxel(10, 8, 0, 0);  // a diagonal islet
         r.Voxel(5, 8, 0, 0);
         r.Column(5, 5, 1, 10);  // a house on the quay's corner
         r.Column(9, 6, 2, 4);
         // The ground ends at z = 5, so this voxel has nothing under it. It joins the town through
         // its neighbour at (7, 5) on the same level.
         r.Voxel(7, 4, 1, 2);  // a room over the water
         r.Voxel(7, 5, 1, 2);
     },
     0.55f},
    {"random",
     [](TownRig& r) {
         // A seeded jumble: ground blobs, stacks, gaps, floating rooms, many colours.
         uint32_t state = 12345u;
         // A xorshift generator: the fixed seed gives the same town on each run. The state must
         // not start at zero, because shifts and xors of zero stay zero.
         auto next = [&] {
             state ^= state << 13;
             state ^= state >> 17;
             state ^= state << 5;
             return state;
         };
         // Each blob starts between 2 and 12 and covers up to 2 x 2 cells. The upper ends are
         // clamped, so a start at x = 12 gives a blob one cell wide.
         for (int i = 0; i < 70; i++) {
             const int x = 2 + static_cast<int>(next() % 11u), z = 2 + static_cast<int>(next() % 11u);
             Ground(r, x, z, std::min(x + 1, 12), std::min(z + 1, 12));
         }
         for (int i = 0; i < 90; i++) {
             const int x = 2 + static_cast<int>(next() % 11u), z = 2 + static_cast<int>(next() % 11u);
             // Columns go on ground alone. A skipped cell has used two draws and not the later
             // ones, so moving this test or adding a draw changes the whole rest of the town.
             if (!r.grid.HasVoxel(r.grid.Vertex(x, z), 0)) continue;
             const int top = 1 + static_cast<int>(next() % 4u);
             const uint8_t colour = static_cast<uint8_t>(next() % 15u);
             r.Column(x, z, top, colour);
             if (next() % 5u == 0) r.grid.Set(x, z, 1, noVoxel);  // a passage under an upper floor
         }
     },
     0.7f},
    {"quay_low",
     [](TownRig& r) {
         // The same voxels as "quay", seen from 12 degrees above the horizon and from another
         // side. A change to one of the two builders has to be repeated in the other to keep the
         // views comparable.
         Ground(r, 5, 5, 9, 7);
         r.Voxel(10, 8, 0, 0);
         r.Voxel(5, 8, 0, 0);
         r.Column(5, 5, 1, 10);
         r.Column(9, 6, 2, 4);
         r.Voxel(7, 4, 1, 2);
         r.Voxel(7, 5, 1, 2);
     },
     0.42f, 12.0f, 140.0f},
};

// Each test gets a GL context from the base class and the default pipeline asset on top of it. The
// manager is handed a raw pointer, so the fixture holds the asset for as long as the test runs.
class ModgenLook : public kestrow_test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the
        // pipeline would be set up for a test that is not going to run.
        if (IsSkipped()) return;
        asset = HRPAsset::MakeDefault();
        engine::RenderPipelineManager::SetPipelineAsset(asset.get());
    }
    void TearDown() override {
        // The test changes the static msaaCount, which would otherwise carry over into later
        // tests. GoogleTest calls TearDown for skipped tests as well, so this must work without a
        // finished SetUp.
        Kestrow::RenderSettings::ResetForTests();
        GlTest::TearDown();
    }
    std::shared_ptr<HRPAsset> asset;
};

// Each town gets its own world, rig, sea and camera, which are destroyed before the next one. A
// failed ASSERT leaves the whole test, so the towns after it are not drawn, while a failed EXPECT
// lets the loop go on.
TEST_F(ModgenLook, TestTownsRender) {
    namespace fs = std::filesystem;
    fs::create_directories("modgen_look");
    const auto house = Kestrow::Modules::Processing::PaintHouseTexture();
    const auto type = Kestrow::Modules::Processing::PaintTypeTexture();
    for (const Town& town : kTowns) {
        SCOPED_TRACE(town.name);
        // Opened before any object of this town exists, so messages from its setup count too, and
        // closed with the loop body, so the counts belong to one town.
        engine::LogCapture log;
        // The material master keeps this address. The palette is declared before the rig so that
        // it is destroyed after it.
        Kestrow::Palette palette = GamePalette();
        engine::GameObject& worldObject = engine::GameObject::Create("World");
        Kestrow::WorldMaster& master = worldObject.AddComponent<Kestrow::WorldMaster>();
        TownRig rig;
        rig.materialMaster->palette = &palette;
        rig.materialMaster->backgroundColor = glm::vec4(0.33f, 0.62f, 0.76f, 1.0f);
        rig.materialMaster->grassColor = glm::vec4(0.50f, 0.72f, 0.34f, 1.0f);
        rig.materialMaster->roofColor = glm::vec4(0.70f, 0.34f, 0.24f, 1.0f);
        rig.materialMaster->stoneColor = glm::vec4(0.72f, 0.70f, 0.66f, 1.0f);
        Kestrow::TexturePngMaster& textures =
            engine::GameObject::Create("Textures", &worldObject.transform()).AddComponent<Kestrow::TexturePngMaster>();
        textures.materialMaster = rig.materialMaster;
        textures.houseTex.srcTex = ToTexture(house, "HouseTex");
        textures.typeTex.srcTex = ToTexture(type, "TypeTex");
        // The palette, the colours and the source textures are assigned before these calls. The
        // material master starts and is enabled ahead of the texture master, which refers to it.
        rig.materialMaster->OnStart();
        rig.materialMaster->OnOnEnable(master);
        textures.OnOnEnable(master);
        engine::Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
        engine::Shader::SetGlobalVector("_AaLineBoth", glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));

        TownProps props(rig, *rig.root,
                        Kestrow::Props::PropMaterials{rig.materials.props, rig.materials.window, rig.materials.hole0,
                                                      rig.materials.door});
        town.build(rig);
        // Solving comes after the voxels are set, and the props are placed on the solved town.
        rig.Solve();
        props.Place();
        // Runs the mesh update until it reports nothing left to do, so the framing below measures
        // finished meshes instead of a partly built town.
        while (rig.meshes->OnLateUpdate([] { return true; })) {
        }

        engine::GameObject& seaObject = engine::GameObject::Create("Sea");
        Kestrow::SeaPlane& sea = seaObject.AddComponent<Kestrow::SeaPlane>();
        seaObject.GetComponent<engine::MeshRenderer>()->SetSharedMaterial(rig.materials.sea);
        (void)sea;

        engine::Camera& cam = engine::GameObject::Create("Camera").AddComponent<engine::Camera>();
        cam.clearFlags = engine::CameraClearFlags::Skybox;
        cam.fieldOfView = 35.0f;
        // Frame what was built: the combined meshes and the sand bank.
        glm::vec3 lo(1e9f), hi(-1e9f);
        // The box starts inside out, with lo at 1e9 and hi at -1e9, so the first point sets both
        // ends.
        for (const BigMeshGroup* group : rig.meshes->bigMeshGroups) {
            for (const BigMesh* mesh : group->bigMeshes) {
                for (const glm::vec3& p : mesh->verts) {
                    // A vertex at exactly (0, 0, 0) is left out, since it would stretch the box to
                    // the world origin and push the town out of the middle.
                    if (p == glm::vec3(0.0f)) continue;
                    lo = glm::min(lo, p);
                    hi = glm::max(hi, p);
                }
            }
        }
        for (const glm::vec3& p : rig.sandbanker->verts) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        const glm::vec3 target = (lo + hi) * 0.5f;
        const float radius = glm::length(hi - lo) * 0.5f;
        // The sine is used because the view cone touches the sphere's side, not its middle plane.
        // With a radius of 10 and half of 35 degrees, 10 / sin(17.5) is about 33.3, and a town
        // distance of 0.9 brings it to about 29.9.
        const float distance = radius / std::sin(glm::radians(cam.fieldOfView * 0.5f)) * town.distance;
        const float elevation = glm::radians(town.elevation);
        const float turn = glm::radians(town.turn);
        const glm::vec3 d0 = glm::normalize(glm::vec3(0.75f, 0.0f, -1.0f));
        // Turns the unit vector d0 = (0.6, 0, -0.8) about y. At 90 degrees it becomes (-0.8, 0,
        // -0.6), still horizontal and of length 1, so the eye below ends up exactly the chosen
        // distance from the target.
        const glm::vec3 dir(d0.x * std::cos(turn) + d0.z * std::sin(turn), 0.0f,
                            -d0.x * std::sin(turn) + d0.z * std::cos(turn));
        const glm::vec3 eye =
            target + distance * (std::cos(elevation) * dir + glm::vec3(0.0f, std::sin(elevation), 0.0f));
        kestrow_test::LookAt(cam, eye, target);
        Kestrow::RenderSettings::msaaCount = 4;

        const int w = 960, h = 540;
        engine::RenderTextureDescriptor d;
        d.width = w;
        d.height = h;
        d.depthBufferBits = 24;
        engine::RenderTexture targetTexture(d, "Look");
        cam.targetTexture = &targetTexture;
        ASSERT_TRUE(engine::RenderPipelineManager::RenderSingleCamera(cam));
        // The render texture is a local, so the camera lets go of it once the frame is drawn. The
        // readback uses the texture directly.
        cam.targetTexture = nullptr;
        const engine::Image img = gl->ReadPixels(&targetTexture, engine::RectInt{0, 0, w, h});
        std::vector<uint8_t> png;
        ASSERT_TRUE(engine::EncodePng(img, png));
        // Written before the checks that follow, so the picture is there to look at when one of
        // them fails.
        WriteFile(std::string("modgen_look/") + town.name + ".png", png);

        EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
        EXPECT_EQ(log.Count(engine::LogLevel::Warning), 0);
        // Something stands in the middle of the picture that is neither sky nor sea.
        const glm::u8vec4 mid = img.GetPixel(w / 2, h / 2);
        // The middle is pixel (480, 270) and the reference is (4, 536), near a corner. The colours
        // count as different as soon as one channel differs.
        const glm::u8vec4 corner = img.GetPixel(4, h - 4);
        EXPECT_NE(mid, corner);

        // The objects go before the next town is built, so its camera does not see this one. The
        // Textures object was created under World and has no call of its own here.
        cam.gameObject().DestroyImmediate();
        seaObject.DestroyImmediate();
        rig.root->DestroyImmediate();
        worldObject.DestroyImmediate();
    }
}

}  // namespace
