// Files written by the standard serialisers of the two formats read as those serialisers read
// them: the corners of the formats where our own writer never goes.
#include <gtest/gtest.h>

#include <functional>

#include "persistence/save_formats.h"
#include "stream_fixture.h"

using Kestrow::SaveData;
using Kestrow::SettingsData;

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The change is applied to a fresh default Layout, so what one case alters cannot reach the next.
fixture::Layout With(const std::function<void(fixture::Layout&)>& change) {
    fixture::Layout l;
    change(l);
    return l;
}

TEST(OtherWriters, BinaryStreams) {
    const SaveData sample = fixture::Sample();
    SaveData noCam = sample;
    // All zeros, not the 127, 0, 127 of a new record: in the binary format a member the stream
    // does not name reads as zero.
    noCam.cam = SaveData::Cam{0, 0, 0};
    SaveData noCode = sample;
    noCode.saveString.reset();
    std::vector<uint8_t> trailing = fixture::Stream(sample);
    // A second 0x0B, the end record's own byte, sits among these four; a reader that went on past
    // the first end would try to take them as records.
    trailing.insert(trailing.end(), {0x00, 0x0B, 0xFF, 0x42});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<SaveData> expected;  // nullopt: refused
        const char* error = "";
    };
    // Members are matched by name. Renaming cam to "camera" therefore tests two things at once:
    // the unknown member is passed over and the expected one counts as left out. A changed library
    // version is accepted, a changed library name is not.
    const Case cases[] = {
        {"bytes after the end record are ignored", trailing, sample},
        {"a member left out is zero", fixture::Stream(sample, With([](auto& l) { l.camMemberName = "camera"; })),
         noCam},
        {"a text left out is absent", fixture::Stream(sample, With([](auto& l) { l.saveStringMemberName = "code"; })),
         noCode},
        {"another version of the game's library",
         fixture::Stream(sample,
                         With([](auto& l) { l.libraryName = "Assembly-Gamecode, Version=1.2.0.0, Culture=neutral"; })),
         sample},
        {"another library", fixture::Stream(sample, With([](auto& l) {
                                                l.libraryName = "Assembly-Other, Version=0.0.0.0, Culture=neutral";
                                            })),
         std::nullopt, "not the game's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveData out;
        std::string error;
        const bool read = Kestrow::DecodeSaveBinary(c.bytes, out, error);
        ASSERT_EQ(read, c.expected.has_value()) << error;
        // A refused case needs an error text of its own: find("") returns 0, so the default empty
        // text would match whatever message came back.
        if (c.expected) EXPECT_EQ(out, *c.expected);
        else EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(OtherWriters, XmlSlots) {
    struct Case {
        const char* text;
        std::function<void(const SaveData&)> check;  // nullptr: refused
        const char* error = "";
    };
    const Case cases[] = {
        {"<SaveData><cam><y>9</y></cam><sun><r>4</r></sun></SaveData>",
         [](const SaveData& d) {
             // cam is present, so its missing x and z are 0 and not the new record's 127.
             EXPECT_EQ(d.cam, (SaveData::Cam{0, 9, 0}));
             EXPECT_EQ(d.sun, (SaveData::Sun{0, 4}));
         }},
        {"<SaveData><lastWriteTime>1</lastWriteTime><saveString>A</saveString><lastWriteTime>2</lastWriteTime>"
         "<saveString>B</saveString><cam><x>1</x><x>2</x></cam><cam><y>7</y></cam></SaveData>",
         [](const SaveData& d) {
             EXPECT_EQ(d.lastWriteTime, 1);
             EXPECT_EQ(d.saveString, std::string("A"));
             // The second <cam> is dropped whole, not merged: its y of 7 does not fill the gap.
             // Inside the first one the earlier x, 1, wins.
             EXPECT_EQ(d.cam, (SaveData::Cam{1, 0, 0}));
         }},
        {"<SaveData><corners><C><x>1</x><count>1</count></C></corners><voxels><V><t>15</t></V></voxels>"
         "<corners><C><x>2</x><count>1</count></C></corners><voxels><V><t>3</t><h>1</h></V></voxels></SaveData>",
         [](const SaveData& d) {
             // Lists differ from single fields: a repeated list element adds its items in document
             // order. Both halves must be read, since the counts 1 + 1 have to equal the number of
             // voxels, 2.
             EXPECT_EQ(d.corners, (std::vector<SaveData::C>{{1, 0, 1}, {2, 0, 1}}));
             EXPECT_EQ(d.voxels, (std::vector<SaveData::V>{{15, 0}, {3, 1}}));
         }},
        {"<SaveData><bigJpg>AQI</bigJpg></SaveData>",
         [](const SaveData& d) {
             // Padding may be missing. Three characters carry 18 bits: the bytes 1 and 2, with two
             // bits left over.
             EXPECT_EQ(d.bigJpg, (std::vector<uint8_t>{1, 2}));
         }},
        {"<SaveData><bigJpg>AQIDBA</bigJpg></SaveData>",
         [](const SaveData& d) {
             EXPECT_EQ(d.bigJpg, (std::vector<uint8_t>{1, 2, 3, 4}));
         }},
        {"<SaveData><lastWriteTime>+5</lastWriteTime><cam><x> 5 </x></cam></SaveData>",
         [](const SaveData& d) {
             // lastWriteTime is signed and may carry a plus sign. cam.x is unsigned: spaces around
             // its digits are accepted here, but the next case refuses "+5".
             EXPECT_EQ(d.lastWriteTime, 5);
             EXPECT_EQ(d.cam.x, 5);
         }},
        {"<SaveData><cam><x>+5</x></cam></SaveData>", nullptr, "'+5' in <x>"},
        {"<SaveData><voxels><V><h>+1</h></V></voxels></SaveData>", nullptr, "'+1' in <h>"},
        {"<SaveData/><SaveData/>", nullptr, "second root element"},
        {"<SaveData xmlns=\"urn:elsewhere\"/>", nullptr, "in the namespace urn:elsewhere"},
        {"<p:SaveData xmlns:p=\"urn:elsewhere\"/>", nullptr, "is in a namespace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SaveData out;
        std::string error;
        const bool read = Kestrow::DecodeSaveXml(Bytes(c.text), out, error);
        ASSERT_EQ(read, c.check != nullptr) << error;
        if (c.check) c.check(out);
        else EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(OtherWriters, SettingsFiles) {
    // The first of a repeated field counts; unsigned fields take digits only (a bad value keeps
    // the new record's value and is reported).
    Kestrow::SettingsLoad load = Kestrow::LoadSettings(Bytes(
        "<SettingsData><audioVolume>10</audioVolume><audioVolume>20</audioVolume><language>Suomi</language>"
        "<language>Dansk</language><uiSizePercentage>+80</uiSizePercentage><version>+1</version></SettingsData>"));
    ASSERT_TRUE(load.decoded) << load.error;
    EXPECT_EQ(load.data.audioVolume, 10);
    EXPECT_EQ(load.data.language, "Suomi");
    // "+80" is not digits only, so the field keeps the new record's 100.
    EXPECT_EQ(load.data.uiSizePercentage, 100);
    EXPECT_EQ(load.data.version, 1);
    // One warning, for "+80" alone: the signed version takes "+1", and the repeated fields are
    // passed over silently.
    ASSERT_EQ(load.warnings.size(), 1u);
    EXPECT_NE(load.warnings[0].find("'+80' in <uiSizePercentage>"), std::string::npos);

    for (const char* other : {"<SettingsData/><SettingsData/>",
                              "<SettingsData xmlns=\"urn:x\"><audioVolume>1</audioVolume></SettingsData>"}) {
        SCOPED_TRACE(other);
        Kestrow::SettingsLoad refused = Kestrow::LoadSettings(Bytes(other));
        EXPECT_FALSE(refused.decoded);
        // A refused settings file still yields a usable record, the first-run one. The audioVolume
        // of 1 in the second text must not leak into it.
        EXPECT_EQ(refused.data, SettingsData::NewForFirstRun());
    }
}

}  // namespace
