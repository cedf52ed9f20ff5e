/*
 * Compares camera projection, noise, random numbers, mesh checks, packed normals, audio timing and
 * global settings with values worked out by hand or computed a second way. The DataTest cases need
 * the fixture's runtime, whose Frame calls move the audio along; the plain tests call their
 * functions directly. Mesh tests count logged errors through a LogCapture while echo is switched
 * off. The last two tests are a pair: one leaves globals changed, the next expects the defaults
 * from a new runtime.
 */
#include <cmath>

#include <glm/gtc/epsilon.hpp>

#include "engine_fixture.h"

namespace engine::testing {
namespace {

using DataTest = EngineTest;

TEST_F(DataTest, CameraViewportIsLeftHandedWithDepthInZ) {
    GameObject& o = GameObject::Create("cam");
    Camera& cam = o.AddComponent<Camera>();
    // Ninety degrees vertically reach 10 up at depth 10, and the aspect of 2 makes that 20
    // sideways.
    cam.aspectOverride = 2.0f;
    cam.fieldOfView = 90.0f;
    EXPECT_EQ(Camera::allCameras().size(), 1u);

    struct Case {
        glm::vec3 world, viewport;
    } cases[] = {
        {{0, 0, 10}, {0.5f, 0.5f, 10}},
        {{20, 0, 10}, {1.0f, 0.5f, 10}},  // +x is right: half-width at depth 10 is 10 * tan(45) * 2
        {{0, 10, 10}, {0.5f, 1.0f, 10}},  // +y is up
        {{-10, -5, 10}, {0.25f, 0.25f, 10}},
        {{0, 0, -4}, {0.5f, 0.5f, -4}},  // behind: negative depth
    };
    for (const Case& c : cases) {
        const glm::vec3 v = cam.WorldToViewportPoint(c.world);
        EXPECT_TRUE(glm::all(glm::epsilonEqual(v, c.viewport, 1e-5f))) << v.x << " " << v.y << " " << v.z;
    }
    // Turn and move the camera: looking along +x from (0, 0, 0) puts world (5, 0, 0) in the middle.
    o.transform().SetLocalRotation(Euler(0, 90, 0));
    const glm::vec3 mid = cam.WorldToViewportPoint({5, 0, 0});
    EXPECT_NEAR(mid.x, 0.5f, 1e-5f);
    EXPECT_NEAR(mid.z, 5.0f, 1e-5f);
    // Going out to the world and back must return the same point, depth included, with the camera
    // still turned.
    const glm::vec3 back = cam.ViewportToWorldPoint({0.3f, 0.8f, 7.0f});
    EXPECT_TRUE(glm::all(glm::epsilonEqual(cam.WorldToViewportPoint(back), glm::vec3(0.3f, 0.8f, 7.0f), 1e-4f)));
    const Ray r = cam.ViewportPointToRay({0.5f, 0.5f});
    EXPECT_TRUE(glm::all(glm::epsilonEqual(r.direction, glm::vec3(1, 0, 0), 1e-5f)));

    cam.orthographic = true;
    cam.orthographicSize = 5.0f;
    // The camera still looks along +x, so world x 3 is the depth, and y 5 is the whole
    // half-height: viewport 1.
    const glm::vec3 ortho = cam.WorldToViewportPoint({3, 5, 10});  // view x = -10 at a half-width of 10
    EXPECT_TRUE(glm::all(glm::epsilonEqual(ortho, glm::vec3(0.0f, 1.0f, 3.0f), 1e-5f)));

    o.SetActive(false);
    EXPECT_TRUE(Camera::allCameras().empty());
}

TEST(PerlinNoise, DeterministicSmoothAndAboutZeroToOne) {
    float lo = 1.0f, hi = 0.0f;
    double sum = 0.0;
    int n = 0;
    for (int i = 0; i < 400; i++) {
        for (int j = 0; j < 400; j++) {
            const float x = i * 0.137f - 20.0f, y = j * 0.091f + 3.3f;
            const float v = PerlinNoise(x, y);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
            n++;
            // Smooth: a step of 1e-3 moves it very little.
            ASSERT_LT(std::fabs(PerlinNoise(x + 1e-3f, y) - v), 0.01f);
        }
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, 0.2f);  // and it uses most of the range
    EXPECT_GT(hi, 0.8f);
    EXPECT_NEAR(sum / n, 0.5, 0.05);
    // Gradient noise vanishes at whole-number coordinates, which gives the exact middle.
    EXPECT_EQ(PerlinNoise(3.0f, -7.0f), 0.5f);
    EXPECT_EQ(PerlinNoise(1.25f, 2.5f), PerlinNoise(1.25f, 2.5f));
    EXPECT_NE(PerlinNoise(1.25f, 2.5f), PerlinNoise(2.5f, 1.25f));
    EXPECT_EQ(PerlinNoise(1e30f, NAN), 0.5f);  // no undefined conversion on wild input
    EXPECT_GE(PerlinNoise(1e30f, -1e30f), 0.0f);
}

TEST(Random, SeededAndInRange) {
    Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 1000; i++) {
        const int x = a.Range(-3, 4);
        EXPECT_EQ(x, b.Range(-3, 4));
        EXPECT_GE(x, -3);
        EXPECT_LT(x, 4);
        const float f = a.Range(1.0f, 2.0f);
        EXPECT_EQ(f, b.Range(1.0f, 2.0f));
        EXPECT_GE(f, 1.0f);
        EXPECT_LE(f, 2.0f);
        differs |= c.Range(0, 1000000) != a.Range(0, 1000000);
        // a has drawn once more than b, for the comparison with c; this discarded draw keeps the
        // two in step for the next round.
        b.Range(0, 1000000);
    }
    EXPECT_TRUE(differs);
    // An empty or reversed range returns its first argument.
    EXPECT_EQ(a.Range(5, 5), 5);
    EXPECT_EQ(a.Range(5, 2), 5);
    Random z(0);
    // A generator whose state stuck at seed zero would repeat itself.
    EXPECT_NE(z.NextUInt(), z.NextUInt());
}

TEST(Mesh, ValidateCatchesWhatTheRendererCannotDraw) {
    LogCapture log;
    Log::SetEcho(false);
    Mesh m("quad");
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.triangles = {0, 1, 2, 0, 2, 3};
    EXPECT_TRUE(m.Validate());
    m.normals.resize(3);
    EXPECT_FALSE(m.Validate());
    // The normals are made to match again, so that the next failure comes from the triangles.
    m.normals.resize(4);
    // Vertex indices run from 0 to 3, and a seventh index also leaves an unfinished triangle.
    m.triangles.push_back(4);
    EXPECT_FALSE(m.Validate());
    m.triangles = {0, 1};
    EXPECT_FALSE(m.Validate());
    Log::SetEcho(true);
    EXPECT_EQ(log.Count(LogLevel::Error), 3);
    m.triangles = {0, 1, 2};
    m.RecalculateBounds();
    EXPECT_EQ(m.bounds.center, glm::vec3(0.5f, 0.5f, 0.0f));
    m.MarkDynamic();
    // Clear drops the geometry but keeps the dynamic mark.
    m.Clear();
    EXPECT_EQ(m.vertexCount(), 0);
    EXPECT_TRUE(m.isDynamic());
}

TEST(Mesh, PackedNormalsKeepTheDirection) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        glm::vec3 in, out;
    } exact[] = {
        {{1, 0, 0}, {1, 0, 0}},
        {{-1, 0, 0}, {-1, 0, 0}},
        {{0, 1, 0}, {0, 1, 0}},
        {{0, -1, 0}, {0, -1, 0}},
        {{0, 0, 1}, {0, 0, 1}},
        {{0, 0, -1}, {0, 0, -1}},
        {{0, 2.5f, 0}, {0, 1, 0}},  // a scaled normal keeps its
                                    // direction only
        {{0, 0, 0}, {0, 0, 0}},     // padding
        {{nan, 1, 0}, {0, 0, 0}},
        {{inf, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : exact) {
        // NaN and infinity have no usable direction and pack like padding, as zero.
        const PackedNormal p(c.in);
        EXPECT_EQ(glm::vec3(p), c.out) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_EQ(p.bits >> 30, 0u);
    }
    // Any direction comes back within half a step of the ten bits, the rounding's worst.
    Random random(5);
    for (int i = 0; i < 2000; i++) {
        const glm::vec3 v(random.Range(-3.0f, 3.0f), random.Range(-3.0f, 3.0f), random.Range(-3.0f, 3.0f));
        // Next to zero, normalize has no reliable direction to compare with.
        if (glm::length(v) < 1e-3f) continue;
        const glm::vec3 back = PackedNormal(v);
        EXPECT_TRUE(glm::all(glm::epsilonEqual(back, glm::normalize(v), 0.5f / 511.0f + 1e-6f)))
            << v.x << " " << v.y << " " << v.z;
    }
    // Steps round to the nearest, ties to even, as std::nearbyint rounds them.
    for (int k = -512; k <= 512; k++) {
        // The quarters hit both sides of a tie and the tie itself: 2.5 goes to 2 and 3.5 to 4,
        // while anything past 511 is clamped first.
        for (const float f : {0.0f, 0.25f, 0.5f, 0.75f}) {
            const float steps = static_cast<float>(k) + f;
            const int32_t want = static_cast<int32_t>(std::nearbyint(std::clamp(steps, -511.0f, 511.0f)));
            // The mask keeps ten bits of two's complement, so -1 is expected as 0x3ff.
            EXPECT_EQ(PackedNormal::Snorm10(steps), static_cast<uint32_t>(want) & 0x3ffu) << steps;
        }
    }
    // The one pattern below -511 reads as -1, as the device reads it.
    PackedNormal lowest{};
    EXPECT_EQ(glm::vec3(lowest), glm::vec3(0.0f));
    // 0x200 is -512 in ten bits, and it sits in the lowest field, x.
    lowest.bits = 0x200u;
    EXPECT_EQ(glm::vec3(lowest), glm::vec3(-1, 0, 0));

    LogCapture log;
    Log::SetEcho(false);
    Mesh m("quad");
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    m.triangles = {0, 1, 2};
    m.packedNormals.assign(3, PackedNormal(glm::vec3(0, 0, 1)));
    EXPECT_TRUE(m.Validate());
    m.packedNormals.pop_back();
    EXPECT_FALSE(m.Validate());
    // Back to three packed normals, so the count is right and giving both kinds is the one fault
    // left.
    m.packedNormals.resize(3);
    m.normals.assign(3, glm::vec3(0, 0, 1));
    EXPECT_FALSE(m.Validate());  // given twice
    Log::SetEcho(true);
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
    m.Clear();
    EXPECT_TRUE(m.packedNormals.empty());
}

TEST_F(DataTest, AudioSourcePlaysForTheClipLength) {
    auto clip = std::make_shared<AudioClip>("click", 1000, 1, std::vector<float>(500, 0.0f));  // 0.5 s
    AudioSource& src = GameObject::Create("a").AddComponent<AudioSource>();
    src.clip = clip;
    src.Play();
    Frame(0.3f);
    EXPECT_TRUE(src.isPlaying());
    EXPECT_NEAR(src.time(), 0.3f, 1e-5f);
    src.Pause();
    // Paused time does not count: the clip stands at 0.3 s, and the next 0.3 s after UnPause carry
    // it past its 0.5 s end.
    Frame(1.0f);
    EXPECT_FALSE(src.isPlaying());
    src.UnPause();
    EXPECT_TRUE(src.isPlaying());
    Frame(0.3f);
    EXPECT_FALSE(src.isPlaying());
    src.loop = true;
    src.Play();
    // Four clip lengths pass, and looping keeps it playing.
    Frame(2.0f);
    EXPECT_TRUE(src.isPlaying());
    src.PlayOneShot(clip);
    EXPECT_EQ(src.oneShotCount(), 1);
    // One-shots are counted apart from the looping clip and end after their own 0.5 s.
    Frame(0.6f);
    EXPECT_EQ(src.oneShotCount(), 0);
    EXPECT_EQ(AudioSource::allEnabled().size(), 1u);
}

TEST_F(DataTest, ShaderGlobalsAndSettingsResetWithTheRuntime) {
    Shader::SetGlobalVector("_GridViewMin", {1, 2, 3, 0});
    EXPECT_EQ(Shader::GetGlobalVector("_GridViewMin"), glm::vec4(1, 2, 3, 0));
    // A name that was not set reads as zeros.
    EXPECT_EQ(Shader::GetGlobalVector("_Unset"), glm::vec4(0));
    Shader::EnableKeyword("_SHADOWS");
    EXPECT_TRUE(Shader::IsKeywordEnabled("_SHADOWS"));
    Screen::SetSize(800, 600);
    QualitySettings::antiAliasing = 4;
}

TEST_F(DataTest, ShaderGlobalsAndSettingsStartClean) {
    // Runs after the test above in file order; a fresh runtime means fresh statics.
    EXPECT_FALSE(Shader::HasGlobalVector("_GridViewMin"));
    EXPECT_FALSE(Shader::IsKeywordEnabled("_SHADOWS"));
    // The previous test set 800 and 4; neither may survive into this runtime.
    EXPECT_EQ(Screen::width, 1280);
    EXPECT_EQ(QualitySettings::antiAliasing, 0);
}

}  // namespace
}  // namespace engine::testing
