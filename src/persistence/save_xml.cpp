// The older XML slot file, in the shape a standard XML object serialiser writes.
#include <algorithm>
#include <initializer_list>
#include <limits>

#include "engine/serial/base64.h"
#include "engine/serial/xml_text.h"
#include "persistence/save_formats.h"

namespace Kestrow {

namespace xml = engine::xml;

namespace {

// Reads as a standard XML object serialiser does: a struct element that is there starts from a new
// struct (its missing members 0), a field given twice keeps its first value, a list given twice
// gets the entries of both, unsigned numbers are digits only, and unknown elements are skipped.
struct Reader {
    // Bound to the caller's string, so a message set deep inside a nested element needs no passing
    // back up.
    std::string& error;

    // The result is false in every case, so a caller can store the message and fail in one return
    // statement.
    bool Fail(std::string what) {
        error = std::move(what);
        return false;
    }

    bool Bad(const pugi::xml_node& n) { return Fail(xml::BadValue(n)); }

    bool Int(const pugi::xml_node& n, int64_t min, int64_t max, int64_t& out) {
        if (!xml::ParseInt(xml::Text(n), min, max, out)) return Bad(n);
        return true;
    }
    // Parsed into 64 bits with 255 as the limit, so 256 is refused instead of wrapping to 0 in the
    // cast.
    bool Byte(const pugi::xml_node& n, uint8_t& out) {
        uint64_t v;
        if (!xml::ParseUnsigned(xml::Text(n), 255, v)) return Bad(n);
        out = static_cast<uint8_t>(v);
        return true;
    }
    // The int32_t limits are checked on the 64-bit value, so 2147483648 fails instead of turning
    // negative in the cast.
    bool Int32(const pugi::xml_node& n, int32_t& out) {
        int64_t v;
        if (!Int(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v)) return false;
        out = static_cast<int32_t>(v);
        return true;
    }

    // Calls read(name, element) for the first element of each of names among n's children.
    template <class Read>
    bool Fields(const pugi::xml_node& n, std::initializer_list<std::string_view> names, Read read) {
        // A name outside the list yields true without calling read, so an unknown element counts
        // as success and only a failed read makes the result false.
        return xml::ReadFirstOfEach(n, [&](std::string_view name, const pugi::xml_node& c) {
            return std::find(names.begin(), names.end(), name) == names.end() || read(name, c);
        });
    }

    bool Cam(const pugi::xml_node& n, SaveData::Cam& cam) {
        // The zeros replace the record's defaults of 127, 0 and 127. A cam element holding only y
        // = 5 gives 0, 5, 0, while a file with no cam element keeps the defaults.
        cam = SaveData::Cam{0, 0, 0};
        return Fields(n, {"x", "y", "z"}, [&](std::string_view f, const pugi::xml_node& c) {
            // Fields passes on only the three listed names, so the last branch can take z without
            // testing for it.
            return Byte(c, f == "x" ? cam.x : f == "y" ? cam.y : cam.z);
        });
    }
    bool Sun(const pugi::xml_node& n, SaveData::Sun& sun) {
        sun = SaveData::Sun{0, 0};
        return Fields(n, {"h", "r"},
                      [&](std::string_view f, const pugi::xml_node& c) { return Byte(c, f == "h" ? sun.h : sun.r); });
    }
    bool Corners(const pugi::xml_node& n, std::vector<SaveData::C>& out) {
        // Entries are appended and out is never cleared, which is how a second corners element
        // adds to the first. On a failure the entries read so far stay in out; that is harmless
        // because out belongs to DecodeSaveXml's local record.
        for (pugi::xml_node e = n.child("C"); e; e = e.next_sibling("C")) {
            SaveData::C c;
            const bool ok = Fields(e, {"x", "y", "count"}, [&](std::string_view f, const pugi::xml_node& v) {
                return Int32(v, f == "x" ? c.x : f == "y" ? c.y : c.count);
            });
            if (!ok) return false;
            out.push_back(c);
        }
        return true;
    }
    bool Voxels(const pugi::xml_node& n, std::vector<SaveData::V>& out) {
        for (pugi::xml_node e = n.child("V"); e; e = e.next_sibling("V")) {
            // The members already start at 0, so a missing t or h needs no reset of the kind Cam
            // and Sun do.
            SaveData::V v;
            const bool ok = Fields(e, {"t", "h"}, [&](std::string_view f, const pugi::xml_node& b) {
                return Byte(b, f == "t" ? v.t : v.h);
            });
            if (!ok) return false;
            out.push_back(v);
        }
        return true;
    }
};

}  // namespace

// Everything is read into a local record, and out is assigned only after validation, so each
// failing return leaves the caller's record as it was.
bool DecodeSaveXml(std::span<const uint8_t> bytes, SaveData& out, std::string& error) {
    pugi::xml_document doc;
    // The node is a handle into doc, so doc has to outlive every use of root and its children.
    const pugi::xml_node root = xml::LoadDocument(bytes, doc, "SaveData", error);
    if (!root) return false;
    SaveData data;
    Reader r{error};
    // One bit for each field that may count only once: 1, 2, 4, 8 and 16. With seen = 3, first(4)
    // returns true and makes it 7; the next first(4) returns false. The two lists have no bit
    // because repeats are merged.
    uint32_t seen = 0;
    auto first = [&seen](uint32_t bit) {
        const bool was = seen & bit;
        seen |= bit;
        return !was;
    };
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        std::string_view name = n.name();
        if (name == "saveString") {
            if (first(1)) data.saveString = xml::Text(n);
        } else if (name == "lastWriteTime") {
            // The test of first comes before the parse, so a repeated element is skipped unread
            // and a bad value in it cannot fail the file.
            if (first(2) &&
                !r.Int(n, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), data.lastWriteTime))
                return false;
        } else if (name == "cam") {
            if (first(4) && !r.Cam(n, data.cam)) return false;
        } else if (name == "sun") {
            if (first(8) && !r.Sun(n, data.sun)) return false;
        } else if (name == "corners") {
            if (!r.Corners(n, data.corners)) return false;
        } else if (name == "voxels") {
            if (!r.Voxels(n, data.voxels)) return false;
        } else if (name == "bigJpg") {
            if (!first(16)) continue;
            std::vector<uint8_t> image;
            if (!engine::base64::Decode(xml::Text(n), image, maxThumbnailBytes)) {
                error = "bigJpg is not base64 of at most " + std::to_string(maxThumbnailBytes) + " bytes";
                return false;
            }
            data.bigJpg = std::move(image);
        }
    }
    // Checked after the loop because the lists may come in either order or in several pieces.
    // Corner counts of 2 and 3, for example, need exactly 5 voxels in total.
    if (!ValidateSaveData(data, error)) return false;
    out = std::move(data);
    return true;
}

// An optional field that is nullopt gets no element at all. The record is written as given,
// without the checks DecodeSaveXml makes.
std::vector<uint8_t> EncodeSaveXml(const SaveData& data) {
    xml::Writer w;
    w.OpenDocument("SaveData");
    if (data.saveString) w.Leaf("saveString", *data.saveString);
    w.Leaf("lastWriteTime", std::to_string(data.lastWriteTime));
    w.Open("cam");
    // std::to_string promotes the uint8_t to int, so 127 is written as digits and not as a
    // character.
    w.Leaf("x", std::to_string(data.cam.x));
    w.Leaf("y", std::to_string(data.cam.y));
    w.Leaf("z", std::to_string(data.cam.z));
    w.Close();
    w.Open("sun");
    w.Leaf("h", std::to_string(data.sun.h));
    w.Leaf("r", std::to_string(data.sun.r));
    w.Close();
    if (data.corners.empty()) {
        w.Empty("corners");
    } else {
        w.Open("corners");
        for (const SaveData::C& c : data.corners) {
            w.Open("C");
            w.Leaf("x", std::to_string(c.x));
            w.Leaf("y", std::to_string(c.y));
            w.Leaf("count", std::to_string(c.count));
            w.Close();
        }
        w.Close();
    }
    if (data.voxels.empty()) {
        w.Empty("voxels");
    } else {
        w.Open("voxels");
        for (const SaveData::V& v : data.voxels) {
            w.Open("V");
            w.Leaf("t", std::to_string(v.t));
            w.Leaf("h", std::to_string(v.h));
            w.Close();
        }
        w.Close();
    }
    if (data.bigJpg) w.Leaf("bigJpg", engine::base64::Encode(*data.bigJpg));
    // Closes the SaveData element that OpenDocument started; the Open calls above are already
    // matched by their own Close.
    w.Close();
    return w.Bytes();
}

}  // namespace Kestrow
