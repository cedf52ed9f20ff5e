// The GL tier of the two bakers: small voxel builds baked and drawn through the world shaders. The
// pictures go to light_pictures/ beside the test binary for a look.
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/render/render_context.h"
#include "gl_fixture.h"
#include "light_scene.h"
#include "persistence/save_data.h"
#include "presentation/ao_baker.h"
#include "presentation/render_pipeline.h"
#include "presentation/shadow_baker.h"
#include "test_scene.h"

using namespace engine;

namespace kestrow_test {

class GlLightTest : public GlTest {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 420;

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped()) return;
        asset = Kestrow::HamloRenderPipeline::HRPAsset::MakeDefault();
        RenderPipelineManager::SetPipelineAsset(asset.get());
        world.Build();
        GameObject& lights = GameObject::Create("Lights");
        ao = &lights.AddComponent<Kestrow::AoBaker>();
        ao->graph = &scene.graph;
        ao->OnStart();
        sun = &lights.AddComponent<Kestrow::ShadowBaker>();
        sun->graph = &scene.graph;
        sun->OnStart();

        RenderTextureDescriptor d;
        d.width = kWidth;
        d.height = kHeight;
        d.depthBufferBits = 24;
        screen = std::make_unique<RenderTexture>(d, "Screen");
        cam = &GameObject::Create("WorldCamera").AddComponent<Camera>();
        cam->fieldOfView = 40.0f;
        cam->targetTexture = screen.get();
        cam->cullingMask =
            ~static_cast<uint32_t>(Kestrow::LayerMaster::GetMask({"Ao", "AoStack", "OnlyShadows", "Grid"}));
    }
    void TearDown() override {
        screen.reset();
        GlTest::TearDown();
    }

    // Graph records, quads and boxes of the build, then one bake of each.
    void Bake(const VoxelGrid& grid, glm::vec2 sunAngle) {
        scene.Build(grid, ao);
        AddVoxelBoxes(grid, world.materials.ground, world.materials.house);
        ao->BakeAo();
        TurnSun(sunAngle);
    }
    void TurnSun(glm::vec2 angle) {
        sun->SetAngle(angle);
        sun->OnBuilt();
        sun->Step(1.0f / 60.0f);
    }
    Image Render() {
        RenderPipelineManager::RenderFrame();
        return gl->ReadPixels(screen.get(), RectInt{0, 0, kWidth, kHeight});
    }
    // Mean brightness of the 5 x 5 pixels where a world point is seen.
    float Brightness(const Image& image, glm::vec3 world) const {
        const glm::vec3 v = cam->WorldToViewportPoint(world);
        const int px = static_cast<int>(v.x * kWidth), py = static_cast<int>(v.y * kHeight);
        float sum = 0.0f;
        for (int y = -2; y <= 2; y++) {
            for (int x = -2; x <= 2; x++) {
                const glm::u8vec4 c = image.GetPixel(px + x, py + y);
                sum += 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
            }
        }
        return sum / 25.0f;
    }
    // How open the occlusion atlas says the air over a ground point is: the grass (0.8) looks it
    // up at the middle of tile 2, the cut through voxel level 1, as a voxel's top at 0.45 would.
    float Openness(glm::vec3 groundPoint) {
        const float k = 2.0f;
        const glm::vec4 b = Shader::GetGlobalVector("_Tex3dWorldBounds");
        const glm::vec2 cell(std::fmod(k, static_cast<float>(ao->countX)),
                             std::floor(k / static_cast<float>(ao->countX)));
        const glm::vec2 local((groundPoint.x - b.x) / b.z, (groundPoint.z - b.y) / b.w);
        const glm::vec2 uv = (cell + local) * ao->size;
        const Image texel = gl->ReadPixels(
            ao->renderTexture1.get(), RectInt{static_cast<int>(uv.x * 512.0f), static_cast<int>(uv.y * 512.0f), 1, 1});
        return static_cast<float>(texel.GetPixel(0, 0).a) / 255.0f;
    }
    static void Keep(const Image& image, const std::string& name) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodePng(image, png));
        std::filesystem::create_directories("light_pictures");
        WriteFile("light_pictures/" + name + ".png", png);
    }

    std::shared_ptr<Kestrow::HamloRenderPipeline::HRPAsset> asset;
    TestWorld world;
    LightGraph scene;
    Kestrow::AoBaker* ao = nullptr;
    Kestrow::ShadowBaker* sun = nullptr;
    std::unique_ptr<RenderTexture> screen;
    Camera* cam = nullptr;
};

TEST_F(GlLightTest, BeforeTheFirstBakesEverythingIsOpenAndLit) {
    const Image occlusion = gl->ReadPixels(ao->renderTexture1.get(), RectInt{0, 0, 512, 512});
    const Image shadow = gl->ReadPixels(sun->tex0.get(), RectInt{0, 0, 512, 512});
    for (int y = 0; y < 512; y += 37) {
        for (int x = 0; x < 512; x += 37) {
            EXPECT_EQ(occlusion.GetPixel(x, y), glm::u8vec4(255)) << x << " " << y;
            EXPECT_EQ(shadow.GetPixel(x, y).r, 255) << x << " " << y;
        }
    }
}

TEST_F(GlLightTest, ShadowFallsOnTheGroundAwayFromTheSun) {
    VoxelGrid grid(15, 15, glm::vec2(7.0f, 7.0f));
    grid.Land(0, 0, 14, 14);
    grid.Block(6, 6, 8, 8, 1, 4, 5);  // a 3 x 3 tower, 4 levels
    // A quarter turn: the light travels toward +x, 46 degrees down; the shadow reaches x = 5.7.
    Bake(grid, glm::vec2(0.25f, 0.5f));
    LookAt(*cam, glm::vec3(0.0f, 24.0f, -9.0f), glm::vec3(0.0f, 0.0f, 0.0f));
    const glm::vec3 east(3.5f, 0.8f, 0.0f), west(-3.5f, 0.8f, 0.0f);

    struct Mode {
        const char* name;
        bool pixelShadows;
    };
    for (const Mode mode : {Mode{"vertex", false}, Mode{"pixel", true}}) {
        if (mode.pixelShadows) world.materials.ground->EnableKeyword("_PIXELSHADOWS");
        TurnSun(glm::vec2(0.25f, 0.5f));
        Image image = Render();
        Keep(image, std::string("tower_shadow_east_") + mode.name);
        EXPECT_LT(Brightness(image, east), 0.8f * Brightness(image, west)) << mode.name;

        // Turned half round, the shadow moves to the other side.
        TurnSun(glm::vec2(0.75f, 0.5f));
        image = Render();
        Keep(image, std::string("tower_shadow_west_") + mode.name);
        EXPECT_LT(Brightness(image, west), 0.8f * Brightness(image, east)) << mode.name;
    }
}

TEST_F(GlLightTest, CourtyardAndOverhangAreDarkerThanAnOpenSquare) {
    VoxelGrid grid(23, 13, glm::vec2(0.0f, 0.0f));
    grid.Land(0, 0, 22, 12);
    // A walled courtyard round corner (5, 6): walls three levels high, two corners out.
    grid.Block(3, 4, 7, 8, 1, 3, 0);
    grid.Block(4, 5, 6, 7, 1, 3, VoxelGrid::kEmpty);
    // A bridge at level 3 between two towers.
    grid.Block(12, 5, 12, 7, 1, 3, 3);
    grid.Block(16, 5, 16, 7, 1, 3, 3);
    grid.Block(13, 5, 15, 7, 3, 3, 3);
    // The sun straight overhead: no shadow reaches the courtyard's floor, so only the occlusion
    // darkens it; under the bridge its shadow adds to the occlusion.
    Bake(grid, glm::vec2(0.1f, 1.0f));
    LookAt(*cam, glm::vec3(11.0f, 26.0f, -9.0f), glm::vec3(11.0f, 0.0f, 6.0f));
    const Image image = Render();
    Keep(image, "courtyard_and_bridge");
    Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    Keep(Render(), "courtyard_and_bridge_light");
    Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    Keep(gl->ReadPixels(ao->renderTexture0.get(), RectInt{0, 0, 512, 512}), "voxel_atlas");
    Keep(gl->ReadPixels(ao->renderTexture1.get(), RectInt{0, 0, 512, 512}), "occlusion_atlas");

    const glm::vec3 courtyard(5.0f, 0.8f, 6.0f), underBridge(14.0f, 0.8f, 6.0f), open(20.0f, 0.8f, 10.0f);
    const float openAo = Openness(open), courtyardAo = Openness(courtyard), bridgeAo = Openness(underBridge);
    EXPECT_GT(openAo, 0.95f);
    EXPECT_LT(courtyardAo, openAo - 0.1f);
    EXPECT_LT(bridgeAo, openAo - 0.1f);
    const float openLight = Brightness(image, open);
    EXPECT_LT(Brightness(image, courtyard), 0.92f * openLight);
    EXPECT_LT(Brightness(image, underBridge), 0.92f * openLight);
}

TEST_F(GlLightTest, TownInTwoSunsAndTheStack) {
    VoxelGrid grid(26, 22, glm::vec2(13.0f, 11.0f));
    grid.Land(2, 2, 23, 19);
    grid.Block(4, 4, 8, 7, 1, 2, 0);
    grid.Block(5, 5, 7, 6, 3, 4, 1);
    grid.Block(11, 4, 13, 9, 1, 5, 3);
    grid.Block(14, 6, 17, 7, 4, 4, 3);  // an arm over the street
    grid.Block(17, 4, 19, 9, 1, 3, 5);
    grid.Block(5, 11, 11, 17, 1, 3, 8);
    grid.Block(7, 13, 9, 15, 1, 3, VoxelGrid::kEmpty);  // its courtyard
    grid.Block(14, 12, 15, 13, 1, 7, 11);
    grid.Block(18, 13, 21, 17, 1, 1, 9);
    grid.Block(19, 14, 20, 16, 2, 2, 9);
    Bake(grid, glm::vec2(0.12f, 0.35f));
    LookAt(*cam, glm::vec3(14.0f, 20.0f, -16.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const Image morning = Render();
    Keep(morning, "town_sun_a");
    Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    Keep(Render(), "town_sun_a_light");
    Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    TurnSun(glm::vec2(0.62f, 0.35f));
    const Image evening = Render();
    Keep(evening, "town_sun_b");
    int changed = 0;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            const glm::ivec4 d = glm::abs(glm::ivec4(morning.GetPixel(x, y)) - glm::ivec4(evening.GetPixel(x, y)));
            changed += std::max(d.r, std::max(d.g, d.b)) > 24;
        }
    }
    EXPECT_GT(changed, kWidth * kHeight / 20) << "the shadows did not move";

    // The stack style: the world thinned out, the occlusion slices seen through it.
    Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(0.0f, 1.0f, 1.0f, 0.0f));
    cam->cullingMask |= 1u << Kestrow::LayerMaster::aoStackLayer;
    Keep(Render(), "town_stack");

    // Dusk with the lamps fading in.
    Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    cam->cullingMask &= ~(1u << Kestrow::LayerMaster::aoStackLayer);
    Kestrow::SaveData night;
    night.sun.h = 0;
    night.sun.r = 40;
    sun->Load(night);
    for (int i = 0; i < 120; i++) sun->Step(1.0f / 60.0f);
    Keep(Render(), "town_dusk");
}

}  // namespace kestrow_test
