/*
 * Lets the player rebind controls on two screens: ControlBinding lists actions as rows for
 * keyboard and mouse or for a joystick, KeyboardAndMouseControlRemap works on keys that each name
 * an action. Both load the stored bindings when enabled; a click turns the menu maps off and
 * starts an ElementListener, whose events refresh the labels, turn conflicts down or end the
 * capture in OnStopped, which turns the maps on again. buttonMapState is true from the click to
 * that end and blocks further clicks and resets. A captured binding changes the player's maps at
 * once but is stored by a separate save.
 */
#include "ui/control_binding.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/input/binding_store.h"
#include "engine/loc/localization.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "ui/buttons.h"
#include "ui/controls_pages.h"
#include "ui/settings_menu.h"

namespace Kestrow::Ui {

using engine::input::AxisRange;
using engine::input::ControllerMap;
using engine::input::ControllerType;
using engine::input::ElementListener;

namespace {

// While a screen listens, the menus' actions are off, so the press that is being captured neither
// moves, submits nor cancels. The pad's menu map is its category "Menu".
void SetMenuMapsEnabled(engine::input::Player& player, bool enabled) {
    player.SetMapsEnabled(enabled, kUiCategory);
    player.SetMapsEnabled(enabled, "Menu");
}

// An exact, case-sensitive match by linear search.
template <size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// ---- BindingRow ----

void BindingRow::SetAction(const engine::input::InputAction* a, AxisRange range, const std::string& label, int v) {
    action = a;
    actionRange = range;
    visibility = v;
    // The term gets the label with its prefix; the plain text is written only if the row has no
    // term component, so the two do not overwrite each other.
    if (actionTerm) actionTerm->SetTerm(std::string(kTermPrefix) + label);
    else if (actionText) actionText->SetText(label);
}

void BindingRow::SetButton(const std::string& name, std::function<void(int, int, bool)> callback, int index, int mapId,
                           bool isAltField) {
    if (buttonText) buttonText->SetText(name);
    // The old handler goes first, so a row that is filled again answers a click once, with its
    // newest index and binding id. Those values are copied into the new handler, so the row must
    // be filled again whenever the id changes.
    click.Disconnect();
    if (baseButton) {
        click = baseButton->onClickAction.AddScoped(
            [callback = std::move(callback), index, mapId, isAltField] { callback(index, mapId, isAltField); });
    }
}

// ---- ControlBinding ----

const std::array<std::string_view, 9> ControlBinding::bindingActions = {
    "Add", "Remove", "Color Pick", "Zoom", "Change State", "Horizontal", "Forward", "Vertical", "Color Selection",
};

// A candidate's key name and its element name are both looked up here, which is why mouse buttons
// stand beside keys. The declared size has to match the entries: a larger one would leave empty
// names at the end, and a candidate without a key code would then pass.
const std::array<std::string_view, 72> ControlBinding::possibleBindingCharacters = {
    "BackQuote",
    "Alpha1",
    "Alpha2",
    "Alpha3",
    "Alpha4",
    "Alpha5",
    "Alpha6",
    "Alpha7",
    "Alpha8",
    "Alpha9",
    "Alpha0",
    "Minus",
    "Equals",
    "Backspace",
    "Tab",
    "Q",
    "W",
    "E",
    "R",
    "T",
    "Y",
    "U",
    "I",
    "O",
    "P",
    "LeftBracket",
    "RightBracket",
    "Backslash",
    "A",
    "S",
    "D",
    "F",
    "G",
    "H",
    "J",
    "K",
    "L",
    "Semicolon",
    "Quote",
    "Return",
    "Z",
    "X",
    "C",
    "V",
    "B",
    "N",
    "M",
    "Comma",
    "Period",
    "Slash",
    "RightShift",
    "LeftShift",
    "LeftControl",
    "LeftAlt",
    "Space",
    "RightAlt",
    "RightControl",
    "UpArrow",
    "DownArrow",
    "LeftArrow",
    "RightArrow",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "Left Mouse Button",
    "Right Mouse Button",
    "Mouse Button 3",
    "Mouse Button 4",
    "Mouse Button 5",
    "Mouse Button 6",
    "Mouse Button 7",
};

// Null until OnSetup has stored the hub, and while the hub has no player, so callers test it.
engine::input::Player* ControlBinding::Player() const { return master ? master->player : nullptr; }

bool ControlBinding::CanKeyBeMapped(std::string_view name) { return Contains(possibleBindingCharacters, name); }

void ControlBinding::OnSetup(UiMaster& hub) {
    master = &hub;
    hub.AddMenuStateState(openState, MenuState::ControlBinding);
    if (engine::ui::CanvasGroup* group = GetComponent<engine::ui::CanvasGroup>()) openState.Subscribe(*group);
    openState.SubscribeScale(transform(), UpdateState::Axis::XY, 1.1f, 1.0f);
    // Open does not enable the component itself; it sets the target of openState, which this line
    // ties to it.
    openState.SubscribeToTarget(*this);
    UiMaster::AddState(openState);
}

void ControlBinding::Open() {
    openState.SetTargetBool(true);
    // The navigator's reset leaves a scroll view at its bottom end, the last rows.
    if (rowsScroll) rowsScroll->normPosCurrent.y = rowsScroll->normPosTarget.y = 1.0f;
    // The settings menu closes before the dim is set, so if its closing clears the dim, as Close
    // does on this page, the Dim asked for here still stands.
    if (master && master->settingsMenu) master->settingsMenu->Close(false);
    if (master && master->dim) master->dim->SetState(IDim::State::Dim);
}

void ControlBinding::Close(bool openSettings) {
    openState.SetTargetBool(false);
    // On the way back the dim is cleared before the settings menu opens, so whatever that menu
    // asks of it comes last. Nothing is saved here: changes that were not confirmed stay out of
    // the store.
    if (master && master->dim) master->dim->SetState(IDim::State::Clear);
    if (openSettings && master && master->settingsMenu) master->settingsMenu->Open();
    SetEnabled(false);
}

// The load comes before SetupMenu because the rows take their names and binding ids from the
// player's maps.
void ControlBinding::OnEnable() {
    if (engine::input::Player* player = Player()) engine::input::UserBindings().Load(*player);
    SetupMenu();
}

void ControlBinding::OnDisable() {
    // StopListening calls OnStopped directly, so the menu maps come back on even if the page is
    // turned off in the middle of a capture. The handlers are dropped after that.
    StopListening();
    inputMapperJoystickKeyboard.RemoveAllHandlers();
    inputMapperMouse.RemoveAllHandlers();
    listenerConnections.clear();
}

void ControlBinding::SetStatusText(const std::string& term) {
    // Keeps the untranslated term; the text shows its translation as of this call.
    status = term;
    if (statusText) statusText->SetText(engine::loc::LocalizationManager::GetTranslation(term));
}

void ControlBinding::SetupMenu() {
    if (!engine::input::IsReady() || !master) return;
    buttonMapState = false;
    // Runs each time the page is enabled, so connections and handlers of an earlier opening are
    // dropped before new ones are added. Otherwise one captured press could be reported several
    // times.
    listenerConnections.clear();
    for (ElementListener* l : {&inputMapperJoystickKeyboard, &inputMapperMouse}) {
        l->RemoveAllHandlers();
        l->options.timeout = 0.0f;
        l->options.isElementAllowed = [this](const engine::input::ElementCandidate& c) {
            return OnIsElementAllowed(c);
        };
        // Without this a slight move of the mouse could be captured before the player presses
        // anything.
        l->options.ignoreMouseAxes = true;
        l->options.checkForConflicts = true;
        listenerConnections.push_back(
            l->mapped.AddScoped([this](const ElementListener::MappedInfo& i) { OnInputMapped(i); }));
        listenerConnections.push_back(l->stopped.AddScoped([this] { OnStopped(); }));
        listenerConnections.push_back(
            l->conflictFound.AddScoped([this](engine::input::ElementConflict& c) { OnConflictFound(c); }));
    }
    // The old rows are hidden and not destroyed: they remain in bindingRowsPool, and SetRow hands
    // them out again by index.
    for (BindingRow* row : bindingRows) row->gameObject().SetActive(false);
    bindingRows.clear();
    int index = 0;
    for (const engine::input::InputAction* action :
         engine::input::GetConfiguration().ActionsInCategory(kBindingCategory)) {
        if (!Contains(bindingActions, action->name)) continue;
        // A button action gets one row, shown for both groups. An axis gets three: the full range
        // for a joystick, and one row per direction for keyboard and mouse, where a key pushes one
        // way. A button followed by an axis thus takes index 0 and then 1, 2 and 3.
        if (action->type == engine::input::ActionType::Button) {
            SetRow(action, AxisRange::Positive, action->descriptiveName, All, index++);
        } else {
            SetRow(action, AxisRange::Full, action->descriptiveName, Joystick, index++);
            // Without a name of its own the direction takes the action's with a sign, so an action
            // described as "Zoom" would give "Zoom +" here and "Zoom -" below.
            SetRow(action, AxisRange::Positive,
                   action->positiveName.empty() ? action->descriptiveName + " +" : action->positiveName,
                   KeyboardAndMouse, index++);
            SetRow(action, AxisRange::Negative,
                   action->negativeName.empty() ? action->descriptiveName + " -" : action->negativeName,
                   KeyboardAndMouse, index++);
        }
    }
    // Has to come last: it fills the rows collected above and decides which of them are shown.
    SetRowButtons();
}

void ControlBinding::SetRow(const engine::input::InputAction* action, AxisRange range, const std::string& label,
                            int visibility, int index) {
    BindingRow* row = nullptr;
    // The index is also the place in the pool. SetupMenu counts up from 0 in steps of one, so an
    // index is either in the pool already or the next one to be made and added.
    if (index < static_cast<int>(bindingRowsPool.size())) {
        row = bindingRowsPool[static_cast<size_t>(index)];
    } else {
        if (!makeRow || !rowsLayout) return;
        row = &makeRow(*rowsLayout);
        bindingRowsPool.push_back(row);
    }
    row->SetAction(action, range, label, visibility);
    // A reused row still has its old place among the siblings; moving each row to the end in turn
    // leaves them in the order of this pass.
    row->transform().SetAsLastSibling();
    bindingRows.push_back(row);
}

void ControlBinding::FillRow(BindingRow& row, int index, std::initializer_list<ControllerMap*> maps,
                             bool joystickGroup) {
    // Names the one visibility that hides a row in this group. A row marked All matches neither
    // value and shows in both.
    const int hiddenIn = joystickGroup ? KeyboardAndMouse : Joystick;
    row.gameObject().SetActive(row.visibility != hiddenIn);
    engine::input::Player* player = Player();
    if (joystickGroup && (!player || player->joystickCount() == 0)) return;
    std::string name;
    // An id of -1 marks a row without a binding. The click passes it on, no map contains it, and
    // the listener is started with nothing to replace.
    int id = -1;
    for (ControllerMap* map : maps) {
        if (!map || !row.action) continue;
        for (const engine::input::Binding* b : map->BindingsOf(row.action->id)) {
            // The first named binding that fits the row's range wins, in the order of the maps.
            // SetRowButtons lists the mouse before the keyboard, so an action bound on both shows
            // its mouse button.
            if (name.empty() && b->ShowInField(row.actionRange)) {
                name = b->ElementName();
                id = b->id;
            }
        }
    }
    // The index passed on is the row's place in bindingRows, by which OnInputFieldClicked finds
    // the row again.
    row.SetButton(
        name, [this](int i, int m, bool alt) { OnInputFieldClicked(i, m, alt); }, index, id, false);
}

void ControlBinding::SetRowButtons() {
    // Each refill starts from the idle text, so it also replaces the listening message after a
    // capture.
    SetStatusText("Menu/Controls/Status/Idle");
    engine::input::Player* player = Player();
    if (!player) return;
    if (selectedControllerGroupType == ControllerTypeGroup::Joystick) {
        if (player->joystickCount() == 0) SetStatusText("Menu/Controls/Status/ConnectController");
        // The map may be null, for instance with no controller connected; FillRow steps over null
        // maps.
        ControllerMap* pad =
            player->GetMap(ControllerType::Joystick, selectedControllerGroupId, kBindingCategory, kBindingLayout);
        for (size_t i = 0; i < bindingRows.size(); i++) FillRow(*bindingRows[i], static_cast<int>(i), {pad}, true);
        return;
    }
    ControllerMap* mouse = player->GetMap(ControllerType::Mouse, 0, kBindingCategory, kBindingLayout);
    ControllerMap* keyboard = player->GetMap(ControllerType::Keyboard, 0, kBindingCategory, kBindingLayout);
    for (size_t i = 0; i < bindingRows.size(); i++)
        FillRow(*bindingRows[i], static_cast<int>(i), {mouse, keyboard}, false);
}

void ControlBinding::OnInputFieldClicked(int index, int id, bool isAltField) {
    if (index < 0 || index >= static_cast<int>(bindingRows.size()) || buttonMapState) return;
    engine::input::Player* player = Player();
    if (!player) return;
    // The pad that is offered, not a pad of id 0: a pad plugged in second can be rebound too.
    if (selectedControllerGroupType == ControllerTypeGroup::Joystick && !player->GetJoystick(selectedControllerGroupId))
        return;
    // Has to be set before a listener starts: OnStopped returns at once while it is false, and a
    // start that failed would then leave the menu maps off.
    buttonMapState = true;
    SetMenuMapsEnabled(*player, false);
    if (selectedControllerGroupType == ControllerTypeGroup::Joystick) {
        StartListeningDelayedJoystick(index, id);
        return;
    }
    ControllerMap* keyboard = player->GetMap(ControllerType::Keyboard, 0, kBindingCategory, kBindingLayout);
    ControllerMap* mouse = player->GetMap(ControllerType::Mouse, 0, kBindingCategory, kBindingLayout);
    // Remembers which map holds the binding that is to be replaced, for the case that the new one
    // lands on the other device. An id found in neither map gives null, and OnInputMapped then
    // deletes nothing.
    replaceTargetMapping.controllerMap = keyboard && keyboard->ContainsBinding(id) ? keyboard
                                         : mouse && mouse->ContainsBinding(id)     ? mouse
                                                                                   : nullptr;
    replaceTargetMapping.actionElementMapId = id;
    StartListeningDelayedMouseAndKeyboard(index, keyboard, mouse, id);
}

void ControlBinding::StartListeningDelayedMouseAndKeyboard(int index, ControllerMap* keyboard, ControllerMap* mouse,
                                                           int id) {
    if (engine::input::Player* player = Player()) SetMenuMapsEnabled(*player, false);
    SetStatusText("Menu/Controls/Status/Listening");
    const BindingRow& row = *bindingRows[static_cast<size_t>(index)];
    const int actionId = row.action ? row.action->id : -1;
    // Only the map that holds the old binding is told to replace it. If id 12 is in the keyboard
    // map, the keyboard listener gets 12 and the mouse listener gets -1.
    auto context = [&](ControllerMap* map) {
        return ElementListener::Context{actionId, map, row.actionRange, map && map->ContainsBinding(id) ? id : -1};
    };
    // Both listeners wait at the same time, since the player may answer with either device;
    // OnInputMapped stops both once one has a result.
    inputMapperJoystickKeyboard.Start(context(keyboard));
    inputMapperMouse.Start(context(mouse));
}

void ControlBinding::StartListeningDelayedJoystick(int index, int id) {
    engine::input::Player* player = Player();
    if (!player) return;
    SetMenuMapsEnabled(*player, false);
    SetStatusText("Menu/Controls/Status/Listening");
    ControllerMap* pad =
        player->GetMap(ControllerType::Joystick, selectedControllerGroupId, kBindingCategory, kBindingLayout);
    const BindingRow& row = *bindingRows[static_cast<size_t>(index)];
    inputMapperJoystickKeyboard.Stop();
    inputMapperJoystickKeyboard.Start(ElementListener::Context{row.action ? row.action->id : -1, pad, row.actionRange,
                                                               pad && pad->ContainsBinding(id) ? id : -1});
    // A context the listener could not take (no map) never starts: the listening ends here.
    if (!inputMapperJoystickKeyboard.isListening()) OnStopped();
}

bool ControlBinding::OnIsElementAllowed(const engine::input::ElementCandidate& candidate) {
    // The list of names covers keys and mouse buttons, so it is not applied to a joystick's
    // elements.
    if (selectedControllerGroupType == ControllerTypeGroup::Joystick) return true;
    // A candidate without a key code gets an empty key name, which is not in the list, so its
    // element name decides.
    const std::string_view keyName =
        candidate.key != engine::KeyCode::None ? engine::KeyName(candidate.key) : std::string_view();
    if (CanKeyBeMapped(keyName) || CanKeyBeMapped(candidate.name)) return true;
    // One refused press ends the whole capture, and the old binding stays. The message remains
    // visible because neither StopListening nor OnStopped writes the status.
    SetStatusText("Menu/Controls/Status/CannotMap");
    StopListening();
    return false;
}

void ControlBinding::OnInputMapped(const ElementListener::MappedInfo& info) {
    // Within one map the listener was given the old binding's id and replaces it itself. Across
    // maps it cannot: when an action moves from a key to a mouse button, the key has to be deleted
    // here or both would stay bound.
    if (selectedControllerGroupType == ControllerTypeGroup::KeyboardAndMouse && replaceTargetMapping.controllerMap &&
        replaceTargetMapping.controllerMap != info.map) {
        replaceTargetMapping.controllerMap->DeleteBinding(replaceTargetMapping.actionElementMapId);
    }
    replaceTargetMapping = {};
    inputMapperJoystickKeyboard.Stop();
    inputMapperMouse.Stop();
    // The names and the ids held by the click handlers may both have changed, so the rows are
    // filled again.
    SetRowButtons();
}

// An input that is already in use is not taken over: the player sees the message, and the request
// is cancelled.
void ControlBinding::OnConflictFound(engine::input::ElementConflict& conflict) {
    SetStatusText("Menu/Controls/Status/Conflict");
    conflict.Respond(engine::input::ConflictResponse::Cancel);
}

void ControlBinding::OnStopped() {
    // Lets the clean-up run once per capture. Either listener may report a stop, StopListening
    // calls this directly as well, and the Stop calls below may lead back here, which is why the
    // flag is cleared before them.
    if (!buttonMapState) return;
    buttonMapState = false;
    inputMapperJoystickKeyboard.Stop();
    inputMapperMouse.Stop();
    // Listening switched the menus' maps off; without this the menus would stay deaf.
    if (engine::input::Player* player = Player()) SetMenuMapsEnabled(*player, true);
}

void ControlBinding::StopListening() {
    inputMapperJoystickKeyboard.Stop();
    inputMapperMouse.Stop();
    // Called directly so that the clean-up does not depend on a listener reporting its stop; if
    // one already has, the guard in OnStopped makes this do nothing.
    OnStopped();
}

// Until this or LoadDefaultControls saves, changes exist only in the player's maps, and the next
// OnEnable loads the stored bindings again. A running capture holds the save back.
void ControlBinding::Confirm() {
    if (buttonMapState) return;
    if (engine::input::Player* player = Player()) engine::input::UserBindings().Save(*player);
}

void ControlBinding::LoadDefaultControls() {
    if (buttonMapState) return;
    engine::input::Player* player = Player();
    if (!player) return;
    // The defaults are restored for keyboard, mouse and joystick, whichever group is shown. Unlike
    // a single rebinding the reset is saved at once, so closing the page without Confirm does not
    // undo it.
    player->LoadDefaultMaps(ControllerType::Keyboard);
    player->LoadDefaultMaps(ControllerType::Mouse);
    player->LoadDefaultMaps(ControllerType::Joystick);
    engine::input::UserBindings().Save(*player);
    SetRowButtons();
}

// 1 stands for the joystick group; any other number selects keyboard and mouse.
void ControlBinding::OnControllerSelected(int controllerType) {
    SetSelectedController(controllerType == 1 ? ControllerTypeGroup::Joystick : ControllerTypeGroup::KeyboardAndMouse);
}

// Changes the selection and leaves the rows as they are; they show the new group once
// SetRowButtons runs.
void ControlBinding::SetSelectedController(ControllerTypeGroup group) {
    const ControllerTypeGroup oldGroup = selectedControllerGroupType;
    const int oldId = selectedControllerGroupId;
    selectedControllerGroupType = group;
    selectedControllerGroupId = 0;
    if (group == ControllerTypeGroup::Joystick) {
        engine::input::Player* player = Player();
        // The joystick group takes the first connected pad, whose id need not be 0, or -1 if there
        // is none.
        selectedControllerGroupId = player && player->joystickCount() > 0 ? player->Joysticks().front()->id : -1;
    }
    if (group != oldGroup || selectedControllerGroupId != oldId) inputMapperJoystickKeyboard.Stop();
}

// ---- ControlBindingKey ----

void ControlBindingKey::SetOnClickListener(int id, std::function<void(ControlBindingKey&)> callback) {
    // The id is renewed together with the handler because OnInputFieldClicked reads it from the
    // key. Disconnecting first keeps one click to one call, however often RefreshControls runs.
    actionElementMapId = id;
    click.Disconnect();
    if (baseButton)
        click = baseButton->onClickAction.AddScoped([this, callback = std::move(callback)] { callback(*this); });
}

// ---- KeyboardAndMouseControlRemap ----

const std::array<std::string_view, 98> KeyboardAndMouseControlRemap::possibleBindingCharacters = {
    "Backspace",
    "Tab",
    "Clear",
    "Return",
    "Space",
    "Exclaim",
    "DoubleQuote",
    "Hash",
    "Dollar",
    "Percent",
    "Ampersand",
    "Quote",
    "LeftParen",
    "RightParen",
    "Asterisk",
    "Plus",
    "Comma",
    "Minus",
    "Period",
    "Slash",
    "Colon",
    "Semicolon",
    "Less",
    "Equals",
    "Greater",
    "Question",
    "At",
    "LeftBracket",
    "Backslash",
    "RightBracket",
    "Caret",
    "Underscore",
    "BackQuote",
    "Alpha1",
    "Alpha2",
    "Alpha3",
    "Alpha4",
    "Alpha5",
    "Alpha6",
    "Alpha7",
    "Alpha8",
    "Alpha9",
    "Alpha0",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "Q",
    "UpArrow",
    "DownArrow",
    "LeftArrow",
    "RightArrow",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "LeftCurlyBracket",
    "Pipe",
    "RightCurlyBracket",
    "Tilde",
    "Keypad0",
    "Keypad1",
    "Keypad2",
    "Keypad3",
    "Keypad4",
    "Keypad5",
    "Keypad6",
    "Keypad7",
    "Keypad8",
    "Keypad9",
    "KeypadPeriod",
    "KeypadDivide",
    "KeypadMultiply",
    "KeypadMinus",
    "KeypadPlus",
    "KeypadEnter",
    "KeypadEquals",
};

KeyboardAndMouseControlRemap::KeyboardAndMouseControlRemap() { WantCallbacks(kUpdate); }

bool KeyboardAndMouseControlRemap::CanKeyBeMapped(std::string_view name) {
    return Contains(possibleBindingCharacters, name);
}

// Looked up at each use, so no pointer is kept across a load of bindings or defaults that might
// replace the map.
ControllerMap* KeyboardAndMouseControlRemap::KeyboardMap() const {
    return master && master->player
               ? master->player->GetMap(ControllerType::Keyboard, 0, kBindingCategory, kBindingLayout)
               : nullptr;
}

void KeyboardAndMouseControlRemap::OnSetup(UiMaster& hub) {
    master = &hub;
    genericControlsMenu = GetComponent<GenericControlsMenu>();
    if (controlsMenu) controlsMenu->openState.SubscribeToTarget(*this);
    if (darkener) darkenState.Subscribe(*darkener);
    if (controlsMenu) {
        // Closing the controls menu also takes the darkening away, so it does not outlast the keys
        // it belongs to.
        controlsMenu->openState.SubscribeToTarget([this](float t) {
            if (t == 0.0f) darkenState.SetTargetBool(false);
        });
    }
    // The key is forgotten as soon as the darkening is told to go, not when the fade has ended, so
    // the next click can pick a new key.
    darkenState.SubscribeToTarget([this](float t) {
        if (t == 0.0f) currentKey = nullptr;
    });
    hub.AddMenuStateState(darkenState, MenuState::ControlListening);
    UiMaster::AddState(darkenState);
    if (genericControlsMenu) {
        genericControlsMenu->openState.SubscribeToTarget([this](float t) {
            // Closing this menu is what saves the bindings. The hasSetup test keeps out a closed
            // target that is reported before the keys were prepared.
            if (t == 0.0f && hasSetup) LeaveControlRemapButton();
        });
    }
}

void KeyboardAndMouseControlRemap::OnEnable() {
    if (!engine::input::IsReady() || !master || !master->player) return;
    engine::input::UserBindings().Load(*master->player);
    buttonMapState = false;
    inputMapper.RemoveAllHandlers();
    listenerConnections.clear();
    inputMapper.options.timeout = 0.0f;
    inputMapper.options.isElementAllowed = [this](const engine::input::ElementCandidate& c) {
        return OnIsElementAllowed(c);
    };
    listenerConnections.push_back(
        inputMapper.mapped.AddScoped([this](const ElementListener::MappedInfo& i) { OnInputMapped(i); }));
    listenerConnections.push_back(inputMapper.stopped.AddScoped([this] { OnStopped(); }));
    // A key that is already in use is turned down without a message, and the old binding stays.
    listenerConnections.push_back(inputMapper.conflictFound.AddScoped(
        [](engine::input::ElementConflict& c) { c.Respond(engine::input::ConflictResponse::Cancel); }));
    // Makes the next Update run Setup again, so the keys show the bindings loaded above.
    hasSetup = false;
}

void KeyboardAndMouseControlRemap::OnDisable() {
    // Stopped while the handlers are still connected: once they are gone, OnStopped could not hear
    // of it, and nothing else in this method turns the menu maps on again.
    inputMapper.Stop();
    inputMapper.RemoveAllHandlers();
    listenerConnections.clear();
}

void KeyboardAndMouseControlRemap::Update() {
    // Setup is left to the first Update after OnEnable and is tried each frame until there is a
    // player; after that this does nothing.
    if (!hasSetup) Setup();
}

void KeyboardAndMouseControlRemap::Setup() {
    if (!master || !master->player) return;  // again next frame
    controlBindingKeys.clear();
    if (keyParent) {
        std::vector<ControlBindingKey*> all;
        keyParent->GetComponentsInChildren<ControlBindingKey>(false, all);
        controlBindingKeys = std::move(all);
    }
    const auto actions = engine::input::GetConfiguration().ActionsInCategory(kBindingCategory);
    // Each key says in actionName what it binds. An axis matches by its positive or negative name
    // and gives the key that half, a button matches by its own name, and the first match ends the
    // search. A key that matches nothing keeps a null action, and RefreshControls passes over it.
    for (ControlBindingKey* key : controlBindingKeys) {
        key->inputAction = nullptr;
        for (const engine::input::InputAction* a : actions) {
            if (a->type == engine::input::ActionType::Axis) {
                if (a->positiveName == key->actionName) key->inputAction = a, key->axisRange = AxisRange::Positive;
                else if (a->negativeName == key->actionName) key->inputAction = a, key->axisRange = AxisRange::Negative;
            } else if (a->name == key->actionName) {
                key->inputAction = a;
                key->axisRange = AxisRange::Positive;
            }
            if (key->inputAction) break;
        }
    }
    RefreshControls();
    hasSetup = true;
}

const engine::input::Binding* KeyboardAndMouseControlRemap::QualifyingBinding(const ControlBindingKey& key) const {
    const ControllerMap* map = KeyboardMap();
    if (!map || !key.inputAction) return nullptr;
    for (const engine::input::Binding* b : map->BindingsOf(key.inputAction->id)) {
        // An axis has bindings for both directions under one action, so the label must equal the
        // key's name, or a key could show the binding of the opposite direction. For a button
        // action the first binding will do.
        if (key.inputAction->type == engine::input::ActionType::Button || b->ActionLabel() == key.actionName) return b;
    }
    return nullptr;
}

// Needed after each change, because a new binding may come with a new id, which the key must hold
// before its next click. A key without a matching binding keeps its former text and handler.
void KeyboardAndMouseControlRemap::RefreshControls() {
    for (ControlBindingKey* key : controlBindingKeys) {
        if (const engine::input::Binding* b = QualifyingBinding(*key)) {
            key->SetOnClickListener(b->id, [this](ControlBindingKey& k) { OnInputFieldClicked(k); });
        }
    }
    for (ControlBindingKey* key : controlBindingKeys) {
        const engine::input::Binding* b = QualifyingBinding(*key);
        if (b && key->buttonText) key->buttonText->SetText(b->ElementName());
    }
}

void KeyboardAndMouseControlRemap::OnInputFieldClicked(ControlBindingKey& key) {
    if (buttonMapState || !master || !master->player) return;
    buttonMapState = true;
    SetMenuMapsEnabled(*master->player, false);
    inputMapper.Stop();
    ControllerMap* map = KeyboardMap();
    // If the map no longer holds the key's stored id, -1 is passed, so the listener is not asked
    // to replace a binding that is gone.
    inputMapper.Start(
        ElementListener::Context{key.inputAction ? key.inputAction->id : -1, map, key.axisRange,
                                 map && map->ContainsBinding(key.actionElementMapId) ? key.actionElementMapId : -1});
    if (currentKey) {
        darkenState.SetTargetBool(false);
    } else {
        if (darkener) {
            engine::Transform& d = darkener->transform();
            // The darkener becomes the last sibling here and the key is put behind it in the list
            // further down, so the key is drawn on top. With the two calls swapped the darkener
            // would cover the key.
            d.SetAsLastSibling();
            d.SetLocalRotation(key.transform().localRotation());
            d.SetLocalPosition(key.transform().localPosition());
            const auto* keyRect = key.GetComponent<engine::ui::RectTransform>();
            auto* darkRect = darkener->GetComponent<engine::ui::RectTransform>();
            if (keyRect && darkRect) {
                // Anchors and pivot come before position and size, because those two are measured
                // from them.
                darkRect->SetAnchors(keyRect->anchorMin(), keyRect->anchorMax());
                darkRect->SetPivot(keyRect->pivot());
                darkRect->SetAnchoredPosition(keyRect->anchoredPosition());
                darkRect->SetSizeDelta(keyRect->sizeDelta());
            }
        }
        key.transform().SetAsLastSibling();
        darkenState.SetTargetBool(true);
        currentKey = &key;
    }
    // A key whose action is unknown cannot be listened for: end the listening now.
    if (!inputMapper.isListening()) OnStopped();
}

bool KeyboardAndMouseControlRemap::OnIsElementAllowed(const engine::input::ElementCandidate& candidate) {
    // Only a listed key code passes. Unlike ControlBinding there is no second test by element
    // name, so a candidate without a key code is refused, and a refusal ends the capture.
    if (candidate.key != engine::KeyCode::None && CanKeyBeMapped(engine::KeyName(candidate.key))) return true;
    inputMapper.Stop();
    return false;
}

void KeyboardAndMouseControlRemap::OnInputMapped(const ElementListener::MappedInfo&) {
    // There is a single map here and the listener was given the old id, so no binding has to be
    // deleted from another device; the ids and labels just need a refresh.
    inputMapper.Stop();
    RefreshControls();
}

void KeyboardAndMouseControlRemap::OnStopped() {
    if (!buttonMapState) return;
    // Cleared before the Stop call, which may lead back here; the second pass then returns at the
    // guard.
    buttonMapState = false;
    inputMapper.Stop();
    darkenState.SetTargetBool(false);
    if (master && master->player) SetMenuMapsEnabled(*master->player, true);
}

void KeyboardAndMouseControlRemap::DarkenerClicked() {
    inputMapper.Stop();
    // Called directly in case the stop was not reported. If no capture was running it returns
    // early, so the darkening is taken away once more below.
    OnStopped();
    darkenState.SetTargetBool(false);
}

// Captures change only the player's maps; this stores them together when the screen is left.
void KeyboardAndMouseControlRemap::LeaveControlRemapButton() {
    if (master && master->player) engine::input::UserBindings().Save(*master->player);
}

void KeyboardAndMouseControlRemap::ResetControlsButton() {
    if (buttonMapState || !master || !master->player) return;
    // Resets the keyboard alone, the one device whose map this screen edits, and saves at once.
    // The refresh follows the load because the keys still hold the ids and names from before.
    master->player->LoadDefaultMaps(ControllerType::Keyboard);
    engine::input::UserBindings().Save(*master->player);
    RefreshControls();
}

}  // namespace Kestrow::Ui
