/*
 * Checks the sound clips at three stages: the text list that describes them, the synthesis that
 * turns a list entry into samples, and the finished WAV files as the game loads them. The list
 * tests parse either the real list or short inline texts, and pass some of the parsed entries on
 * to Synthesise. The bank tests work on files already on disk, so the clips must have been
 * generated into the asset folder before they run. The names in the header tie the stages
 * together: they are matched against the list, then used to find the files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "engine/audio_wav.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "presentation/audio/clip_bank.h"
#include "presentation/audio/clip_names.h"
#include "tools/clipgen/clip_list.h"
#include "tools/clipgen/recipes.h"

namespace Kestrow::ClipGen {
namespace {

const std::string kListPath = std::string(KESTROW_SOURCE_DIR) + "/assets/sound/clips.txt";
const std::string kBankDir = std::string(KESTROW_ASSET_DIR) + "/sound";

TEST(ClipList, NamesTheSameClipsAsTheHeaderEachWithItsOwnSeed) {
    const ClipList list = LoadClipList(kListPath);
    // The message is built only when the assertion fails, so front() is never called on an empty
    // list. Names listed twice must be caught here, since the set below would silently merge them.
    ASSERT_TRUE(list.errors.empty()) << list.errors.front();
    std::set<std::string> listed, named;
    for (const ClipSpec& c : list.clips) listed.insert(c.name);
    for (Clips::Name n : Clips::all) EXPECT_TRUE(named.insert(std::string(n)).second) << n << " is named twice";
    for (const std::string& n : named) EXPECT_TRUE(listed.count(n)) << n << " is in clip_names.h but not in the list";
    for (const std::string& n : listed) EXPECT_TRUE(named.count(n)) << n << " is in the list but not in clip_names.h";
    std::set<uint64_t> seeds;
    for (const ClipSpec& c : list.clips) EXPECT_TRUE(seeds.insert(c.seed).second) << c.name << " shares its seed";
}

TEST(ClipList, ReportsEveryMistakeWithItsLine) {
    const ClipList list = ParseClipList(
        "ok_0 knock seed=1 f=400   # fine\n"
        "\n"
        "Bad-Name knock seed=2\n"
        "no_recipe\n"
        "no_seed tick f=3000\n"
        "ok_0 tick seed=3\n"
        "twice tick seed=4 f=1 f=2\n"
        "junk tick seed=5 f=loud\n");
    ASSERT_EQ(list.clips.size(), 1u);
    EXPECT_EQ(list.clips[0].name, "ok_0");
    EXPECT_EQ(list.clips[0].params.at("f"), 400.0f);
    const std::vector<std::string> expected = {"line 3: \"Bad-Name\" is not a clip name (a-z, 0-9, _)",
                                               "line 4: no_recipe names no recipe",
                                               "line 5: no_seed has no seed",
                                               "line 6: ok_0 is listed twice",
                                               "line 7: f given twice",
                                               "line 8: \"f=loud\" is not key=number"};
    // Comparing whole vectors also fixes the order and allows one error per faulty line: no_recipe
    // lacks a seed too, but only its missing recipe is reported.
    EXPECT_EQ(list.errors, expected);

    // The recipe finds what the parser cannot: a recipe or a parameter that does not exist.
    Clip clip;
    std::string error;
    const ClipList wrong = ParseClipList("a knock seed=1 frequency=400\nb humming seed=2\n");
    ASSERT_EQ(wrong.clips.size(), 2u);
    EXPECT_FALSE(Synthesise(wrong.clips[0], clip, error));
    EXPECT_EQ(error, "a: the knock recipe has no parameter \"frequency\"");
    EXPECT_FALSE(Synthesise(wrong.clips[1], clip, error));
    EXPECT_EQ(error, "b: no recipe \"humming\"");
}

TEST(ClipList, ASeedMakesTheSameSoundEveryTimeAndAnotherSeedAnother) {
    const ClipList list = ParseClipList("a splash seed=7\nb splash seed=7\nc splash seed=8\n");
    ASSERT_EQ(list.clips.size(), 3u);
    Clip a, b, c;
    std::string error;
    ASSERT_TRUE(Synthesise(list.clips[0], a, error)) << error;
    ASSERT_TRUE(Synthesise(list.clips[1], b, error)) << error;
    ASSERT_TRUE(Synthesise(list.clips[2], c, error)) << error;
    // These two entries differ only in name, so equal samples show that the name has no part in
    // the sound.
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_NE(a.samples, c.samples);
}

// What a listener would notice first: clipping, an offset, a click where a sound starts or
// stops, a loop that jumps at its seam. Measured on the files the build wrote.
TEST(ClipBank, EveryClipInTheAssetFolderIsCleanAtItsEdges) {
    for (Clips::Name name : Clips::all) {
        SCOPED_TRACE(std::string(name));
        std::string error;
        const auto clip = engine::ReadWav(kBankDir + "/" + std::string(name) + ".wav", &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->frequency, 48000);
        const int c = clip->channels;
        const auto& s = clip->samples;
        ASSERT_GT(clip->frameCount(), 100);
        EXPECT_LT(clip->length(), 30.0f);
        float peak = 0.0f;
        double sum = 0.0, step = 0.0;
        for (size_t i = 0; i < s.size(); i++) {
            peak = std::max(peak, std::fabs(s[i]));
            sum += s[i];
            // Samples are interleaved, so the previous one of the same channel lies c back: in
            // stereo, s[5] is compared with s[3]. The first frame has no predecessor and is
            // skipped.
            if (i >= static_cast<size_t>(c)) step += std::fabs(s[i] - s[i - static_cast<size_t>(c)]);
        }
        EXPECT_LT(peak, 0.97f) << "too close to full scale";
        EXPECT_GT(peak, 0.2f) << "too quiet to be heard";
        EXPECT_LT(std::fabs(sum / static_cast<double>(s.size())), 0.001) << "off centre";
        const bool loop = name == Clips::seaLoop || name == Clips::windLoop;
        const double meanStep = step / static_cast<double>(s.size());
        for (int ch = 0; ch < c; ch++) {
            // The last frame starts c samples before the end: with 200 stereo samples, channel 0
            // ends at 198 and channel 1 at 199.
            const float first = s[static_cast<size_t>(ch)], last = s[s.size() - static_cast<size_t>(c - ch)];
            if (loop) {
                // The allowed jump scales with the clip's usual movement between samples: a mean
                // step of 0.002 allows 0.013. The added 0.001 keeps the limit above zero for very
                // smooth loops.
                EXPECT_LT(std::fabs(first - last), 6.0 * meanStep + 1e-3) << "the loop jumps at its seam";
            } else {
                EXPECT_LT(std::fabs(first), 0.01f) << "starts with a click";
                EXPECT_LT(std::fabs(last), 0.01f) << "stops with a click";
            }
        }
    }
}

TEST(ClipBank, LoadsByNameOnceAndReportsAMissingClipOnce) {
    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    Audio::ClipBank bank(kBankDir);
    const auto a = bank.Get(Clips::splash[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "splash_0");
    EXPECT_EQ(bank.Get(Clips::splash[0]), a);
    EXPECT_EQ(bank.Group(Clips::clickAdd).size(), 4u);
    // Capture starts after the successful loads, so the count below covers only the two requests
    // for the missing clip.
    engine::LogCapture log;
    EXPECT_EQ(bank.Get("no_such_clip"), nullptr);
    EXPECT_EQ(bank.Get("no_such_clip"), nullptr);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1);
}

}  // namespace
}  // namespace Kestrow::ClipGen
