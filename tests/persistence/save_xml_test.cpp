/*
 * Checks the XML save encoder against an exact expected text, and the decoder against its own
 * writer's output, hand-written variants and broken files. Two kinds of default run through the
 * tests: an element that is missing altogether keeps the new record's value, while a member
 * missing inside an element that is present becomes zero. A refused file must give a message and
 * leave the caller's record unchanged.
 */
#include <gtest/gtest.h>

#include "persistence/save_formats.h"
#include "stream_fixture.h"

using Kestrow::SaveData;

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

bool Decode(std::string_view text, SaveData& out, std::string& error) {
    return Kestrow::DecodeSaveXml(Bytes(text), out, error);
}

TEST(SaveXml, WritesTheSerialiserShape) {
    SaveData d;
    d.saveString = "AAImN";
    d.lastWriteTime = 5;
    d.corners = {{0, -1, 1}};
    d.voxels = {{15, 0}};
    d.bigJpg = std::vector<uint8_t>{1, 2, 3, 4};
    const std::vector<uint8_t> bytes = Kestrow::EncodeSaveXml(d);
    // The whole text is compared, so element order, two-space indents, plain \n line ends and the
    // final newline are all fixed. cam and sun show the 127s of a new record because the test does
    // not set them.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<SaveData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
              "  <saveString>AAImN</saveString>\n"
              "  <lastWriteTime>5</lastWriteTime>\n"
              "  <cam>\n    <x>127</x>\n    <y>0</y>\n    <z>127</z>\n  </cam>\n"
              "  <sun>\n    <h>127</h>\n    <r>127</r>\n  </sun>\n"
              "  <corners>\n    <C>\n      <x>0</x>\n      <y>-1</y>\n      <count>1</count>\n    </C>\n  </corners>\n"
              "  <voxels>\n    <V>\n      <t>15</t>\n      <h>0</h>\n    </V>\n  </voxels>\n"
              "  <bigJpg>AQIDBA==</bigJpg>\n"
              "</SaveData>\n");

    // An absent text and an absent image are left out; an empty text is an empty element.
    SaveData bare;
    // A new record's text is empty, not absent, so it has to be reset to be left out.
    bare.saveString.reset();
    // The lambda keeps the encoded bytes in one vector, so that both iterators passed to the
    // string come from the same object.
    std::string text = [&] {
        auto b = Kestrow::EncodeSaveXml(bare);
        return std::string(b.begin(), b.end());
    }();
    EXPECT_EQ(text.find("saveString"), std::string::npos);
    EXPECT_EQ(text.find("bigJpg"), std::string::npos);
    // An empty list is still written as an element, unlike an absent text or image.
    EXPECT_NE(text.find("<corners />"), std::string::npos);
    bare.saveString = "";
    text = [&] {
        auto b = Kestrow::EncodeSaveXml(bare);
        return std::string(b.begin(), b.end());
    }();
    EXPECT_NE(text.find("<saveString />"), std::string::npos);
}

TEST(SaveXml, RoundTripsRecordsWithImageAndAwkwardText) {
    std::vector<SaveData> cases = {fixture::Sample(), SaveData{}};
    SaveData odd = fixture::Sample();
    // Each part is a trap: markup characters need escaping, XML parsers turn a literal \r\n into
    // \n, runs of spaces must survive, \x01 is not a legal XML 1.0 character, and the last two
    // bytes are one UTF-8 letter.
    odd.saveString = "a & b < c > d \"q\" 'a'\r\n\ttab  \x01 \xC3\xA9";
    odd.bigJpg = std::vector<uint8_t>(1000);
    // 37 is odd, so the low byte runs through all 256 values before it repeats. 1000 bytes also
    // leave one over after groups of three, which exercises the base64 padding.
    for (size_t i = 0; i < odd.bigJpg->size(); i++) (*odd.bigJpg)[i] = static_cast<uint8_t>(i * 37);
    // The counts 0 + 2 match the sample's two voxels, and a corner with no voxels is allowed. 3 +
    // 8388604 is 8388607.
    odd.corners = {{-5, 7, 0}, {3, (1 << 23) - 4, 2}};  // z at the end of the range
    cases.push_back(odd);
    for (const SaveData& d : cases) {
        SaveData back;
        std::string error;
        ASSERT_TRUE(Kestrow::DecodeSaveXml(Kestrow::EncodeSaveXml(d), back, error)) << error;
        EXPECT_EQ(back, d);
    }
}

TEST(SaveXml, MissingElementsKeepTheNewRecordValues) {
    SaveData d;
    std::string error;
    ASSERT_TRUE(Decode(
        "<?xml version=\"1.0\"?><SaveData><cam><x>1</x><y>2</y><z>3</z></cam><sun><h>4</h><r>5</r></sun></SaveData>", d,
        error))
        << error;
    // Empty, not absent: here the XML reader differs from the binary one, where a text left out
    // has no value.
    EXPECT_EQ(d.saveString, std::string());
    EXPECT_EQ(d.lastWriteTime, 0);
    EXPECT_EQ(d.cam, (SaveData::Cam{1, 2, 3}));
    EXPECT_EQ(d.sun, (SaveData::Sun{4, 5}));
    EXPECT_TRUE(d.corners.empty());
    EXPECT_TRUE(d.voxels.empty());
    EXPECT_FALSE(d.bigJpg.has_value());

    // An element that is missing keeps the new record's value; the members missing from one that is
    // there are those of a new struct.
    ASSERT_TRUE(Decode("<SaveData><cam><y>9</y></cam></SaveData>", d, error)) << error;
    EXPECT_EQ(d.cam, (SaveData::Cam{0, 9, 0}));
    // d still held 4 and 5 from the first decode, so this also shows that decoding starts from a
    // new record and does not merge into the old one.
    EXPECT_EQ(d.sun, (SaveData::Sun{127, 127}));
}

TEST(SaveXml, ToleratesWhatOtherWritersDo) {
    // The voxels come before the corners, so the count of 2 can be compared with them only when
    // both lists are read. <Other/> is not taken as a voxel, or there would be three. Members may
    // come in any order, and corner coordinates, being signed, may have a plus sign.
    const std::string body =
        "<SaveData xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
        "  <unknown><deep>1</deep></unknown>\r\n"
        "  <saveString>AAImN</saveString>\r\n"
        "  <lastWriteTime> 42 </lastWriteTime>\r\n"
        "  <voxels><V><t>15</t><h>0</h></V><V><h>1</h><t>3</t></V><Other/></voxels>\r\n"
        "  <corners><C><count>2</count><x>+4</x><y>-2</y><extra/></C></corners>\r\n"
        "  <bigJpg>\r\n    AQID\r\n    BA==\r\n  </bigJpg>\r\n"
        "</SaveData>\r\n";
    // Once with a UTF-8 byte order mark and an XML declaration, once with neither.
    for (const std::string& text : {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + body, body}) {
        SaveData d;
        std::string error;
        ASSERT_TRUE(Decode(text, d, error)) << error;
        EXPECT_EQ(d.saveString, std::string("AAImN"));
        EXPECT_EQ(d.lastWriteTime, 42);
        EXPECT_EQ(d.corners, (std::vector<SaveData::C>{{4, -2, 2}}));
        EXPECT_EQ(d.voxels, (std::vector<SaveData::V>{{15, 0}, {3, 1}}));
        // Line breaks and indents inside the base64 text are skipped: "AQID" and "BA==" join to
        // give four bytes.
        EXPECT_EQ(d.bigJpg, (std::vector<uint8_t>{1, 2, 3, 4}));
    }
}

TEST(SaveXml, RefusesBrokenFilesWithAMessage) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Several values sit just past a limit: 2147483648 is 2^31, and 9223372036854775808 is 2^63.
    // 1073741824 fits its field and is refused later, by the range check. In the base64 cases
    // "AQIDB" leaves a lone character, six bits that cannot fill a byte, and "AQ=" has one padding
    // sign where two are due.
    const Case cases[] = {
        {"", "XML"},
        {"not xml at all", "XML"},
        {"<SaveData><cam><x>1</x></cam>", "XML error"},
        {"<SettingsData/>", "not <SaveData>"},
        {"<SaveData><voxels><V><t>300</t></V></voxels><corners><C><count>1</count></C></corners></SaveData>",
         "'300' in <t>"},
        {"<SaveData><cam><x>-1</x></cam></SaveData>", "'-1' in <x>"},
        {"<SaveData><cam><x>1.5</x></cam></SaveData>", "'1.5' in <x>"},
        {"<SaveData><corners><C><x>2147483648</x></C></corners></SaveData>", "in <x>"},
        {"<SaveData><lastWriteTime>9223372036854775808</lastWriteTime></SaveData>", "in <lastWriteTime>"},
        {"<SaveData><corners><C><count>2</count></C></corners><voxels><V/></voxels></SaveData>",
         "add up to 2 but there are 1"},
        {"<SaveData><corners><C><count>-1</count></C></corners></SaveData>", "negative count"},
        {"<SaveData><corners><C><x>1073741824</x></C></corners></SaveData>", "outside the world"},
        {"<SaveData><corners><C><x>4194305</x><y>4194305</y></C></corners></SaveData>", "outside the world"},
        {"<SaveData><bigJpg>AQI*</bigJpg></SaveData>", "bigJpg is not base64"},
        {"<SaveData><bigJpg>AQIDB</bigJpg></SaveData>", "bigJpg is not base64"},
        {"<SaveData><bigJpg>AQ=</bigJpg></SaveData>", "bigJpg is not base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as a filled record, so that a decoder resetting its output before it fails would
        // show up in the last comparison.
        SaveData out = fixture::Sample();
        std::string error;
        EXPECT_FALSE(Decode(c.text, out, error));
        // The expected text is a fragment, so the rest of the message can change without breaking
        // the test.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(out, fixture::Sample());
    }
}

}  // namespace
