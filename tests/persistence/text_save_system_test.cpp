/*
 * Tests the short text code that holds a build's corners and voxels. SaveToString packs the two
 * lists into bits, six to a character, and LoadFromString unpacks them and appends to the caller's
 * lists. Codes that no encoder would produce are put together bit by bit with CodeBits and Header.
 * Errors show up as a failed result plus a log entry, so many tests hold a LogCapture, and a Quiet
 * to keep the expected errors from being echoed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/log.h"
#include "persistence/text_save_system.h"

using engine::LogCapture;
using engine::LogLevel;
using Kestrow::SaveData;
using Kestrow::TextSaveSystem;

namespace {

using Corners = std::vector<SaveData::C>;
using Voxels = std::vector<SaveData::V>;

// The destructor switches the echo on without looking at the earlier state, so one object at the
// top of a test is the way to use it.
struct Quiet {
    Quiet() { engine::Log::SetEcho(false); }
    ~Quiet() { engine::Log::SetEcho(true); }
};

// Writes fields least significant bit first and cuts them into characters, for codes no encoder
// would make.
struct CodeBits {
    // One entry per bit, in the order in which the decoder reads them.
    std::vector<int> bits;
    CodeBits& Add(int64_t value, int width) {
        for (int b = 0; b < width; b++) bits.push_back(static_cast<int>((value >> b) & 1));
        return *this;
    }
    std::string Text() const {
        std::string s;
        // The first of each six bits is the lowest of the character's value. A last group of fewer
        // than six is filled up with zeros.
        for (size_t i = 0; i < bits.size(); i += 6) {
            int v = 0;
            for (size_t b = 0; b < 6 && i + b < bits.size(); b++) v |= bits[i + b] << b;
            s += Kestrow::TextSaveAlphabet::alphabet[static_cast<size_t>(v)];
        }
        return s;
    }
};

// Header of a code at the origin with the given widths and types.
CodeBits Header(int dxBits, int dyBits, std::vector<int> types) {
    CodeBits c;
    c.Add(0, 5).Add(dxBits, 5).Add(dyBits, 5);
    // Four bits hold the number of types, so 15 is the most a header can list. The ground is not
    // among them: it has a bit of its own at the start of each column.
    c.Add(static_cast<int64_t>(types.size()), 4);
    for (int t : types) c.Add(t, 4);
    return c;
}

TEST(TextSave, WorkedExamplesEncodeAndDecode) {
    struct Case {
        const char* code;
        Corners corners;
        Voxels voxels;
    };
    // The first code in bits: 15 zeros for the header widths, 1 type in four bits, type 3 in four
    // bits, a 1 for the ground, then 1 for that type at level 1 and 3 for END in two bits each.
    // These 28 bits need five characters, with the values 0, 0, 8, 38 and 13.
    const Case cases[] = {
        {"AAImN", {{0, 0, 2}}, {{15, 0}, {3, 1}}},
        {"jgxTmi9CH", {{2, -1, 2}, {3, 1, 1}}, {{15, 0}, {3, 1}, {5, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TextSaveSystem::SaveToString(c.corners, c.voxels), c.code);
        Corners corners;
        Voxels voxels;
        ASSERT_TRUE(TextSaveSystem::LoadFromString(c.code, corners, voxels));
        EXPECT_EQ(corners, c.corners);
        EXPECT_EQ(voxels, c.voxels);
    }
}

TEST(TextSave, EmptyBuildGivesAQAAWhichDoesNotDecode) {
    Quiet quiet;
    LogCapture log;
    // Saving nothing logs an error and still returns a code, one that the decoder then refuses.
    EXPECT_EQ(TextSaveSystem::SaveToString({}, {}), "AQAA");
    EXPECT_TRUE(log.Contains(LogLevel::Error, "No voxels where there should be voxels"));
    Corners corners;
    Voxels voxels;
    EXPECT_FALSE(TextSaveSystem::LoadFromString("AQAA", corners, voxels));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Bit array has no room for voxels"));
}

TEST(TextSave, BadCodesFailWithTheirMessageAndLeaveTheListsAlone) {
    Quiet quiet;
    // No ground and 255 empty levels, so the colour that follows would land on level 256.
    const std::string heightPast255 = [] {
        CodeBits c = Header(0, 0, {3});
        c.Add(0, 1);
        for (int h = 1; h <= 255; h++) c.Add(0, 2);
        return c.Add(1, 2).Add(3, 2).Text();
    }();
    // With one type, 0 is empty, 1 is that type and 3 is END. A 2 therefore asks for type index 1
    // out of 1, the "1/1" of the message.
    const std::string badIndex = Header(0, 0, {3}).Add(1, 1).Add(2, 2).Add(3, 2).Text();
    // The x step takes the full 31 bits, 2147483647, which lies outside the world.
    const std::string xOverflow =
        Header(31, 0, {}).Add(1, 1).Add(1, 1).Add(1, 1).Add(0x7FFFFFFF, 31).Add(1, 1).Add(1, 1).Text();
    const std::string cutShort = [] {
        CodeBits c = Header(0, 0, {3});
        c.Add(1, 1);
        // Six levels bring the code to 15 + 4 + 4 + 1 + 12 = 36 bits, exactly six characters. No
        // padding zeros are left that could be read as an empty level.
        for (int h = 1; h <= 6; h++) c.Add(1, 2);
        return c.Text();  // no END: the column runs off the end of the code
    }();
    struct Case {
        std::string code;
        std::string message;
    };
    // The three accented letters are six bytes but get the same answer as "AAA", so length counts
    // characters, and it is checked before the alphabet. A byte that is not valid UTF-8 is shown
    // as an escape. A line break or space inside a code is refused.
    const Case cases[] = {
        {"", "Character count is zero"},
        {"\r\n\r\n", "Character count is zero"},
        {"AAA", "Bit array has no room for bounds or voxels"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", "Bit array has no room for bounds or voxels"},
        {"AAAA", "Bit array has no room for voxels"},
        {"AA mN", "Character not supported:  "},
        {"AAI\nmN", "Character not supported: \n"},
        {"AAImN ", "Character not supported:  "},
        {"AAIm\xC3\xA9N", "Character not supported: \xC3\xA9"},
        {"AAIm\xFFN", "Character not supported: \\xFF"},
        {"AAIm+N", "Character not supported: +"},
        {heightPast255, "Voxel above height 255 at (0, 0)"},
        {badIndex, "Invalid voxel value 1/1 at 1 (0, 0)"},
        {xOverflow, "Corner outside the world at (2147483647, 0)"},
        {cutShort, "Not enough bits "},
        {std::string(TextSaveSystem::maxCharacters + 1, 'A'), "Text is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LogCapture log;
        // The lists start with content, so a decoder that clears or partly fills them before
        // failing is caught.
        Corners corners = {{7, 7, 1}};
        Voxels voxels = {{15, 0}};
        EXPECT_FALSE(TextSaveSystem::LoadFromString(c.code, corners, voxels));
        EXPECT_TRUE(log.Contains(LogLevel::Error, c.message)) << (log.Entries().empty() ? "" : log.Entries()[0].text);
        EXPECT_EQ(corners, (Corners{{7, 7, 1}}));
        EXPECT_EQ(voxels, (Voxels{{15, 0}}));
    }
}

TEST(TextSave, LineBreaksAroundACodeAreTrimmed) {
    // Trimming covers line breaks at both ends. A trailing space is not trimmed, as the bad codes
    // above show.
    for (const char* code : {"AAImN\n", "\r\nAAImN\r\n", "\n\nAAImN", "AAImN\r"}) {
        Corners corners = {{9, 9, 0}};
        Voxels voxels;
        ASSERT_TRUE(TextSaveSystem::LoadFromString(code, corners, voxels)) << code;
        EXPECT_EQ(corners, (Corners{{9, 9, 0}, {0, 0, 2}}));  // appended
        EXPECT_EQ(voxels, (Voxels{{15, 0}, {3, 1}}));
    }
}

TEST(TextSave, ATruncatedCodeNeverReadsTheBitsOfALongerOneBefore) {
    Quiet quiet;
    Corners tall = {{0, 0, 201}};
    Voxels column = {{15, 0}};
    // The ground and 200 levels make the 201 voxels of the corner. h % 15 runs through the colours
    // 0 to 14, so the header lists as many types as it can.
    for (int h = 1; h <= 200; h++) column.push_back({static_cast<uint8_t>(h % 15), static_cast<uint8_t>(h)});
    const std::string code = TextSaveSystem::SaveToString(tall, column);
    Corners corners;
    Voxels voxels;
    // This complete decode has to come first, because it fills the shared storage with the bits
    // that the cut codes must not see.
    ASSERT_TRUE(TextSaveSystem::LoadFromString(code, corners, voxels));
    ASSERT_EQ(voxels, column);

    // The same code cut in the middle of the column: the shared bit storage still holds the rest.
    for (size_t keep : {code.size() / 2, code.size() - 2}) {
        LogCapture log;
        corners.clear();
        voxels.clear();
        EXPECT_FALSE(TextSaveSystem::LoadFromString(code.substr(0, keep), corners, voxels)) << keep;
        EXPECT_TRUE(log.Contains(LogLevel::Error, "Not enough bits "));
        EXPECT_TRUE(voxels.empty());
    }
}

TEST(TextSave, EmptyLevelsAreOneZeroFieldEach) {
    // Colour 3 at height 4 over the ground: levels 1 to 3 empty.
    const std::string code = TextSaveSystem::SaveToString({{0, 0, 2}}, {{15, 0}, {3, 4}});
    // The ground bit, three empty levels, the colour at level 4, then END.
    EXPECT_EQ(code, Header(0, 0, {3}).Add(1, 1).Add(0, 2).Add(0, 2).Add(0, 2).Add(1, 2).Add(3, 2).Text());
    // A column reaching height 255 has no END after it.
    EXPECT_EQ(TextSaveSystem::SaveToString({{0, 0, 1}}, {{3, 255}}), [] {
        CodeBits c = Header(0, 0, {3});
        c.Add(0, 1);
        // Stops at 254, so the colour written next is level 255.
        for (int h = 1; h < 255; h++) c.Add(0, 2);
        return c.Add(1, 2).Text();
    }());
}

TEST(TextSave, SeededBuildsRoundTrip) {
    // The standard fixes the output of mt19937 for a given seed, so a failing round fails again on
    // the next run.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; round++) {
        Corners corners;
        Voxels voxels;
        int x = static_cast<int>(rng() % 2001) - 1000;
        const int n = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < n; i++) {
            // x never goes down, so the corners are already in the order in which they come back.
            // y is free, also among corners with the same x.
            if (rng() % 3 == 0) x += static_cast<int>(rng() % 50);
            int y = static_cast<int>(rng() % 2001) - 1000;
            int count = 0;
            // A quarter of the columns have no ground, and a column may stay without voxels
            // altogether.
            if (rng() % 4 != 0) {
                voxels.push_back({15, 0});
                count++;
            }
            int h = 0, top = 0;
            while (rng() % 5 != 0) {
                // Mostly steps of 1 to 3 and now and then up to 120, which leaves short and long
                // gaps of empty levels. Heights rise strictly within a column.
                h += 1 + static_cast<int>(rng() % (rng() % 8 == 0 ? 120 : 3));
                if (h > 255) break;
                voxels.push_back({static_cast<uint8_t>(rng() % 15), static_cast<uint8_t>(h)});
                count++;
                top = h;
            }
            // The check on top avoids a second voxel at level 255.
            if (round % 10 == 0 && i == 0 && top < 255) {  // a column up to the last level: no END
                voxels.push_back({static_cast<uint8_t>(rng() % 15), 255});
                count++;
            }
            corners.push_back({x, y, count});
        }
        const std::string code = TextSaveSystem::SaveToString(corners, voxels);
        Corners c2;
        Voxels v2;
        ASSERT_TRUE(TextSaveSystem::LoadFromString(code, c2, v2)) << code;
        ASSERT_EQ(c2, corners) << round;
        ASSERT_EQ(v2, voxels) << round;
    }
}

TEST(TextSave, CornersOutOfOrderAreSortedRatherThanCorrupted) {
    // Voxels belong to corners by position: (5, 1) owns {1, 1}, (2, 0) owns {15, 0} and {2, 3},
    // (5, 0) owns {4, 2}, and (-3, 4) owns none. Sorting goes by x and must move each corner's
    // voxels with it. The two corners at x = 5 keep their given order.
    const Corners corners = {{5, 1, 1}, {2, 0, 2}, {5, 0, 1}, {-3, 4, 0}};
    const Voxels voxels = {{1, 1}, {15, 0}, {2, 3}, {4, 2}};
    Corners c2;
    Voxels v2;
    ASSERT_TRUE(TextSaveSystem::LoadFromString(TextSaveSystem::SaveToString(corners, voxels), c2, v2));
    EXPECT_EQ(c2, (Corners{{-3, 4, 0}, {2, 0, 2}, {5, 1, 1}, {5, 0, 1}}));
    EXPECT_EQ(v2, (Voxels{{15, 0}, {2, 3}, {1, 1}, {4, 2}}));
}

TEST(TextSave, RecordsThatDoNotAddUpGiveNoCode) {
    Quiet quiet;
    LogCapture log;
    // A count larger than the voxels present, a negative count and an x outside the world each
    // give an empty text and one logged error.
    EXPECT_EQ(TextSaveSystem::SaveToString({{0, 0, 3}}, {{15, 0}}), "");
    EXPECT_EQ(TextSaveSystem::SaveToString({{0, 0, -1}}, {}), "");
    EXPECT_EQ(TextSaveSystem::SaveToString({{1 << 30, 0, 0}}, {}), "");
    EXPECT_EQ(log.Count(LogLevel::Error), 3);
}

TEST(TextSave, SmallOperations) {
    EXPECT_EQ(TextSaveSystem::GetBitsPerCharacter(), 6);
    // The number of bits up to the highest one set, and 0 for zero or negative values. The last
    // entry needs 64 bits, since it does not fit a signed 32-bit integer.
    const std::pair<int64_t, int> widths[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2},           {3, 2},
                                              {4, 3},  {7, 3}, {8, 4}, {0x7FFFFFFF, 31}, {0x80000000LL, 32}};
    for (auto [v, n] : widths) EXPECT_EQ(TextSaveSystem::GetBitCount(v), n) << v;
    EXPECT_EQ(TextSaveSystem::GetSpacedString("AQAA"), "A Q A A");
    for (size_t i = 0; i < Kestrow::TextSaveAlphabet::alphabet.size(); i++)
        EXPECT_EQ(Kestrow::TextSaveAlphabet::ValueOf(Kestrow::TextSaveAlphabet::alphabet[i]), static_cast<int>(i));
    EXPECT_EQ(Kestrow::TextSaveAlphabet::ValueOf('+'), -1);

    Quiet quiet;
    LogCapture log;
    TextSaveSystem::BitArray bits;
    bits.words = {0b1011};
    bits.length = 4;
    int64_t index = 0;
    // A width of 0 reads nothing and leaves the index where it is.
    EXPECT_EQ(TextSaveSystem::ReadValue(bits, index, 0), 0);
    EXPECT_EQ(index, 0);
    // The lowest bits come first: 1011 gives 011, and the index moves to 3.
    EXPECT_EQ(TextSaveSystem::ReadValue(bits, index, 3), 0b011);
    // Two bits from index 3 would end at 5, past the length of 4. The result is -1, yet the index
    // still moves on, and the log gives index, width and length.
    EXPECT_EQ(TextSaveSystem::ReadValue(bits, index, 2), -1);
    EXPECT_EQ(index, 5);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Not enough bits 3 2 4"));
}

}  // namespace
