// The occlusion baker without a GPU: the corner-code lookup, the shadow meshes, the atlas layout
// and its globals, uploads, and the one render each bake asks for.
#include <cfloat>

#include <gtest/gtest.h>

#include "core/layer_master.h"
#include "engine/engine.h"
#include "engine/render/render_context.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "presentation/ao_baker.h"
#include "presentation/render_pipeline.h"
#include "recording_context.h"
#include "world/graph/graph.h"
#include "world/orchestrator/world_master.h"

using namespace engine;
using Kestrow::AoBaker;
using Kestrow::IAoBaker;
using Kestrow::LayerMaster;
using Kestrow::ShadowMesh;
using kestrow_test::RecordingContext;

namespace {

// Fixture that owns a baker, the graph it reads and a context that records render calls instead of
// drawing. Pipeline, shader globals, textures and baker state are reached through static calls, so
// each test has to start from a reset.
class AoBakerTest : public ::testing::Test {
protected:
    // The statics are reset first, and only then is the recording context installed and the baker
    // component made, so nothing set up here is wiped by a later reset.
    AoBakerTest() : runtime(clock) {
        RenderPipelineManager::ResetForTests();
        ShaderAsset::ResetForTests();
        RenderTexture::ResetForTests();
        CommandBufferPool::ResetForTests();
        AoBaker::ResetForTests();
        RenderPipelineManager::SetContext(&context);
        GameObject& o = GameObject::Create("AoBaker");
        baker = &o.AddComponent<AoBaker>();
        baker->graph = &graph;
    }
    // Members are destroyed after this body runs, so the pipeline manager is reset while the
    // context it was given still exists.
    ~AoBakerTest() override {
        RenderPipelineManager::ResetForTests();
        AoBaker::ResetForTests();
    }

    // Compares in bytes, so a colour stored as floats can be checked for exact equality.
    static glm::u8vec4 Texel(const Texture2D& t, int x, int y) { return Texture2D::ToBytes(t.GetPixel(x, y)); }

    // Members are built in the order declared, and the runtime takes the clock, so the clock must
    // stay above it.
    ManualClock clock;
    Runtime runtime;
    RecordingContext context;
    Kestrow::Graphs::Graph graph;
    AoBaker* baker = nullptr;
};

// Every corner holds one of 17 digits, so a cell has 17^4 = 83521 cases. Each is a block of 2 x 2
// texels, 512 blocks to a row, which takes 164 of the 256 rows available.
TEST_F(AoBakerTest, LookupBlocksHoldTheFourCornerDigits) {
    const std::vector<glm::u8vec4> pixels = AoBaker::BuildMarchingSquaresPixels();
    ASSERT_EQ(pixels.size(), 1024u * 512u);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 1024 + x]; };

    // The values match (d + 0.5) / 16 * 255 rounded: digit 7 is 119.53, so 120, and digit 8 is
    // 135.47, so 135. That is why the step between those two is 15 and not 16.
    const uint8_t greys[16] = {8, 24, 40, 56, 72, 88, 104, 120, 135, 151, 167, 183, 199, 215, 231, 247};
    for (int d = 0; d < 16; d++) EXPECT_EQ(AoBaker::DigitColor(d), glm::u8vec4(greys[d], greys[d], greys[d], 0)) << d;
    // Digit 16 is the one that also sets alpha, so an empty corner differs from the greys in two
    // ways.
    EXPECT_EQ(AoBaker::DigitColor(16), glm::u8vec4(255, 255, 255, 255));

    struct Case {
        int d0, d1, d2, d3;
    };
    // The mixed cases put different digits on the corners, so a swapped corner or a wrong power of
    // 17 shows up; the uniform ones could not reveal it.
    const Case cases[] = {{0, 0, 0, 0}, {16, 16, 16, 16}, {3, 16, 15, 7}, {15, 15, 15, 15}, {16, 0, 16, 14}};
    for (const Case& c : cases) {
        // The digits form a base 17 number with d0 lowest. For 3, 16, 15, 7 that is 3 + 272 + 4335
        // + 34391 = 39001, which is block 89 of row 76, so its first texel is (178, 152).
        const int i = c.d0 + 17 * c.d1 + 289 * c.d2 + 4913 * c.d3;
        const int x = 2 * (i % 512), y = 2 * (i / 512);
        // The digits run round the block, not row by row: d2 sits diagonally opposite d0, and d3
        // is directly above or below d0 in the next texel row.
        EXPECT_EQ(at(x, y), AoBaker::DigitColor(c.d0)) << i;
        EXPECT_EQ(at(x + 1, y), AoBaker::DigitColor(c.d1)) << i;
        EXPECT_EQ(at(x + 1, y + 1), AoBaker::DigitColor(c.d2)) << i;
        EXPECT_EQ(at(x, y + 1), AoBaker::DigitColor(c.d3)) << i;
    }
    // The first and the last case, where their blocks lie.
    for (int k = 0; k < 4; k++) EXPECT_EQ(at(k & 1, k >> 1), glm::u8vec4(8, 8, 8, 0));
    // The last case is 83520 = 163 * 512 + 64, hence x = 2 * 64 = 128 and y = 2 * 163 = 326.
    for (int k = 0; k < 4; k++) EXPECT_EQ(at(128 + (k & 1), 326 + (k >> 1)), glm::u8vec4(255, 255, 255, 255));

    // The graph's texture coordinates of a cell land on the centres of its block's texels.
    Kestrow::Graphs::Qube qube;
    const uint8_t codes[4] = {3, 18, 15, 7};  // 18, an empty corner, is digit 16
    for (int k = 0; k < 4; k++) qube.cornerValues[k] = codes[k];
    graph.aoBaker = baker;
    const glm::vec4 uv = graph.ShadowQuadUvs(qube);
    const int i = 3 + 17 * 16 + 289 * 15 + 4913 * 7;
    // For case 39001, uv.x is 178.5 / 1024 and uv.y is 152.5 / 512. Taking off the half texel must
    // leave the whole texel number, or sampling would drift between neighbouring blocks.
    EXPECT_FLOAT_EQ(uv.x * 1024.0f - 0.5f, static_cast<float>(2 * (i % 512)));
    EXPECT_FLOAT_EQ(uv.y * 512.0f - 0.5f, static_cast<float>(2 * (i / 512)));
    EXPECT_NEAR(uv.z - 1.0f - uv.x, 1.0f / 1024.0f, 1e-6f);  // one texel plus the corner flag
    EXPECT_NEAR(uv.w - 1.0f - uv.y, 1.0f / 512.0f, 1e-6f);
}

TEST_F(AoBakerTest, StartMakesTheTargetsAndColoursTheLookupOnce) {
    RenderTexture* voxel = nullptr;
    RenderTexture* ao = nullptr;
    int raised = 0;
    // The listener has to be added before OnStart, because the event is raised during that call
    // and is not expected again.
    AoBaker::onTextures().Add([&](RenderTexture* a, RenderTexture* b) {
        voxel = a;
        ao = b;
        raised++;
    });
    baker->OnStart();
    EXPECT_EQ(raised, 1);
    ASSERT_TRUE(baker->renderTexture0 && baker->renderTexture1);
    EXPECT_EQ(voxel, baker->renderTexture0.get());
    EXPECT_EQ(ao, baker->renderTexture1.get());
    EXPECT_EQ(baker->renderTexture0->name, "Voxel texture");
    EXPECT_EQ(baker->renderTexture1->name, "AO texture");
    for (RenderTexture* t : {voxel, ao}) {
        EXPECT_EQ(t->width(), 512);
        EXPECT_EQ(t->height(), 512);
        EXPECT_EQ(t->depthBufferBits(), 24);
    }
    ASSERT_TRUE(baker->marchingSquaresTex);
    EXPECT_EQ(baker->marchingSquaresTex->width(), 1024);
    EXPECT_EQ(baker->marchingSquaresTex->height(), 512);
    // Texel (129, 327) is the far corner of the last block, so the upload is checked at both ends
    // of the used area.
    EXPECT_EQ(Texel(*baker->marchingSquaresTex, 129, 327), glm::u8vec4(255));
    EXPECT_EQ(Texel(*baker->marchingSquaresTex, 1, 0), glm::u8vec4(8, 8, 8, 0));

    ASSERT_EQ(context.blits.size(), 1u);
    EXPECT_EQ(context.blits[0].source, baker->marchingSquaresTex.get());
    EXPECT_EQ(context.blits[0].dest, baker->coloredMarchingSquaresTex.get());
    EXPECT_EQ(context.blits[0].material, baker->marchingSquaresMaterial.get());

    // Both materials read the blit's result, not the digit texture it was made from.
    EXPECT_EQ(baker->material->GetTexture("_MainTex"), baker->coloredMarchingSquaresTex);
    EXPECT_EQ(baker->stackMaterial->GetTexture("_MainTex"), baker->coloredMarchingSquaresTex);
    EXPECT_EQ(Shader::GetGlobalTexture("_VoxelTex"), baker->renderTexture0);
    EXPECT_EQ(Shader::GetGlobalTexture("_AoTex"), baker->renderTexture1);
    ASSERT_NE(baker->cam, nullptr);
    // The camera stays off after start; a bake is what turns it on.
    EXPECT_FALSE(baker->cam->enabled());
    EXPECT_EQ(baker->cam->targetTexture, baker->renderTexture0.get());
    EXPECT_EQ(baker->cam->cullingMask, 1u << LayerMaster::aoLayer);
}

// A mesh takes 16383 quads of four vertices, 65532 in all, so the highest index, 65531, still fits
// the 16-bit triangle indices.
TEST_F(AoBakerTest, ShadowQuadsArePackedSixteenThousandToAMeshWithATwin) {
    baker->OnStart();
    const IAoBaker::ShadowMeshSlot last = baker->GetShadowMesh(16382);
    ASSERT_EQ(baker->shadowMeshes.size(), 1u);
    EXPECT_EQ(last.mesh, baker->shadowMeshes[0]);
    // Quad 16382 is the last of the first mesh: 16382 * 4 = 65528.
    EXPECT_EQ(last.firstVertex, 65528);
    const IAoBaker::ShadowMeshSlot next = baker->GetShadowMesh(16383);
    ASSERT_EQ(baker->shadowMeshes.size(), 2u);
    EXPECT_EQ(next.mesh, baker->shadowMeshes[1]);
    EXPECT_EQ(next.firstVertex, 0);
    // Asking again for an earlier number finds the existing mesh and adds none.
    EXPECT_EQ(baker->GetShadowMesh(16382).mesh, baker->shadowMeshes[0]);
    EXPECT_EQ(baker->shadowMeshes.size(), 2u);

    // Parent and twin share one mesh but differ in layer and material, so a single upload serves
    // both ways of drawing it.
    for (size_t m = 0; m < 2; m++) {
        GameObject& o = *baker->shadowMeshObjects[m];
        EXPECT_EQ(o.layer, LayerMaster::aoLayer);
        EXPECT_EQ(o.transform().parent(), &baker->transform());
        EXPECT_EQ(o.GetComponent<MeshFilter>()->sharedMesh, baker->shadowMeshes[m]->mesh);
        EXPECT_EQ(o.GetComponent<MeshRenderer>()->sharedMaterial(), baker->material);
        EXPECT_TRUE(baker->shadowMeshes[m]->mesh->isDynamic());
        ASSERT_EQ(o.transform().childCount(), 1);
        GameObject& twin = o.transform().GetChild(0).gameObject();
        EXPECT_EQ(twin.layer, LayerMaster::aoStackLayer);
        EXPECT_EQ(twin.GetComponent<MeshFilter>()->sharedMesh, baker->shadowMeshes[m]->mesh);
        EXPECT_EQ(twin.GetComponent<MeshRenderer>()->sharedMaterial(), baker->stackMaterial);
    }

    // A number past the next mesh still gets a mesh of its own, the ones before it made in order.
    const IAoBaker::ShadowMeshSlot far = baker->GetShadowMesh(3 * 16383 + 5);
    // Quad 3 * 16383 + 5 falls in mesh 3 at vertex 5 * 4 = 20. Mesh 2 did not exist yet and is
    // made on the way, so the list has no gaps.
    ASSERT_EQ(baker->shadowMeshes.size(), 4u);
    EXPECT_EQ(far.mesh, baker->shadowMeshes[3]);
    EXPECT_EQ(far.firstVertex, 20);

    // The error is expected here, so echo is switched off while the capture still receives it.
    LogCapture log;
    Log::SetEcho(false);
    EXPECT_EQ(baker->GetShadowMesh(-1).mesh, nullptr);
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "no shadow quad"));
    EXPECT_EQ(baker->shadowMeshes.size(), 4u);
}

// With n columns there are ceil(layers / n) rows, and the square's side is the larger of n * wx
// and rows * wz. Columns are added while that side strictly shrinks.
TEST_F(AoBakerTest, AtlasColumnsStopWhenTheSquareNoLongerShrinks) {
    struct Row {
        float wx, wz;
        int layers;
        int countX, countY;
        float best;
    };
    // For 6 x 30 with 6 layers the sides are 180, 90 and 60 for n = 1, 2 and 3. At n = 4 the two
    // rows still need 60, so the search ends with 3 columns.
    const Row rows[] = {
        {4.0f, 4.0f, 1, 1, 1, 4.0f},    // one tile
        {10.0f, 6.0f, 1, 1, 1, 10.0f},  // one tile, its longer side
        {8.0f, 8.0f, 4, 2, 2, 16.0f},   // n = 3 gives 24, not smaller than 16
        {8.0f, 8.0f, 5, 2, 3, 24.0f},   // n = 3 gives 24 again: not smaller
        {32.0f, 8.0f, 4, 1, 4, 32.0f},  // wide tiles stack in one column
        {6.0f, 30.0f, 6, 3, 2, 60.0f},  // stops on the plateau at n = 4, though 6 x 1 would give 36
        {4.0f, 4.0f, 0, 1, 1, 4.0f},    // no layer is taken as one
    };
    for (const Row& r : rows) {
        const AoBaker::AtlasLayout l = AoBaker::LayOut(r.wx, r.wz, r.layers);
        EXPECT_EQ(l.countX, r.countX) << r.wx << " " << r.wz << " " << r.layers;
        EXPECT_EQ(l.countY, r.countY) << r.wx << " " << r.wz << " " << r.layers;
        EXPECT_FLOAT_EQ(l.best, r.best) << r.wx << " " << r.wz << " " << r.layers;
    }
}

TEST_F(AoBakerTest, BakePublishesTheAtlasAndUploadsOnlyDirtyMeshes) {
    baker->OnStart();
    // The atlas area reaches 2 units past the bounds on each side: 2 * 5 + 4 = 14 wide and 2 * 3 +
    // 4 = 10 deep. The layer count is boundsHeight + 1.
    graph.shadowMeshBounds.center = glm::vec3(3.0f, 1.0f, -2.0f);
    graph.shadowMeshBounds.extents = glm::vec3(5.0f, 1.0f, 3.0f);
    graph.boundsHeight = 3;
    ShadowMesh& a = *baker->GetShadowMesh(0).mesh;
    // Quad 16383 opens the second mesh, which gives one mesh left clean and one to be marked
    // dirty.
    ShadowMesh& b = *baker->GetShadowMesh(16383).mesh;
    b.shadowMeshVerts = {{0, 0.5f, 0}, {1, 0.5f, 0}, {1, 0.5f, 1}, {0, 0.5f, 1}};
    b.shadowMeshUvs = {{0.1f, 0.1f}, {1.1f, 0.1f}, {1.1f, 1.1f}, {0.1f, 1.1f}};
    b.shadowMeshTris = {0, 1, 2, 2, 3, 0, 0, 2, 7};  // the last triangle points past the vertices
    b.dirty = true;
    // Revisions are noted before the bake, since a changed number is how an upload is recognised
    // afterwards.
    const uint64_t revisionA = a.mesh->revision, revisionB = b.mesh->revision;

    LogCapture log;
    Log::SetEcho(false);
    baker->BakeAo();
    Log::SetEcho(true);

    // Wx = 14, Wz = 10 and 4 layers: 2 x 2 tiles in a square of 28.
    EXPECT_EQ(baker->totalCount, 4);
    EXPECT_EQ(baker->countX, 2);
    EXPECT_EQ(baker->countY, 2);
    const glm::vec4 uvSize = Shader::GetGlobalVector("_Tex3dUvSize");
    // x and y are one tile's share of the square, 14 / 28 and 10 / 28; z is one world unit's share
    // and w the number of columns. The second vector holds the reciprocals.
    EXPECT_FLOAT_EQ(uvSize.x, 0.5f);
    EXPECT_FLOAT_EQ(uvSize.y, 10.0f / 28.0f);
    EXPECT_FLOAT_EQ(uvSize.z, 1.0f / 28.0f);
    EXPECT_FLOAT_EQ(uvSize.w, 2.0f);
    EXPECT_EQ(baker->texParams, uvSize);
    const glm::vec4 inv = Shader::GetGlobalVector("_Tex3dUvInvSize");
    EXPECT_FLOAT_EQ(inv.x, 2.0f);
    EXPECT_FLOAT_EQ(inv.y, 2.8f);
    EXPECT_FLOAT_EQ(inv.z, 28.0f);
    EXPECT_FLOAT_EQ(inv.w, 0.5f);
    // The corner is the centre less the extents less the margin: 3 - 5 - 2 = -4 and -2 - 3 - 2 =
    // -7. The size follows in z and w.
    EXPECT_EQ(Shader::GetGlobalVector("_Tex3dWorldBounds"), glm::vec4(-4.0f, -7.0f, 14.0f, 10.0f));

    EXPECT_EQ(a.mesh->revision, revisionA);
    EXPECT_GT(b.mesh->revision, revisionB);
    EXPECT_FALSE(b.dirty);
    EXPECT_EQ(b.mesh->vertices.size(), 4u);
    EXPECT_EQ(b.mesh->uv.size(), 4u);
    // Only the triangle with index 7 goes, as there are four vertices; the two good ones keep
    // their order.
    EXPECT_EQ(b.mesh->triangles, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "dropped 1 triangles"));
    // The bounds are huge and centred on the origin rather than fitted to the vertices, so culling
    // by them does not drop the mesh wherever its quads lie.
    EXPECT_GE(b.mesh->bounds.extents.x, FLT_MAX * 0.25f);
    EXPECT_EQ(b.mesh->bounds.center, glm::vec3(0.0f));
    EXPECT_TRUE(baker->cam->enabled());

    // Through the orchestrator's graph when none is linked.
    Kestrow::WorldMaster& master = GameObject::Create("World").AddComponent<Kestrow::WorldMaster>();
    master.graph = &graph;
    baker->graph = nullptr;
    baker->master = &master;
    // With height 0 there is a single layer, so the square's side is simply the longer side of the
    // tile, 14.
    graph.boundsHeight = 0;
    baker->BakeAo();
    EXPECT_EQ(baker->totalCount, 1);
    EXPECT_EQ(baker->countX, 1);
    EXPECT_FLOAT_EQ(Shader::GetGlobalVector("_Tex3dUvInvSize").z, 14.0f);
}

TEST_F(AoBakerTest, EachBakeGivesOneRenderAndOneSpread) {
    auto asset = Kestrow::HamloRenderPipeline::HRPAsset::MakeDefault();
    RenderPipelineManager::SetPipelineAsset(asset.get());
    baker->OnStart();
    Camera& world = GameObject::Create("WorldCamera").AddComponent<Camera>();
    world.clearFlags = CameraClearFlags::SolidColor;

    // A bake only asks for a render by enabling the camera, so three in a row before a frame
    // collapse into one.
    for (int i = 0; i < 3; i++) baker->BakeAo();
    RenderPipelineManager::RenderFrame();
    EXPECT_EQ(context.Count("Setup AoBakerCamera"), 1);
    EXPECT_EQ(context.Count("Cmd AoBaker.OnPostRender"), 1);
    EXPECT_TRUE(context.Logged("  Blit Voxel texture -> AO texture with AoSpreader"));
    EXPECT_EQ(baker->rendersServed, 1);
    EXPECT_FALSE(baker->cam->enabled());
    // The baking camera draws before the world's.
    const std::vector<std::string> calls = context.Calls();
    const auto aoAt = std::find(calls.begin(), calls.end(), "Setup AoBakerCamera");
    const auto worldAt = std::find(calls.begin(), calls.end(), "Setup WorldCamera");
    EXPECT_LT(aoAt - calls.begin(), worldAt - calls.begin());

    // The log is emptied so the counts below belong to the second frame alone, for which no bake
    // was asked.
    context.log.clear();
    RenderPipelineManager::RenderFrame();
    EXPECT_EQ(context.Count("Setup AoBakerCamera"), 0);
    EXPECT_EQ(context.Count("Cmd AoBaker.OnPostRender"), 0);

    // Another camera's end changes nothing.
    baker->BakeAo();
    // The event is raised by hand with the world camera; the baker must recognise its own camera
    // and leave the pending request standing.
    RenderPipelineManager::endCameraRendering().Invoke(context, world);
    EXPECT_TRUE(baker->cam->enabled());
    EXPECT_EQ(baker->rendersServed, 1);

    // Disabled, the baker no longer listens; enabled again, it binds its textures again.
    baker->SetEnabled(false);
    // Even its own camera's end goes unheard now, so the request made before disabling stays
    // pending.
    RenderPipelineManager::endCameraRendering().Invoke(context, *baker->cam);
    EXPECT_TRUE(baker->cam->enabled());
    // The global is cleared first, so finding it set again proves that enabling did the binding.
    Shader::SetGlobalTexture("_AoTex", nullptr);
    baker->SetEnabled(true);
    EXPECT_EQ(Shader::GetGlobalTexture("_AoTex"), baker->renderTexture1);
    // The request that waited through the disabled spell is served now, which brings the count
    // from 1 to 2.
    RenderPipelineManager::endCameraRendering().Invoke(context, *baker->cam);
    EXPECT_FALSE(baker->cam->enabled());
    EXPECT_EQ(baker->rendersServed, 2);
}

}  // namespace
