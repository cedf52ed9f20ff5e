// The render pipeline's order of work, read from a recording back end.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/render/render_context.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "presentation/render_pipeline.h"
#include "recording_context.h"

using namespace engine;
using Kestrow::HamloRenderPipeline::CustomCameraProjection;
using Kestrow::HamloRenderPipeline::HRP;
using Kestrow::HamloRenderPipeline::HRPAsset;
using Kestrow::HamloRenderPipeline::TextFps;
using kestrow_test::RecordingContext;

namespace {

// Two passes told apart by tag, so one material can answer both camera kinds. A plain camera picks
// SRPDefaultUnlit and a camera tagged ShadowBaker picks the other. There is no LateOpaque pass, so
// a renderer with this shader is not drawn a second time after the opaque draw.
constexpr const char* kTwoPassShader = R"(
#pass SRPDefaultUnlit
#vertex
void main() {}
#fragment
void main() {}
#pass ShadowBaker
#vertex
void main() {}
#fragment
void main() {}
)";

// Holds LateOpaque alone, so its renderers are passed over by the opaque draw and by a shadow
// camera, and turn up only in the last draw of a plain camera.
constexpr const char* kLateShader = R"(
#pass LateOpaque
#vertex
void main() {}
#fragment
void main() {}
)";

// Gives each test a fresh pipeline, runtime and recorder, and puts back the static state that
// tests change. A test builds cameras and renderers with the helpers, calls Render and compares
// what the recorder wrote down. Settings, shaders and the command buffer pool are static and would
// otherwise carry over from one test to the next.
class PipelineTest : public ::testing::Test {
protected:
    PipelineTest() : runtime(clock) {
        RenderPipelineManager::ResetForTests();
        ShaderAsset::ResetForTests();
        RenderTexture::ResetForTests();
        CommandBufferPool::ResetForTests();
        // With one sample the cameras draw straight to their target. Tests that want the _MSAATex
        // steps in the log raise this before they render.
        Kestrow::RenderSettings::msaaCount = 1;
        asset = HRPAsset::MakeDefault();
        pipeline = std::make_unique<HRP>(asset.get());
        // Must follow ShaderAsset::ResetForTests above. Materials name their shader by these
        // strings, "twopass" and "late".
        ShaderAsset::Register(ShaderAsset::Parse("twopass", kTwoPassShader));
        ShaderAsset::Register(ShaderAsset::Parse("late", kLateShader));
    }
    // Runs while the pipeline, the context and the runtime still exist, since members are
    // destroyed after the destructor body.
    ~PipelineTest() override {
        Kestrow::RenderSettings::ResetForTests();
        QualitySettings::ResetForTests();
        RenderPipelineManager::ResetForTests();
        ShaderAsset::ResetForTests();
    }

    Camera& MakeCamera(const std::string& name, CameraClearFlags clear, float depth = 0.0f) {
        GameObject& o = GameObject::Create(name);
        Camera& c = o.AddComponent<Camera>();
        c.clearFlags = clear;
        c.depth = depth;
        return c;
    }

    // Every call makes its own one-triangle mesh, so two renderers never share one unless the test
    // replaces sharedMesh afterwards. The layer is a bit number, matched against a camera's
    // cullingMask: layer 8 needs bit 1u << 8.
    GameObject& MakeRenderer(const std::string& name, int layer, std::shared_ptr<Material> material) {
        GameObject& o = GameObject::Create(name);
        o.layer = layer;
        auto& mf = o.AddComponent<MeshFilter>();
        mf.sharedMesh = std::make_shared<Mesh>(name);
        mf.sharedMesh->vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
        mf.sharedMesh->triangles = {0, 1, 2};
        o.AddComponent<MeshRenderer>().SetSharedMaterial(std::move(material));
        return o;
    }

    // The vector is taken by value and lives until the call returns, which keeps the span valid
    // for the whole frame. The recorder is not cleared here, so a second Render appends to the
    // first one's lines.
    void Render(std::vector<Camera*> cameras) {
        pipeline->Render(context, std::span<Camera* const>(cameras.data(), cameras.size()));
    }

    // Must stay declared before runtime: members are built in declaration order, and the runtime's
    // constructor is handed this clock.
    ManualClock clock;
    Runtime runtime;
    RecordingContext context;
    std::shared_ptr<HRPAsset> asset;
    std::unique_ptr<HRP> pipeline;
};

TEST_F(PipelineTest, MsaaCountFromQualityOnlyWhenUnset) {
    struct Case {
        int preset, quality, expected;
    };
    // A preset of -1 means unset, and the quality level then decides: 0 gives 1 sample, 1 to 3
    // give 4, and 8 stays 8. A preset of 1 or 2 wins over a quality of 8. A preset of 0 with a
    // quality of -3 must still end at 1, never at zero or below.
    const Case cases[] = {{-1, 0, 1}, {-1, 2, 4}, {-1, 3, 4}, {-1, 8, 8}, {-1, 1, 4}, {0, -3, 1}, {1, 8, 1}, {2, 8, 2}};
    for (const Case& c : cases) {
        Kestrow::RenderSettings::msaaCount = c.preset;
        QualitySettings::antiAliasing = c.quality;
        // A new asset for each case, made after both statics are written, so that the count is
        // worked out from this row's values.
        HRPAsset a;
        auto p = a.CreatePipeline();
        EXPECT_EQ(Kestrow::RenderSettings::msaaCount, c.expected) << "preset " << c.preset << " quality " << c.quality;
    }
}

TEST_F(PipelineTest, SkyboxCameraWithoutMultisampling) {
    Camera& cam = MakeCamera("World", CameraClearFlags::Skybox);
    Render({&cam});
    // Only depth is cleared, because the sky fills the colour. The sky comes after the opaque and
    // door draws and before LateOpaque. The matrices are set once before its two passes and once
    // after them; the log holds no matrix values, so this checks only where the calls stand. At
    // one sample there is no temporary target and no Finalize buffer.
    const std::vector<std::string> expected = {"Setup World",
                                               "Cmd World",
                                               "  Clear depth",
                                               "Draw SRPDefaultUnlit",
                                               "Draw DoorStencil",
                                               "Draw DoorHole",
                                               "Draw DoorColor",
                                               "Cmd Skybox",
                                               "  SetViewProjectionMatrices",
                                               "  DrawMesh Skybox pass 0",
                                               "  DrawMesh Skybox pass 1",
                                               "  SetViewProjectionMatrices",
                                               "Draw LateOpaque",
                                               "Submit"};
    EXPECT_EQ(context.log, expected);
}

TEST_F(PipelineTest, SolidColourCameraThroughMultisampleTarget) {
    // Set after the fixture built the pipeline, so the count has to be read when rendering, not
    // remembered from construction.
    Kestrow::RenderSettings::msaaCount = 4;
    Screen::SetSize(320, 180);
    Camera& cam = MakeCamera("World", CameraClearFlags::SolidColor);
    Render({&cam});
    // The temporary target takes the screen's 320x180 and is bound before the clear, so that the
    // clear lands in it. LateOpaque is drawn before the blit, or its pixels would miss the
    // picture, and the target is released only once it has been copied. A solid colour camera
    // clears colour too and gets no sky.
    const std::vector<std::string> expected = {"Setup World",
                                               "Cmd World",
                                               "  GetTemporaryRT _MSAATex 320x180 depth 32 samples 4",
                                               "  SetRenderTarget _MSAATex",
                                               "  Clear depth color",
                                               "Draw SRPDefaultUnlit",
                                               "Draw DoorStencil",
                                               "Draw DoorHole",
                                               "Draw DoorColor",
                                               "Draw LateOpaque",
                                               "Cmd Finalize",
                                               "  Blit _MSAATex -> CameraTarget",
                                               "  ReleaseTemporaryRT _MSAATex",
                                               "Submit"};
    EXPECT_EQ(context.log, expected);
}

TEST_F(PipelineTest, ShadowCameraDrawsOnlyItsPassEvenWhenClearingToSkybox) {
    Camera& cam = MakeCamera("Sun", CameraClearFlags::Skybox);
    // The tag on the game object, not the clear flags, turns this into a shadow camera. The Skybox
    // flag still limits the clear to depth, but the sky, the door passes and LateOpaque all drop
    // out.
    cam.gameObject().tag = "ShadowBaker";
    Render({&cam});
    const std::vector<std::string> expected = {"Setup Sun", "Cmd Sun", "  Clear depth", "Draw ShadowBaker", "Submit"};
    EXPECT_EQ(context.log, expected);
}

TEST_F(PipelineTest, MultisampledTargetTextureDecidesTheSamples) {
    RenderTextureDescriptor d;
    d.width = 64;
    d.height = 32;
    d.msaaSamples = 8;
    RenderTexture target(d, "Target");
    Camera& cam = MakeCamera("Capture", CameraClearFlags::SolidColor);
    cam.targetTexture = &target;
    // One sample in the settings against 8 in the texture: the 8 in the expected line can
    // therefore only come from the texture, as does the 64x32 size.
    Kestrow::RenderSettings::msaaCount = 1;
    Render({&cam});
    EXPECT_TRUE(context.Logged("  GetTemporaryRT _MSAATex 64x32 depth 32 samples 8"));
    EXPECT_TRUE(context.Logged("  Blit _MSAATex -> CameraTarget"));

    // Logged searches the whole log, so lines left from the last Render would satisfy the checks
    // below. For the EXPECT_FALSE checks further down they would make the test fail.
    context.log.clear();
    context.samplesLimit = 4;  // a device that makes at most 4
    Render({&cam});
    EXPECT_TRUE(context.Logged("  GetTemporaryRT _MSAATex 64x32 depth 32 samples 4"));

    context.log.clear();
    // The texture still asks for 8 samples, but the camera's own switch wins, so neither the
    // temporary target nor the final blit is recorded.
    cam.allowMSAA = false;
    Render({&cam});
    EXPECT_FALSE(context.Logged("Cmd Finalize"));
    EXPECT_FALSE(context.Logged("  SetRenderTarget _MSAATex"));
}

// The two cameras to be skipped have the lowest depths, -5 and -4, so they would come first if
// they got through. The rest are passed out of order and must come out by rising depth: C at -3, B
// at -2, A at 0. The null entry must be passed over without a crash.
TEST_F(PipelineTest, SkipsDisabledAndInactiveCamerasAndSortsByDepth) {
    Camera& a = MakeCamera("A", CameraClearFlags::SolidColor, 0.0f);
    Camera& off = MakeCamera("Off", CameraClearFlags::SolidColor, -5.0f);
    off.SetEnabled(false);
    Camera& hidden = MakeCamera("Hidden", CameraClearFlags::SolidColor, -4.0f);
    hidden.gameObject().SetActive(false);
    Camera& b = MakeCamera("B", CameraClearFlags::SolidColor, -2.0f);
    Camera& c = MakeCamera("C", CameraClearFlags::SolidColor, -3.0f);
    Render({&a, &off, &hidden, &b, &c, nullptr});
    std::vector<std::string> setups;
    for (const std::string& l : context.log) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (l.rfind("Setup ", 0) == 0) setups.push_back(l);
    }
    EXPECT_EQ(setups, (std::vector<std::string>{"Setup C", "Setup B", "Setup A"}));
}

TEST_F(PipelineTest, NotificationsAroundFrameAndCameras) {
    Camera& a = MakeCamera("A", CameraClearFlags::SolidColor, 0.0f);
    Camera& b = MakeCamera("B", CameraClearFlags::SolidColor, 1.0f);
    // More than one sample brings in the Finalize buffer, which lets the expected list show that
    // the end-of-camera call comes after it.
    Kestrow::RenderSettings::msaaCount = 2;
    // The handles c1 to c4 are kept in locals so that they outlive the Render call below.
    auto c1 =
        RenderPipelineManager::beginFrameRendering().AddScoped([&](RenderContext&, std::span<Camera* const> cams) {
            context.log.push_back("FrameBegin " + std::to_string(cams.size()));
        });
    auto c2 = RenderPipelineManager::beginCameraRendering().AddScoped(
        [&](RenderContext&, Camera& c) { context.log.push_back("CameraBegin " + c.gameObject().name); });
    auto c3 = RenderPipelineManager::endCameraRendering().AddScoped([&](RenderContext& ctx, Camera& c) {
        context.log.push_back("CameraEnd " + c.gameObject().name);
        // As the occlusion baker does: its own list on the context it was given.
        CommandBuffer* own = CommandBufferPool::Get("AoBaker.OnPostRender");
        // The buffer holds no commands, so it adds just its "Cmd" line. That line falls between
        // this camera's end and the next camera's setup, or before FrameEnd for the last camera.
        ctx.ExecuteCommandBuffer(*own);
        CommandBufferPool::Release(own);
    });
    auto c4 = RenderPipelineManager::endFrameRendering().AddScoped(
        [&](RenderContext&, std::span<Camera* const>) { context.log.push_back("FrameEnd"); });
    // Passed in reverse: A has depth 0 and B depth 1, so A is set up first. FrameBegin counts both
    // cameras.
    Render({&b, &a});
    // Calls drops the indented command lines, so the clears and blits need not be listed here.
    const std::vector<std::string> calls = context.Calls();
    // CameraBegin follows the camera's first buffer, so a listener finds the target already bound
    // and cleared. There is one Submit for the whole frame, after FrameEnd, so work added by any
    // of the listeners is still part of it.
    const std::vector<std::string> expected = {"FrameBegin 2",
                                               "Setup A",
                                               "Cmd A",
                                               "CameraBegin A",
                                               "Draw SRPDefaultUnlit",
                                               "Draw DoorStencil",
                                               "Draw DoorHole",
                                               "Draw DoorColor",
                                               "Draw LateOpaque",
                                               "Cmd Finalize",
                                               "CameraEnd A",
                                               "Cmd AoBaker.OnPostRender",
                                               "Setup B",
                                               "Cmd B",
                                               "CameraBegin B",
                                               "Draw SRPDefaultUnlit",
                                               "Draw DoorStencil",
                                               "Draw DoorHole",
                                               "Draw DoorColor",
                                               "Draw LateOpaque",
                                               "Cmd Finalize",
                                               "CameraEnd B",
                                               "Cmd AoBaker.OnPostRender",
                                               "FrameEnd",
                                               "Submit"};
    EXPECT_EQ(calls, expected);
    // Every buffer taken from the pool has been given back, by the pipeline as well as by the
    // listener above.
    EXPECT_EQ(CommandBufferPool::outstanding(), 0);
}

// Each renderer tests one reason to be drawn or left out. Window has the right layer and passes,
// so its queue of 3000 alone keeps it out; Odd names a shader that was never registered; Ao sits
// on layer 11, which neither mask holds. Sun has depth -2 and renders before World, so Wall
// appears first under ShadowBaker and then under SRPDefaultUnlit.
TEST_F(PipelineTest, RenderersDrawnByPassTagLayerAndQueue) {
    auto lit = std::make_shared<Material>("Lit", "twopass");
    auto late = std::make_shared<Material>("Late", "late");
    auto transparent = std::make_shared<Material>("Glass", "twopass");
    transparent->renderQueue = 3000;
    auto missing = std::make_shared<Material>("NoShader", "nosuchshader");
    MakeRenderer("Wall", 8, lit);
    MakeRenderer("GridPatch", 10, late);
    MakeRenderer("Window", 8, transparent);
    MakeRenderer("Odd", 8, missing);
    MakeRenderer("Ao", 11, lit);
    Camera& world = MakeCamera("World", CameraClearFlags::SolidColor);
    world.cullingMask = (1u << 8) | (1u << 10);
    Camera& sun = MakeCamera("Sun", CameraClearFlags::SolidColor, -2.0f);
    sun.gameObject().tag = "ShadowBaker";
    sun.cullingMask = 1u << 8;
    Render({&world, &sun});
    const std::vector<std::string> expected = {"ShadowBaker Wall", "SRPDefaultUnlit Wall", "LateOpaque GridPatch"};
    EXPECT_EQ(context.drawnRenderers, expected);
}

// Created in the order M1, M2, M1, which would mean two material switches. The expected order has
// one: "another" goes first, though registered last, and the two M1 renderers follow in the order
// they were made.
TEST_F(PipelineTest, OpaqueDrawsAreGroupedByShaderThenMaterial) {
    ShaderAsset::Register(ShaderAsset::Parse("another", kTwoPassShader));
    auto m1 = std::make_shared<Material>("M1", "twopass");
    auto m2 = std::make_shared<Material>("M2", "another");
    MakeRenderer("first", 0, m1);
    MakeRenderer("second", 0, m2);
    MakeRenderer("third", 0, m1);
    Camera& cam = MakeCamera("World", CameraClearFlags::SolidColor);
    Render({&cam});
    const std::vector<std::string> expected = {"SRPDefaultUnlit second", "SRPDefaultUnlit first",
                                               "SRPDefaultUnlit third"};
    EXPECT_EQ(context.drawnRenderers, expected);
}

TEST_F(PipelineTest, DrawsOfOneMeshAreGatheredWhereTheirOrderCannotShow) {
    // Two meshes in turn under one material: an opaque pass draws each mesh's renderers together
    // (one instanced draw each); a blended pass keeps the renderers' order, which shows in its
    // picture.
    ShaderAsset::Register(ShaderAsset::Parse("blended", R"(
#pass LateOpaque
#state Blend SrcAlpha OneMinusSrcAlpha
#vertex
void main() {}
#fragment
void main() {}
)"));
    auto opaque = std::make_shared<Material>("Opaque", "twopass");
    auto blended = std::make_shared<Material>("Blended", "blended");
    auto a = std::make_shared<Mesh>("A"), b = std::make_shared<Mesh>("B");
    for (const auto& m : {a, b}) {
        m->vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
        m->triangles = {0, 1, 2};
    }
    // Even numbers get mesh a and odd ones mesh b, so neighbours never share a mesh. Gathering by
    // mesh turns 0 1 2 3 into 0 2 1 3, which is what the opaque names must show, while the blended
    // names stay in order.
    for (int i = 0; i < 4; i++) {
        for (const auto& material : {opaque, blended}) {
            GameObject& o = MakeRenderer(material->name + std::to_string(i), 0, material);
            o.GetComponent<MeshFilter>()->sharedMesh = i % 2 ? b : a;
        }
    }
    Camera& cam = MakeCamera("World", CameraClearFlags::SolidColor);
    Render({&cam});
    const std::vector<std::string> expected = {
        "SRPDefaultUnlit Opaque0", "SRPDefaultUnlit Opaque2", "SRPDefaultUnlit Opaque1", "SRPDefaultUnlit Opaque3",
        "LateOpaque Blended0",     "LateOpaque Blended1",     "LateOpaque Blended2",     "LateOpaque Blended3"};
    EXPECT_EQ(context.drawnRenderers, expected);

    // The runs an instanced draw takes: one per mesh where gathered, one per renderer where not.
    CullingParameters parameters;
    // Culls and selects again outside the pipeline, since the recorder's names show the order of
    // draws but not how they are split into runs.
    context.TryGetCullingParameters(cam, parameters);
    const CullingResults culling = context.Cull(parameters);
    DrawingSettings drawing;
    drawing.enableInstancing = true;
    drawing.passTags = {"SRPDefaultUnlit"};
    FilteringSettings filtering;
    // Opaque0 and Opaque2 form one run, Opaque1 and Opaque3 the other.
    EXPECT_EQ(InstanceRuns(SelectDraws(culling, drawing, filtering)).size(), 2u);
    drawing.passTags = {"LateOpaque"};
    drawing.sorting = SortingCriteria::RenderQueueThenStateChanges;
    // In the kept order a, b, a, b the mesh changes at each step, so no run is longer than one
    // renderer.
    EXPECT_EQ(InstanceRuns(SelectDraws(culling, drawing, filtering)).size(), 4u);
}

TEST_F(PipelineTest, CustomProjectionSurvivesAnAspectChange) {
    Screen::SetSize(1600, 900);
    Camera& cam = MakeCamera("World", CameraClearFlags::Skybox);
    cam.gameObject().AddComponent<CustomCameraProjection>();
    // Taken at 1600x900, before any tick, as the matrix that must come back unchanged.
    const glm::mat4 wide = cam.projectionMatrix();
    clock.Advance(16000);
    runtime.Tick(1.0f / 60.0f);
    // The aspect falls from about 1.78 to about 0.67, and the tick after it gives the component
    // its chance to put the projection back.
    Screen::SetSize(600, 900);
    runtime.Tick(1.0f / 60.0f);
    EXPECT_EQ(cam.projectionMatrix(), wide);
    // Without it the aspect change shows.
    Camera& plain = MakeCamera("Plain", CameraClearFlags::Skybox);
    // Guards the check above: if the aspect had no effect on a projection, that check would pass
    // without the component doing anything.
    EXPECT_NE(plain.projectionMatrix(), wide);
}

TEST(TextFps, SampledRateIsAWholeNumberRoundedHalfToEven) {
    struct Case {
        float dt, fps;
    };
    // 0.0167 gives about 59.9 and rounds to 60. 0.4 gives 2.5, a tie, which goes to the even 2
    // where rounding halves up would give 3. A frame time of 0 must give 0, not a division by
    // zero.
    const Case cases[] = {{1.0f / 60.0f, 60.0f}, {0.0167f, 60.0f},   {1.0f / 30.0f, 30.0f},
                          {0.4f, 2.0f},          {0.2857143f, 4.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(TextFps::SampleFps(c.dt), c.fps) << c.dt;
}

TEST_F(PipelineTest, FpsLabelShowsTheSampledRate) {
    GameObject& o = GameObject::Create("Fps");
    TextFps& fps = o.AddComponent<TextFps>();
    std::string label;
    // The component writes through this pointer, so the string has to outlive the ticks below.
    fps.textComponent = &label;
    // The rate comes from the time passed to Tick, 1/50 s here; the manual clock is not moved in
    // this test.
    for (int i = 0; i < 3; i++) runtime.Tick(1.0f / 50.0f);
    EXPECT_EQ(label, "50 FPS");
}

}  // namespace
