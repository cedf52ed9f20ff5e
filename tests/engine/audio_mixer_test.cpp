#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "engine/audio_mixer.h"
#include "engine/audio_wav.h"
#include "engine_fixture.h"

namespace engine::testing {
namespace {

constexpr int kRate = AudioMixer::kDefaultRate;
constexpr float kHalf = 0.70710678f;  // a centred mono voice on each side
// Levels stay at half scale or less, under the master limiter's ceiling.

std::shared_ptr<AudioClip> Constant(float value, int frames, int channels = 1) {
    return std::make_shared<AudioClip>("dc", kRate, channels,
                                       std::vector<float>(static_cast<size_t>(frames * channels), value));
}

std::shared_ptr<AudioClip> Sine(float hz, float seconds, float amplitude = 0.5f) {
    std::vector<float> s(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < s.size(); i++)
        s[i] = amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * i / kRate);
    return std::make_shared<AudioClip>("sine", kRate, 1, std::move(s));
}

// The runtime's mixer rendered block by block (no frames tick, so nothing else renders it).
class AudioMixerTest : public EngineTest {
protected:
    AudioSource& Source(std::shared_ptr<AudioClip> clip, AudioBus bus = AudioBus::Master) {
        AudioSource& s = GameObject::Create("s").AddComponent<AudioSource>();
        s.clip = std::move(clip);
        s.bus = bus;
        return s;
    }
    std::vector<float> Block(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        mixer.Render(out);
        return out;
    }
    static std::vector<float> Channel(const std::vector<float>& stereo, int c) {
        std::vector<float> out;
        for (size_t i = static_cast<size_t>(c); i < stereo.size(); i += 2) out.push_back(stereo[i]);
        return out;
    }
    static float MaxStep(const std::vector<float>& x) {
        float m = 0.0f;
        for (size_t i = 1; i < x.size(); i++) m = std::max(m, std::fabs(x[i] - x[i - 1]));
        return m;
    }
    static float Rms(const std::vector<float>& x) {
        double sum = 0.0;
        for (float v : x) sum += static_cast<double>(v) * v;
        return static_cast<float>(std::sqrt(sum / std::max<size_t>(1, x.size())));
    }
    AudioMixer& mixer = runtime.audio();
};

TEST_F(AudioMixerTest, APitchChangeBendsTheSoundWithoutAJump) {
    // Frame i of the clip holds i / 1e5: the output follows the voice's position exactly.
    std::vector<float> ramp(40000);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<float>(i) * 1e-5f;
    AudioSource& s = Source(std::make_shared<AudioClip>("ramp", kRate, 1, ramp));
    s.Play();
    const std::vector<float> a = Channel(Block(1000), 0);
    EXPECT_NEAR(a[999], 999e-5f * kHalf, 1e-6f);
    s.pitch = 2.0f;
    const std::vector<float> b = Channel(Block(1000), 0);
    // Picks up at frame 1000 and moves two frames per output frame from there.
    EXPECT_NEAR(b[0], 1000e-5f * kHalf, 1e-6f);
    EXPECT_NEAR(b[1], 1002e-5f * kHalf, 1e-6f);
    EXPECT_NEAR(b[999], 2998e-5f * kHalf, 1e-6f);
    // A fractional pitch reads between frames.
    s.pitch = 0.25f;
    const std::vector<float> c = Channel(Block(4), 0);
    EXPECT_NEAR(c[1], 3000.25e-5f * kHalf, 1e-6f);
    EXPECT_NEAR(s.time(), 3001.0f / kRate, 1e-6f);
}

// The mixer reads a voice's frames several ways (by pitch, channel count and how near the clip's
// end it is); every way must hear the same thing as a plain frame-by-frame reading at the voice's
// exact position, through the loop's seam too. Blocks of 1000 frames cut across the mixer's own.
TEST_F(AudioMixerTest, EveryPitchReadsTheClipAtTheVoicesPosition) {
    constexpr int kFrames = 3001;
    for (const int channels : {1, 2}) {
        for (const float pitch : {0.5f, 1.0f, 1.37f, 1.75f, 1.9f, 3.3f, 16.0f}) {
            std::vector<float> wave(static_cast<size_t>(kFrames * channels));
            for (int i = 0; i < kFrames; i++) {
                for (int c = 0; c < channels; c++) {
                    const float hz = c == 0 ? 440.0f : 660.0f;
                    wave[static_cast<size_t>(i * channels + c)] =
                        0.4f * std::sin(2.0f * std::numbers::pi_v<float> * hz * i / kRate);
                }
            }
            AudioSource& s = Source(std::make_shared<AudioClip>("wave", kRate, channels, wave));
            s.pitch = pitch;
            s.loop = true;
            s.Play();
            const uint64_t step = static_cast<uint64_t>(std::nearbyint(static_cast<double>(pitch) * 4294967296.0));
            const uint64_t length = static_cast<uint64_t>(kFrames) << 32;
            const float gain = channels == 1 ? kHalf : 1.0f;
            double worst = 0.0;
            int64_t frame = 0;
            for (int block = 0; block < 6; block++) {
                const std::vector<float> out = Block(1000);
                for (int j = 0; j < 1000; j++, frame++) {
                    const uint64_t pos = static_cast<uint64_t>(frame) * step % length;
                    const int64_t at = static_cast<int64_t>(pos >> 32), next = (at + 1) % kFrames;
                    const double fr = static_cast<double>(static_cast<uint32_t>(pos)) / 4294967296.0;
                    for (int c = 0; c < 2; c++) {
                        const int from = channels == 1 ? 0 : c;
                        const double a = wave[static_cast<size_t>(at * channels + from)];
                        const double b = wave[static_cast<size_t>(next * channels + from)];
                        const double heard = out[static_cast<size_t>(2 * j + c)];
                        worst = std::max(worst, std::fabs(heard - (a + (b - a) * fr) * gain));
                    }
                }
            }
            // A frame read one off would be out by ~0.02; float positions within a run stay far closer.
            EXPECT_LT(worst, 5e-5) << channels << " channel(s) at pitch " << pitch;
            s.gameObject().SetActive(false);
            Block(1000);
        }
    }
}

TEST_F(AudioMixerTest, VolumeChangesStopsAndRestartsRampWithoutClicks) {
    AudioSource& dc = Source(Constant(0.5f, kRate), AudioBus::World);
    dc.loop = true;
    dc.Play();
    Block(100);
    dc.volume = 0.0f;
    const std::vector<float> down = Channel(Block(480), 0);
    // 5 ms is 240 frames: a straight line down, silent from there on.
    EXPECT_NEAR(down[120], 0.5f * kHalf * (1.0f - 120.0f / 240.0f), 1e-5f);
    EXPECT_LE(MaxStep(down), 0.5f * kHalf / 240.0f + 1e-6f);
    EXPECT_EQ(down[240], 0.0f);
    dc.volume = 1.0f;
    const std::vector<float> up = Channel(Block(480), 0);
    EXPECT_LE(MaxStep(up), 0.5f * kHalf / 240.0f + 1e-6f);
    EXPECT_FLOAT_EQ(up[479], 0.5f * kHalf);

    // Stopping fades the voice out instead of cutting it.
    dc.Stop();
    EXPECT_FALSE(dc.isPlaying());
    const std::vector<float> stop = Channel(Block(480), 0);
    EXPECT_LE(MaxStep(stop), 0.5f * kHalf / 240.0f + 1e-6f);
    EXPECT_EQ(stop[300], 0.0f);

    // Playing again over a sounding sine: the old voice fades under the new one, which starts at
    // its first sample, so the output steps no further than the two sines together do (a click
    // would step by the whole amplitude, 0.35).
    AudioSource& tone = Source(Sine(440.0f, 1.0f));
    tone.Play();
    std::vector<float> all = Channel(Block(777), 0);
    tone.Play();
    const std::vector<float> after = Channel(Block(600), 0);
    all.insert(all.end(), after.begin(), after.end());
    const float sineStep = 0.5f * kHalf * 2.0f * std::numbers::pi_v<float> * 440.0f / kRate;
    EXPECT_LE(MaxStep(all), 2.1f * sineStep);

    // An object switched off mid-sound hands its voice to the mixer to fade out.
    tone.Play();
    Block(300);
    tone.gameObject().SetActive(false);
    const std::vector<float> gone = Channel(Block(600), 0);
    EXPECT_LE(std::fabs(gone[0]), 0.5f);
    EXPECT_LE(MaxStep(gone), 2.1f * sineStep);
    EXPECT_EQ(gone[599], 0.0f);
}

TEST_F(AudioMixerTest, PanIsEqualPower) {
    struct Case {
        float pan;
        int channels;
        float left, right;
    } cases[] = {
        {-1.0f, 1, 1.0f, 0.0f},  {-0.5f, 1, 0.9238795f, 0.3826834f},
        {0.0f, 1, kHalf, kHalf}, {0.5f, 1, 0.3826834f, 0.9238795f},
        {1.0f, 1, 0.0f, 1.0f},   {0.0f, 2, 1.0f, 1.0f},
        {1.0f, 2, 0.0f, 1.0f},   {-0.5f, 2, 1.0f, 0.5411961f},
    };
    for (const Case& c : cases) {
        AudioSource& s = Source(Constant(0.5f, 1000, c.channels));
        s.panStereo = c.pan;
        s.Play();
        const std::vector<float> out = Block(10);
        EXPECT_NEAR(out[10], 0.5f * c.left, 1e-5f) << c.pan << " " << c.channels;
        EXPECT_NEAR(out[11], 0.5f * c.right, 1e-5f) << c.pan << " " << c.channels;
        if (c.channels == 1) {
            EXPECT_NEAR(out[10] * out[10] + out[11] * out[11], 0.25f, 1e-5f);
        }
        s.gameObject().SetActive(false);
        Block(1000);
    }
}

TEST_F(AudioMixerTest, BusesAndTheMasterVolumeScaleInDecibels) {
    AudioSource& s = Source(Constant(0.5f, kRate), AudioBus::Music);
    s.loop = true;
    s.Play();
    auto level = [&] { return Channel(Block(2000), 0).back() / (0.5f * kHalf); };
    EXPECT_NEAR(level(), 1.0f, 1e-5f);
    mixer.SetBus(AudioBus::Music, {-6.0206f, AudioBusSettings::kOpenCutoff});
    EXPECT_NEAR(level(), 0.5f, 1e-4f);
    mixer.SetBus(AudioBus::Master, {-6.0206f, AudioBusSettings::kOpenCutoff});
    EXPECT_NEAR(level(), 0.25f, 1e-4f);
    // The exposed volume replaces the master's own gain until cleared.
    EXPECT_TRUE(mixer.SetFloat("MasterVolume", 0.0f));
    EXPECT_NEAR(level(), 0.5f, 1e-4f);
    EXPECT_TRUE(mixer.SetFloat("MasterVolume", -80.0f));
    EXPECT_EQ(level(), 0.0f);
    float db = 0.0f;
    EXPECT_TRUE(mixer.GetFloat("MasterVolume", db));
    EXPECT_EQ(db, -80.0f);
    EXPECT_FALSE(mixer.SetFloat("Nonsense", 1.0f));
    EXPECT_TRUE(mixer.ClearFloat("MasterVolume"));
    EXPECT_NEAR(level(), 0.25f, 1e-4f);
    // The same source on another bus skips the Music gain.
    s.bus = AudioBus::Interface;
    EXPECT_NEAR(level(), 0.5f, 1e-4f);
    EXPECT_EQ(DecibelsToGain(-80.0f), 0.0f);
    EXPECT_NEAR(GainToDecibels(0.5f), -6.0206f, 1e-3f);
}

TEST_F(AudioMixerTest, ASnapshotTransitionMovesInDecibelsAndLogFrequency) {
    AudioMixerSnapshot& quiet = mixer.AddSnapshot("OutOfFocus");
    quiet[AudioBus::World] = {-12.0f, 900.0f};
    EXPECT_EQ(mixer.FindSnapshot("OutOfFocus"), &quiet);
    EXPECT_EQ(mixer.FindSnapshot("Elsewhere"), nullptr);

    AudioSource& high = Source(Sine(8000.0f, 2.0f, 0.8f), AudioBus::World);
    high.loop = true;
    high.Play();
    const float open = Rms(Channel(Block(kRate / 10), 0));
    quiet.TransitionTo(0.5f);
    EXPECT_TRUE(mixer.inTransition());
    Block(kRate / 4);
    EXPECT_NEAR(mixer.bus(AudioBus::World).gainDb, -6.0f, 1e-3f);
    EXPECT_NEAR(mixer.bus(AudioBus::World).cutoffHz, std::sqrt(20000.0f * 900.0f), 1.0f);
    EXPECT_NEAR(mixer.bus(AudioBus::Music).gainDb, 0.0f, 1e-6f);
    Block(kRate / 4);
    EXPECT_FALSE(mixer.inTransition());
    EXPECT_EQ(mixer.bus(AudioBus::World).cutoffHz, 900.0f);
    // An 8 kHz tone through 900 Hz and -12 dB: far quieter than the gain alone makes it.
    const float muffled = Rms(Channel(Block(kRate / 10), 0));
    EXPECT_LT(muffled, open * 0.25f * 0.2f);
    EXPECT_GT(muffled, 0.0f);
    // Back in no time at all.
    mixer.AddSnapshot("InFocus").TransitionTo(0.0f);
    EXPECT_EQ(mixer.bus(AudioBus::World).gainDb, 0.0f);
}

// Frames i hold i / 1e6; counts its reads so a test sees the stream read in order.
class CountingStream : public AudioStream {
public:
    explicit CountingStream(std::vector<int64_t>* starts) : starts(starts) {}
    void Read(int64_t first, std::span<float> out) override {
        starts->push_back(first);
        for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<float>(first + static_cast<int64_t>(i)) * 1e-6f;
    }
    std::vector<int64_t>* starts;
};

TEST_F(AudioMixerTest, AStreamedClipIsReadInOrderAndStartsOverWhenItLoops) {
    std::vector<int64_t> starts;
    auto clip = AudioClip::Streamed("gen", kRate, 1, 10000, [&] { return std::make_unique<CountingStream>(&starts); });
    EXPECT_TRUE(clip->streamed());
    EXPECT_NEAR(clip->length(), 10000.0f / kRate, 1e-7f);
    AudioSource& s = Source(clip);
    s.loop = true;
    s.Play();
    const std::vector<float> out = Channel(Block(12000), 0);
    for (int i : {0, 4094, 4095, 4096, 8191, 9999})
        EXPECT_NEAR(out[static_cast<size_t>(i)], i * 1e-6f * kHalf, 1e-7f) << i;
    EXPECT_NEAR(out[10000], 0.0f, 1e-7f);
    EXPECT_NEAR(out[10005], 5e-6f * kHalf, 1e-7f);
    // In order, each read carrying on where the last stopped, then from the top.
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 4096, 8191, 0}));
}

TEST_F(AudioMixerTest, ASpatialSourceFallsOffWithDistanceAndPansToItsSide) {
    GameObject& ear = GameObject::Create("ear");
    ear.AddComponent<AudioListener>();
    EXPECT_EQ(AudioListener::current(), ear.GetComponent<AudioListener>());
    AudioSource& s = Source(Constant(0.5f, kRate));
    s.loop = true;
    s.spatialBlend = 1.0f;
    s.minDistance = 2.0f;
    s.transform().SetPosition({10.0f, 0.0f, 0.0f});
    s.Play();
    std::vector<float> out = Block(10);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 0.1f, 1e-5f);
    // Turn the listener round: the source is now on its left.
    ear.transform().SetLocalRotation(Euler(0, 180, 0));
    s.transform().SetPosition({1.0f, 0.0f, 0.0f});  // inside minDistance: full volume
    out = Block(400);
    EXPECT_NEAR(out[798], 0.5f, 1e-5f);
    EXPECT_NEAR(out[799], 0.0f, 1e-5f);
}

TEST_F(AudioMixerTest, TheLimiterKeepsAPileOfSoundsUnderFullScale) {
    for (int i = 0; i < 20; i++) {
        AudioSource& s = Source(Sine(200.0f + 37.0f * i, 0.5f, 0.9f));
        s.Play();
    }
    const std::vector<float> out = Block(kRate / 4);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 0.95f + 1e-6f);
    EXPECT_GT(peak, 0.9f);
}

TEST_F(AudioMixerTest, TheFrameLoopRendersItsTimeToTheTaps) {
    AudioMixer& live = runtime.audio();
    int64_t heard = 0;
    const int id = live.AddTap([&](std::span<const float> stereo, int rate) {
        EXPECT_EQ(rate, kRate);
        heard += static_cast<int64_t>(stereo.size() / 2);
    });
    AudioSource& s = Source(Constant(0.5f, kRate / 10));
    s.Play();
    Frame(0.05f);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_NEAR(s.time(), 0.05f, 1e-4f);
    Frame(0.25f);
    EXPECT_FALSE(s.isPlaying());  // the 0.1 s clip ran out
    EXPECT_EQ(heard, live.framesRendered());
    EXPECT_EQ(heard, static_cast<int64_t>(0.3 * kRate));
    live.RemoveTap(id);
    Frame(0.1f);
    EXPECT_EQ(heard, static_cast<int64_t>(0.3 * kRate));
}

TEST_F(AudioMixerTest, WavFilesRoundTripAndBadOnesAreRefused) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrow_wav_test";
    std::filesystem::create_directories(dir);
    std::vector<float> stereo;
    for (int i = 0; i < 200; i++) {
        stereo.push_back(std::sin(i * 0.1f) * 0.8f);
        stereo.push_back(-0.25f);
    }
    const std::string path = (dir / "pair.wav").string();
    ASSERT_TRUE(WriteWav(path, 22050, 2, stereo));
    std::string error;
    std::shared_ptr<AudioClip> clip = ReadWav(path, &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->name, "pair");
    EXPECT_EQ(clip->frequency, 22050);
    EXPECT_EQ(clip->channels, 2);
    ASSERT_EQ(clip->samples.size(), stereo.size());
    for (size_t i = 0; i < stereo.size(); i++) EXPECT_NEAR(clip->samples[i], stereo[i], 2.0f / 32768.0f);

    WavRecorder rec;
    ASSERT_TRUE(rec.Open((dir / "rec.wav").string(), kRate, 2));
    rec.Append(stereo);
    rec.Append(stereo);
    rec.Close();
    clip = ReadWav((dir / "rec.wav").string());
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frameCount(), 400);

    {
        std::ofstream junk(dir / "junk.wav", std::ios::binary);
        junk << "RIFF....WAVEnothing here";
    }
    EXPECT_EQ(ReadWav((dir / "junk.wav").string(), &error), nullptr);
    EXPECT_NE(error.find("unsupported"), std::string::npos) << error;
    EXPECT_EQ(ReadWav((dir / "missing.wav").string(), &error), nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace engine::testing
