/*
 * Moves the player's bindings between the live controller maps and an XML file. Both public loads
 * go through LoadControllers, which first puts the default bindings back and then lets the maps
 * found in the file replace them, so leaving early after that point still leaves usable defaults.
 * Save walks the live maps the other way and merges in what the old file holds for pads it did not
 * write. Load and Save do nothing until IsReady() is true, and the store's path decides whether a
 * file is involved at all.
 */
#include "engine/input/binding_store.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include <pugixml.hpp>

#include "engine/application.h"
#include "engine/input/detail/binding_xml.h"
#include "engine/input/detail/frame_hooks.h"
#include "engine/input/input.h"
#include "engine/log.h"

namespace engine::input {

namespace {

// Save writes this number and loading demands exactly the same one. Raising it means existing
// files are set aside on the next load, and Save no longer carries pad entries over from them.
constexpr int kVersion = 1;

// The controller's maps get their default bindings again; whether each is switched on stays.
void RestoreDefaultBindings(Player& player, ControllerType type, int controllerId) {
    const Configuration& config = GetConfiguration();
    for (const auto& m : player.maps()) {
        if (m->type != type || m->controllerId != controllerId) continue;
        m->bindings.clear();
        // Several default maps may match one type, category and layout, and their bindings add up.
        // When none matches, the map stays empty after the clear above.
        for (const DefaultMap& d : config.maps) {
            if (d.type != type || d.categoryId != m->categoryId || d.layoutId != m->layoutId) continue;
            for (const Binding& b : d.bindings) m->AddBinding(b);
        }
    }
}

// Counts the entries a load could not use but keeps only the first reason, so a file with many bad
// entries still gives a single log line.
struct Skipped {
    int count = 0;
    std::string first;
    void Add(std::string why) {
        if (count++ == 0) first = std::move(why);
    }
};

// Fills maps the player already has from one controller node and creates none. A map the node does
// not mention keeps the defaults restored earlier.
void ReadMaps(const pugi::xml_node& controllerNode, Player& player, ControllerType type, int controllerId,
              Skipped& skipped) {
    const Configuration& config = GetConfiguration();
    for (const pugi::xml_node mapNode : controllerNode.children("map")) {
        const std::string category = mapNode.attribute("category").as_string();
        const std::string layout = mapNode.attribute("layout").as_string();
        ControllerMap* map = player.GetMap(type, controllerId, category, layout);
        if (!map) {
            skipped.Add("a " + std::string(ControllerTypeName(type)) + " map \"" + category + "\"/\"" + layout +
                        "\" the player does not have");
            continue;
        }
        // The clear comes only after the map was found, and it drops the defaults. A map node
        // without bindings therefore leaves the map empty, which is how a player who unbound
        // everything gets that back.
        map->bindings.clear();
        for (const pugi::xml_node b : mapNode.children("binding")) {
            std::string why;
            std::optional<Binding> binding = detail::ReadBinding(b, type, config, why);
            // One bad binding costs only itself; the rest of the map is still read.
            if (!binding) {
                skipped.Add(why);
                continue;
            }
            map->AddBinding(*binding);
        }
    }
}

// Appends one controller node with every map of that controller, including maps without bindings,
// since leaving an empty map out would bring its defaults back on the next load. Maps are stored
// by category and layout name, which is what ReadMaps looks them up by.
void WriteController(pugi::xml_node& root, const Player& player, ControllerType type, int controllerId,
                     const std::string& guid) {
    const Configuration& config = GetConfiguration();
    pugi::xml_node node = root.append_child("controller");
    // pugixml copies the text, so the temporary string may end with this statement.
    node.append_attribute("type") = std::string(ControllerTypeName(type)).c_str();
    node.append_attribute("guid") = guid.c_str();
    for (const auto& m : player.maps()) {
        if (m->type != type || m->controllerId != controllerId) continue;
        pugi::xml_node mapNode = node.append_child("map");
        mapNode.append_attribute("category") = std::string(config.CategoryName(m->categoryId)).c_str();
        mapNode.append_attribute("layout") = std::string(config.LayoutName(m->layoutId)).c_str();
        for (const Binding& b : m->bindings) detail::WriteBinding(mapNode, b, config);
    }
}

// Moves the file out of the way so that a later Save does not replace it. The error_code overload
// keeps a failed rename from throwing.
void KeepAside(const std::string& path) {
    std::error_code error;
    std::filesystem::rename(path, path + ".unreadable", error);
}

}  // namespace

std::string DefaultBindingsPath() {
    if (Application::persistentDataPath.empty()) return {};
    return Application::persistentDataPath + "/input/bindings.xml";
}

// Built on the first call and shared from then on. Its path starts empty, so nothing is read or
// written until SetPath gives it one.
BindingStore& UserBindings() {
    static BindingStore store;
    return store;
}

bool BindingStore::Load(Player& player) const { return LoadControllers(player, nullptr); }

bool BindingStore::LoadJoystick(Player& player, const Joystick& joystick) const {
    return LoadControllers(player, &joystick);
}

// A null onlyJoystick covers keyboard, mouse and all the player's pads. Returns true only when the
// file parsed and had the right version; skipped entries do not make it false. On false the
// defaults are already in place, unless IsReady() failed first.
bool BindingStore::LoadControllers(Player& player, const Joystick* onlyJoystick) const {
    if (!IsReady()) return false;
    if (!onlyJoystick) {
        if (player.hasKeyboard) RestoreDefaultBindings(player, ControllerType::Keyboard, 0);
        if (player.hasMouse) RestoreDefaultBindings(player, ControllerType::Mouse, 0);
        for (const Joystick* j : player.Joysticks()) RestoreDefaultBindings(player, ControllerType::Joystick, j->id);
    } else {
        // Only this pad's maps are reset, so changes made to other controllers since the last save
        // survive a pad being plugged in.
        RestoreDefaultBindings(player, ControllerType::Joystick, onlyJoystick->id);
    }

    const std::string& path = filePath;
    std::error_code error;
    // No path or no file is a normal state, so it returns without a log line.
    if (path.empty() || !std::filesystem::exists(path, error)) return false;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    const pugi::xml_node root = doc.child("inputBindings");
    // Both tests are needed: pugixml can keep the part of the tree it read before a parse error,
    // so a root node alone does not prove the file whole.
    if (!parsed || !root) {
        Log::Warning("Input: the bindings file " + path + " is unreadable (" +
                     (parsed ? std::string("no <inputBindings>") : std::string(parsed.description())) +
                     "); using the default bindings and keeping the file as " + path + ".unreadable");
        KeepAside(path);
        return false;
    }
    // A missing version attribute reads as 0 and is refused like another version.
    const int version = root.attribute("version").as_int(0);
    if (version != kVersion) {
        Log::Warning("Input: the bindings file " + path + " is of version " + std::to_string(version) + ", not " +
                     std::to_string(kVersion) + "; using the default bindings and keeping the file as " + path +
                     ".unreadable");
        KeepAside(path);
        return false;
    }

    Skipped skipped;
    for (const pugi::xml_node c : root.children("controller")) {
        const std::optional<ControllerType> type = ControllerTypeFromName(c.attribute("type").as_string());
        if (!type) {
            skipped.Add("a controller of unknown type \"" + std::string(c.attribute("type").as_string()) + "\"");
            continue;
        }
        if (*type == ControllerType::Joystick) {
            const std::string guid = c.attribute("guid").as_string();
            // Each pad with this guid takes the same node, so two pads of one model both get its
            // maps. With onlyJoystick set, the pointer comparison keeps the other pad untouched,
            // so the argument must be the object in the player's own list.
            for (const Joystick* j : player.Joysticks()) {
                if (j->guid != guid || (onlyJoystick && j != onlyJoystick)) continue;
                ReadMaps(c, player, ControllerType::Joystick, j->id, skipped);
            }
        } else if (!onlyJoystick) {
            const bool owned = *type == ControllerType::Keyboard ? player.hasKeyboard : player.hasMouse;
            if (owned) ReadMaps(c, player, *type, 0, skipped);
        }
    }
    if (skipped.count > 0) {
        Log::Warning("Input: skipped " + std::to_string(skipped.count) + " entries of " + path + ", the first with " +
                     skipped.first);
    }
    return true;
}

// Returns false when input is not ready, there is no path, or writing or renaming fails. The new
// document is complete in a temporary file before the old one is replaced.
bool BindingStore::Save(const Player& player) const {
    if (!IsReady()) return false;
    const std::string& path = filePath;
    if (path.empty()) {
        Log::Error("Input: the bindings cannot be saved: there is no bindings file");
        return false;
    }

    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("inputBindings");
    root.append_attribute("version") = kVersion;
    if (player.hasKeyboard) WriteController(root, player, ControllerType::Keyboard, 0, "");
    if (player.hasMouse) WriteController(root, player, ControllerType::Mouse, 0, "");
    std::set<std::string> written;
    for (const Joystick* j : player.Joysticks()) {
        // The first pad in the player's order wins: with pads 1 and 2 of the same guid, only the
        // maps of pad 1 are written.
        if (!written.insert(j->guid).second) continue;  // a second pad of one model shares its bindings
        WriteController(root, player, ControllerType::Joystick, j->id, j->guid);
    }
    // Pads that are not plugged in keep what the file had for them.
    pugi::xml_document old;
    // The old file has to be read before the rename below replaces it. One that does not parse, or
    // has another version, contributes nothing.
    if (old.load_file(path.c_str())) {
        const pugi::xml_node oldRoot = old.child("inputBindings");
        if (oldRoot && oldRoot.attribute("version").as_int(0) == kVersion) {
            for (const pugi::xml_node c : oldRoot.children("controller")) {
                if (std::string_view(c.attribute("type").as_string()) != "Joystick") continue;
                // A guid written above has fresh maps, so its old node is dropped instead of
                // ending up in the file twice.
                if (written.contains(c.attribute("guid").as_string())) continue;
                root.append_copy(c);
            }
        }
    }

    std::error_code error;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    // The temporary file sits beside the target, so the rename stays within one directory.
    const std::string temp = path + ".tmp";
    if (!doc.save_file(temp.c_str(), "  ")) {
        Log::Error("Input: the bindings cannot be written to " + temp);
        std::filesystem::remove(temp, error);
        return false;
    }
    std::filesystem::rename(temp, target, error);
    if (error) {
        // The message is built before the cleanup because remove overwrites error.
        Log::Error("Input: the bindings cannot be moved into " + path + ": " + error.message());
        std::filesystem::remove(temp, error);
        return false;
    }
    return true;
}

namespace detail {

// With no path set it returns before LoadJoystick, so the pad's maps are not even reset to their
// defaults.
void LoadStoredJoystickBindings(Player& player, const Joystick& joystick) {
    if (!UserBindings().Path().empty()) UserBindings().LoadJoystick(player, joystick);
}

void ResetStore() { UserBindings().SetPath(""); }

}  // namespace detail

}  // namespace engine::input
