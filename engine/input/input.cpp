/*
 * Turns raw device state into named action values once per frame and owns the players, their
 * controller maps and the action table behind them. A configuration is parsed from XML, then
 * copied as default bindings into each player's maps; Evaluate sums the enabled bindings into one
 * value per action, and the button and axis queries read that value and the one before it.
 * Everything shared lives in a single State reached through S(). Update must run once per frame
 * after the raw events are in: it handles pad connections, evaluates, raises the connection events
 * and then runs the listeners.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "engine/input/detail/binding_xml.h"
#include "engine/input/detail/frame_hooks.h"
#include "engine/log.h"

namespace engine::input {

namespace {

// An action counts as held strictly above this value, or strictly below its negative for the other
// side, so exactly 0.05 is not held.
constexpr float kHeldThreshold = 0.05f;
// Pad axes below this magnitude read as 0, while 0.1 itself passes. The same limit decides whether
// an axis event makes the pad the last active controller.
constexpr float kAxisDeadZone = 0.1f;

struct State {
    Configuration config;
    bool ready = false;
    // Held by pointer so that a Player& given out by GetPlayer stays valid when the list grows.
    std::vector<std::unique_ptr<Player>> players;
    Player system;
    engine::Event<int> connected;
    engine::Event<int> disconnected;
    // The transparent comparison lets a string_view be looked up without building a string on
    // every query of an unknown name.
    std::set<std::string, std::less<>> reportedNames;
    int nextBindingId = 1;
    int nextMapId = 1;
    bool logInput = false;

    State() { Reset(); }
    // Also called from the constructor, while the static in S() is still being made, so nothing in
    // here may call S(). The id counters are left as they are, so ids handed out before a reset do
    // not come back after it. Player 0 must exist afterwards, because Update takes it without a
    // check.
    void Reset() {
        config = Configuration();
        ready = false;
        players.clear();
        players.push_back(std::make_unique<Player>());
        players[0]->hasKeyboard = true;
        players[0]->hasMouse = true;
        players[0]->name = "Player0";
        system.isSystem = true;
        system.id = 9999999;
        system.name = "System";
        connected.Clear();
        disconnected.Clear();
        reportedNames.clear();
        logInput = false;
    }
};

State& S() {
    static State state;
    return state;
}

void ReportUnknown(std::string_view name) {
    State& s = S();
    // Stays quiet until a configuration is set, since every name would be unknown before that, and
    // warns once per name because queries usually repeat each frame.
    if (!s.ready || s.reportedNames.contains(name)) return;
    s.reportedNames.emplace(name);
    Log::Warning("Input: no action is called \"" + std::string(name) + "\"");
}

// Values past the dead zone are passed on unscaled: 0.1 stays 0.1 and does not start again from 0.
float Dead(float v, float magnitude) { return magnitude < kAxisDeadZone ? 0.0f : v; }

// A stick's two axes share one round dead zone; a trigger has its own.
float PadAxisValue(const Gamepad& pad, int axis) {
    if (axis < 0 || axis >= kGamepadAxisCount) return 0.0f;
    const float v = pad.axes[static_cast<size_t>(axis)];
    const auto a = static_cast<GamepadAxis>(axis);
    if (a == GamepadAxis::LeftTrigger || a == GamepadAxis::RightTrigger) return Dead(v, std::fabs(v));
    // Rounds down to the even axis of the pair: axis 3 gives 2, so axes 2 and 3 are measured
    // together. With x and y both 0.08 the length is about 0.113, so both pass although each alone
    // is under 0.1. This relies on the sticks coming first in GamepadAxis, X before Y.
    const int pairBase = axis - axis % 2;
    const float x = pad.axes[static_cast<size_t>(pairBase)];
    const float y = pad.axes[static_cast<size_t>(pairBase + 1)];
    return Dead(v, std::sqrt(x * x + y * y));
}

float ElementValue(const ControllerMap& map, const ElementRef& e) {
    // An element of another controller type contributes nothing, so its index is not misread as,
    // say, a key code.
    if (e.controller != map.type) return 0.0f;
    switch (map.type) {
    case ControllerType::Keyboard: {
        const auto key = static_cast<KeyCode>(e.index);
        // The press itself counts as well as the held state, so a press reported in this frame
        // gives 1 even when the key no longer reads as held. Mouse and pad buttons below follow
        // the same rule.
        return RawInput::Key(key) || RawInput::KeyDown(key) ? 1.0f : 0.0f;
    }
    case ControllerType::Mouse:
        if (e.type == ElementType::Button) {
            return RawInput::MouseButton(e.index) || RawInput::MouseButtonDown(e.index) ? 1.0f : 0.0f;
        }
        switch (static_cast<MouseAxis>(e.index)) {
        case MouseAxis::Horizontal: return RawInput::Axis("Mouse X");
        case MouseAxis::Vertical: return RawInput::Axis("Mouse Y");
        case MouseAxis::Wheel: return RawInput::Axis("Mouse ScrollWheel");
        }
        return 0.0f;
    case ControllerType::Joystick: {
        const Gamepad* pad = RawInput::GetPad(map.controllerId);
        if (!pad) return 0.0f;
        if (e.type == ElementType::Button) {
            // Checked before the shift, because shifting a 32-bit value by 32 or more, or by a
            // negative amount, is undefined.
            if (e.index < 0 || e.index >= kGamepadButtonCount) return 0.0f;
            const uint32_t bit = 1u << e.index;
            return ((pad->held | pad->down) & bit) != 0 ? 1.0f : 0.0f;
        }
        return PadAxisValue(*pad, e.index);
    }
    }
    return 0.0f;
}

// First cuts an axis down to the bound side as 0..1, then applies the signs. A stick at -0.6 bound
// to its Negative range gives 0.6; with a Negative contribution that becomes -0.6. Invert and a
// Negative contribution together cancel out. Buttons skip the range step and start from 0 or 1.
float BindingValue(const ControllerMap& map, const Binding& b) {
    float v = ElementValue(map, b.element);
    if (b.element.type == ElementType::Axis) {
        if (b.range == AxisRange::Positive) v = std::max(v, 0.0f);
        else if (b.range == AxisRange::Negative) v = std::max(-v, 0.0f);
    }
    if (b.invert) v = -v;
    if (b.contribution == Pole::Negative) v = -v;
    return v;
}

// Needs the categories, layouts, actions and aliases already in the configuration, since it
// resolves names against them. The map is appended only after all its bindings were read, and one
// bad binding refuses it.
bool ReadConfigMap(const pugi::xml_node& node, Configuration& c, std::string& error) {
    const std::string_view controllerName = node.attribute("controller").as_string();
    const std::optional<ControllerType> type = ControllerTypeFromName(controllerName);
    if (!type) {
        error = "a map for an unknown controller \"" + std::string(controllerName) + "\"";
        return false;
    }
    DefaultMap map;
    map.type = *type;
    map.categoryId = c.CategoryId(node.attribute("category").as_string("Default"));
    map.layoutId = c.LayoutId(node.attribute("layout").as_string("Default"));
    if (map.categoryId < 0 || map.layoutId < 0) {
        error = "a map with an unknown category or layout";
        return false;
    }
    map.enabled = node.attribute("enabled").as_bool(true);
    for (const pugi::xml_node b : node.children("binding")) {
        std::string why;
        std::optional<Binding> binding = detail::ReadBinding(b, map.type, c, why);
        if (!binding) {
            error = "a default binding with " + why;
            return false;
        }
        map.bindings.push_back(*binding);
    }
    c.maps.push_back(std::move(map));
    return true;
}

// Reduces both values to -1, 0 or 1 and logs only a change of side. Going from 0.8 to -0.4 writes
// two lines in order, "released" and then "negative pressed"; going from 0.3 to 0.9 writes none.
void LogChange(const InputAction& action, float before, float now) {
    const auto side = [](float v) { return v > kHeldThreshold ? 1 : v < -kHeldThreshold ? -1 : 0; };
    const int was = side(before), is = side(now);
    if (was == is) return;
    const std::string name = "Input: \"" + action.name + "\"";
    if (was != 0) Log::Info(name + (was > 0 ? " released" : " negative released"));
    if (is != 0) Log::Info(name + (is > 0 ? " pressed" : " negative pressed"));
}

std::string Pixel(glm::vec2 p) {
    // Floor keeps positions left of or below the origin on their own pixel: -0.3 becomes -1, where
    // a bare cast would give 0.
    return std::to_string(static_cast<int>(std::floor(p.x))) + "," + std::to_string(static_cast<int>(std::floor(p.y)));
}

void LogPointer(std::span<const RawEvent> events) {
    using T = RawEvent::Type;
    // Moves are gathered into one line at the end, so a frame with dozens of move events does not
    // flood the log. Buttons are logged one by one with the position their event carried.
    bool moved = false;
    for (const RawEvent& e : events) {
        if (e.type == T::MouseMove) moved = true;
        else if (e.type == T::MouseDown || e.type == T::MouseUp)
            Log::Info("Input: mouse button " + std::to_string(e.button) + (e.type == T::MouseDown ? " down" : " up") +
                      " at " + Pixel(e.position));
        else if (e.type == T::MouseWheel) Log::Info("Input: wheel " + std::to_string(e.delta.y) + " notches");
    }
    if (moved) Log::Info("Input: pointer at " + Pixel(RawInput::mousePosition()) + " from the bottom left");
}

}  // namespace

void SetInputLogging(bool on) { S().logInput = on; }
bool InputLogging() { return S().logInput; }

// ---- Configuration ----

const InputAction* Configuration::FindAction(std::string_view name) const {
    for (const InputAction& a : actions) {
        if (a.name == name) return &a;
    }
    for (const auto& [alias, id] : aliases) {
        if (alias == name) return GetAction(id);
    }
    return nullptr;
}

const InputAction* Configuration::GetAction(int id) const {
    // Relies on an action's id being its position in the list, which ParseConfiguration sets up.
    return id >= 0 && static_cast<size_t>(id) < actions.size() ? &actions[static_cast<size_t>(id)] : nullptr;
}

std::vector<const InputAction*> Configuration::ActionsInCategory(std::string_view category) const {
    std::vector<const InputAction*> out;
    // An unknown category gives -1, which no parsed action carries, so the result is empty.
    const int id = CategoryId(category);
    for (const InputAction& a : actions) {
        if (a.categoryId == id) out.push_back(&a);
    }
    return out;
}

int Configuration::CategoryId(std::string_view name) const {
    for (const InputCategory& c : categories) {
        if (c.name == name) return c.id;
    }
    return -1;
}

int Configuration::LayoutId(std::string_view name) const {
    for (const InputLayout& l : layouts) {
        if (l.name == name) return l.id;
    }
    return -1;
}

std::string_view Configuration::CategoryName(int id) const {
    for (const InputCategory& c : categories) {
        if (c.id == id) return c.name;
    }
    return {};
}

std::string_view Configuration::LayoutName(int id) const {
    for (const InputLayout& l : layouts) {
        if (l.id == id) return l.name;
    }
    return {};
}

// Builds a separate Configuration and moves it to out at the very end, so a failure leaves out
// untouched and only fills error. The kinds of node are read in dependency order whatever their
// order in the text: categories and layouts, then actions, aliases and maps.
bool ParseConfiguration(std::string_view xmlText, Configuration& out, std::string& error) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xmlText.data(), xmlText.size());
    if (!parsed) {
        error = std::string("not readable XML (") + parsed.description() + ")";
        return false;
    }
    const pugi::xml_node root = doc.child("inputConfiguration");
    if (!root) {
        error = "no <inputConfiguration>";
        return false;
    }
    Configuration c;
    for (const pugi::xml_node n : root.children("category")) {
        c.categories.push_back({static_cast<int>(c.categories.size()), n.attribute("name").as_string()});
    }
    for (const pugi::xml_node n : root.children("layout")) {
        c.layouts.push_back({static_cast<int>(c.layouts.size()), n.attribute("name").as_string()});
    }
    for (const pugi::xml_node n : root.children("action")) {
        InputAction a;
        // Taken before the push, so the first action gets 0 and each id equals its list position.
        // GetAction and the per-action state of the players index by it.
        a.id = static_cast<int>(c.actions.size());
        a.name = n.attribute("name").as_string();
        a.descriptiveName = n.attribute("descriptiveName").as_string(a.name.c_str());
        a.positiveName = n.attribute("positiveName").as_string();
        a.negativeName = n.attribute("negativeName").as_string();
        const std::string_view type = n.attribute("type").as_string("Button");
        if (type == "Axis") a.type = ActionType::Axis;
        else if (type == "Button") a.type = ActionType::Button;
        else {
            error = "action \"" + a.name + "\" has an unknown type";
            return false;
        }
        a.categoryId = c.CategoryId(n.attribute("category").as_string("Default"));
        // FindAction sees the actions read so far, so the second of two equal names is the one
        // refused.
        if (a.name.empty() || a.categoryId < 0 || c.FindAction(a.name)) {
            error = "action \"" + a.name + "\" is unnamed, doubled or in an unknown category";
            return false;
        }
        c.actions.push_back(std::move(a));
    }
    for (const pugi::xml_node n : root.children("alias")) {
        const std::string name = n.attribute("name").as_string();
        const InputAction* target = c.FindAction(n.attribute("action").as_string());
        // An alias may point at an earlier alias, since FindAction resolves that to the action's
        // id, but not at a later one. Its own name must differ from all actions and earlier
        // aliases, or the lookup would be ambiguous.
        if (!target || name.empty() || c.FindAction(name)) {
            error = "alias \"" + name + "\" names no action or is taken";
            return false;
        }
        c.aliases.emplace_back(name, target->id);
    }
    for (const pugi::xml_node n : root.children("map")) {
        if (!ReadConfigMap(n, c, error)) return false;
    }
    out = std::move(c);
    return true;
}

bool LoadConfiguration(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    Configuration c;
    std::string error;
    // The order matters: a file that did not open skips the parse and leaves error empty, which is
    // why the message picks its own text then. On either failure the configuration in use stays.
    if (!in || !ParseConfiguration(text.str(), c, error)) {
        Log::Error("Input: the action table " + path + " cannot be used: " + (in ? error : "it cannot be read"));
        return false;
    }
    SetConfiguration(std::move(c));
    return true;
}

void SetConfiguration(Configuration configuration) {
    State& s = S();
    // The table and the ready flag go in before the maps are loaded, because LoadDefaultMaps reads
    // the table through GetConfiguration.
    s.config = std::move(configuration);
    s.ready = true;
    for (auto& p : s.players) {
        if (p->hasKeyboard) p->LoadDefaultMaps(ControllerType::Keyboard);
        if (p->hasMouse) p->LoadDefaultMaps(ControllerType::Mouse);
        // Needs no flag like the other two: without pads ControllerIds is empty and nothing is
        // loaded.
        p->LoadDefaultMaps(ControllerType::Joystick);
    }
}

const Configuration& GetConfiguration() { return S().config; }
bool IsReady() { return S().ready; }

// ---- Bindings and maps ----

std::string Binding::ElementName() const { return input::ElementName(element); }

// A half-axis binding takes its label from the side of the action it pushes, not from the side of
// the device axis it reads. A key bound with a Negative contribution shows negativeName, or
// descriptiveName when that is empty. An unknown action gives an empty label.
std::string Binding::ActionLabel() const {
    const InputAction* a = GetConfiguration().GetAction(actionId);
    if (!a) return {};
    if (a->type != ActionType::Axis || IsFullAxis()) return a->descriptiveName;
    const std::string& side = contribution == Pole::Positive ? a->positiveName : a->negativeName;
    return side.empty() ? a->descriptiveName : side;
}

// A whole-axis binding appears in the Full field alone. The others are placed by contribution, so
// a stick's Positive range that pushes the action negatively belongs in the Negative field.
bool Binding::ShowInField(AxisRange field) const {
    if (field == AxisRange::Full) return IsFullAxis();
    if (IsFullAxis()) return false;
    return field == (contribution == Pole::Positive ? AxisRange::Positive : AxisRange::Negative);
}

// The pointers lead into the map's own list, so adding or deleting a binding can leave them
// dangling.
std::vector<const Binding*> ControllerMap::BindingsOf(int actionId) const {
    std::vector<const Binding*> out;
    for (const Binding& b : bindings) {
        if (b.actionId == actionId) out.push_back(&b);
    }
    return out;
}

const Binding* ControllerMap::GetBinding(int bindingId) const {
    for (const Binding& b : bindings) {
        if (b.id == bindingId) return &b;
    }
    return nullptr;
}

Binding* ControllerMap::GetBinding(int bindingId) {
    // Casting const away is allowed here because this overload is chosen for a non-const map,
    // whose bindings are not const either.
    return const_cast<Binding*>(static_cast<const ControllerMap*>(this)->GetBinding(bindingId));
}

bool ControllerMap::DeleteBinding(int bindingId) {
    return std::erase_if(bindings, [bindingId](const Binding& b) { return b.id == bindingId; }) > 0;
}

Binding& ControllerMap::AddBinding(Binding binding) {
    // Whatever id came in is replaced, so copying the same default binding into several maps gives
    // each copy its own id. The returned reference holds until the map's bindings change again.
    binding.id = NextBindingId();
    bindings.push_back(binding);
    return bindings.back();
}

int NextBindingId() { return S().nextBindingId++; }

// ---- Joystick ----

std::span<const float> Joystick::axes() const {
    const Gamepad* pad = RawInput::GetPad(id);
    if (!pad) return {};
    return pad->axes;
}

bool Joystick::GetButton(GamepadButton button) const {
    const Gamepad* pad = RawInput::GetPad(id);
    return pad && (pad->held & (1u << static_cast<int>(button))) != 0;
}

bool Joystick::GetButtonDown(GamepadButton button) const {
    const Gamepad* pad = RawInput::GetPad(id);
    return pad && (pad->down & (1u << static_cast<int>(button))) != 0;
}

bool Joystick::AnyButtonDown() const {
    const Gamepad* pad = RawInput::GetPad(id);
    return pad && pad->down != 0;
}

// ---- Player ----

Player::Player() = default;
Player::~Player() = default;

// Gives null for an unknown name, and also for a known action that has no state yet because
// Evaluate has not run since the configuration was set. The queries below turn null into false or
// 0.
const Player::ActionState* Player::StateOf(std::string_view action) const {
    const InputAction* a = GetConfiguration().FindAction(action);
    if (!a) {
        ReportUnknown(action);
        return nullptr;
    }
    if (static_cast<size_t>(a->id) >= actionStates.size()) return nullptr;
    return &actionStates[static_cast<size_t>(a->id)];
}

bool Player::GetButton(std::string_view action) const {
    const ActionState* s = StateOf(action);
    return s && s->value > kHeldThreshold;
}

bool Player::GetButtonDown(std::string_view action) const {
    const ActionState* s = StateOf(action);
    // True for the one frame in which the value crosses the threshold: 0 to 1 counts, 1 to 1 does
    // not. A jump from -1 to 1 counts too, since the previous value was not above the threshold.
    return s && s->value > kHeldThreshold && !(s->previous > kHeldThreshold);
}

bool Player::GetNegativeButton(std::string_view action) const {
    const ActionState* s = StateOf(action);
    return s && s->value < -kHeldThreshold;
}

bool Player::GetNegativeButtonDown(std::string_view action) const {
    const ActionState* s = StateOf(action);
    return s && s->value < -kHeldThreshold && !(s->previous < -kHeldThreshold);
}

float Player::GetAxis(std::string_view action) const {
    const ActionState* s = StateOf(action);
    return s ? s->value : 0.0f;
}

bool Player::GetAnyButton() const {
    return std::any_of(actionStates.begin(), actionStates.end(),
                       [](const ActionState& s) { return s.value > kHeldThreshold; });
}

bool Player::GetAnyNegativeButton() const {
    return std::any_of(actionStates.begin(), actionStates.end(),
                       [](const ActionState& s) { return s.value < -kHeldThreshold; });
}

bool Player::GetAnyButtonDown() const {
    return std::any_of(actionStates.begin(), actionStates.end(),
                       [](const ActionState& s) { return s.value > kHeldThreshold && !(s.previous > kHeldThreshold); });
}

bool Player::GetAnyNegativeButtonDown() const {
    return std::any_of(actionStates.begin(), actionStates.end(), [](const ActionState& s) {
        return s.value < -kHeldThreshold && !(s.previous < -kHeldThreshold);
    });
}

Joystick* Player::GetJoystick(int joystickId) const {
    for (Joystick* j : joystickView) {
        if (j->id == joystickId) return j;
    }
    return nullptr;
}

// Looks up without creating, unlike MapFor, and all four keys must match.
ControllerMap* Player::GetMap(ControllerType type, int controllerId, std::string_view category,
                              std::string_view layout) const {
    const Configuration& c = GetConfiguration();
    const int categoryId = c.CategoryId(category);
    const int layoutId = c.LayoutId(layout);
    for (const auto& m : controllerMaps) {
        if (m->type == type && m->controllerId == controllerId && m->categoryId == categoryId &&
            m->layoutId == layoutId)
            return m.get();
    }
    return nullptr;
}

ControllerMap* Player::GetMapById(int mapId) const {
    for (const auto& m : controllerMaps) {
        if (m->id == mapId) return m.get();
    }
    return nullptr;
}

std::vector<int> Player::ControllerIds(ControllerType type) const {
    switch (type) {
    case ControllerType::Keyboard: return hasKeyboard ? std::vector<int>{0} : std::vector<int>{};
    case ControllerType::Mouse: return hasMouse ? std::vector<int>{0} : std::vector<int>{};
    case ControllerType::Joystick: {
        std::vector<int> ids;
        for (const Joystick* j : joystickView) ids.push_back(j->id);
        return ids;
    }
    }
    return {};
}

// Finds the map or creates an empty one. An existing map keeps its id and address when its
// bindings are reloaded, and a new one does not move when the list grows, so pointers to maps last
// until the map is removed.
ControllerMap& Player::MapFor(ControllerType type, int controllerId, int categoryId, int layoutId) {
    for (auto& m : controllerMaps) {
        if (m->type == type && m->controllerId == controllerId && m->categoryId == categoryId &&
            m->layoutId == layoutId)
            return *m;
    }
    auto map = std::make_unique<ControllerMap>();
    map->id = S().nextMapId++;
    map->type = type;
    map->controllerId = controllerId;
    map->categoryId = categoryId;
    map->layoutId = layoutId;
    controllerMaps.push_back(std::move(map));
    return *controllerMaps.back();
}

void Player::LoadDefaultMaps(ControllerType type) {
    for (const int controllerId : ControllerIds(type)) {
        for (const DefaultMap& d : GetConfiguration().maps) {
            if (d.type != type) continue;
            ControllerMap& m = MapFor(type, controllerId, d.categoryId, d.layoutId);
            m.enabled = d.enabled;
            // Cleared first, so loading again replaces the bindings instead of doubling them.
            // Changes made by the player in this map are lost here.
            m.bindings.clear();
            for (const Binding& b : d.bindings) m.AddBinding(b);
        }
    }
}

void Player::LoadMap(ControllerType type, int controllerId, std::string_view category, std::string_view layout,
                     bool startEnabled) {
    const Configuration& c = GetConfiguration();
    const int categoryId = c.CategoryId(category);
    const int layoutId = c.LayoutId(layout);
    // Without this check an unknown name would create a map under id -1.
    if (categoryId < 0 || layoutId < 0) return;
    ControllerMap& m = MapFor(type, controllerId, categoryId, layoutId);
    m.enabled = startEnabled;
    m.bindings.clear();
    // When no default matches, the map remains, but empty, so this also serves to clear one.
    for (const DefaultMap& d : c.maps) {
        if (d.type != type || d.categoryId != categoryId || d.layoutId != layoutId) continue;
        for (const Binding& b : d.bindings) m.AddBinding(b);
    }
}

// Covers all layouts and controllers of the category. Evaluate skips a disabled map, so an action
// held only through it falls to 0 at the next evaluation and reads as released.
void Player::SetMapsEnabled(bool enabled, std::string_view category) {
    const int categoryId = GetConfiguration().CategoryId(category);
    for (auto& m : controllerMaps) {
        if (m->categoryId == categoryId) m->enabled = enabled;
    }
}

void Player::SetMapsEnabled(bool enabled, ControllerType type, std::string_view category) {
    const int categoryId = GetConfiguration().CategoryId(category);
    for (auto& m : controllerMaps) {
        if (m->type == type && m->categoryId == categoryId) m->enabled = enabled;
    }
}

void Player::AddJoystick(int joystickId) {
    // A repeated connection for the same id changes nothing, so the bindings in its maps survive.
    if (GetJoystick(joystickId)) return;
    auto j = std::make_unique<Joystick>();
    j->id = joystickId;
    if (const Gamepad* pad = RawInput::GetPad(joystickId)) {
        j->name = pad->name;
        j->guid = pad->guid;
    }
    // The view holds plain pointers beside the owning list. Moving the unique_ptr afterwards
    // leaves the Joystick at the same address.
    joystickView.push_back(j.get());
    joysticks.push_back(std::move(j));
    // Loads the defaults for this pad alone; LoadDefaultMaps would also reset the maps of pads
    // already connected. Before a configuration is set there are no defaults, and SetConfiguration
    // supplies the maps later.
    for (const DefaultMap& d : GetConfiguration().maps) {
        if (d.type != ControllerType::Joystick) continue;
        ControllerMap& m = MapFor(ControllerType::Joystick, joystickId, d.categoryId, d.layoutId);
        m.enabled = d.enabled;
        m.bindings.clear();
        for (const Binding& b : d.bindings) m.AddBinding(b);
    }
}

void Player::RemoveJoystick(int joystickId) {
    std::erase_if(controllerMaps, [joystickId](const std::unique_ptr<ControllerMap>& m) {
        return m->type == ControllerType::Joystick && m->controllerId == joystickId;
    });
    // The pointer leaves the view before the next line destroys the Joystick it points to. For an
    // unknown id GetJoystick gives null, which matches nothing in the view.
    std::erase(joystickView, GetJoystick(joystickId));
    std::erase_if(joysticks, [joystickId](const std::unique_ptr<Joystick>& j) { return j->id == joystickId; });
}

// Must run once per frame: it moves value into previous, so a second run with the same input would
// make both equal and the Down queries would miss the press.
void Player::Evaluate(std::span<const RawEvent> frameEvents) {
    const size_t count = GetConfiguration().actions.size();
    actionStates.resize(count);
    std::vector<float> sums(count, 0.0f);
    for (const auto& m : controllerMaps) {
        if (!m->enabled) continue;
        for (const Binding& b : m->bindings) {
            // Bindings to an action outside the current table are skipped, as they would index
            // past the sums.
            if (b.actionId >= 0 && static_cast<size_t>(b.actionId) < count)
                sums[static_cast<size_t>(b.actionId)] += BindingValue(*m, b);
        }
    }
    for (size_t i = 0; i < count; i++) {
        ActionState& a = actionStates[i];
        a.previous = a.value;
        // Bindings of one action add up before the clamp: keys pushing +1 and -1 cancel to 0,
        // while a key at 1 and a stick at 0.5 make 1.5, cut to 1.
        a.value = std::clamp(sums[i], -1.0f, 1.0f);
        if (S().logInput) LogChange(GetConfiguration().actions[i], a.previous, a.value);
    }

    using T = RawEvent::Type;
    // The last matching event of the frame wins. Key repeats, plain mouse moves and axis events
    // under 0.1 are ignored, so a slightly drifting stick does not take over from the keyboard.
    for (const RawEvent& e : frameEvents) {
        if (e.type == T::KeyDown && !e.repeat && hasKeyboard) lastActive = ControllerType::Keyboard;
        else if ((e.type == T::MouseDown || e.type == T::MouseWheel) && hasMouse) lastActive = ControllerType::Mouse;
        else if ((e.type == T::PadButtonDown || (e.type == T::PadAxis && std::fabs(e.value) >= kAxisDeadZone)) &&
                 !joystickView.empty())
            lastActive = ControllerType::Joystick;
    }
}

// ---- Players and the frame ----

std::vector<Player*> Players() {
    std::vector<Player*> out;
    for (auto& p : S().players) out.push_back(p.get());
    // The system player is appended last, outside the numbered ones, so the position in this list
    // equals the player number for all the others.
    out.push_back(&S().system);
    return out;
}

Player& GetPlayer(int id) {
    State& s = S();
    // Creates the players missing up to id: with only player 0 present, asking for 2 also makes
    // player 1. A negative id creates none and gives player 0.
    while (static_cast<int>(s.players.size()) <= id) {
        s.players.push_back(std::make_unique<Player>());
        s.players.back()->id = static_cast<int>(s.players.size()) - 1;
        s.players.back()->name = "Player" + std::to_string(s.players.back()->id);
    }
    return *s.players[static_cast<size_t>(std::max(id, 0))];
}

Player& SystemPlayer() { return S().system; }

engine::Event<int>& ControllerConnected() { return S().connected; }
engine::Event<int>& ControllerDisconnected() { return S().disconnected; }

void Update() {
    State& s = S();
    Player& owner = *s.players[0];
    // Copied because the list is walked twice and the second walk runs handlers, which might alter
    // the original.
    std::vector<PadConnection> changes(RawInput::padConnections().begin(), RawInput::padConnections().end());
    for (const PadConnection& c : changes) {
        if (c.connected) {
            // Comes before the stored bindings, as it makes the Joystick handed to them and fills
            // the maps with defaults.
            owner.AddJoystick(c.id);
            if (const Joystick* j = owner.GetJoystick(c.id)) detail::LoadStoredJoystickBindings(owner, *j);
        } else {
            owner.RemoveJoystick(c.id);
        }
    }
    if (s.logInput) LogPointer(RawInput::frameEvents());
    if (s.ready) {
        for (auto& p : s.players) p->Evaluate(RawInput::frameEvents());
    }
    // Raised after the evaluation, so handlers see this frame's action values and the finished pad
    // list: on a disconnect the Joystick and its maps are already gone.
    for (const PadConnection& c : changes) {
        if (c.connected) s.connected.Invoke(c.id);
        else s.disconnected.Invoke(c.id);
    }
    // Runs last, so a binding made by a listener first counts in the next frame's evaluation.
    if (s.ready) detail::RunListeners();
}

void ProcessFrame(std::span<const RawEvent> events) {
    RawInput::BeginFrame();
    // All events go in before Update, which reads the resulting key, button and axis state rather
    // than replaying the events one by one.
    for (const RawEvent& e : events) RawInput::Push(e);
    Update();
}

void ResetForTests() {
    // Listeners hold plain pointers to a player and a map, so they are let go before Reset
    // destroys the players.
    detail::ForgetListeners();
    detail::ResetStore();
    S().Reset();
}

}  // namespace engine::input
