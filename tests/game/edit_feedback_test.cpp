// The cursor highlight and the edit feedback in the running game: the highlight is the world's own
// geometry round the hovered vertex (or the sea quads round it), and edits made through the edit
// history throw their bursts, dust and splashes into the picture. The hover data is filled by
// hand, as the pointer would fill it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/audio_wav.h"
#include "engine/mesh.h"
#include "engine/particles/particle_system.h"
#include "engine/shader.h"
#include "game/share_code_shot.h"
#include "game_fixture.h"
#include "input/orbital_camera.h"
#include "persistence/slots/save_camera.h"
#include "presentation/audio/audio_source_pool.h"
#include "presentation/screenshot_camera.h"

namespace Kestrow::GameTest {
namespace {

struct PointKey {
    int64_t x, y, z;
    auto operator<=>(const PointKey&) const = default;
};
PointKey KeyOf(glm::vec3 p) { return {std::llround(p.x * 1e4), std::llround(p.y * 1e4), std::llround(p.z * 1e4)}; }

class EditFeedbackGame : public ::testing::Test {
protected:
    void SetUp() override {
        run = std::make_unique<GameRun>(640, 360);
        if (!run->ready()) GTEST_SKIP() << "no OpenGL 4 context";
        ASSERT_TRUE(run->Boot());
        Game::TownPlan plan;
        {
            Game::TownSketch sketch(GridLibrary());
            plan = Game::Block3x3(sketch, 2);
        }
        run->log.Clear();
        ASSERT_EQ(run->Shoot(plan.ShareCode()).status(), Game::ShareCodeShot::Status::Done);
        // The tallest column of the block.
        for (const Graphs::Corner* c : run->graph().corners) {
            if (!tallest || c->voxels.size() > tallest->voxels.size()) tallest = c;
        }
        ASSERT_NE(tallest, nullptr);
        ASSERT_GE(tallest->voxels.size(), 2u);
    }

    Quads::Vert Vertex(glm::ivec2 hexPos) const {
        return run->game().grid.GetVertOrIterate(hexPos, [] { return true; });
    }
    // The grid vertex nearest a plane point, with its cells.
    Quads::Vert VertexNear(glm::vec2 planePos) const {
        return Vertex(run->game().grid.GetClostestVertPosition(planePos).hexPos);
    }
    HoverHightlight& highlight() const { return *run->game().hoverHightlight; }
    // The pointer over the top of the tallest column.
    void HoverOnTopOfTheTallest() const {
        HoverData& hover = run->world().hoverData;
        hover.srcVert = hover.dstVert = Vertex(tallest->hexPos);
        hover.side = -1;
        hover.srcHeight = static_cast<int>(tallest->voxels.size()) - 1;
        hover.dstHeight = hover.srcHeight + 1;
        hover.insideBorders = true;
    }
    const engine::Mesh& outline() const { return *highlight().mesh; }

    // The live triangles of the combined meshes, each as its three corners in its own order,
    // started at the smallest corner so that a triangle reads the same from any of its corners.
    using Triangle = std::array<PointKey, 3>;
    static Triangle Canonical(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        Triangle t = {KeyOf(a), KeyOf(b), KeyOf(c)};
        const auto less = [](const PointKey& p, const PointKey& q) {
            return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z);
        };
        while (less(t[1], t[0]) || less(t[2], t[0])) std::rotate(t.begin(), t.begin() + 1, t.end());
        return t;
    }
    void IndexWorld() {
        triangles.clear();
        for (const BigMeshGroup* group : run->game().bigMeshMaster->bigMeshGroups) {
            for (const BigMesh* mesh : group->bigMeshes) {
                for (size_t t = 0; t + 2 < mesh->tris.size(); t += 3) {
                    const int32_t a = mesh->tris[t], b = mesh->tris[t + 1], c = mesh->tris[t + 2];
                    if (a == b && b == c) continue;
                    triangles.insert(Canonical(mesh->verts[a], mesh->verts[b], mesh->verts[c]));
                }
            }
        }
        ASSERT_GT(triangles.size(), 100u);
    }

    // Every triangle of the highlight is a triangle of the world, wound the same way.
    void ExpectOnTheWorld(const std::string& what) {
        const engine::Mesh& m = outline();
        int missing = 0, reversed = 0;
        for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
            const glm::vec3 a = m.vertices[m.triangles[t]], b = m.vertices[m.triangles[t + 1]],
                            c = m.vertices[m.triangles[t + 2]];
            if (triangles.count(Canonical(a, b, c))) continue;
            if (triangles.count(Canonical(a, c, b))) reversed++;
            else missing++;
        }
        EXPECT_EQ(missing, 0) << what << ": highlight triangles that are not the world's";
        EXPECT_EQ(reversed, 0) << what << ": triangles wound against the world's";
    }

    std::unique_ptr<GameRun> run;
    const Graphs::Corner* tallest = nullptr;
    std::set<std::array<PointKey, 3>> triangles;
};

TEST_F(EditFeedbackGame, TheHighlightIsTheWorldsOwnGeometryRoundTheTarget) {
    IndexWorld();
    const Quads::Vert v = Vertex(tallest->hexPos);
    ASSERT_TRUE(v.full());
    const int top = static_cast<int>(tallest->voxels.size()) - 1;

    struct Case {
        std::string name;
        int8_t side;
        int srcHeight, dstHeight;
    };
    std::vector<Case> cases = {{"top", -1, top, top + 1}, {"bottom", -1, 1, 0}, {"ground top", -1, 0, 1}};
    for (int s = 0; s < v.quadCount; s++) {
        cases.push_back({"side " + std::to_string(s) + " at 1", static_cast<int8_t>(s), 1, 1});
        cases.push_back({"side " + std::to_string(s) + " at 0", static_cast<int8_t>(s), 0, 0});
    }
    int drawn = 0;
    float lowest = 1e9f, highest = -1e9f;
    for (const Case& c : cases) {
        HoverData hover;
        hover.srcVert = hover.dstVert = v;
        hover.side = c.side;
        hover.srcHeight = c.srcHeight;
        hover.dstHeight = c.dstHeight;
        hover.insideBorders = true;
        highlight().Rebuild(hover);
        EXPECT_TRUE(outline().Validate()) << c.name;
        if (outline().triangles.empty()) continue;
        drawn++;
        ExpectOnTheWorld(c.name);
        if (c.name == "side 0 at 0") {
            for (const glm::vec3& p : outline().vertices) {
                lowest = std::min(lowest, p.y);
                highest = std::max(highest, p.y);
            }
        }
    }
    EXPECT_GE(drawn, static_cast<int>(cases.size()) - 2) << "most targets on a built block outline something";
    // A side hit at level 0 takes the cells of levels 0 and 1 beside it: it reaches above the
    // ground voxel's cell.
    EXPECT_LT(lowest, 0.6f);
    EXPECT_GT(highest, 1.0f);

    // Levels the squares do not have add nothing.
    HoverData high;
    high.srcVert = high.dstVert = v;
    high.side = 0;
    high.srcHeight = high.dstHeight = 40;
    high.insideBorders = true;
    highlight().Rebuild(high);
    EXPECT_TRUE(outline().triangles.empty());
}

TEST_F(EditFeedbackGame, OnTheSeaTheHighlightIsTheFlatQuadsRoundTheVertex) {
    const glm::vec3 at = tallest->position + glm::vec3(9.0f, 0.0f, -9.0f);
    const Quads::Vert v = VertexNear(glm::vec2(at.x, at.z));
    ASSERT_TRUE(v.full());
    ASSERT_EQ(run->graph().cornerDict.count(v.hexPos), 0u) << "the point should be open sea";
    HoverData hover;
    hover.srcVert = hover.dstVert = v;
    hover.srcHeight = -1;
    hover.dstHeight = 0;
    hover.insideBorders = true;
    highlight().Rebuild(hover);

    const engine::Mesh& m = outline();
    ASSERT_EQ(m.vertexCount(), 4 * v.quadCount);
    ASSERT_EQ(static_cast<int>(m.triangles.size()), 6 * v.quadCount);
    const glm::vec2 uv0[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const uint16_t tris[6] = {0, 1, 2, 2, 3, 0};
    for (int q = 0; q < v.quadCount; q++) {
        const int base = 4 * q;
        EXPECT_EQ(glm::vec2(m.vertices[base].x, m.vertices[base].z), v.planePos) << "each quad starts at the vertex";
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(m.vertices[base + k].y, 0.0f);
            EXPECT_EQ(m.normals[base + k], glm::vec3(0, 1, 0));
            EXPECT_EQ(m.uv[base + k], uv0[k]);
            EXPECT_EQ(m.uv2[base + k], glm::vec2(0, 1));
        }
        for (int i = 0; i < 6; i++) EXPECT_EQ(m.triangles[6 * q + i], base + tris[i]);
    }
    EXPECT_EQ(engine::Shader::GetGlobalVector("_HoverPos"), glm::vec4(v.planePos, 0, 0));

    // Outside the budget, or at a vertex without its full ring of cells: nothing is outlined, but
    // the hover point still moves.
    hover.insideBorders = false;
    highlight().Rebuild(hover);
    EXPECT_TRUE(outline().triangles.empty());
    hover.insideBorders = true;
    hover.srcVert.angle = 200.0f;
    hover.srcVert.planePos = glm::vec2(-3, 4);
    highlight().Rebuild(hover);
    EXPECT_TRUE(outline().triangles.empty());
    EXPECT_EQ(engine::Shader::GetGlobalVector("_HoverPos"), glm::vec4(-3, 4, 0, 0));
}

TEST_F(EditFeedbackGame, AHighlightShowsOnlyInTheFramesItIsDrawnIn) {
    HoverOnTopOfTheTallest();
    run->runtime->Tick(1.0f / 60.0f);
    highlight().Draw();  // late in the frame, as the pointer does
    EXPECT_TRUE(highlight().gameObject().activeInHierarchy());
    EXPECT_FALSE(outline().triangles.empty());
    run->runtime->Tick(1.0f / 60.0f);
    highlight().Draw();
    EXPECT_TRUE(highlight().gameObject().activeInHierarchy());
    run->runtime->Tick(1.0f / 60.0f);  // nobody draws
    EXPECT_FALSE(highlight().gameObject().activeInHierarchy());
}

// A build's thumbnail is the build alone: the outline of the cell under the pointer and its ring
// on the water stay out of it, and are back on screen afterwards.
TEST_F(EditFeedbackGame, TheThumbnailLeavesTheHighlightOut) {
    SaveCamera& thumbnails = *run->game().saveCamera;
    const SaveData& record = run->world().saveData;
    run->Tick();
    const std::vector<uint8_t> plain = thumbnails.GetImage(record);
    ASSERT_FALSE(plain.empty());
    HoverOnTopOfTheTallest();
    highlight().Draw();
    ASSERT_FALSE(outline().triangles.empty());
    const glm::vec4 ring = engine::Shader::GetGlobalVector("_HoverPos");
    EXPECT_EQ(thumbnails.GetImage(record), plain);
    EXPECT_TRUE(highlight().gameObject().activeSelf());
    EXPECT_EQ(engine::Shader::GetGlobalVector("_HoverPos"), ring);
}

// The border drawer starts after the occlusion baker has made its lookup texture, and hands that
// one (not the coloured copy) to its block.
TEST_F(EditFeedbackGame, TheBorderBlockHoldsTheOcclusionLookup) {
    const BorderDrawer& border = *run->game().borderDrawer;
    ASSERT_NE(border.block, nullptr);
    ASSERT_NE(border.mesh, nullptr);
    ASSERT_NE(run->game().aoBaker->marchingSquaresTex, nullptr);
    EXPECT_EQ(border.block->GetTexture("_MainTex"), run->game().aoBaker->marchingSquaresTex);
}

// Edits through the edit history, with the effect the pointer plays, photographed a few frames in
// (six pictures through the real renderer, a few seconds):
// pictures under golden_actual/ for a look. The particles must change the picture where they fly.
TEST_F(EditFeedbackGame, EditsThrowTheirBurstsIntoThePicture) {
    GameWorld& game = run->game();
    ClickEffect& click = *game.clickEffect;
    engine::Camera& camera = *game.mainCamera;
    // The shore: an empty corner at the block's edge, on the side the camera looks from.
    const Graphs::Corner* shore = nullptr;
    for (const Graphs::Corner* c : run->graph().corners) {
        if (!c->voxels.empty()) continue;
        if (!shore || c->position.x - c->position.z > shore->position.x - shore->position.z) shore = c;
    }
    ASSERT_NE(shore, nullptr);
    std::vector<glm::vec3> frame;
    game.BuildPoints(frame);
    frame.push_back(tallest->position + glm::vec3(0, static_cast<float>(tallest->voxels.size()) + 1.5f, 0));
    Game::ShareCodeShot::FrameBuild(*run->hub().orbitalCamera, frame);
    const auto capture = [&] {
        const int w = engine::Screen::width, h = engine::Screen::height;
        return game.screenshots->Capture(ScreenRect{0, 0, static_cast<float>(w), static_cast<float>(h)}, w, h, w, h,
                                         camera);
    };
    // How many pixels change when the renderers under an object are switched off.
    const auto pixelsOf = [&](const engine::Image& with, engine::GameObject& under) {
        std::vector<engine::MeshRenderer*> renderers;
        under.GetComponentsInChildren<engine::MeshRenderer>(false, renderers);
        for (engine::MeshRenderer* r : renderers) r->SetEnabled(false);
        const engine::Image without = capture();
        for (engine::MeshRenderer* r : renderers) r->SetEnabled(true);
        int differ = 0;
        for (int y = 0; y < with.height; y++) {
            for (int x = 0; x < with.width; x++) {
                const glm::ivec4 d = glm::abs(glm::ivec4(with.GetPixel(x, y)) - glm::ivec4(without.GetPixel(x, y)));
                differ += std::max(std::max(d.r, d.g), d.b) > 30;
            }
        }
        return differ;
    };
    const auto particlePixels = [&](const engine::Image& with) { return pixelsOf(with, click.gameObject()); };
    const auto frames = [&](int n) {
        for (int i = 0; i < n; i++) run->Tick();
    };

    // A yellow voxel on top of the tallest column: chips and dust, the new cell outlined.
    HoverData add = run->AddOnTop(tallest->hexPos);
    add.side = -1;
    add.srcHeight = add.dstHeight - 1;
    add.insideBorders = true;
    Voxel* added = run->maker().AddClick(add, VoxelType::Yellow);
    ASSERT_NE(added, nullptr);
    click.Click(add, true, added);
    frames(9);
    EXPECT_GT(click.particle->particleCount(), 10);
    EXPECT_GT(click.dust->particleCount(), 4);
    EXPECT_EQ(click.voxelSplash->particleCount(), 0);
    run->world().hoverData = add;
    highlight().Draw();
    const engine::Image onTop = capture();
    WriteImage(onTop, "golden_actual/edit_feedback_add.png");
    EXPECT_GT(particlePixels(onTop), 150);

    // Ground raised from the sea beside the block: the splash.
    frames(90);
    HoverData sea;
    sea.srcVert = sea.dstVert = Vertex(shore->hexPos);
    sea.srcHeight = -1;
    sea.dstHeight = 0;
    sea.side = -1;
    sea.insideBorders = true;
    sea.valid = sea.validAdd = true;
    // Hovered first: the sea quads round the vertex are outlined.
    run->world().hoverData = sea;
    run->Tick();
    highlight().Draw();
    const engine::Image hovered = capture();
    WriteImage(hovered, "golden_actual/edit_feedback_hover_sea.png");
    EXPECT_GT(pixelsOf(hovered, highlight().gameObject()), 100);
    Voxel* ground = run->maker().AddClick(sea, VoxelType::Red);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->type, VoxelType::Ground);
    click.Click(sea, true, ground);
    frames(7);
    ASSERT_GT(click.voxelSplash->particleCount(), 10);
    for (const engine::Particle& p : click.voxelSplash->particles()) EXPECT_GE(p.position.y, 0.0f);
    EXPECT_EQ(click.dust->particleCount(), 0) << "the earlier dust is gone and the sea raises none";
    run->world().hoverData = sea;
    highlight().Draw();
    const engine::Image splash = capture();
    WriteImage(splash, "golden_actual/edit_feedback_splash.png");
    EXPECT_GT(particlePixels(splash), 150);

    // The new voxel taken away again: the burst of its colour, downward.
    frames(90);
    HoverData remove = run->At(tallest->hexPos, static_cast<int>(tallest->voxels.size()) - 1);
    ASSERT_EQ(remove.voxel, added);
    Voxel* removed = run->maker().RemoveClick(remove);
    ASSERT_EQ(removed, added);
    click.Click(remove, false, removed);
    frames(6);
    EXPECT_FLOAT_EQ(click.particle->main.startColor.r, static_cast<float>(VoxelType::Yellow) / 16.0f);
    const engine::Image gone = capture();
    WriteImage(gone, "golden_actual/edit_feedback_remove.png");
    EXPECT_GT(particlePixels(gone), 100);

    frames(150);  // longer than a chip lives
    EXPECT_FALSE(click.particle->IsAlive());

    // Undoing the removal replays it through the graph, which plays the add's effect.
    ASSERT_TRUE(run->maker().Undo());
    EXPECT_TRUE(click.particle->isEmitting());
    EXPECT_GT(click.particle->particleCount(), 10);
    EXPECT_FLOAT_EQ(game.voxelBobEffect->bobVelocity, 0.4f);

    // A colour pick on the tower's top: sparks of its colour.
    frames(30);
    const HoverData pick = run->At(tallest->hexPos, static_cast<int>(tallest->voxels.size()) - 1);
    ASSERT_NE(pick.voxel, nullptr);
    click.ColorPick(pick);
    frames(5);
    EXPECT_GT(click.colorPickEffect->particleCount(), 10);
    const engine::Image picked = capture();
    WriteImage(picked, "golden_actual/edit_feedback_pick.png");
    EXPECT_GT(particlePixels(picked), 60);
    EXPECT_EQ(ReportErrors(run->log), 0);
}

// A quick run of adds through the edit history, heard through the world's source pool: two clicks
// per edit, the first layer's pitch climbing and falling as the run goes on, recorded from the
// mixer under golden_actual/ for a listen.
TEST_F(EditFeedbackGame, ARunOfAddsClicksWithARisingAndFallingPitch) {
    ClickEffect& click = *run->game().clickEffect;
    ASSERT_TRUE(click.getAudioSource) << "the clicks need the world's source pool";
    ASSERT_FALSE(click.addClips.empty());
    ASSERT_FALSE(click.addClips1.empty());
    engine::WavRecorder recording;
    ASSERT_TRUE(recording.Open(ActualOutputPath("edit_feedback_clicks.wav"), run->runtime->audio().sampleRate(), 2));
    const int tap = run->runtime->audio().AddTap([&](std::span<const float> stereo, int) { recording.Append(stereo); });
    std::vector<engine::AudioSource*> sources;
    run->world().audioSourcePool->gameObject().GetComponentsInChildren<engine::AudioSource>(true, sources);

    const float expected[] = {1.2f, 1.52f, 1.84f, 1.84f, 1.52f, 1.2f, 0.88f, 0.56f};
    for (const float pitch : expected) {
        HoverData add = run->AddOnTop(tallest->hexPos);
        Voxel* voxel = run->maker().AddClick(add, VoxelType::Blue);
        ASSERT_NE(voxel, nullptr);
        click.Click(add, true, voxel);
        // The two sources just started: the knock at the run's pitch, the tick above it.
        int knocks = 0, ticks = 0;
        for (const engine::AudioSource* s : sources) {
            if (!s->isPlaying() || s->time() > 0.0f || !s->clip) continue;
            if (s->clip->name.rfind("click_add_tick", 0) == 0) {
                ticks++;
                EXPECT_GE(s->pitch, pitch - 1e-3f);
            } else if (s->clip->name.rfind("click_add", 0) == 0) {
                knocks++;
                EXPECT_NEAR(s->pitch, pitch, 1e-3f);
                EXPECT_FLOAT_EQ(s->volume, 0.4f);
            }
        }
        EXPECT_EQ(knocks, 1);
        EXPECT_EQ(ticks, 1);
        for (int f = 0; f < 15; f++) run->Tick();  // a quarter of a second
    }
    for (int f = 0; f < 30; f++) run->Tick();
    run->runtime->audio().RemoveTap(tap);
    EXPECT_GT(recording.framesWritten(), run->runtime->audio().sampleRate() * 2);
    recording.Close();
}

}  // namespace
}  // namespace Kestrow::GameTest
