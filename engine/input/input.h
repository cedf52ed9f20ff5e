#pragma once
// The input-mapping layer: named actions in categories, driven by controller maps that bind
// physical elements to them, polled through a player.
//
// Each frame, after the platform has given RawInput the frame's events, Update():
//   1. connects and disconnects game controllers (a new pad gets the default joystick maps, then
//      the user's own bindings for its model; ControllerConnected / ControllerDisconnected fire);
//   2. evaluates every action of every player: the sum over the enabled maps' bindings (buttons
//      +-1, axes past their dead zone) clamped to -1..1; held above 0.05 (negative side below
//      -0.05), pressed when it was not held the frame before;
//   3. runs the element listeners that are listening.
// A name no action has (nor an alias) reads 0 / false and is logged once.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/event.h"
#include "engine/input/elements.h"
#include "engine/raw_input.h"

namespace engine::input {

enum class ActionType : uint8_t { Axis, Button };

struct InputCategory {
    int id = 0;
    std::string name;
};

struct InputLayout {
    int id = 0;
    std::string name;
};

struct InputAction {
    int id = 0;
    std::string name;
    std::string descriptiveName;
    std::string positiveName;  // an axis action's two sides as shown to the player
    std::string negativeName;
    ActionType type = ActionType::Button;
    int categoryId = 0;
};

struct Binding {
    int id = 0;  // from one process-wide counter: an id names one binding in every map
    int actionId = -1;
    ElementRef element;
    AxisRange range = AxisRange::Full;   // the part of an axis element that counts
    Pole contribution = Pole::Positive;  // the side of the action it drives
    bool invert = false;

    std::string ElementName() const;
    // The name of the side of the action this binding drives: an axis action's positive or negative
    // descriptive name, otherwise the action's descriptive name.
    std::string ActionLabel() const;
    // Whether the binding belongs in a rebinding field of that range: Full for a whole axis bound
    // to an axis action, Positive or Negative for the side it drives otherwise.
    bool ShowInField(AxisRange field) const;
    bool IsFullAxis() const { return element.type == ElementType::Axis && range == AxisRange::Full; }
};

struct ControllerMap {
    int id = 0;
    ControllerType type = ControllerType::Keyboard;
    int controllerId = 0;  // 0 for the keyboard and the mouse; the joystick's id
    int categoryId = 0;
    int layoutId = 0;
    bool enabled = true;
    std::vector<Binding> bindings;

    std::vector<const Binding*> BindingsOf(int actionId) const;
    bool ContainsBinding(int bindingId) const { return GetBinding(bindingId) != nullptr; }
    const Binding* GetBinding(int bindingId) const;
    Binding* GetBinding(int bindingId);
    bool DeleteBinding(int bindingId);
    // Adds a binding with a fresh id and returns it.
    Binding& AddBinding(Binding binding);
};

// A map as the configuration defines it, copied into a player's maps for each controller.
struct DefaultMap {
    ControllerType type = ControllerType::Keyboard;
    int categoryId = 0;
    int layoutId = 0;
    bool enabled = true;
    std::vector<Binding> bindings;  // ids are given when the map is copied
};

struct Configuration {
    std::vector<InputCategory> categories;
    std::vector<InputLayout> layouts;
    std::vector<InputAction> actions;                  // in the order the file lists them; action id = index
    std::vector<std::pair<std::string, int>> aliases;  // another name for an action id
    std::vector<DefaultMap> maps;

    // By name or alias.
    const InputAction* FindAction(std::string_view name) const;
    const InputAction* GetAction(int id) const;
    std::vector<const InputAction*> ActionsInCategory(std::string_view category) const;
    int CategoryId(std::string_view name) const;  // -1 when unknown
    int LayoutId(std::string_view name) const;
    std::string_view CategoryName(int id) const;
    std::string_view LayoutName(int id) const;
};

// Reads an action table: categories, layouts, actions, aliases and default maps. On failure
// returns false with the reason.
bool ParseConfiguration(std::string_view xmlText, Configuration& out, std::string& error);

// One game controller assigned to a player. Every controller opened is a gamepad in the common
// layout (the platform opens only controllers it has a mapping for).
class Joystick {
public:
    int id = 0;  // small, reused once free
    std::string name;
    std::string guid;
    bool isGamepad = true;

    // The hardware values, without dead zones, by GamepadAxis.
    std::span<const float> axes() const;
    bool GetButton(GamepadButton button) const;
    bool GetButtonDown(GamepadButton button) const;
    bool AnyButtonDown() const;
};

class Player {
public:
    int id = 0;
    std::string name;
    bool isSystem = false;

    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Polling by action name or alias.
    bool GetButton(std::string_view action) const;
    bool GetButtonDown(std::string_view action) const;
    bool GetNegativeButton(std::string_view action) const;
    bool GetNegativeButtonDown(std::string_view action) const;
    float GetAxis(std::string_view action) const;
    bool GetAnyButton() const;
    bool GetAnyNegativeButton() const;
    bool GetAnyButtonDown() const;
    bool GetAnyNegativeButtonDown() const;
    // The controller whose element was last pressed or moved past its dead zone. Pointer motion
    // alone does not count, so a keyboard player who nudges the mouse stays a keyboard player.
    ControllerType LastActiveControllerType() const { return lastActive; }

    std::span<Joystick* const> Joysticks() const { return joystickView; }
    int joystickCount() const { return static_cast<int>(joystickView.size()); }
    Joystick* GetJoystick(int joystickId) const;
    bool hasKeyboard = false;  // player 0 owns the keyboard and the mouse
    bool hasMouse = false;

    // Maps.
    std::span<const std::unique_ptr<ControllerMap>> maps() const { return controllerMaps; }
    ControllerMap* GetMap(ControllerType type, int controllerId, std::string_view category,
                          std::string_view layout) const;
    ControllerMap* GetMapById(int mapId) const;
    // Gives every controller of the type its default maps again (bindings, enabled flags); a map
    // object that exists keeps its identity.
    void LoadDefaultMaps(ControllerType type);
    // Gives one controller its default map of that category and layout, enabled or not.
    void LoadMap(ControllerType type, int controllerId, std::string_view category, std::string_view layout,
                 bool startEnabled);
    void SetMapsEnabled(bool enabled, std::string_view category);
    void SetMapsEnabled(bool enabled, ControllerType type, std::string_view category);

    // For the frame step.
    void AddJoystick(int joystickId);
    void RemoveJoystick(int joystickId);
    void Evaluate(std::span<const RawEvent> frameEvents);

private:
    struct ActionState {
        float value = 0.0f;
        float previous = 0.0f;
    };
    const ActionState* StateOf(std::string_view action) const;
    std::vector<int> ControllerIds(ControllerType type) const;
    ControllerMap& MapFor(ControllerType type, int controllerId, int categoryId, int layoutId);

    std::vector<std::unique_ptr<ControllerMap>> controllerMaps;
    std::vector<std::unique_ptr<Joystick>> joysticks;
    std::vector<Joystick*> joystickView;
    std::vector<ActionState> actionStates;
    ControllerType lastActive = ControllerType::Keyboard;
};

// The action table. Until one is loaded the layer is not ready and every action reads at rest.
bool LoadConfiguration(const std::string& path);
void SetConfiguration(Configuration configuration);
const Configuration& GetConfiguration();
bool IsReady();

// Player 0 (keyboard, mouse and every controller) and the system player, which has none.
std::vector<Player*> Players();
Player& GetPlayer(int id);
Player& SystemPlayer();

// Raised with the joystick's id when a controller comes or goes, after the player has it (or has
// let it go).
engine::Event<int>& ControllerConnected();
engine::Event<int>& ControllerDisconnected();

// The frame step (see the top of this file), and the whole frame for callers that hold the
// events themselves: RawInput::BeginFrame, every event pushed, Update.
void Update();
void ProcessFrame(std::span<const RawEvent> events);

int NextBindingId();

// Logs every action press and release of the players, pointer moves, clicks and wheel steps, one
// line each, for scripted play.
void SetInputLogging(bool on);
bool InputLogging();

// No configuration, no controllers, no listeners, no bindings store; every value at rest.
void ResetForTests();

}  // namespace engine::input
