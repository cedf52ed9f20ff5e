/*
 * Checks the binary save encoder and decoder against streams that the fixture assembles from a
 * SaveData and a Layout, so the two are not merely tested against each other. The encoder must
 * match the default layout byte for byte, while the decoder must also read other valid layouts to
 * the same record. Broken and truncated streams have to be refused with a message, leaving the
 * caller's record as it was. The last test covers the choice between binary and XML by file name.
 */
#include <gtest/gtest.h>

#include <limits>

#include "persistence/save_formats.h"
#include "stream_fixture.h"

using Kestrow::SaveData;

namespace {

// Differs from a new record in both text and corners, so a decoder that cleared or partly filled
// its output before failing would be caught.
SaveData Sentinel() {
    SaveData s;
    s.saveString = "untouched";
    s.corners = {{9, 9, 0}};
    return s;
}

TEST(SaveBinary, WriterMatchesTheHandAssembledStream) {
    const SaveData d = fixture::Sample();
    const std::vector<uint8_t> bytes = Kestrow::EncodeSaveBinary(d);
    EXPECT_EQ(bytes, fixture::Stream(d));

    // Header, then the library record, exactly as laid out.
    const std::vector<uint8_t> head = {0x00, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0,   0,
                                       0,    0, 0, 0, 0, 0x0C, 2,    0,    0,    0, 0x48};
    // The three-iterator std::equal below reads head.size() bytes from the stream without checking
    // its end, so the length has to be settled first.
    ASSERT_GT(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    // The list type names are 129 bytes: a two-byte length prefix.
    const std::string list = fixture::ListOf("Kestrow.SaveData+C");
    ASSERT_EQ(list.size(), 129u);
    auto at = std::search(bytes.begin(), bytes.end(), list.begin(), list.end());
    // Must stop the test on failure, because the next lines read the two bytes before the match.
    ASSERT_NE(at, bytes.end());
    // Lengths are stored seven bits at a time, lowest first, with the top bit set while more
    // follow. 129 is 1 + 1 * 128, so the bytes are 0x81 (1 with the top bit) and 0x01.
    EXPECT_EQ(*(at - 2), 0x81);
    EXPECT_EQ(*(at - 1), 0x01);
    EXPECT_EQ(bytes.back(), 0x0B);

    SaveData back;
    std::string error;
    ASSERT_TRUE(Kestrow::DecodeSaveBinary(bytes, back, error)) << error;
    EXPECT_EQ(back, d);
}

TEST(SaveBinary, RecordsRoundTripByteForByte) {
    std::vector<SaveData> cases;
    cases.push_back(SaveData{});  // defaults: empty code, no corners, no image
    {
        SaveData d = fixture::Sample();
        d.saveString.reset();
        d.bigJpg.reset();
        cases.push_back(d);
    }
    {
        SaveData d = fixture::Sample();
        d.bigJpg = std::vector<uint8_t>{};  // an empty image is not the same as none
        d.saveString = "";
        cases.push_back(d);
    }
    {
        SaveData d;
        d.lastWriteTime = std::numeric_limits<int64_t>::min();
        // The explicit length of 20 keeps the text going past the embedded nul, where a plain
        // literal would stop.
        d.saveString = std::string("tab\t quote\" nul\0 end", 20);
        for (int i = 0; i < 9; i++) {
            // Nine corners of count 2 claim 18 voxels, matching the two pushed on each pass. x and
            // y cancel out here, so their sum stays in range too.
            d.corners.push_back({(1 << 23) - 1 - i, -(1 << 23) + 1 + i, 2});  // the ends of the range
            d.voxels.push_back({15, 0});
            d.voxels.push_back({255, 255});  // the graph, not the format, judges types and heights
        }
        cases.push_back(d);
    }
    for (const SaveData& d : cases) {
        const std::vector<uint8_t> bytes = Kestrow::EncodeSaveBinary(d);
        SaveData back;
        std::string error;
        ASSERT_TRUE(Kestrow::DecodeSaveBinary(bytes, back, error)) << error;
        EXPECT_EQ(back, d);
        // Comparing bytes as well as records shows that decoding loses nothing the encoder writes,
        // such as the difference between an empty text and none.
        EXPECT_EQ(Kestrow::EncodeSaveBinary(back), bytes);
        EXPECT_EQ(Kestrow::EncodeSave("HamloX.binplenq", back), bytes);
    }
}

TEST(SaveBinary, ReadsTheVariantsAConformantWriterMayProduce) {
    SaveData two = fixture::Sample();
    // The counts 2 + 1 match the three voxels below; the decoder refuses a record where they
    // differ.
    two.corners = {{2, -1, 2}, {3, 1, 1}};
    two.voxels = {{15, 0}, {3, 1}, {5, 2}};
    SaveData empty = fixture::Sample();
    // Both lists are cleared together, so that the counts still add up to the number of voxels, 0.
    empty.corners.clear();
    empty.voxels.clear();
    SaveData nulls = fixture::Sample();
    nulls.saveString.reset();
    nulls.bigJpg.reset();

    struct Case {
        const char* name;
        SaveData data;
        fixture::Layout layout;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, const SaveData& d, auto tweak) {
        fixture::Layout s;
        tweak(s);
        cases.push_back({name, d, s});
    };
    // Ids are labels, not positions: 1 becomes 1007 here and -6 in the next case. A reader that
    // used them as indexes or took them to be positive would fail.
    add("renumbered ids", two, [](fixture::Layout& s) { s.id = [](int32_t i) { return i * 7 + 1000; }; });
    add("negative ids", two, [](fixture::Layout& s) { s.id = [](int32_t i) { return -i - 5; }; });
    add("arrays before lists", two, [](fixture::Layout& s) { s.arraysBeforeLists = true; });
    add("capacity 16 with size 2", two, [](fixture::Layout& s) {
        // Two corners in 16 slots leave 14 spare, three voxels in 5 leave 2. The list's size, not
        // its array's length, decides how many items are read.
        s.cornerCapacity = 16;
        s.voxelCapacity = 5;
    });
    add("spare slots as a short null run", two, [](fixture::Layout& s) { s.spareSlotsAsNullRun = true; });
    add("spare slots as a long null run", two, [](fixture::Layout& s) {
        s.spareSlotsAsNullRun = true;
        // 300 slots less two corners leave 298 nulls, more than the 255 a one-byte run length can
        // hold, so the long form is needed.
        s.cornerCapacity = 300;
    });
    add("huge capacity, one null run", two, [](fixture::Layout& s) {
        s.spareSlotsAsNullRun = true;
        // A few bytes stand for 2147483644 spare slots. A reader that reserved memory by capacity
        // would fail on this valid stream.
        s.voxelCapacity = std::numeric_limits<int32_t>::max();
    });
    add("empty lists, no slots", empty, [](fixture::Layout&) {});
    add("empty lists with capacity", empty, [](fixture::Layout& s) {
        s.cornerCapacity = 4;
        s.voxelCapacity = 4;
    });
    add("null string and image", nulls, [](fixture::Layout&) {});
    // cam's member holds a reference to an object that comes later, so it can be resolved only
    // after more of the stream has been read.
    add("cam by forward reference", two, [](fixture::Layout& s) { s.camByReference = true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveData back;
        std::string error;
        ASSERT_TRUE(Kestrow::DecodeSaveBinary(fixture::Stream(c.data, c.layout), back, error)) << error;
        EXPECT_EQ(back, c.data);
    }
}

TEST(SaveBinary, RefusesBrokenStreamsWithAMessage) {
    const SaveData d = fixture::Sample();
    SaveData twoCorners = d;
    // Counts 1 + 1 still match the sample's two voxels, so the size of 3 used further down is the
    // sole fault.
    twoCorners.corners = {{0, 0, 1}, {1, 0, 1}};
    SaveData badSum = d;
    badSum.corners[0].count = 3;
    SaveData negative = d;
    // 3 + -1 is 2, the true number of voxels: a check of the sum alone would let this through.
    negative.corners = {{0, 0, 3}, {1, 0, -1}};
    SaveData farAway = d;
    farAway.corners[0].x = 1 << 30;
    SaveData farNegative = d;
    farNegative.corners[0].y = -(1 << 30);
    SaveData pastTheRange = d;
    // 8388608. The round-trip test accepts 8388607, so this pins the exact limit.
    pastTheRange.corners[0].x = 1 << 23;
    SaveData pastInZ = d;
    // x and y are 4194305, each well within range, but together they make 8388610, past the limit
    // of 8388607 that z has to keep as well.
    pastInZ.corners[0].x = pastInZ.corners[0].y = (1 << 22) + 1;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    auto layout = [](auto tweak) {
        fixture::Layout s;
        tweak(s);
        return s;
    };
    std::vector<Case> cases = {
        {"settings root", fixture::Stream(d, layout([](auto& s) { s.rootName = "Kestrow.SettingsData"; })),
         "not a Kestrow.SaveData"},
        {"size above capacity", fixture::Stream(d, layout([](auto& s) { s.cornerSize = 5; })), "exceeds its capacity"},
        {"negative size", fixture::Stream(d, layout([](auto& s) { s.cornerSize = -1; })), "negative size"},
        {"negative image length", fixture::Stream(d, layout([](auto& s) { s.imageLength = -1; })),
         "negative array length"},
        {"image length 2^31-1",
         fixture::Stream(d, layout([](auto& s) { s.imageLength = std::numeric_limits<int32_t>::max(); })),
         "past the end"},
        {"capacity 2^31-1 without a null run", fixture::Stream(d, layout([](auto& s) {
                                                                   // The array claims 2147483647 slots and the slots
                                                                   // stop early. The error expected is about the record
                                                                   // met there, so the reader must find out by reading,
                                                                   // not by allocating for the claim.
                                                                   s.cornerCapacity =
                                                                       std::numeric_limits<int32_t>::max();
                                                                   s.slotLimit = 4;
                                                               })),
         "record type"},
        {"dangling reference", fixture::Stream(d, layout([](auto& s) { s.imageReferenceOverride = 999; })),
         "reference to missing object 999"},
        {"unknown record type", fixture::Stream(d, layout([](auto& s) { s.extraRecordBeforeEnd = 99; })),
         "unexpected record type 99"},
        {"duplicate id", fixture::Stream(d, layout([](auto& s) { s.sunIdOverride = 4; })), "duplicate object id 4"},
        {"counts do not sum", fixture::Stream(badSum), "add up to 3 but there are 2"},
        {"negative count", fixture::Stream(negative), "negative count"},
        {"x outside the world", fixture::Stream(farAway), "outside the world"},
        {"y outside the world", fixture::Stream(farNegative), "outside the world"},
        {"x one past the range", fixture::Stream(pastTheRange), "outside the world"},
        {"z alone outside the world", fixture::Stream(pastInZ), "outside the world"},
        {"wrong element class", fixture::Stream(d, layout([](auto& s) { s.cElementName = "Kestrow.SaveData+V"; })),
         "not a Kestrow.SaveData+C"},
        {"empty slot below the size", fixture::Stream(twoCorners, layout([](auto& s) {
                                                          // The size says 3 but there are two corners, so the
                                                          // third slot falls in the null run. Nulls are
                                                          // allowed above the size, not below it.
                                                          s.spareSlotsAsNullRun = true;
                                                          s.cornerSize = 3;
                                                      })),
         "empty slots below its size"},
        {"not a stream", {'<', '?', 'x', 'm', 'l'}, "no header"},
        {"empty file", {}, "ends early"},
    };
    {
        std::vector<uint8_t> b = fixture::Stream(d);
        // Offset 9 is the low byte of the major version, after the type byte and two four-byte
        // ids.
        b[9] = 2;  // major version
        cases.push_back({"wrong version", b, "unsupported stream version 2.0"});
    }
    {
        fixture::Bytes b;
        // Four bytes of 0xFF give 28 set bits and 0x07 three more: 2147483647, a well-formed
        // length that runs past the data. With 0x7F as the fifth byte, below, the length no longer
        // fits in 31 bits and is itself refused.
        b.u8(0).i32(1).i32(-1).i32(1).i32(0).u8(12).i32(2).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0x07).u8(11);
        cases.push_back({"string length 2^31-1", b.b, "string length past the end"});
        fixture::Bytes c;
        c.u8(0).i32(1).i32(-1).i32(1).i32(0).u8(12).i32(2).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0x7F).u8(11);
        cases.push_back({"string length beyond 31 bits", c.b, "bad string length"});
        fixture::Bytes e;
        // Record 13 is a run of five nulls, which has meaning only inside an array; here there is
        // none to fill.
        e.u8(0).i32(1).i32(-1).i32(1).i32(0).u8(13).u8(5).u8(11);
        cases.push_back({"null run at the top", e.b, "unexpected record type 13"});
        fixture::Bytes f;
        f.u8(0).i32(1).i32(-1).i32(1).i32(0).u8(12).i32(2).lps("L").u8(12).i32(2).lps("L").u8(11);
        cases.push_back({"duplicate library", f.b, "duplicate library id 2"});
        fixture::Bytes g;
        // The header names object 7 as the root, but the one object present is a string with id 1.
        // The case after it makes that string the root, to reach the check of its kind.
        g.u8(0).i32(7).i32(-1).i32(1).i32(0).u8(6).i32(1).lps("x").u8(11);
        cases.push_back({"missing root", g.b, "root object 7 is missing"});
        fixture::Bytes h;
        h.u8(0).i32(1).i32(-1).i32(1).i32(0).u8(6).i32(1).lps("x").u8(11);
        cases.push_back({"root is a string", h.b, "not a class instance"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveData out = Sentinel();
        std::string error;
        EXPECT_FALSE(Kestrow::DecodeSaveBinary(c.bytes, out, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Some of these faults, such as wrong counts, show up only once the lists are known, so
        // the output may be set only after all checks have passed.
        EXPECT_EQ(out, Sentinel());
    }
}

TEST(SaveBinary, RefusesEveryTruncation) {
    fixture::Layout nullRuns;
    // The second stream adds null runs and arrays ahead of their lists, so that cuts also fall
    // inside those records.
    nullRuns.spareSlotsAsNullRun = true;
    nullRuns.arraysBeforeLists = true;
    for (const std::vector<uint8_t>& full :
         {Kestrow::EncodeSaveBinary(fixture::Sample()), fixture::Stream(fixture::Sample(), nullRuns)}) {
        // Stops one short of the full length, which is valid. The longest cut lacks just the end
        // record, so data that is complete but has no end is refused too.
        for (size_t n = 0; n < full.size(); n++) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            SaveData out = Sentinel();
            std::string error;
            ASSERT_FALSE(Kestrow::DecodeSaveBinary(cut, out, error)) << "kept " << n << " bytes";
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(out, Sentinel());
        }
    }
}

TEST(SaveBinary, ChoosesTheEncodingByExtension) {
    const SaveData d = fixture::Sample();
    // Both names end in "plenq", so the dot matters: a test for the bare ending would take the
    // binary name for XML.
    EXPECT_EQ(Kestrow::EncodeSave("HamloABC.binplenq", d), Kestrow::EncodeSaveBinary(d));
    EXPECT_EQ(Kestrow::EncodeSave("HamloABC.plenq", d), Kestrow::EncodeSaveXml(d));
    SaveData back;
    std::string error;
    EXPECT_TRUE(Kestrow::DecodeSave("a.binplenq", Kestrow::EncodeSaveBinary(d), back, error)) << error;
    // The name alone decides the format. Binary data under the XML name is refused, not recognised
    // by its content.
    EXPECT_FALSE(Kestrow::DecodeSave("a.plenq", Kestrow::EncodeSaveBinary(d), back, error));
    EXPECT_TRUE(Kestrow::DecodeSave("a.plenq", Kestrow::EncodeSaveXml(d), back, error)) << error;
}

}  // namespace
