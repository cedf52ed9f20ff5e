// The settings file "Sett.ings".
#include <limits>

#include "engine/serial/xml_text.h"
#include "persistence/save_formats.h"

namespace Kestrow {

namespace xml = engine::xml;

namespace {

// A value that does not parse keeps the new record's value and is reported; one bad field never
// costs the player the other settings.
struct Reader {
    // Either the caller's list or a local one in DecodeSettingsXml, so the methods can report
    // without testing for null.
    std::vector<std::string>& warnings;

    void Bad(const pugi::xml_node& n) { warnings.push_back(xml::BadValue(n) + ", kept the default"); }
    // The value goes through a local, and out is assigned only when the parse succeeds. That is
    // what lets a bad field keep what it held before.
    void Int32(const pugi::xml_node& n, int32_t& out) {
        int64_t v;
        if (xml::ParseInt(xml::Text(n), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
            out = static_cast<int32_t>(v);
        else Bad(n);
    }
    // A value such as 300 is over the limit of 255, so it is reported and out stays unchanged.
    void Byte(const pugi::xml_node& n, uint8_t& out) {
        uint64_t v;
        if (xml::ParseUnsigned(xml::Text(n), 255, v)) out = static_cast<uint8_t>(v);
        else Bad(n);
    }
    void Bool(const pugi::xml_node& n, bool& out) {
        bool v;
        if (xml::ParseBool(xml::Text(n), v)) out = v;
        else Bad(n);
    }
};

const char* BoolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// Read as a standard XML object serialiser does: a field given twice keeps its first value, and a
// struct element that is there starts from a new struct (its missing members 0).
bool DecodeSettingsXml(std::span<const uint8_t> bytes, SettingsData& out, std::string& error,
                       std::vector<std::string>* warnings) {
    pugi::xml_document doc;
    // The only step that can fail the whole read; past it, bad values become warnings.
    const pugi::xml_node root = xml::LoadDocument(bytes, doc, "SettingsData", error);
    if (!root) return false;
    // The version starts at 0 here, not at 1 as in NewForFirstRun, so a file without a version
    // element is recognised and raised by UpdateLoadedSettings.
    SettingsData s;
    // Receives the warnings when the caller passes null. It is declared before r because r keeps a
    // reference to it.
    std::vector<std::string> ignored;
    Reader r{warnings ? *warnings : ignored};
    // The callback returns nothing, unlike the one in the slot reader, so a bad field has no way
    // to report failure and the fields after it are still read.
    xml::ReadFirstOfEach(root, [&](std::string_view name, const pugi::xml_node& n) {
        if (name == "version") r.Int32(n, s.version);
        else if (name == "lastSave") s.lastSave = xml::Text(n);
        else if (name == "currentColor") r.Byte(n, s.currentColor);
        else if (name == "audioVolume") r.Byte(n, s.audioVolume);
        else if (name == "antiAliasing") r.Bool(n, s.antiAliasing);
        else if (name == "axis") {
            s.axis = SettingsData::Axis{false, false};
            xml::ReadFirstOfEach(n, [&](std::string_view f, const pugi::xml_node& c) {
                if (f == "rotationXInverted") r.Bool(c, s.axis.rotationXInverted);
                else if (f == "rotationYInverted") r.Bool(c, s.axis.rotationYInverted);
            });
        } else if (name == "vSync") r.Bool(n, s.vSync);
        else if (name == "fullscreen") r.Bool(n, s.fullscreen);
        else if (name == "language") s.language = xml::Text(n);
        else if (name == "screenshot") {
            // The size drops from 2048 x 2048 to 0 x 0 before the members are read. An element
            // with only a path therefore gives 0 x 0, and an x that does not parse stays 0, not
            // 2048.
            s.screenshot = SettingsData::Screenshot{std::string(), 0, 0};
            xml::ReadFirstOfEach(n, [&](std::string_view f, const pugi::xml_node& c) {
                if (f == "path") s.screenshot.path = xml::Text(c);
                else if (f == "x") r.Int32(c, s.screenshot.x);
                else if (f == "y") r.Int32(c, s.screenshot.y);
            });
        } else if (name == "objExport") {
            s.objExport = SettingsData::ObjExport{};
            xml::ReadFirstOfEach(n, [&](std::string_view f, const pugi::xml_node& c) {
                if (f == "path") s.objExport.path = xml::Text(c);
            });
        } else if (name == "uiSizePercentage") r.Byte(n, s.uiSizePercentage);
        else if (name == "lastRunVersion") s.lastRunVersion = xml::Text(n);
    });
    out = std::move(s);
    return true;
}

// Every field is written even when it holds its default, except lastSave, which is left out while
// it is absent.
std::vector<uint8_t> EncodeSettingsXml(const SettingsData& s) {
    xml::Writer w;
    w.OpenDocument("SettingsData");
    w.Leaf("version", std::to_string(s.version));
    if (s.lastSave) w.Leaf("lastSave", *s.lastSave);
    w.Leaf("currentColor", std::to_string(s.currentColor));
    w.Leaf("audioVolume", std::to_string(s.audioVolume));
    w.Leaf("antiAliasing", BoolText(s.antiAliasing));
    w.Open("axis");
    w.Leaf("rotationXInverted", BoolText(s.axis.rotationXInverted));
    w.Leaf("rotationYInverted", BoolText(s.axis.rotationYInverted));
    w.Close();
    w.Leaf("vSync", BoolText(s.vSync));
    w.Leaf("fullscreen", BoolText(s.fullscreen));
    w.Leaf("language", s.language);
    w.Open("screenshot");
    w.Leaf("path", s.screenshot.path);
    w.Leaf("x", std::to_string(s.screenshot.x));
    w.Leaf("y", std::to_string(s.screenshot.y));
    w.Close();
    w.Open("objExport");
    w.Leaf("path", s.objExport.path);
    w.Close();
    w.Leaf("uiSizePercentage", std::to_string(s.uiSizePercentage));
    w.Leaf("lastRunVersion", s.lastRunVersion);
    w.Close();
    return w.Bytes();
}

// Only the version change makes the result true. With version 3 and a lastSave of "a/b", the text
// becomes "a\b" in memory but the function returns false, so the slash alone does not ask for a
// rewrite.
bool UpdateLoadedSettings(SettingsData& s) {
    // A file written before any slot was loaded has no lastSave; the other settings still count.
    if (s.lastSave) {
        for (char& c : *s.lastSave) {
            if (c == '/') c = '\\';
        }
    }
    if (s.version == 0) {
        s.version = 1;
        return true;
    }
    return false;
}

SettingsLoad LoadSettings(std::span<const uint8_t> bytes) {
    SettingsLoad load;
    if (DecodeSettingsXml(bytes, load.data, load.error, &load.warnings)) {
        load.decoded = true;
        // This assignment has to come before the warnings test, since in the other order it could
        // overwrite a true set there. A version raised from 0 or a single warning is each enough
        // to ask for a rewrite.
        load.changed = UpdateLoadedSettings(load.data);
        if (!load.warnings.empty()) load.changed = true;  // write the repaired record back
    } else {
        // The default-made record has version 0, so it is replaced by one with version 1. Both
        // decoded and changed stay false on this path, and load.error is what DecodeSettingsXml
        // left.
        load.data = SettingsData::NewForFirstRun();
    }
    return load;
}

}  // namespace Kestrow
