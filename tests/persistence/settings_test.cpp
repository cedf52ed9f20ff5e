/*
 * Pins how settings become XML and come back. EncodeSettingsXml and DecodeSettingsXml are a plain
 * pair that must round-trip, while LoadSettings decodes and then applies the start-up updates,
 * reporting through decoded, changed, warnings and error. Failure has two levels: a document that
 * cannot be read gives a complete first-run record, while a bad value inside a readable one costs
 * just that field.
 */
#include <gtest/gtest.h>

#include "persistence/save_formats.h"

using Kestrow::SettingsData;

namespace {

// A string literal passed here is cut at its first zero byte, because string_view measures it as a
// C string.
std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Compared byte for byte, so indentation, attribute order and the final newline all count. Empty
// strings are written as self-closing elements, and lastSave has no element because a new record
// leaves it unset.
const char* const newRecordText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<SettingsData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
    "  <version>0</version>\n"
    "  <currentColor>0</currentColor>\n"
    "  <audioVolume>255</audioVolume>\n"
    "  <antiAliasing>true</antiAliasing>\n"
    "  <axis>\n"
    "    <rotationXInverted>false</rotationXInverted>\n"
    "    <rotationYInverted>false</rotationYInverted>\n"
    "  </axis>\n"
    "  <vSync>false</vSync>\n"
    "  <fullscreen>true</fullscreen>\n"
    "  <language />\n"
    "  <screenshot>\n"
    "    <path />\n"
    "    <x>2048</x>\n"
    "    <y>2048</y>\n"
    "  </screenshot>\n"
    "  <objExport>\n"
    "    <path />\n"
    "  </objExport>\n"
    "  <uiSizePercentage>100</uiSizePercentage>\n"
    "  <lastRunVersion>1.0.0</lastRunVersion>\n"
    "</SettingsData>\n";

TEST(Settings, NewRecordHasItsExactText) {
    const std::vector<uint8_t> bytes = Kestrow::EncodeSettingsXml(SettingsData{});
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), newRecordText);
    // A plain record has version 0, as in the text above. The first-run record differs by starting
    // at 1.
    EXPECT_EQ(SettingsData::NewForFirstRun().version, 1);
}

TEST(Settings, RoundTripsEveryField) {
    // Each field gets a value other than its default, for example audioVolume 0 against 255, so a
    // field that the writer or reader drops shows up in the comparison. A new field needs a
    // non-default value here too.
    SettingsData s;
    s.version = 3;
    s.lastSave = "Hamlo0123456789abcdef.binplenq";
    s.currentColor = 14;
    s.audioVolume = 0;
    s.antiAliasing = false;
    s.axis = {true, true};
    s.vSync = true;
    s.fullscreen = false;
    s.language = "Deutsch";
    // The ampersand and angle brackets have to be escaped in XML and restored on reading.
    s.screenshot = {"C:\\Users\\P & Q\\<shots>", 4096, 16};
    s.objExport = {"/home/p/exports"};
    s.uiSizePercentage = 150;
    s.lastRunVersion = "2.1.0";
    SettingsData back;
    std::string error;
    ASSERT_TRUE(Kestrow::DecodeSettingsXml(Kestrow::EncodeSettingsXml(s), back, error)) << error;
    EXPECT_EQ(back, s);
}

TEST(Settings, MissingFieldsKeepTheNewRecordValues) {
    // No uiSizePercentage, no version, no lastSave: every other field still loads.
    const char* text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<SettingsData xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
        "  <currentColor>7</currentColor>\r\n"
        "  <antiAliasing>0</antiAliasing>\r\n"
        "  <axis><rotationYInverted>1</rotationYInverted></axis>\r\n"
        "  <futureOption>yes</futureOption>\r\n"
        "  <language>Nederlands</language>\r\n"
        "  <screenshot><x>1024</x></screenshot>\r\n"
        "</SettingsData>\r\n";
    // The text also covers what other writers may produce: a byte order mark, CRLF, namespace
    // attributes in the other order, booleans as 0 and 1, and an unknown element that is skipped.
    Kestrow::SettingsLoad load = Kestrow::LoadSettings(Bytes(text));
    ASSERT_TRUE(load.decoded) << load.error;
    EXPECT_EQ(load.data.uiSizePercentage, 100);
    EXPECT_EQ(load.data.version, 1);  // raised from the missing 0
    // Raising the version counts as a change to the record.
    EXPECT_TRUE(load.changed);
    EXPECT_FALSE(load.data.lastSave.has_value());
    EXPECT_EQ(load.data.currentColor, 7);
    EXPECT_FALSE(load.data.antiAliasing);
    EXPECT_FALSE(load.data.axis.rotationXInverted);
    EXPECT_TRUE(load.data.axis.rotationYInverted);
    EXPECT_EQ(load.data.language, "Nederlands");
    EXPECT_EQ(load.data.screenshot.x, 1024);
    // A new record has 2048 here, but a screenshot element that is present does not start from
    // that value.
    EXPECT_EQ(load.data.screenshot.y, 0);  // a screenshot element starts from a new struct
    EXPECT_EQ(load.data.lastRunVersion, "1.0.0");

    // Decoding alone keeps the 0; the boot's update raises it.
    SettingsData raw;
    std::string error;
    ASSERT_TRUE(Kestrow::DecodeSettingsXml(Bytes(text), raw, error));
    EXPECT_EQ(raw.version, 0);
}

TEST(Settings, LoadUpdatesSlashesAndVersion) {
    Kestrow::SettingsLoad load = Kestrow::LoadSettings(
        Bytes("<SettingsData><version>2</version><lastSave>a/b/Hamlo.binplenq</lastSave></SettingsData>"));
    ASSERT_TRUE(load.decoded);
    // Forward slashes in lastSave become backslashes on load.
    EXPECT_EQ(load.data.lastSave, std::string("a\\b\\Hamlo.binplenq"));
    EXPECT_EQ(load.data.version, 2);
    // Version 2 needs no raising, and the slash rewrite by itself does not set changed.
    EXPECT_FALSE(load.changed);
}

TEST(Settings, ValuesInRangeOfTheirTypeLoadEvenWhenUnusual) {
    // Guarded where used (palette, interface scale), not here.
    Kestrow::SettingsLoad load = Kestrow::LoadSettings(
        Bytes("<SettingsData><currentColor>200</currentColor><uiSizePercentage>0</uiSizePercentage></SettingsData>"));
    ASSERT_TRUE(load.decoded) << load.error;
    EXPECT_EQ(load.data.currentColor, 200);
    EXPECT_EQ(load.data.uiSizePercentage, 0);
}

TEST(Settings, UnreadableFilesGiveNewSettings) {
    // Four ways to be unreadable: no content, no XML, an element that is never closed, and
    // well-formed XML with the wrong root.
    const char* cases[] = {
        "",
        "garbage \x01\x02",
        "<SettingsData><audioVolume>",
        "<SaveData/>",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Kestrow::SettingsLoad load = Kestrow::LoadSettings(Bytes(text));
        EXPECT_FALSE(load.decoded);
        EXPECT_FALSE(load.error.empty());
        // The fallback is the first-run record with version 1, not a default-constructed one with
        // version 0.
        EXPECT_EQ(load.data, SettingsData::NewForFirstRun());
    }
}

TEST(Settings, ABadValueCostsOnlyItsOwnField) {
    struct Case {
        const char* field;
        const char* expectedWarning;
    };
    // A number too large for its field, a word that is no boolean, a bad value inside a nested
    // element, and a fraction where a whole number belongs.
    const Case cases[] = {
        {"<audioVolume>300</audioVolume>", "'300' in <audioVolume>"},
        {"<vSync>yes</vSync>", "'yes' in <vSync>"},
        {"<screenshot><x>big</x><y>512</y></screenshot>", "'big' in <x>"},
        {"<version>1.5</version>", "'1.5' in <version>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The bad field sits between two good ones, which shows that reading goes on after it.
        std::string text = std::string("<SettingsData><language>Suomi</language>") + c.field +
                           "<uiSizePercentage>80</uiSizePercentage></SettingsData>";
        Kestrow::SettingsLoad load = Kestrow::LoadSettings(Bytes(text));
        ASSERT_TRUE(load.decoded) << load.error;
        EXPECT_TRUE(load.changed);
        // Exactly one warning: the good neighbours, and the y beside a bad x, add none.
        ASSERT_EQ(load.warnings.size(), 1u);
        EXPECT_NE(load.warnings[0].find(c.expectedWarning), std::string::npos) << load.warnings[0];
        EXPECT_EQ(load.data.language, "Suomi");
        EXPECT_EQ(load.data.uiSizePercentage, 80);
        // For the first case this is the fallback of the refused 300, and for the others the
        // untouched default. One set of checks therefore fits all cases.
        EXPECT_EQ(load.data.audioVolume, 255);
        EXPECT_FALSE(load.data.vSync);
    }
    SettingsData partial;
    std::string error;
    ASSERT_TRUE(Kestrow::DecodeSettingsXml(
        Bytes("<SettingsData><screenshot><x>big</x><y>512</y></screenshot></SettingsData>"), partial, error));
    // The refused x keeps the 0 of a new screenshot struct rather than the 2048 of a new record,
    // and y after it is still read.
    EXPECT_EQ(partial.screenshot.x, 0);
    EXPECT_EQ(partial.screenshot.y, 512);
}

}  // namespace
