/*
 * Checks the small rules around save slots: how file names are generated and seeded, how an
 * extension decides the format, how time is counted, and which parts of a SaveData survive copying
 * and clearing. The generator is deterministic, so exact names can be expected from a fixed seed,
 * and each Next call moves it on to another name.
 */
#include <gtest/gtest.h>

#include <set>

#include "persistence/save_data.h"
#include "persistence/save_formats.h"

using Kestrow::SaveData;
using Kestrow::SlotNameGenerator;

namespace {

TEST(SlotNames, FollowTheGenerator) {
    SlotNameGenerator a(12345);
    SlotNameGenerator b(12345);
    const std::string first = a.Next();
    EXPECT_EQ(first, "HamloSpCSHKfi19vKcoYx.binplenq");
    EXPECT_EQ(b.Next(), first);  // same seed, same name
    // A taken name is answered by the same generator, not a new seed.
    EXPECT_EQ(a.Next(), "Hamlo5eHthLorXaoFyHuB.binplenq");

    // The results fit the high 32 bits XORed with the low 32 bits: 0x08DC7398 ^ 0x6CE46FF2 =
    // 0x64381C6A, which is 1681398890. For -1 both halves are equal, so the seed is 0, the case
    // tested next.
    EXPECT_EQ(SlotNameGenerator::SeedFromTicks(638512345678901234), 1681398890u);
    EXPECT_EQ(SlotNameGenerator::SeedFromTicks(-1), 0u);
}

TEST(SlotNames, AZeroSeedStillGivesFreshNames) {
    SlotNameGenerator g(0);
    std::set<std::string> names;
    for (int i = 0; i < 100; i++) {
        std::string n = g.Next();
        // Five characters of prefix, sixteen random ones and nine for the extension.
        ASSERT_EQ(n.size(), 5u + 16u + 9u);
        EXPECT_EQ(n.substr(0, 5), "Hamlo");
        EXPECT_TRUE(Kestrow::SaveFiles::IsBinary(n));
        for (char c : n.substr(5, 16)) EXPECT_NE(SlotNameGenerator::alphabet.find(c), std::string_view::npos);
        names.insert(n);
    }
    EXPECT_EQ(names.size(), 100u);
}

TEST(SlotNames, ExtensionsDecideTheKind) {
    using namespace Kestrow::SaveFiles;
    struct Case {
        const char* path;
        bool binary, xml;
    };
    // The dot is part of the extension, so a bare "binplenq" does not count, while ".plenq" with
    // nothing before it does. A name ending in .binplenq does not end in .plenq, so the two kinds
    // cannot overlap.
    const Case cases[] = {
        {"HamloAAAA.binplenq", true, false}, {"HamloAAAA.plenq", false, true}, {"Sett.ings", false, false},
        {"notes.txt", false, false},         {"binplenq", false, false},       {".plenq", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBinary(c.path), c.binary) << c.path;
        EXPECT_EQ(IsXml(c.path), c.xml) << c.path;
        EXPECT_EQ(IsSlot(c.path), c.binary || c.xml) << c.path;
    }
}

TEST(SlotNames, TicksCountFromYearOne) {
    // 2020-01-01 is 637134336000000000 ticks; now is later and local is within a day of UTC.
    const int64_t utc = Kestrow::UtcTicksNow();
    EXPECT_GT(utc, 637134336000000000);
    // A tick is 100 ns, so a day is 24 * 3600 * 10,000,000 = 864000000000 ticks.
    EXPECT_LT(std::abs(Kestrow::LocalTicksNow() - utc), 864000000000LL);
}

TEST(SaveDataRecord, ClearAndCopyKeepWhatTheyShould) {
    SaveData src;
    src.saveString = "src";
    src.lastWriteTime = 11;
    src.cam = {1, 2, 3};
    src.sun = {4, 5};
    src.corners = {{1, 2, 1}};
    src.voxels = {{15, 0}};
    src.bigJpg = std::vector<uint8_t>{9, 9};

    SaveData dst;
    dst.saveString = "dst";
    dst.lastWriteTime = 22;
    dst.bigJpg = std::vector<uint8_t>{1};
    // Takes over the camera and corners but leaves the text, the time and the image of the target
    // alone.
    dst.ReadNonImageDataFrom(src);
    EXPECT_EQ(dst.saveString, std::string("dst"));
    EXPECT_EQ(dst.lastWriteTime, 22);
    EXPECT_EQ(dst.bigJpg, (std::vector<uint8_t>{1}));
    EXPECT_EQ(dst.cam, src.cam);
    EXPECT_EQ(dst.corners, src.corners);

    // Brings the image across as well, and still not the text.
    dst.CopyFrom(src);
    EXPECT_EQ(dst.bigJpg, src.bigJpg);
    EXPECT_EQ(dst.saveString, std::string("dst"));

    // Resets the build and the view. The image and the time stay.
    dst.Clear();
    EXPECT_EQ(dst.cam, SaveData::Cam{});
    EXPECT_EQ(dst.sun, SaveData::Sun{});
    EXPECT_TRUE(dst.corners.empty() && dst.voxels.empty());
    EXPECT_EQ(dst.bigJpg, src.bigJpg);
    EXPECT_EQ(dst.lastWriteTime, 22);

    EXPECT_EQ((SaveData::C{-1, 2, 3}).ToString(), "x = -1, y = 2, count = 3");
    // h is the high byte and t the low one, giving 515.
    EXPECT_EQ((SaveData::V{3, 2}).Packed(), 2 * 256 + 3);
}

}  // namespace
