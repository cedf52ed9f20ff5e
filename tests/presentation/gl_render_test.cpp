// The GL tier: the renderer and the pipeline on a real (software) device, headless.
#include <gtest/gtest.h>

#include "engine/particles/particle_system.h"
#include "engine/render/conventions.h"
#include "gl_fixture.h"
#include "presentation/render_pipeline.h"
#include "presentation/shader_globals.h"
#include "test_scene.h"

using namespace engine;
using Kestrow::HamloRenderPipeline::HRP;
using Kestrow::HamloRenderPipeline::HRPAsset;

namespace kestrow_test {
namespace {

class GlRender : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped()) return;
        asset = HRPAsset::MakeDefault();
        RenderPipelineManager::SetPipelineAsset(asset.get());
        RegisterUnlit();
    }
    void TearDown() override {
        Kestrow::RenderSettings::ResetForTests();
        GlTest::TearDown();
    }

    // Renders one camera into a fresh target and reads it back.
    Image RenderCamera(Camera& cam, int w, int h, int samplesOfTarget = 1) {
        RenderTextureDescriptor d;
        d.width = w;
        d.height = h;
        d.depthBufferBits = 24;
        d.msaaSamples = samplesOfTarget;
        RenderTexture target(d, "Target");
        cam.targetTexture = &target;
        EXPECT_TRUE(RenderPipelineManager::RenderSingleCamera(cam));
        cam.targetTexture = nullptr;
        return gl->ReadPixels(&target, RectInt{0, 0, w, h});
    }

    // At the origin looking along +z, seeing -1..1 on both axes, cleared to black.
    static Camera& OrthographicCamera() {
        Camera& cam = GameObject::Create("Cam").AddComponent<Camera>();
        cam.clearFlags = CameraClearFlags::SolidColor;
        cam.backgroundColor = glm::vec4(0, 0, 0, 1);
        cam.orthographic = true;
        cam.orthographicSize = 1.0f;
        return cam;
    }

    std::shared_ptr<HRPAsset> asset;
};

TEST_F(GlRender, EveryWorldShaderCompilesInEveryVariant) {
    LogCapture log;
    int programs = 0;
    for (const char* name : {"house", "house_mirror", "ground", "sand", "water", "props", "door", "grid", "sky", "copy",
                             "vignette", "palette_bake", "particles", "highlight"}) {
        std::shared_ptr<ShaderAsset> s = ShaderAsset::Find(name);
        ASSERT_NE(s, nullptr) << name;
        for (int p = 0; p < s->passCount(); p++) {
            EXPECT_NE(s->GetProgram(p, {}), nullptr) << name << " pass " << p;
            programs++;
            for (const std::string& k : s->keywords()) {
                EXPECT_NE(s->GetProgram(p, {k}), nullptr) << name << " pass " << p << " " << k;
                programs++;
            }
        }
    }
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
    EXPECT_GE(programs, 20);
}

TEST_F(GlRender, ShaderThatDoesNotCompileIsLoggedAndSkipped) {
    auto bad = ShaderAsset::Parse(
        "broken", "#pass SRPDefaultUnlit\n#vertex\nvoid main() { nonsense; }\n#fragment\nvoid main() {}\n");
    ASSERT_NE(bad, nullptr);
    ShaderAsset::Register(bad);
    auto material = std::make_shared<Material>("Broken", "broken");
    AddRenderer("Thing", AtlasBox({-1, -1, 4}, {1, 1, 6}, 0), material);
    Camera& cam = GameObject::Create("Cam").AddComponent<Camera>();
    cam.clearFlags = CameraClearFlags::SolidColor;
    cam.backgroundColor = glm::vec4(0, 0, 1, 1);
    LogCapture log;
    Log::SetEcho(false);
    const Image img = RenderCamera(cam, 16, 16);
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "broken pass 0"));
    EXPECT_EQ(img.GetPixel(8, 8), glm::u8vec4(0, 0, 255, 255)) << "the frame still renders";
}

TEST_F(GlRender, ColouredTestSceneMatchesGolden) {
    TestWorld world;
    world.Build();
    world.AddBuildings();
    Kestrow::RenderSettings::msaaCount = 4;
    Camera& cam = GameObject::Create("WorldCamera").AddComponent<Camera>();
    cam.clearFlags = CameraClearFlags::Skybox;
    cam.fieldOfView = 40.0f;
    LookAt(cam, {6.0f, 2.8f, -8.0f}, {0.0f, 1.2f, 0.0f});
    LogCapture log;
    const Image img = RenderCamera(cam, 192, 108);
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
    EXPECT_EQ(log.Count(LogLevel::Warning), 0);
    ExpectMatchesGolden(img, "coloured_scene");
    // The tower (palette colour 5, near white) stands in the middle; the sky is above it.
    const glm::u8vec4 sky = img.GetPixel(96, 104);
    EXPECT_GT(sky.b, sky.r) << "sky at the top";
}

TEST_F(GlRender, FourSampleTriangleResolvesWithBlendedEdges) {
    auto white = std::make_shared<Material>("White", "unlit");
    white->SetColor("_Color", glm::vec4(1.0f));
    auto tri = std::make_shared<Mesh>("Triangle");
    tri->vertices = {{-0.7f, -0.6f, 5.0f}, {0.05f, 0.8f, 5.0f}, {0.9f, -0.75f, 5.0f}};
    tri->triangles = {0, 1, 2};
    AddRenderer("Triangle", tri, white);
    Camera& cam = OrthographicCamera();
    struct Result {
        int partial = 0;
        glm::u8vec4 centre{0};
    };
    auto run = [&](int msaa) {
        // A camera with a target takes the target's samples (the screen's come from msaaCount).
        const Image img = RenderCamera(cam, 32, 32, msaa);
        Result r;
        r.centre = img.GetPixel(16, 14);
        for (int y = 0; y < 32; y++) {
            for (int x = 0; x < 32; x++) {
                const int v = img.GetPixel(x, y).r;
                r.partial += v > 0 && v < 255;
            }
        }
        return r;
    };
    const Result plain = run(1);
    const Result msaa = run(4);
    EXPECT_EQ(plain.partial, 0);
    EXPECT_EQ(plain.centre, glm::u8vec4(255, 255, 255, 255));
    EXPECT_EQ(msaa.centre, glm::u8vec4(255, 255, 255, 255)) << "exact inside";
    EXPECT_GT(msaa.partial, 20) << "edges blend between samples";
    EXPECT_EQ(gl->maxSamples() >= 4, true);
}

TEST_F(GlRender, EightSampleRequestIsClampedToTheDevice) {
    RenderTextureDescriptor d;
    d.width = 8;
    d.height = 8;
    d.msaaSamples = 8;
    RenderTexture t(d);
    ASSERT_TRUE(t.Create());
    EXPECT_EQ(t.antiAliasing(), std::min(8, gl->maxSamples()));
}

TEST_F(GlRender, AtlasCellFiveShowsPaletteColourFive) {
    TestWorld world;
    world.Build();
    RenderTexture* baked = world.textures->bakedTex.get();
    ASSERT_NE(baked, nullptr);
    ASSERT_EQ(baked->width(), 64);
    const Image img = gl->ReadPixels(baked, RectInt{0, 0, 64, 64});
    const auto palette = [&](int c) {
        const Kestrow::Color32 p = world.palette.voxelColors[static_cast<size_t>(c)];
        return glm::u8vec4(p.r, p.g, p.b, p.a);
    };
    // Inside a cell's voxel-colour region the white house texture takes the palette colour.
    for (int c : {0, 5, 9, 14}) {
        const int x = (c & 3) * 16 + 6, y = (c >> 2) * 16 + 10;
        EXPECT_EQ(img.GetPixel(x, y), palette(c)) << "cell " << c;
    }
    const glm::u8vec4 stone = Texture2D::ToBytes(world.materialMaster->stoneColor);
    EXPECT_EQ(img.GetPixel(3 * 16 + 6, 3 * 16 + 10), stone) << "cell 15 is the stone colour";
    // The roof region (top right of a cell) takes the roof colour, the grass region the grass colour.
    EXPECT_EQ(img.GetPixel(16 + 14, 16 + 12), Texture2D::ToBytes(world.materialMaster->roofColor));
    EXPECT_EQ(img.GetPixel(16 + 14, 16 + 3), Texture2D::ToBytes(world.materialMaster->grassColor));
}

TEST_F(GlRender, ParticlesTakeTheNearestPaletteColumnOfTheirRed) {
    TestWorld world;
    world.Build();
    Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));  // colour only
    auto chips = std::make_shared<Material>("Chips", "particles");
    chips->renderQueue = 2500;
    GameObject& o = GameObject::Create("Particles");
    ParticleSystem& ps = o.AddComponent<ParticleSystem>();
    o.AddComponent<MeshRenderer>().SetSharedMaterial(chips);
    ps.main.startSpeed = 0.0f;
    ps.main.startSize = 0.9f;
    ps.shape.scale = glm::vec3(0.0f);
    // Column 14 as it comes back from 8 bits (223/255, a little under 14/16) and column 13 exactly.
    const float reds[2] = {223.0f / 255.0f, 13.0f / 16.0f};
    for (int i = 0; i < 2; i++) {
        o.transform().SetPosition(glm::vec3(i == 0 ? -0.5f : 0.5f, 0.0f, 0.0f));
        ps.main.startColor = glm::vec4(reds[i], 0.0f, 0.0f, 1.0f);
        ps.Emit(1);
    }
    o.transform().SetPosition(glm::vec3(0.0f));
    ps.UpdateMesh();

    Camera& cam = OrthographicCamera();
    cam.transform().SetPosition(glm::vec3(0, 0, -5));
    const Image img = RenderCamera(cam, 32, 16);
    const auto palette = [&](int c) {
        const Kestrow::Color32 p = world.palette.voxelColors[static_cast<size_t>(c)];
        return glm::u8vec4(p.r, p.g, p.b, 255);
    };
    EXPECT_EQ(img.GetPixel(12, 8), palette(14)) << "the left chip";
    EXPECT_EQ(img.GetPixel(20, 8), palette(13)) << "the right chip";
}

TEST_F(GlRender, MeshIsUploadedAgainOnlyWhenItsRevisionMoves) {
    auto white = std::make_shared<Material>("White", "unlit");
    white->SetColor("_Color", glm::vec4(1.0f));
    auto quad = std::make_shared<Mesh>("Quad");
    quad->vertices = {{-1, -1, 5}, {-1, 1, 5}, {1, 1, 5}, {1, -1, 5}};
    quad->triangles = {0, 1, 2, 0, 2, 3};
    quad->MarkDynamic();
    quad->UploadMeshData();
    AddRenderer("Quad", quad, white);
    Camera& cam = OrthographicCamera();
    RenderCamera(cam, 16, 16);
    EXPECT_EQ(gl->stats.meshUploads, 1);
    RenderCamera(cam, 16, 16);
    EXPECT_EQ(gl->stats.meshUploads, 1) << "unchanged mesh stays on the device";
    // Shrink it to the left half; the new contents show once the revision moves.
    for (auto& v : quad->vertices) v.x = std::min(v.x, 0.0f);
    Screen::SetSize(16, 16);
    Image img = RenderCamera(cam, 16, 16);
    EXPECT_EQ(img.GetPixel(12, 8).r, 255) << "old contents until UploadMeshData";
    quad->UploadMeshData();
    img = RenderCamera(cam, 16, 16);
    EXPECT_EQ(gl->stats.meshUploads, 2);
    EXPECT_EQ(img.GetPixel(12, 8).r, 0);
    EXPECT_EQ(img.GetPixel(3, 8).r, 255);
    // A mesh that cannot be drawn is refused with a message, not sent to the device.
    quad->triangles.push_back(99);
    quad->triangles.push_back(0);
    quad->triangles.push_back(1);
    quad->UploadMeshData();
    LogCapture log;
    Log::SetEcho(false);
    img = RenderCamera(cam, 16, 16);
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "points past the last vertex"));
    EXPECT_EQ(img.GetPixel(3, 8).r, 0);
}

TEST_F(GlRender, LeftHandedWorldFacesTheCameraUpright) {
    // A quad in front of the camera, red on its upper half: it must be seen (front faces are
    // clockwise on screen) and upright (y up) in the read-back rows, with +x to the right.
    auto red = std::make_shared<Material>("Red", "unlit");
    red->SetColor("_Color", glm::vec4(1, 0, 0, 1));
    auto green = std::make_shared<Material>("Green", "unlit");
    green->SetColor("_Color", glm::vec4(0, 1, 0, 1));
    auto culledShader = ShaderAsset::Parse(
        "culled", std::string(kUnlitShader).replace(std::string(kUnlitShader).find("Cull Off"), 8, "Cull Back"));
    ShaderAsset::Register(culledShader);
    red->shader = "culled";
    green->shader = "culled";
    auto top = std::make_shared<Mesh>("Top");
    top->vertices = {{-1, 0, 5}, {-1, 1, 5}, {0, 1, 5}, {0, 0, 5}};  // upper left, clockwise as seen
    top->triangles = {0, 1, 2, 0, 2, 3};
    auto back = std::make_shared<Mesh>("Back");
    back->vertices = {{0, -1, 5}, {0, 0, 5}, {1, 0, 5}, {1, -1, 5}};  // lower right, wound the other way
    back->triangles = {0, 2, 1, 0, 3, 2};
    AddRenderer("Top", top, red);
    AddRenderer("Back", back, green);
    Camera& cam = OrthographicCamera();
    Screen::SetSize(16, 16);
    const Image img = RenderCamera(cam, 16, 16);
    EXPECT_EQ(img.GetPixel(4, 12), glm::u8vec4(255, 0, 0, 255)) << "upper left, row 12 counted from the bottom";
    EXPECT_EQ(img.GetPixel(4, 4), glm::u8vec4(0, 0, 0, 255));
    EXPECT_EQ(img.GetPixel(12, 4), glm::u8vec4(0, 0, 0, 255)) << "counter-clockwise faces are culled";
    // The camera's own mapping agrees with what was drawn.
    const glm::vec3 vp = cam.WorldToViewportPoint({-0.5f, 0.5f, 5.0f});
    EXPECT_NEAR(vp.x, 0.25f, 1e-5);
    EXPECT_NEAR(vp.y, 0.75f, 1e-5);
}

TEST_F(GlRender, TexturesOutliveTheDeviceAndAreMadeAgainOnTheNext) {
    auto red = std::make_shared<Texture2D>(2, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) red->SetPixel(x, y, glm::vec4(1, 0, 0, 1));
    red->Apply();
    auto copyOnce = [&]() {
        RenderTexture target(RenderTextureDescriptor{2, 2});
        EXPECT_TRUE(Graphics::Blit(red.get(), &target));
        return gl->ReadPixels(&target, RectInt{0, 0, 2, 2}).GetPixel(1, 1);
    };
    EXPECT_EQ(copyOnce(), glm::u8vec4(255, 0, 0, 255));
    // The renderer goes and comes back (the program keeps its textures meanwhile).
    gl.reset();
    gl = std::make_unique<GLRenderContext>();
    RenderPipelineManager::SetContext(gl.get());
    EXPECT_EQ(copyOnce(), glm::u8vec4(255, 0, 0, 255)) << "uploaded again, not left empty";
}

TEST_F(GlRender, SkyStaysWhenTheCameraIsFarAway) {
    // Far beyond the sky's own far plane of 100 the sky still fills the empty screen.
    ShaderAsset::Find("sky");
    Camera& cam = GameObject::Create("Cam").AddComponent<Camera>();
    cam.clearFlags = CameraClearFlags::Skybox;
    for (glm::vec3 eye : {glm::vec3(0, 2, -5), glm::vec3(3000, 400, -2500)}) {
        LookAt(cam, eye, eye + glm::vec3(0, 0.2f, 1));
        const Image img = RenderCamera(cam, 16, 16);
        const glm::u8vec4 p = img.GetPixel(8, 12);
        EXPECT_GT(p.r + p.g + p.b, 150) << "eye " << eye.x;
        EXPECT_GT(p.b, p.r) << "eye " << eye.x;
    }
}

// The unlit marker with its model matrix per instance rather than per draw.
constexpr const char* kUnlitPerInstanceShader = R"(
uniform mat4 uView;
uniform mat4 uProj;
#pass SRPDefaultUnlit
#state Cull Off
#vertex
in vec3 aPosition;
in mat4 aModel;
void main() { gl_Position = uProj * uView * aModel * vec4(aPosition, 1.0); }
#fragment
uniform vec4 _Color;
out vec4 fragColor;
void main() { fragColor = _Color; }
)";

TEST_F(GlRender, RenderersOfOneMaterialAreOneDrawWhateverTheirMeshes) {
    ShaderAsset::Register(ShaderAsset::Parse("unlit_instanced", kUnlitPerInstanceShader));
    auto square = std::make_shared<Mesh>("Square");
    square->vertices = {{-0.1f, -0.1f, 0}, {-0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}, {0.1f, -0.1f, 0}};
    square->triangles = {0, 1, 2, 0, 2, 3};
    square->UploadMeshData();
    auto bar = std::make_shared<Mesh>("Bar");
    bar->vertices = {{-0.04f, -0.15f, 0}, {-0.04f, 0.15f, 0}, {0.04f, 0.15f, 0}, {0.04f, -0.15f, 0}};
    bar->triangles = {0, 1, 2, 0, 2, 3};
    bar->UploadMeshData();
    auto perDraw = std::make_shared<Material>("PerDraw", "unlit");
    auto perInstance = std::make_shared<Material>("PerInstance", "unlit_instanced");
    for (Material* m : {perDraw.get(), perInstance.get()}) m->SetColor("_Color", glm::vec4(1, 0, 0, 1));
    // A board of tiles, squares and bars in turn, each at its own place, drawn per instance and
    // then again with the matrix per draw.
    std::vector<MeshRenderer*> tiles;
    for (int i = 0; i < 24; i++) {
        GameObject& o = AddRenderer("Tile" + std::to_string(i), i % 2 ? bar : square, perDraw);
        o.transform().SetPosition(
            {-0.75f + 0.3f * static_cast<float>(i % 6), -0.6f + 0.4f * static_cast<float>(i / 6), 5});
        tiles.push_back(o.GetComponent<MeshRenderer>());
    }
    Camera& cam = OrthographicCamera();

    for (MeshRenderer* r : tiles) r->SetSharedMaterial(perInstance);
    gl->stats.drawCalls = 0;
    const Image instanced = RenderCamera(cam, 64, 64);
    EXPECT_EQ(gl->stats.drawCalls, 1) << "one multi-draw of both meshes' instances";
    for (MeshRenderer* r : tiles) r->SetSharedMaterial(perDraw);
    gl->stats.drawCalls = 0;
    const Image each = RenderCamera(cam, 64, 64);
    EXPECT_EQ(gl->stats.drawCalls, 24) << "a uniform matrix: one draw per renderer";
    int red = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) red += instanced.GetPixel(x, y).r == 255;
    EXPECT_GT(red, 24 * 20) << "every tile drawn";
    EXPECT_TRUE(each.pixels == instanced.pixels) << "each instance at its own renderer's place";

    // The same mesh drawn on its own afterwards takes the matrix it is given, not an instance's.
    RenderTextureDescriptor d;
    d.width = d.height = 16;
    d.depthBufferBits = 24;
    RenderTexture target(d, "Single");
    CommandBuffer b("Single");
    b.SetRenderTarget(RenderTargetIdentifier::Of(&target));
    b.ClearRenderTarget(true, true, glm::vec4(0, 0, 0, 1));
    b.SetViewProjectionMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
    b.DrawMesh(square.get(), glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.5f)), perInstance.get());
    ASSERT_TRUE(Graphics::Execute(b));
    const Image single = gl->ReadPixels(&target, RectInt{0, 0, 16, 16});
    EXPECT_EQ(single.GetPixel(12, 12).r, 255);
    EXPECT_EQ(single.GetPixel(8, 8).r, 0);
}

TEST_F(GlRender, MeshesThatShareBuffersKeepTheirOwnVerticesAsTheyGrowAndGo) {
    // Meshes that share the device's buffers: one grows past its room and moves, others take the
    // room it and a removed mesh leave, and one too large for the buffers makes them grow. Each
    // must still draw its own shape.
    ShaderAsset::Register(ShaderAsset::Parse("unlit_instanced", kUnlitPerInstanceShader));
    auto material = std::make_shared<Material>("PerInstance", "unlit_instanced");
    material->SetColor("_Color", glm::vec4(1, 0, 0, 1));
    // Squares of side 0.2 at x0, x0 + 0.3, ...; y from -0.1 to 0.1 moved by y.
    auto squares = [](int count, float x0, float y) {
        auto m = std::make_shared<Mesh>("Squares");
        for (int i = 0; i < count; i++) {
            const float x = x0 + 0.3f * static_cast<float>(i);
            const auto v = static_cast<uint16_t>(m->vertices.size());
            m->vertices.insert(m->vertices.end(),
                               {{x, y - 0.1f, 5}, {x, y + 0.1f, 5}, {x + 0.2f, y + 0.1f, 5}, {x + 0.2f, y - 0.1f, 5}});
            for (uint16_t k : {0, 1, 2, 0, 2, 3}) m->triangles.push_back(static_cast<uint16_t>(v + k));
        }
        m->UploadMeshData();
        return m;
    };
    auto growing = squares(1, -0.9f, 0.6f);
    AddRenderer("Growing", growing, material);
    GameObject& goes = AddRenderer("Goes", squares(1, -0.9f, 0.0f), material);
    AddRenderer("Stays", squares(1, -0.9f, -0.6f), material);
    Camera& cam = OrthographicCamera();
    RenderCamera(cam, 40, 40);

    // Grown to five squares (past its room of four vertices), one renderer removed, two added and
    // one of 20,000 vertices out of sight.
    auto grown = squares(5, -0.9f, 0.6f);
    growing->vertices = grown->vertices;
    growing->triangles = grown->triangles;
    growing->UploadMeshData();
    goes.GetComponent<MeshFilter>()->sharedMesh.reset();  // its room is given back now
    goes.DestroyImmediate();
    AddRenderer("NewA", squares(2, -0.3f, 0.0f), material);
    AddRenderer("NewB", squares(3, -0.3f, -0.6f), material);
    AddRenderer("Large", squares(5000, 2.0f, 0.0f), material);
    gl->stats.drawCalls = 0;
    const Image img = RenderCamera(cam, 40, 40);
    EXPECT_EQ(gl->stats.drawCalls, 1);
    // Pixel (column, row) of a world point in the 40 x 40 picture of -1..1.
    auto red = [&](float x, float y) {
        const int px = static_cast<int>(std::floor((x + 1.0f) * 20.0f)),
                  py = static_cast<int>(std::floor((y + 1.0f) * 20.0f));
        return img.GetPixel(px, py).r == 255;
    };
    for (int i = 0; i < 5; i++) EXPECT_TRUE(red(-0.8f + 0.3f * static_cast<float>(i), 0.6f)) << "grown square " << i;
    EXPECT_FALSE(red(-0.8f, 0.0f)) << "the removed square is gone";
    EXPECT_TRUE(red(-0.2f, 0.0f) && red(0.1f, 0.0f));
    EXPECT_FALSE(red(0.4f, 0.0f));
    EXPECT_TRUE(red(-0.8f, -0.6f)) << "the square that stayed";
    EXPECT_TRUE(red(-0.2f, -0.6f) && red(0.1f, -0.6f) && red(0.4f, -0.6f));
    EXPECT_FALSE(red(0.7f, -0.6f));
    EXPECT_FALSE(red(-0.8f, 0.3f) || red(0.0f, 0.85f)) << "nothing between the rows";
}

TEST_F(GlRender, ChangingMeshJoinsTheSharedBuffersOnceItHasSettled) {
    // A mesh that changes starts in the shared buffers, takes buffers of its own when it
    // outgrows its room there and while it goes on changing, joins the shared buffers again after
    // half a second of frames without a change, is rewritten in place while it fits, and draws
    // its own shape at every step.
    ShaderAsset::Register(ShaderAsset::Parse("unlit_instanced", kUnlitPerInstanceShader));
    auto material = std::make_shared<Material>("PerInstance", "unlit_instanced");
    material->SetColor("_Color", glm::vec4(1, 0, 0, 1));
    // `count` squares of side 0.2 in a row from x = -0.9, y from -0.1 to 0.1 moved by y.
    auto squares = [](Mesh& m, int count, float y) {
        m.vertices.clear();
        m.triangles.clear();
        for (int i = 0; i < count; i++) {
            const float x = -0.9f + 0.3f * static_cast<float>(i);
            const auto v = static_cast<uint16_t>(m.vertices.size());
            m.vertices.insert(m.vertices.end(),
                              {{x, y - 0.1f, 5}, {x, y + 0.1f, 5}, {x + 0.2f, y + 0.1f, 5}, {x + 0.2f, y - 0.1f, 5}});
            for (uint16_t k : {0, 1, 2, 0, 2, 3}) m.triangles.push_back(static_cast<uint16_t>(v + k));
        }
        m.UploadMeshData();
    };
    auto still = std::make_shared<Mesh>("Still");
    squares(*still, 1, -0.6f);
    auto changing = std::make_shared<Mesh>("Changing");
    changing->MarkDynamic();
    squares(*changing, 2, 0.6f);
    auto alsoStill = std::make_shared<Mesh>("AlsoStill");
    squares(*alsoStill, 1, 0.0f);
    // The changing mesh between the two that never change: while it has buffers of its own, the
    // two others are still one draw.
    AddRenderer("Still", still, material);
    AddRenderer("Changing", changing, material);
    AddRenderer("AlsoStill", alsoStill, material);
    Camera& cam = OrthographicCamera();

    Image img;
    auto draw = [&] {
        gl->stats.drawCalls = 0;
        img = RenderCamera(cam, 40, 40);
        return gl->stats.drawCalls;
    };
    // How many squares of the row at y are red, and whether the one after them is not.
    auto row = [&](float y) {
        const int py = static_cast<int>(std::floor((y + 1.0f) * 20.0f));
        int count = 0;
        while (count < 6 && img.GetPixel(static_cast<int>(std::floor((0.2f + 0.3f * count) * 20.0f)), py).r == 255)
            count++;
        return count;
    };
    EXPECT_EQ(draw(), 1) << "new: in the shared buffers at once";
    EXPECT_EQ(row(0.6f), 2);
    for (int frame = 0; frame < 40; frame++) {
        squares(*changing, 3 - frame % 2, 0.6f);
        ASSERT_EQ(draw(), 2) << "frame " << frame
                             << ": the changing mesh from its own buffers, the two others in one draw";
    }
    EXPECT_EQ(row(0.6f), 2);
    EXPECT_EQ(row(-0.6f), 1);
    EXPECT_EQ(row(0.0f), 1);
    for (int frame = 0; frame < 29; frame++) EXPECT_EQ(draw(), 2) << "not settled yet at frame " << frame;
    EXPECT_EQ(draw(), 1) << "settled: one multi-draw with the meshes that never changed";
    EXPECT_EQ(row(0.6f), 2);
    EXPECT_EQ(row(-0.6f), 1);

    struct Step {
        const char* what;
        int squares;
        float y;
        int draws;
    };
    const Step steps[] = {
        {"moved, rewritten in place", 2, 0.5f, 1},
        {"shrunk within its room", 1, 0.6f, 1},
        {"grown past its room: its own buffers again", 5, 0.6f, 2},
    };
    for (const Step& step : steps) {
        squares(*changing, step.squares, step.y);
        EXPECT_EQ(draw(), step.draws) << step.what;
        EXPECT_EQ(row(step.y), step.squares) << step.what;
        EXPECT_EQ(row(-0.6f), 1) << step.what;
        EXPECT_EQ(row(0.0f), 1) << step.what;
    }
}

}  // namespace
}  // namespace kestrow_test
