// The older XML slot file, in the shape a standard XML object serialiser writes.
#include <limits>

#include "engine/serial/base64.h"
#include "engine/serial/xml_text.h"
#include "persistence/save_formats.h"

namespace Kestrow {

namespace xml = engine::xml;

namespace {

constexpr std::pair<std::string_view, std::string_view> rootAttributes[] = {
    {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
    {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"},
};

struct Reader {
    std::string& error;

    bool Fail(std::string what) {
        error = std::move(what);
        return false;
    }

    bool Int(const pugi::xml_node& n, int64_t min, int64_t max, int64_t& out) {
        std::string text = xml::Text(n);
        if (!xml::ParseInt(text, min, max, out))
            return Fail("bad value '" + std::string(xml::Trim(text)) + "' in <" + n.name() + ">");
        return true;
    }
    bool Byte(const pugi::xml_node& n, uint8_t& out) {
        int64_t v;
        if (!Int(n, 0, 255, v)) return false;
        out = static_cast<uint8_t>(v);
        return true;
    }
    bool Int32(const pugi::xml_node& n, int32_t& out) {
        int64_t v;
        if (!Int(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v)) return false;
        out = static_cast<int32_t>(v);
        return true;
    }

    bool Cam(const pugi::xml_node& n, SaveData::Cam& cam) {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            std::string_view name = c.name();
            if (c.type() != pugi::node_element) continue;
            if (name == "x" && !Byte(c, cam.x)) return false;
            if (name == "y" && !Byte(c, cam.y)) return false;
            if (name == "z" && !Byte(c, cam.z)) return false;
        }
        return true;
    }
    bool Sun(const pugi::xml_node& n, SaveData::Sun& sun) {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            std::string_view name = c.name();
            if (c.type() != pugi::node_element) continue;
            if (name == "h" && !Byte(c, sun.h)) return false;
            if (name == "r" && !Byte(c, sun.r)) return false;
        }
        return true;
    }
    bool Corners(const pugi::xml_node& n, std::vector<SaveData::C>& out) {
        out.clear();
        for (pugi::xml_node e = n.child("C"); e; e = e.next_sibling("C")) {
            SaveData::C c;
            for (pugi::xml_node f = e.first_child(); f; f = f.next_sibling()) {
                std::string_view name = f.name();
                if (f.type() != pugi::node_element) continue;
                if (name == "x" && !Int32(f, c.x)) return false;
                if (name == "y" && !Int32(f, c.y)) return false;
                if (name == "count" && !Int32(f, c.count)) return false;
            }
            out.push_back(c);
        }
        return true;
    }
    bool Voxels(const pugi::xml_node& n, std::vector<SaveData::V>& out) {
        out.clear();
        for (pugi::xml_node e = n.child("V"); e; e = e.next_sibling("V")) {
            SaveData::V v;
            for (pugi::xml_node f = e.first_child(); f; f = f.next_sibling()) {
                std::string_view name = f.name();
                if (f.type() != pugi::node_element) continue;
                if (name == "t" && !Byte(f, v.t)) return false;
                if (name == "h" && !Byte(f, v.h)) return false;
            }
            out.push_back(v);
        }
        return true;
    }
};

}  // namespace

bool DecodeSaveXml(std::span<const uint8_t> bytes, SaveData& out, std::string& error) {
    pugi::xml_document doc;
    if (!xml::Load(bytes, doc, error)) return false;
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "SaveData") {
        error = std::string("root element is <") + root.name() + ">, not <SaveData>";
        return false;
    }
    SaveData data;
    Reader r{error};
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        std::string_view name = n.name();
        if (name == "saveString") {
            data.saveString = xml::Text(n);
        } else if (name == "lastWriteTime") {
            if (!r.Int(n, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), data.lastWriteTime))
                return false;
        } else if (name == "cam") {
            if (!r.Cam(n, data.cam)) return false;
        } else if (name == "sun") {
            if (!r.Sun(n, data.sun)) return false;
        } else if (name == "corners") {
            if (!r.Corners(n, data.corners)) return false;
        } else if (name == "voxels") {
            if (!r.Voxels(n, data.voxels)) return false;
        } else if (name == "bigJpg") {
            std::vector<uint8_t> image;
            if (!engine::base64::Decode(xml::Text(n), image, maxThumbnailBytes)) {
                error = "bigJpg is not base64 of at most " + std::to_string(maxThumbnailBytes) + " bytes";
                return false;
            }
            data.bigJpg = std::move(image);
        }
    }
    if (!ValidateSaveData(data, error)) return false;
    out = std::move(data);
    return true;
}

std::vector<uint8_t> EncodeSaveXml(const SaveData& data) {
    xml::Writer w;
    w.Declaration();
    w.Open("SaveData", rootAttributes);
    if (data.saveString) w.Leaf("saveString", *data.saveString);
    w.Leaf("lastWriteTime", std::to_string(data.lastWriteTime));
    w.Open("cam");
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
    w.Close();
    return w.Bytes();
}

}  // namespace Kestrow
