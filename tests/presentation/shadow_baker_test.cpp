// The sun without a GPU: easing, turning, the save bytes, the lamp texture and fade, the framing
// of the sun camera and its one render per request.
#include <cmath>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/render/render_context.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "persistence/save_data.h"
#include "presentation/render_pipeline.h"
#include "presentation/shadow_baker.h"
#include "presentation/shadow_baker_camera.h"
#include "recording_context.h"
#include "world/graph/graph.h"
#include "world/orchestrator/world_master.h"

using namespace engine;
using Kestrow::SaveData;
using Kestrow::ShadowBaker;
using Kestrow::WorldMaster;
using kestrow_test::RecordingContext;

namespace {

// One such step leaves exp(-17 / 60) = 0.753 of an easing's distance and moves the lamps by 0.7 /
// 60 = 0.0117.
constexpr float kFrame = 1.0f / 60.0f;

// Builds a baker under a WorldMaster whose graph belongs to the fixture, so tests can add or
// remove voxels directly. The static registries are reset first because shader globals, pooled
// textures and the master would otherwise carry over between tests. No pipeline asset is set here;
// the one test that renders a frame supplies it.
class ShadowBakerTest : public ::testing::Test {
protected:
    ShadowBakerTest() : runtime(clock) {
        RenderPipelineManager::ResetForTests();
        ShaderAsset::ResetForTests();
        RenderTexture::ResetForTests();
        CommandBufferPool::ResetForTests();
        RenderPipelineManager::SetContext(&context);
        WorldMaster::ResetForTests();
        GameObject& root = GameObject::Create("World");
        master = &root.AddComponent<WorldMaster>();
        master->graph = &graph;
        baker = &GameObject::Create("Sun", &root.transform()).AddComponent<ShadowBaker>();
        // The master and its graph are wired up before OnStart, so the baker starts with both in
        // place.
        baker->master = master;
        baker->OnStart();
    }
    ~ShadowBakerTest() override {
        RenderPipelineManager::ResetForTests();
        WorldMaster::ResetForTests();
    }

    // One column of voxels at levels 0..top on a corner at `position`.
    void AddColumn(glm::vec3 position, int top) {
        auto corner = std::make_unique<Kestrow::Graphs::Corner>();
        corner->position = position;
        for (int h = 0; h <= top; h++) {
            auto v = std::make_unique<Kestrow::Voxel>();
            v->height = static_cast<uint8_t>(h);
            v->corner = corner.get();
            corner->voxels.push_back(v.get());
            voxels.push_back(std::move(v));
        }
        graph.corners.push_back(corner.get());
        corners.push_back(std::move(corner));
    }

    // Uses the matrix last published as a shader global, so a Step that frames the sun must come
    // first. The result runs from 0 to 1 on each axis inside the shadow box.
    glm::vec3 ToShadow(glm::vec3 world) const {
        const glm::vec4 p = Shader::GetGlobalMatrix("_WorldToShadow") * glm::vec4(world, 1.0f);
        return glm::vec3(p) / p.w;
    }

    ManualClock clock;
    Runtime runtime;
    RecordingContext context;
    Kestrow::Graphs::Graph graph;
    std::vector<std::unique_ptr<Kestrow::Graphs::Corner>> corners;
    std::vector<std::unique_ptr<Kestrow::Voxel>> voxels;
    WorldMaster* master = nullptr;
    ShadowBaker* baker = nullptr;
};

TEST_F(ShadowBakerTest, AzimuthEasesTheShortWayRound) {
    // Step takes its easing from factors shared through WorldMaster, so they are set for this
    // frame length beforehand.
    WorldMaster::UpdateSmoothingFactors(kFrame);
    baker->target = glm::vec2(0.9f, 0.2f);
    baker->current = glm::vec2(0.1f, 0.5f);
    baker->Step(kFrame);
    // Through north, 72 degrees: 0.1 is 36 degrees, so the shown angle first overshoots 1.
    const float t = std::exp(-17.0f * kFrame);
    EXPECT_NEAR(baker->current.x, (324.0f + t * 72.0f) / 360.0f, 1e-5f);
    EXPECT_NEAR(baker->current.x, 1.0507f, 1e-3f);
    EXPECT_NEAR(baker->current.y, 0.2f + t * 0.3f, 1e-6f);
    float previous = baker->current.x;
    // The azimuth must keep falling from 1.05 through 1 to 0.9; wrapping it on the way would show
    // up as a jump. After 120 frames exp(-34) of the distance is left, and the small allowance
    // covers float rounding.
    for (int i = 0; i < 120; i++) {
        baker->Step(kFrame);
        EXPECT_LE(baker->current.x, previous + 1e-6f);
        previous = baker->current.x;
    }
    EXPECT_NEAR(baker->current.x, 0.9f, 1e-5f);
    EXPECT_NEAR(baker->current.y, 0.2f, 1e-5f);

    // OnBuilt shows the chosen angle at once.
    baker->target = glm::vec2(0.3f, 0.7f);
    baker->OnBuilt();
    baker->Step(kFrame);
    EXPECT_EQ(baker->current, glm::vec2(0.3f, 0.7f));
}

// Azimuth is a fraction of a turn, so 0.1 - 0.3 = -0.2 becomes 0.8 and 0.1 + 0.95 = 1.05 becomes
// 0.05. Elevation has ends instead: 0.5 + 2 stops at 1 and 0.5 - 3 at 0.
TEST_F(ShadowBakerTest, RotateWrapsTheAzimuthAndClampsTheElevation) {
    struct Row {
        glm::vec2 from, delta, to;
    };
    const Row rows[] = {
        {{0.1f, 0.5f}, {-0.3f, 0.0f}, {0.8f, 0.5f}},
        {{0.1f, 0.5f}, {0.0f, 2.0f}, {0.1f, 1.0f}},
        {{0.1f, 0.5f}, {0.0f, -3.0f}, {0.1f, 0.0f}},
        {{0.1f, 0.5f}, {0.95f, 0.25f}, {0.05f, 0.75f}},
    };
    for (const Row& r : rows) {
        baker->target = r.from;
        baker->RotateAngle(r.delta);
        EXPECT_NEAR(baker->target.x, r.to.x, 1e-5f) << r.delta.x << " " << r.delta.y;
        EXPECT_NEAR(baker->target.y, r.to.y, 1e-6f) << r.delta.x << " " << r.delta.y;
    }
    EXPECT_TRUE(master->anyChange);  // the autosave rule sees a turned sun
    EXPECT_TRUE(baker->shouldBake);
    EXPECT_TRUE(baker->angleDirty);
}

TEST_F(ShadowBakerTest, SaveKeepsTheLowEightBitsOfTheTruncatedAngle) {
    struct Row {
        float x, y;
        uint8_t r, h;
    };
    // Angles are scaled by 255 and cut toward zero, not rounded: 0.999 x 255 = 254.7 gives 254 and
    // 0.5 x 255 = 127.5 gives 127. Converting NaN straight to an integer is undefined in C++, so
    // its row fixes the saved byte at 0.
    const Row rows[] = {
        {1.0f, 0.999f, 255, 254},
        {0.5f, 0.0f, 127, 0},
        {-0.5f, 2.0f, 129, 254},  // -127 and 510, in eight bits
        {NAN, 0.1f, 0, 25},
    };
    for (const Row& row : rows) {
        baker->SetX(row.x);
        baker->SetY(row.y);
        SaveData save;
        baker->Save(save);
        EXPECT_EQ(save.sun.r, row.r) << row.x;
        EXPECT_EQ(save.sun.h, row.h) << row.y;
    }

    bool raised = false;
    baker->onNewSunAngle.Add([&] { raised = true; });
    // The camera is switched off and the lamps set part way so that the checks after Load can only
    // pass if Load itself changes them.
    baker->cam->SetEnabled(false);
    baker->lamps = 0.6f;
    SaveData save;
    // Loading divides by 255: 51 / 255 = 0.2 is the elevation in y, and 204 / 255 = 0.8 the
    // azimuth in x.
    save.sun.h = 51;
    save.sun.r = 204;
    baker->Load(save);
    EXPECT_EQ(baker->target, glm::vec2(0.8f, 0.2f));
    EXPECT_EQ(baker->current, baker->target);
    EXPECT_EQ(baker->lamps, 0.0f);
    EXPECT_TRUE(raised);
    EXPECT_TRUE(baker->cam->enabled());
    baker->Step(kFrame);
    const glm::vec4 sun = Shader::GetGlobalVector("_SunColor");
    // All three colours are looked up by elevation alone. Load set current equal to target, so the
    // Step has nothing to ease and the values match exactly.
    EXPECT_EQ(sun, baker->sunColor.Evaluate(0.2f));
    EXPECT_EQ(Shader::GetGlobalVector("_ShadowColor"), baker->shadowColor.Evaluate(0.2f));
    EXPECT_EQ(Shader::GetGlobalVector("_BgColor"), baker->bgColor.Evaluate(0.2f));
}

TEST_F(ShadowBakerTest, LampTextureRows) {
    const std::vector<glm::u8vec4> pixels = ShadowBaker::BuildLampPixels();
    ASSERT_EQ(pixels.size(), 32u * 32u);
    // Pixels are stored row by row: j is the column and i the row.
    auto at = [&](int j, int i) { return pixels[static_cast<size_t>(i) * 32 + j]; };
    for (int i : {0, 1}) {
        EXPECT_EQ(glm::u8vec2(at(0, i)), glm::u8vec2(0, 0));
        EXPECT_EQ(glm::u8vec2(at(1, i)), glm::u8vec2(170, 20));
        EXPECT_EQ(glm::u8vec2(at(2, i)), glm::u8vec2(20, 100));
        for (int j = 3; j < 32; j++) EXPECT_EQ(glm::u8vec2(at(j, i)), glm::u8vec2(255, 255)) << j;
    }
    // 31682556 x 255 is 1.88 x 2^32.
    for (int j = 0; j < 32; j++) EXPECT_EQ(at(j, 0).b, 1);
    for (int j = 0; j < 32; j++) EXPECT_EQ(at(j, 1).b, at(0, 1).b);
    // The switch runs one column a row from row 1 and stops at column 28.
    EXPECT_EQ(glm::u8vec2(at(28, 31)), glm::u8vec2(170, 20));
    // Row 31 would put the switch at column 31, but it is held at 28, so column 29 already has the
    // colour that follows it.
    EXPECT_EQ(glm::u8vec2(at(29, 31)), glm::u8vec2(20, 100));
    // Below the limit the switch column equals the row.
    EXPECT_EQ(glm::u8vec2(at(15, 15)), glm::u8vec2(170, 20));
    for (const glm::u8vec4& p : pixels) EXPECT_EQ(p.a, 1);

    // The cast yields null if the global is unset or of another type, hence the assertion before
    // use. The pixel check then shows that the bytes survive the texture's float colours
    // unchanged.
    auto published = std::dynamic_pointer_cast<Texture2D>(Shader::GetGlobalTexture("_LampTex"));
    ASSERT_TRUE(published);
    EXPECT_EQ(published, baker->lampTex);
    EXPECT_EQ(published->wrapMode(), TextureWrapMode::Clamp);
    EXPECT_EQ(Texture2D::ToBytes(published->GetPixel(1, 0)), glm::u8vec4(170, 20, 1, 1));
}

TEST_F(ShadowBakerTest, LampsFadeInAtTheLowestSunThenStopPublishing) {
    SaveData night;
    night.sun.h = 0;
    baker->Load(night);
    int frames = 0;
    // Each frame adds 0.0117, so 85 frames reach 0.992 and the 86th reaches 1. The frame cap ends
    // the loop if the fade stalls.
    while (baker->lamps < 1.0f && frames < 1000) {
        baker->Step(kFrame);
        frames++;
        const glm::vec4 lamp = Shader::GetGlobalVector("_Lamp");
        EXPECT_EQ(lamp, glm::vec4(baker->lamps, 1.0f, 0.0f, 0.0f));
    }
    // 0.7 a second from 0: 1 / 0.7 = 1.43 s.
    EXPECT_EQ(frames, 86);
    EXPECT_NEAR(frames * kFrame, 1.43f, 0.01f);
    // A marker value: if the next Step still published the lamps, the 7s would be overwritten.
    Shader::SetGlobalVector("_Lamp", glm::vec4(7.0f));
    baker->Step(kFrame);
    EXPECT_EQ(Shader::GetGlobalVector("_Lamp"), glm::vec4(7.0f));

    // Any higher sun turns them off again.
    baker->SetY(0.01f);
    baker->Step(0.5f);
    // Fading out runs at the same speed, 1 - 0.5 x 0.7 = 0.65, and the second and third components
    // swap to show the direction.
    EXPECT_NEAR(baker->lamps, 0.65f, 1e-6f);
    EXPECT_EQ(Shader::GetGlobalVector("_Lamp"), glm::vec4(baker->lamps, 0.0f, 1.0f, 0.0f));
}

TEST_F(ShadowBakerTest, FramingFitsTheSunCameraRoundEveryVoxel) {
    AddColumn(glm::vec3(2.0f, 0.0f, 3.0f), 0);
    SaveData save;
    save.sun.h = 128;
    save.sun.r = 40;
    baker->Load(save);
    baker->Step(kFrame);
    EXPECT_EQ(baker->count, 1);
    EXPECT_TRUE(baker->cam->enabled());

    const glm::vec4 range = Shader::GetGlobalVector("_ShadowRange");
    // range.x is the full depth of the box, twice the half depth ez, while orthographicSize is
    // already a half size. One voxel alone would give a tiny box, so the half sizes are held at 3
    // or more.
    const float ez = range.x * 0.5f, o = baker->cam->orthographicSize;
    EXPECT_GE(range.x, 6.0f);
    EXPECT_GE(o, 3.0f);
    EXPECT_FLOAT_EQ(range.y, 1.0f / range.x);
    // The near plane is negative because the camera sits in the middle of the box, not at its
    // edge.
    EXPECT_FLOAT_EQ(baker->cam->nearClipPlane, -ez);
    EXPECT_FLOAT_EQ(baker->cam->farClipPlane, ez);

    // The corners of the camera's view box go to 0 and 1.
    const Transform& t = baker->cam->transform();
    const glm::vec3 lo = ToShadow(t.TransformPoint(glm::vec3(-o, -o, -ez)));
    const glm::vec3 hi = ToShadow(t.TransformPoint(glm::vec3(o, o, ez)));
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(lo[k], 0.0f, 1e-5f) << k;
        EXPECT_NEAR(hi[k], 1.0f, 1e-5f) << k;
    }
    // The bottom of the voxel and a point half a unit up lie well inside the minimum box, clear of
    // its borders.
    for (glm::vec3 p : {glm::vec3(2.0f, 0.0f, 3.0f), glm::vec3(2.0f, 0.5f, 3.0f)}) {
        const glm::vec3 s = ToShadow(p);
        for (int k = 0; k < 3; k++) {
            EXPECT_GT(s[k], 0.2f) << k;
            EXPECT_LT(s[k], 0.8f) << k;
        }
    }
    // The two published matrices must undo each other, so their product is the identity.
    const glm::mat4 round = Shader::GetGlobalMatrix("_ShadowToWorld") * Shader::GetGlobalMatrix("_WorldToShadow");
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) EXPECT_NEAR(round[c][r], c == r ? 1.0f : 0.0f, 1e-4f);
    const glm::vec3 sunDir = glm::vec3(Shader::GetGlobalVector("_SunDir"));
    EXPECT_NEAR(glm::length(sunDir - t.forward()), 0.0f, 1e-5f);
    EXPECT_LT(sunDir.y, 0.0f);

    // A taller build grows the box.
    AddColumn(glm::vec3(-4.0f, 0.0f, 3.0f), 9);
    // The column was put straight into the graph, so the baker has to be told that its framing is
    // out of date.
    baker->SetFramingDirty();
    baker->Step(kFrame);
    EXPECT_EQ(baker->count, 11);
    // 9.5 is half a unit above the top level, 9. The box now fits the build closely, so the points
    // need only lie between 0 and 1.
    for (glm::vec3 p : {glm::vec3(-4.0f, 9.5f, 3.0f), glm::vec3(2.0f, 0.0f, 3.0f), glm::vec3(-4.0f, 0.0f, 3.0f)}) {
        const glm::vec3 s = ToShadow(p);
        for (int k = 0; k < 3; k++) {
            EXPECT_GT(s[k], 0.0f) << k;
            EXPECT_LT(s[k], 1.0f) << k;
        }
    }

    // An empty world keeps the framing and still renders.
    const glm::mat4 before = Shader::GetGlobalMatrix("_WorldToShadow");
    // Only the graph's pointers go; the fixture still owns the corners. The camera was left on by
    // the earlier steps, so it is switched off to show that this request turns it on again.
    graph.corners.clear();
    baker->cam->SetEnabled(false);
    baker->SetFramingDirty();
    baker->BakeShadow();
    baker->Step(kFrame);
    EXPECT_EQ(baker->count, 0);
    EXPECT_EQ(Shader::GetGlobalMatrix("_WorldToShadow"), before);
    EXPECT_TRUE(baker->cam->enabled());
}

TEST_F(ShadowBakerTest, ElevationRunsFromTwoToNinetyDegrees) {
    struct Row {
        glm::vec2 angle;
        float pitch;
    };
    // Pitch is 2 + 88 x elevation, so 0.5 gives 46 degrees. Elevation is limited to 0..1 first,
    // and NaN ends up at the low end. The sun therefore never drops level with the ground.
    const Row rows[] = {{{0.0f, 0.0f}, 2.0f},  {{0.0f, -1.0f}, 2.0f}, {{0.0f, 0.5f}, 46.0f},
                        {{0.0f, 1.0f}, 90.0f}, {{0.0f, 2.0f}, 90.0f}, {{0.0f, NAN}, 2.0f}};
    for (const Row& r : rows) {
        // A yaw of 0 looks along +z, so x stays 0 and the pitch shows in y alone, negative because
        // the sun looks down.
        const glm::vec3 f = ShadowBaker::GetQuaternion(r.angle) * glm::vec3(0.0f, 0.0f, 1.0f);
        EXPECT_NEAR(f.y, -std::sin(glm::radians(r.pitch)), 1e-5f) << r.angle.y;
        EXPECT_NEAR(f.x, 0.0f, 1e-5f);
    }
    // A quarter turn faces +x.
    const glm::vec3 f = ShadowBaker::GetQuaternion(glm::vec2(0.25f, 0.0f)) * glm::vec3(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(f.x, std::cos(glm::radians(2.0f)), 1e-5f);
    EXPECT_NEAR(f.z, 0.0f, 1e-5f);
}

TEST_F(ShadowBakerTest, SunCameraRendersOncePerRequest) {
    auto asset = Kestrow::HamloRenderPipeline::HRPAsset::MakeDefault();
    RenderPipelineManager::SetPipelineAsset(asset.get());
    AddColumn(glm::vec3(0.0f), 2);
    ASSERT_NE(baker->cam, nullptr);
    EXPECT_TRUE(baker->cam->gameObject().CompareTag("ShadowBaker"));
    EXPECT_EQ(baker->cam->targetTexture, baker->tex0.get());
    EXPECT_EQ(baker->tex0->name, "Shadow texture");
    EXPECT_EQ(baker->tex0->format(), TextureFormat::RFloat);
    EXPECT_EQ(baker->tex0->filterMode(), FilterMode::Point);
    EXPECT_EQ(baker->tex0->width(), 512);
    EXPECT_EQ(Shader::GetGlobalTexture("_ShadowTex"), baker->tex0);
    // Texel size holds one over the width and height, then the width and height themselves.
    EXPECT_EQ(Shader::GetGlobalVector("_ShadowTex_TexelSize"), glm::vec4(1.0f / 512.0f, 1.0f / 512.0f, 512.0f, 512.0f));
    EXPECT_TRUE(Shader::GetGlobalTexture("_ShadowNoiseTex"));
    EXPECT_FALSE(baker->cam->enabled());

    // Requests are a flag, not a queue: two before the same Step still lead to one render.
    baker->BakeShadow();
    baker->BakeShadow();
    baker->Step(kFrame);
    EXPECT_TRUE(baker->cam->enabled());
    RenderPipelineManager::RenderFrame();
    EXPECT_EQ(context.Count("Setup ShadowBakerCamera"), 1);
    EXPECT_TRUE(context.Logged("Draw ShadowBaker"));
    // The sun camera draws its own shadow pass only, so unlit objects leave nothing in the shadow
    // texture.
    EXPECT_FALSE(context.Logged("Draw SRPDefaultUnlit"));
    EXPECT_FALSE(baker->cam->enabled());
    // Without clearing, the first frame's setup would still be counted below.
    context.log.clear();
    baker->Step(kFrame);
    RenderPipelineManager::RenderFrame();
    EXPECT_EQ(context.Count("Setup ShadowBakerCamera"), 0);

    // Only the sun camera's own end switches it off.
    Camera& other = GameObject::Create("Other").AddComponent<Camera>();
    // The frame above switched the camera off, so it is turned on by hand and the end event is
    // raised directly, first for a stranger and then for the sun camera.
    baker->cam->SetEnabled(true);
    RenderPipelineManager::endCameraRendering().Invoke(context, other);
    EXPECT_TRUE(baker->cam->enabled());
    RenderPipelineManager::endCameraRendering().Invoke(context, *baker->cam);
    EXPECT_FALSE(baker->cam->enabled());
}

}  // namespace
