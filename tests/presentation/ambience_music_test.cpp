#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "engine/engine.h"
#include "presentation/audio/ambience.h"
#include "presentation/audio/audio_source_pool.h"
#include "presentation/audio/beatbox.h"
#include "presentation/audio/generative_music.h"
#include "presentation/audio/menu_music.h"
#include "services/ui/ui_services.h"
#include "tests/support/fakes/ui_fakes.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace Kestrow {
namespace {

std::shared_ptr<engine::AudioClip> Clip(const char* name, float seconds = 30.0f) {
    return std::make_shared<engine::AudioClip>(name, 48000, 1,
                                               std::vector<float>(static_cast<size_t>(seconds * 48000), 0.1f));
}

class AmbienceTest : public ::testing::Test {
protected:
    void Frames(int n, float dt) {
        for (int i = 0; i < n; i++) runtime.Tick(dt);
    }
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
};

Ui::MenuMusic& Music(std::vector<std::shared_ptr<engine::AudioClip>> tracks, UiMaster& hub) {
    engine::GameObject& o = engine::GameObject::Create("Music");
    engine::AudioSource& source = o.AddComponent<engine::AudioSource>();
    source.loop = true;
    source.clip = Clip("current");
    Ui::MenuMusic& music = o.AddComponent<Ui::MenuMusic>();
    music.audioClips = std::move(tracks);
    music.OnSetup(hub);
    return music;
}

TEST_F(AmbienceTest, StoppingTheMusicFadesItOutInGameTime) {
    UiMaster& hub = engine::GameObject::Create("Hub").AddComponent<UiMaster>();
    struct Case {
        float timer, timeScale, realSeconds;
    } cases[] = {
        {1.0f, 1.0f, 1.0f}, {0.3f, 1.0f, 0.3f}, {1.0f, 0.25f, 4.0f}};  // slowed by the dim: longer in real time
    for (const Case& c : cases) {
        Ui::MenuMusic& music = Music({}, hub);
        music.StartPlaying();
        engine::AudioSource& source = *music.audioSource;
        ASSERT_TRUE(source.isPlaying());
        EXPECT_EQ(source.volume, 1.0f);
        engine::Time::SetTimeScale(c.timeScale);
        music.StopPlaying(c.timer);
        const int frames = static_cast<int>(std::lround(c.realSeconds / 0.01f));
        Frames(frames - 2, 0.01f);
        EXPECT_TRUE(source.isPlaying()) << c.timer;
        EXPECT_GT(source.volume, 0.0f) << c.timer;
        Frames(3, 0.01f);
        EXPECT_FALSE(source.isPlaying()) << c.timer;
        EXPECT_EQ(source.volume, 0.0f);
        EXPECT_FALSE(music.enabled());
        engine::Time::SetTimeScale(1.0f);
        music.gameObject().SetActive(false);
    }
}

TEST_F(AmbienceTest, StartingDuringAFadeRampsBackUpAndStoppingInNoTimeStopsAtOnce) {
    UiMaster& hub = engine::GameObject::Create("Hub").AddComponent<UiMaster>();
    Ui::MenuMusic& music = Music({Clip("a"), Clip("b")}, hub);
    engine::AudioSource& source = *music.audioSource;
    music.StartPlaying();
    const std::string track = source.clip->name;
    EXPECT_TRUE(track == "a" || track == "b");
    Frames(20, 0.05f);
    music.StopPlaying(1.0f);
    Frames(10, 0.05f);
    EXPECT_NEAR(source.volume, 0.5f, 1e-4f);
    const float played = source.time();
    music.StartPlaying();  // the same track on, fading up at 1 per second
    Frames(5, 0.05f);
    EXPECT_NEAR(source.volume, 0.75f, 1e-4f);
    EXPECT_EQ(source.clip->name, track);
    EXPECT_GT(source.time(), played);
    Frames(6, 0.05f);
    EXPECT_EQ(source.volume, 1.0f);

    // No time at all: silent and stopped at once, nothing that is not a number.
    music.StopPlaying(0.0f);
    EXPECT_FALSE(source.isPlaying());
    EXPECT_EQ(source.volume, 0.0f);
    Frames(1, 0.0f);
    EXPECT_EQ(source.volume, 0.0f);

    // An empty list plays what the source holds, at full volume.
    Ui::MenuMusic& plain = Music({}, hub);
    plain.StartPlaying();
    EXPECT_EQ(plain.audioSource->clip->name, "current");
    EXPECT_TRUE(plain.audioSource->isPlaying());
    EXPECT_EQ(plain.audioSource->volume, 1.0f);
}

TEST_F(AmbienceTest, LosingFocusFadesTheAmbienceAndMovesTheMixerOutOfFocusAndBack) {
    engine::AudioMixer& mixer = runtime.audio();
    engine::AudioMixerSnapshot& in = mixer.AddSnapshot("InFocus");
    engine::AudioMixerSnapshot& out = mixer.AddSnapshot("OutOfFocus");
    out[engine::AudioBus::World] = {-12.0f, 900.0f};

    engine::GameObject& o = engine::GameObject::Create("Ambience");
    engine::AudioSource& loop = o.AddComponent<engine::AudioSource>();
    loop.clip = Clip("wind");
    loop.loop = true;
    loop.volume = 0.0f;
    loop.Play();
    AmbientSound& ambient = o.AddComponent<AmbientSound>();
    ambient.audioSource = &loop;

    UiMaster& hub = engine::GameObject::Create("Hub").AddComponent<UiMaster>();
    Fakes::FakeDim dim;
    hub.dim = &dim;
    AudioSnapshotManager& snapshots = o.AddComponent<AudioSnapshotManager>();
    snapshots.inFocusSnapshot = &in;
    snapshots.outOfFocusSnapshot = &out;
    snapshots.OnSetup(hub);

    // Behind the first load's dim the mixer is out of focus; the loop rises to half.
    Frames(60, 0.05f);
    EXPECT_EQ(mixer.bus(engine::AudioBus::World).gainDb, -12.0f);
    EXPECT_EQ(loop.volume, 0.5f);
    EXPECT_FALSE(ambient.enabled());
    EXPECT_FALSE(snapshots.enabled());
    dim.alpha.SetTarget(0.0f);
    Frames(11, 0.05f);
    EXPECT_EQ(mixer.bus(engine::AudioBus::World).gainDb, 0.0f);

    // Focus lost: 2 s down to silence (0.25 a second), half a second to the out-of-focus mix.
    // (The mixer hears of it one frame on: it renders each frame's time at the next.)
    runtime.SendApplicationFocus(false);
    Frames(6, 0.05f);
    EXPECT_NEAR(mixer.bus(engine::AudioBus::World).gainDb, -6.0f, 1e-3f);
    EXPECT_NEAR(mixer.bus(engine::AudioBus::World).cutoffHz, std::sqrt(20000.0f * 900.0f), 1.0f);
    Frames(14, 0.05f);
    EXPECT_NEAR(loop.volume, 0.25f, 1e-3f);
    EXPECT_EQ(mixer.bus(engine::AudioBus::World).cutoffHz, 900.0f);
    Frames(22, 0.05f);
    EXPECT_EQ(loop.volume, 0.0f);
    EXPECT_FALSE(ambient.enabled());

    // Back again, the dim still clear: both return.
    runtime.SendApplicationFocus(true);
    Frames(41, 0.05f);
    EXPECT_EQ(loop.volume, 0.5f);
    EXPECT_EQ(mixer.bus(engine::AudioBus::World).gainDb, 0.0f);
    // A menu's dim takes the mixer out of focus even with the window in front.
    dim.alpha.SetTarget(1.0f);
    Frames(11, 0.05f);
    EXPECT_EQ(mixer.bus(engine::AudioBus::World).gainDb, -12.0f);
}

TEST_F(AmbienceTest, InterfaceSoundsTakeTheNextOfTenSourcesAtTheirPitch) {
    engine::GameObject& o = engine::GameObject::Create("UiAudio");
    engine::GameObject::Create("Source", &o.transform()).AddComponent<engine::AudioSource>();
    UiAudio& ui = o.AddComponent<UiAudio>();
    Frames(1, 0.01f);
    ASSERT_EQ(o.transform().childCount(), 10);
    auto source = [&](int i) { return o.transform().GetChild(i).gameObject().GetComponent<engine::AudioSource>(); };
    engine::AudioSource* first = ui.Play(Clip("long"), false);
    EXPECT_EQ(first, source(1));
    EXPECT_EQ(first->pitch, 1.0f);
    EXPECT_TRUE(first->isPlaying());
    first->volume = 0.2f;  // the pool leaves what the caller set
    for (int i = 0; i < 9; i++) {
        engine::AudioSource* s = ui.Play(Clip("other", 1.0f), true);
        EXPECT_GE(s->pitch, 0.8f);
        EXPECT_LE(s->pitch, 1.2f);
    }
    const float before = first->time();
    Frames(10, 0.01f);
    EXPECT_GT(first->time(), before);
    EXPECT_EQ(ui.Play(Clip("cut"), false), first);  // ten on: the long one is cut off and restarted
    EXPECT_EQ(first->clip->name, "cut");
    EXPECT_EQ(first->time(), 0.0f);
    EXPECT_EQ(first->volume, 0.2f);
}

TEST(Beatbox, CountsBeatsAtAHundredAMinuteRoundingHalvesToEven) {
    struct Case {
        double time;
        float divisor, offset;
        int beat;
    } cases[] = {
        {0.0, 1, 0, 0},
        {0.6, 1, 0, 1},
        {0.3, 1, 0, 0},
        {1.2, 2, 0, 4},
        {0.0, 1, 0.5f, 0},
        {0.0, 1, 1.5f, 2},
        {0.0, 1, 2.5f, 2},  // ties go to the even beat
        {std::numeric_limits<double>::infinity(), 1, 0, INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Beatbox::GetBeat(c.time, c.divisor, c.offset), c.beat) << c.time << " " << c.offset;

    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    runtime.Tick(0.25f);  // beat 0 now, beat 1 a quarter of a second on
    EXPECT_TRUE(Beatbox::IsBeat(1, 0));
    runtime.Tick(0.01f);
    EXPECT_FALSE(Beatbox::IsBeat(1, 0));
}

TEST(Music, EachTrackIsItsOwnCalmPieceThatStartsAndEndsInSilence) {
    std::vector<std::vector<float>> openings;
    for (const Audio::MusicTrackInfo& info : Audio::kMusicTracks) {
        SCOPED_TRACE(info.name);
        const auto clip = Audio::MakeMusicTrack(info);
        ASSERT_TRUE(clip->streamed());
        EXPECT_EQ(clip->channels, 2);
        EXPECT_NEAR(clip->length(), Audio::kMusicBars * 2.4f, 1e-3f);  // four beats a bar at 100 bpm
        auto stream = clip->OpenStream();
        std::vector<float> s(static_cast<size_t>(24 * 48000) * 2);
        stream->Read(0, s);
        float peak = 0.0f;
        double energy = 0.0;
        for (size_t i = 0; i < s.size(); i++) {
            ASSERT_TRUE(std::isfinite(s[i]));
            peak = std::max(peak, std::fabs(s[i]));
            if (i > s.size() / 2) energy += static_cast<double>(s[i]) * s[i];
        }
        const double rms = std::sqrt(energy / static_cast<double>(s.size() / 2));
        EXPECT_LT(peak, 0.8f);
        EXPECT_GT(rms, 0.03);  // -30 dB: the tune is playing by then
        EXPECT_LT(rms, 0.25);
        EXPECT_LT(std::fabs(s[0]) + std::fabs(s[1]), 1e-4f);  // fades in from nothing

        // A second voice of the same clip plays the same piece.
        std::vector<float> again(4800 * 2);
        clip->OpenStream()->Read(0, again);
        EXPECT_TRUE(std::equal(again.begin(), again.end(), s.begin()));
        openings.emplace_back(s.begin() + 30 * 48000, s.begin() + 31 * 48000);
    }
    for (size_t i = 1; i < openings.size(); i++) EXPECT_NE(openings[i], openings[0]);

    // The end fades out, and reading from the start again (the loop) begins the piece anew.
    const auto clip = Audio::MakeMusicTrack(Audio::kMusicTracks[0]);
    auto stream = clip->OpenStream();
    std::vector<float> tail(4800 * 2), head(4800 * 2), fresh(4800 * 2);
    stream->Read(clip->frameCount() - 4800, tail);
    EXPECT_LT(std::fabs(tail[tail.size() - 1]) + std::fabs(tail[tail.size() - 2]), 1e-3f);
    stream->Read(0, head);
    clip->OpenStream()->Read(0, fresh);
    EXPECT_EQ(head, fresh);
}

}  // namespace
}  // namespace Kestrow
