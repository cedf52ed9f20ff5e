/*
 * Runs the side menu as a set of animated values. Buttons and menu states only set targets on
 * UpdateState objects; the handlers subscribed in OnSetup turn the moving values into positions,
 * alphas and active flags. OnStart has to come before OnSetup, because it records the notch width
 * that Layout later adds to. The navigator follows the hub's menu state, enables its own Update
 * while it should be open, and there turns input into a selection, an arrow target and a scroll
 * target. The smaller components reach the clipboard, the save system and the platform's user,
 * mostly through the shared hub pointer.
 */
#include "panels/side_menu.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/application.h"
#include "engine/audio.h"
#include "engine/clipboard.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "input/gamepad_screen_cursor.h"
#include "input/input_mode_manager.h"
#include "persistence/text_save_system.h"
#include "platform/platform.h"
#include "services/presentation/presentation_services.h"
#include "services/save/save_services.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/screen_layout.h"
#include "ui/screen_services.h"
#include "ui/settings_menu.h"
#include "ui/slider_scroll.h"
#include "util/scene/scene_functions.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace sdk = CorvaneStudios::CorvaneSDK;

// ---- SideMenu ----

void SideMenu::OnStart(UiMaster& hub) {
    master = &hub;
    // Read before Layout first writes the notch's width; taken later, an already widened notch
    // would become the base.
    if (iconNotch) iconNotchDefaultSize = iconNotch->sizeDelta().x;
}

// Gives 0 without a panel.
float SideMenu::panelWidth() const { return sideTransform ? sideTransform->sizeDelta().x : 0.0f; }

void SideMenu::OnSetup(UiMaster& hub) {
    master = &hub;
    openState.Subscribe([this](float v) { Layout(v); });
    // Layout depends on the screen size, safe area and canvas scale, so a resize pushes the
    // unchanged open value through it again.
    connections.push_back(UiMaster::onDimensionsChange0.AddScoped([this] { openState.PushValue(); }));
    openState.onTargetChange.Add([this](float t) { OnTarget(t); });
    hub.AddMenuStateState(openState, MenuState::SideMenu);
    UiMaster::AddState(openState);
    sideButtonState.Subscribe([this](float x) { SideButtonVisuals(x); });
    UiMaster::AddState(sideButtonState);
    if (hub.dim) {
        UpdateState& dim = hub.dim->alphaState();
        engine::ui::CanvasGroup* group = GetComponent<engine::ui::CanvasGroup>();
        // The menu fades out as the dim fades in and is deactivated once the dim is full. Raycasts
        // go by the dim's target instead of its current alpha, so the menu stops taking the
        // pointer as soon as dimming begins.
        dim.Subscribe([this, group, &dim](float a) {
            gameObject().SetActive(a < 1.0f);
            if (tabCanvasGroup) tabCanvasGroup->alpha = 1.0f - a;
            if (group) group->blocksRaycasts = dim.target() < 1.0f;
        });
    }
    if (engine::ui::RectTransform* rt = GetComponent<engine::ui::RectTransform>())
        connections.push_back(UiMaster::SubscribeToSafeArea(*rt));
    if (hub.inputModeManager && trimAndIconContainer) {
        engine::Transform* trim = trimAndIconContainer;
        // The rest height is captured once, so each gamepad value is applied to the same base and
        // repeated changes don't add up. At 1 the container sits 100 units above it.
        const float rest = trim->localPosition().y;
        hub.inputModeManager->gamepadState.Subscribe([trim, rest](float g) {
            glm::vec3 p = trim->localPosition();
            p.y = rest + 100.0f * g;
            trim->SetLocalPosition(p);
        });
    }
    // The target handler once, so the closed menu's contents take no pointer.
    if (sideCanvasGroup) sideCanvasGroup->blocksRaycasts = openState.target() > 0.0f;
}

// Works in canvas units: k turns the screen pixels right of the safe area (m) into them. With a
// parent edge a = 960, w = 400, m = 60 and a scale of 2, m * k is 30, so closedX is 1390, half
// open is 1175 and fully open is 960. The closed position includes the inset so that the panel
// clears the strip beyond the safe area too.
void SideMenu::Layout(float v) {
    if (!sideTransform) return;
    // Clamped so that a value outside 0 to 1 can't move the panel or the game view beyond their
    // end positions.
    const float V = std::clamp(v, 0.0f, 1.0f);
    const float w = panelWidth();
    const float a = sideTransform->ParentRect().xMax();
    const glm::vec4 safe = engine::Screen::safeArea;
    const float m = static_cast<float>(engine::Screen::width) - (safe.x + safe.z);
    const float scale = transform().lossyScale().x;
    // A scale of zero would divide by zero; 1 stands in for it.
    const float k = scale != 0.0f ? 1.0f / scale : 1.0f;
    const float closedX = w + a + m * k;
    glm::vec3 p = sideTransform->transform().localPosition();
    p.x = closedX + V * (a - closedX);
    sideTransform->transform().SetLocalPosition(p);
    if (sideCanvasGroup) sideCanvasGroup->gameObject().SetActive(v > 0.0f);
    if (master && master->gameViewRect) {
        const engine::ui::RectTransform* own = GetComponent<engine::ui::RectTransform>();
        const float offset = own ? own->offsetMax().x : 0.0f;
        // Goes from -m * k when closed, where the view reaches out over the inset, to w when open,
        // where it ends at the panel. This object's own right offset is taken off, since the safe
        // area may have moved it. In the example above with no offset, that is -30 to 400.
        master->gameViewRect->SetRight(-m * k + V * (w + m * k) - offset);
    }
    // The closed tab is widened by the inset so it reaches the screen edge; the extra shrinks to
    // nothing as the menu opens.
    if (iconNotch)
        iconNotch->SetSizeWithCurrentAnchors(engine::ui::RectTransform::Axis::Horizontal,
                                             (1.0f - v) * m * k + iconNotchDefaultSize);
}

void SideMenu::OnTarget(float t) {
    // The world and its exporter come after the interface: looked at each time the menu opens.
    if (t > 0.0f && exportButton) exportButton->disabledState.SetTarget(canExport() ? 0.0f : 1.0f);
    // Follows the target, so a closing panel ignores clicks while it is still sliding out.
    if (sideCanvasGroup) sideCanvasGroup->blocksRaycasts = t > 0.0f;
    sideButtonState.SetTarget(t);
    IUiAudio* audio = master && master->worldMaster ? master->worldMaster->uiAudioSourcePool : nullptr;
    const std::shared_ptr<engine::AudioClip>& clip = t > 0.0f ? closeClip : openClip;
    if (audio && clip) audio->Play(clip, false);
}

// Cross-fades the two tab buttons while both turn together from -12 degrees at 0 to 45 at 1; x =
// 0.5 gives 16.5. The angle is held at both ends, while scale and alpha follow x directly. Each
// button is deactivated when its alpha reaches zero.
void SideMenu::SideButtonVisuals(float x) {
    const float degrees = x < 0.0f ? -12.0f : 57.0f * std::min(x, 1.0f) - 12.0f;
    const glm::quat turn = glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 0.0f, 1.0f));
    if (sideButtonOpen) {
        const float s = 0.5f + 0.5f * x;
        sideButtonOpen->transform().SetLocalScale(glm::vec3(s, s, 1.0f));
        sideButtonOpen->SetAlpha(x);
        sideButtonOpen->gameObject().SetActive(x > 0.0f);
        sideButtonOpen->transform().SetRotation(turn);
    }
    if (sideButtonClose) {
        const float s = 1.0f - 0.5f * x;
        sideButtonClose->transform().SetLocalScale(glm::vec3(s, s, 1.0f));
        // The closed button borrows the open button's colour, so both show the same tint during
        // the fade; only the alpha is its own.
        const glm::vec4 c = sideButtonOpen ? sideButtonOpen->color() : sideButtonClose->color();
        sideButtonClose->SetColor(glm::vec4(glm::vec3(c), 1.0f - x));
        sideButtonClose->gameObject().SetActive(1.0f - x > 0.0f);
        sideButtonClose->transform().SetRotation(turn);
    }
}

void SideMenu::Button_Load() {
    if (master && master->saveMenu) master->saveMenu->Open();
    Close();
}

bool SideMenu::canExport() const {
    return exportObj && master && master->worldMaster && master->worldMaster->objExporter;
}

void SideMenu::Button_ExportObj() {
    // Checked again here because the button's greyed state is refreshed only when the menu opens.
    if (!canExport()) return;
    const std::string told = exportObj(*master->worldMaster);
    if (!told.empty() && newSaveGameMessage) newSaveGameMessage->ShowMessage(told, 3.0f);
}

void SideMenu::Button_Settings() {
    if (master && master->settingsMenu) master->settingsMenu->Open();
}

void SideMenu::Button_Controls() {
    if (master && master->controlLegend) master->controlLegend->Open();
}

void SideMenu::Button_New() {
    if (master && master->saveMenu) master->saveMenu->NewButton(newSaveGameMessage);
}

void SideMenu::Button_Quit_Full(BaseButton& button) {
    if (!master) return;
    // Any entry in the shared list blocks quitting, including the one this method adds, so a
    // second hold during the save does nothing.
    if (!master->lockedButtons.empty()) {
        engine::Log::Info("Buttons locked");
        return;
    }
    ISaveSystem* saves = master->worldMaster ? master->worldMaster->saveSystem : nullptr;
    UiMaster* hub = master;
    BaseButton* locked = &button;
    hub->lockedButtons.push_back(locked);
    // Runs after this method has returned when there is something to save, so it captures the hub
    // and button pointers by value. Both must stay alive until then. The lock is lifted just
    // before quitting.
    auto quit = [hub, locked] {
        std::erase(hub->lockedButtons, locked);
        engine::Application::Quit();
    };
    // With no save system there is nothing to wait for, so the callback runs at once.
    if (!saves) {
        quit();
        return;
    }
    StartCoroutine(saves->SaveAndQuit(quit));
}

// ---- SideMenuNavigator ----

SideMenuNavigator::SideMenuNavigator() { WantCallbacks(kUpdate); }

// The mask 82 is 64 + 16 + 2 and 66 is 64 + 2: bits 64 and 2 must be set and bit 16 clear, while
// other bits are ignored. So 66 and 67 give true, 82 and 64 give false.
bool SideMenuNavigator::ShouldBeOpen(MenuState state) { return (static_cast<int32_t>(state) & 82) == 66; }

void SideMenuNavigator::OnStart(UiMaster& hub) {
    master = &hub;
    SetTargetsToButton();
}

void SideMenuNavigator::OnSetup(UiMaster& hub) {
    master = &hub;
    // A button selected beforehand keeps the selection and the list as they were set. Otherwise
    // the list takes the order of the hierarchy walk, which is also the order Move steps through.
    if (!selectedButton) {
        navigableButtons.clear();
        for (engine::Transform& t : Veln::Utils::SceneFunctions::EnumerateHirearchy(transform(), true)) {
            if (NavigableButton* b = t.gameObject().GetComponent<NavigableButton>()) navigableButtons.push_back(b);
        }
        if (!selectedButton) ResetNavigation();
    }
    if (selectorTransform) {
        engine::Transform* arrow = selectorTransform;
        arrowStartX = arrow->localPosition().x;
        targetArrowY.Subscribe([arrow](float y) {
            glm::vec3 p = arrow->localPosition();
            p.y = y;
            arrow->SetLocalPosition(p);
        });
        // Slides the arrow left and stretches it: at 1 it is 200 units left of its start and 7
        // times as wide, at 0.5 it is 100 units left and 4 times as wide, at 0 it is at rest.
        targetArrowX.Subscribe([this, arrow](float v) {
            glm::vec3 p = arrow->localPosition();
            p.x = arrowStartX - 200.0f * v;
            arrow->SetLocalPosition(p);
            const glm::vec3 s = arrow->localScale();
            arrow->SetLocalScale(glm::vec3(1.0f + 6.0f * v, s.y, s.z));
        });
        if (engine::ui::CanvasGroup* group = arrow->gameObject().GetComponent<engine::ui::CanvasGroup>())
            openState.Subscribe(*group);
    }
    targetArrowX.SetTarget(0.0f);
    openState.onTargetChange.Add([this](float t) {
        SetEnabled(t == 1.0f);
        // Opening throws the arrow out to 1, from where it glides back to its target of 0. If the
        // navigator had barely begun to close (0.9 or more), the arrow stays where it is.
        if (t == 1.0f && openState.current() < 0.9f) targetArrowX.SetCurrent(1.0f);
    });
    hub.SubscribeToMenuState([this](MenuState, MenuState next) { openState.SetTargetBool(ShouldBeOpen(next)); });
    // The handler above acts on target changes, so the starting state is applied by hand.
    SetEnabled(openState.targetBool());
    if (engine::ui::RectTransform* rt = GetComponent<engine::ui::RectTransform>()) {
        connections.push_back(rt->onDimensionsChanged.AddScoped([this] {
            // The new target has to be set before the snap; the arrow then jumps along with the
            // resized layout instead of gliding after it.
            SetTargetsToButton();
            targetArrowY.Snap();
        }));
    }
    UiMaster::AddState(targetArrowY);
    UiMaster::AddState(targetArrowX);
    UiMaster::AddState(openState);
}

// Gives -1 when the selected button is null or not in the list; callers have to allow for that.
int SideMenuNavigator::selectedIndex() const {
    const auto it = std::find(navigableButtons.begin(), navigableButtons.end(), selectedButton);
    return it == navigableButtons.end() ? -1 : static_cast<int>(it - navigableButtons.begin());
}

void SideMenuNavigator::ResetNavigation() {
    if (!navigableButtons.empty()) SelectButton(navigableButtons.front());
}

void SideMenuNavigator::SelectButton(NavigableButton* button) {
    // The old button is released before the new one is lit, so selecting the same button again
    // still leaves it lit. Null clears the selection without a sound, and the arrow keeps its last
    // target.
    if (selectedButton) selectedButton->selectedState.SetTarget(0.0f);
    selectedButton = button;
    if (button) {
        button->selectedState.SetTarget(1.0f);
        ButtonAudio::Play(button->transform(), ButtonAudio::SoundType::gamepadSelected);
    }
    SetTargetsToButton();
}

void SideMenuNavigator::SetTargetsToButton(NavigableButton* button) {
    if (!button || !selectorTransform) return;
    // Aims at the first child where there is one, otherwise at the button itself.
    engine::Transform& target =
        button->transform().childCount() > 0 ? button->transform().GetChild(0) : button->transform();
    const engine::ui::RectTransform* rt = target.gameObject().GetComponent<engine::ui::RectTransform>();
    // The centre goes from the target's space to world space and then into the arrow's parent
    // space, because targetArrowY is written to the arrow's local y.
    const glm::vec3 centre = target.TransformPoint(glm::vec3(rt ? rt->rect().center() : glm::vec2(0.0f), 0.0f));
    const engine::Transform* parent = selectorTransform->parent();
    targetArrowY.SetTarget((parent ? parent->InverseTransformPoint(centre) : centre).y);
}

// Steps through the list and wraps at both ends: with 5 buttons, 4 + 1 becomes 0 and 0 - 1 becomes
// 4. A wrap also takes 1 off rapidY.t, which a step inside the list doesn't. With a single button
// the index comes out unchanged, so nothing is selected again and no sound plays.
void SideMenuNavigator::Move(int delta) {
    const int n = static_cast<int>(navigableButtons.size());
    if (n == 0) return;
    int j = selectedIndex() + delta;
    if (j < 0) {
        j += n;
        rapidY.t -= 1.0f;
    } else if (j >= n) {
        j -= n;
        rapidY.t -= 1.0f;
    }
    j = std::clamp(j, 0, n - 1);
    if (j != selectedIndex()) SelectButton(navigableButtons[static_cast<size_t>(j)]);
}

void SideMenuNavigator::UpdateControls() {
    if (!master || !master->player) return;
    const engine::input::Player& player = *master->player;
    if (player.GetButtonDown("UiCancel")) {
        if (master->sideMenu) master->sideMenu->Close();
        return;
    }
    const float x = player.GetAxis("UiHorizontal");
    const float y = player.GetAxis("UiVertical");
    // Panning outlasts its button: once begun, it goes on until both axes read exactly zero.
    // Without this, a stick still held over when the button is released would move the selection.
    if (x == 0.0f && y == 0.0f && isPanning) isPanning = false;
    if (player.GetButton("Panning") || isPanning) {
        if (master->gamepadScreenCursor) master->gamepadScreenCursor->Pan();
        isPanning = true;
        return;
    }
    // The larger axis wins and must exceed 0.1, so a slightly slanted push doesn't trigger both
    // directions. An exact diagonal such as 0.5 and 0.5 matches neither branch, and submit is read
    // only when neither applies.
    if (std::abs(y) > 0.1f && std::abs(y) > std::abs(x)) {
        if (rapidY.Press(1.0f)) Move(y >= 0.0f ? 1 : -1);
    } else if (std::abs(x) > 0.1f && std::abs(y) < std::abs(x)) {
        // The step is limited by rapidX and is 0 in between, but the raw x is passed on each time,
        // so a control can use either steps or the continuous value.
        const int step = rapidX.Press(1.0f) ? (x >= 0.0f ? 1 : -1) : 0;
        if (selectedButton) selectedButton->OnHorizontal(step, x);
    } else if (player.GetButtonDown("UiSubmit")) {
        if (selectedButton) selectedButton->OnSubmit();
    }
}

void SideMenuNavigator::UpdateScroll() {
    if (!scrollRect) return;
    const int n = static_cast<int>(navigableButtons.size());
    const int i = std::max(selectedIndex(), 0);
    // Maps the selection to 1 for the first button and 0 for the last; index 1 of 5 gives 0.75. No
    // selection counts as the first, and a list of one avoids the division by zero.
    scrollRect->normPosTarget.y = n > 1 ? 1.0f - static_cast<float>(i) / static_cast<float>(n - 1) : 1.0f;
}

void SideMenuNavigator::Update() {
    // Controls come first, so the scroll target follows a selection made in the same frame.
    UpdateControls();
    UpdateScroll();
}

// ---- TextSaveButtons ----

std::string TextSaveButtons::Shorten(std::string_view text) {
    // Counted in characters: a cut inside a character would leave a broken one on show.
    size_t end = 0;
    int characters = 0;
    while (end < text.size() && characters < kShownCharacters) {
        const unsigned char c = static_cast<unsigned char>(text[end]);
        // The lead byte of a UTF-8 character tells its length: 0xC3 shifted right by 5 is 6, so 2
        // bytes. A byte that can't start a character counts as one, which keeps the loop advancing
        // on malformed text.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off at the end of the text would otherwise push end past its size.
        end = std::min(text.size(), end + length);
        characters++;
    }
    std::string shown(text.substr(0, end));
    // Exactly 20 characters stay as they are; 21 become 20 and the dots.
    if (end < text.size()) shown += "...";
    return shown;
}

void TextSaveButtons::Button_CopyToClipboard() {
    if (!master || !master->worldMaster) return;
    const std::string code = master->worldMaster->GetSaveString();
    lastSaveString = code;
    if (copyMessage) copyMessage->ShowMessage(Shorten(code), 1.0f);
    // The clipboard gets the whole code; only the message is shortened.
    engine::Clipboard::SetText(code);
}

void TextSaveButtons::Button_LoadFromClipboard(BaseButton& button) {
    if (!master) return;
    // Refused while any button is locked, for instance while the quit button's save is running.
    if (!master->lockedButtons.empty()) {
        engine::Log::Info("Buttons locked");
        return;
    }
    std::string text = engine::Clipboard::GetText();
    if (text.empty()) {
        if (loadMessage) loadMessage->ShowTerm("Menu/Clipboard/NotAString", 2.0f);
        return;
    }
    // A code copied out of a chat or a mail often brings a line break along.
    const size_t a = text.find_first_not_of(" \t\r\n");
    const size_t b = text.find_last_not_of(" \t\r\n");
    // For a line break, "AB" and another line break, a is 1 and b is 2, which keeps 2 characters.
    // Text of nothing but white space becomes empty and ends in the second message, not the first.
    text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    // Anyone can put anything on the clipboard: a text longer than any code is not decoded.
    const bool decodable = !text.empty() && text.size() <= TextSaveSystem::maxCharacters;
    // A successful load ends here without a message; text that is too long or refused by
    // LoadString goes on to the failure message.
    if (decodable && master->LoadString(text)) return;
    const std::string shown = Shorten(text);
    engine::Log::Info("Not a share code: " + shown);
    if (loadMessage) {
        loadMessage->SetParam("STRING", "\"" + shown + "\"");
        loadMessage->ShowTerm("Menu/Clipboard/DoesNotWork", 2.0f);
    }
}

// ---- Username ----

void Username::OnSetup(UiMaster& hub) {
    master = &hub;
    if (sideMenu) {
        // The name is read again each time the menu opens, so a user who has changed since shows
        // up then.
        connection = sideMenu->openState.onTargetChange.AddScoped([this](float t) {
            if (t == 1.0f) Refresh();
        });
    }
    Refresh();
}

void Username::Refresh() {
    if (!userNameText) return;
    const sdk::IPlatformSDK* platform = sdk::Platform::SDK();
    const std::shared_ptr<const sdk::IUser> user = platform ? platform->User() : nullptr;
    // Without a platform or a user the text keeps what it showed before.
    if (user) userNameText->SetText(user->DisplayName());
}

// ---- WebLinkButton ----

std::string WebLinkButton::AddressOf(Link link) {
    // The program has no store pages.
    switch (link) {
    case Link::Steam:
    case Link::GoG:
    case Link::NintendoSwitch:
    case Link::AppStore:
    case Link::GooglePlay:
    case Link::EpicGamesStore:
    case Link::XboxStore: return std::string();
    }
    return std::string();
}

// Ignores the address and only logs an error.
void WebLinkButton::OpenUrl(const std::string&) { engine::Log::Error("Does not work outside webgl"); }

void WebLinkButton::OnSetup(UiMaster&) {
    // Worked out once and copied into the handler, so changing link after setup has no effect on
    // the button.
    const std::string address = AddressOf(link);
    if (BaseButton* button = GetComponent<BaseButton>()) {
        connection = button->onButtonDownChange.AddScoped([address](bool down) {
            if (down) OpenUrl(address);
        });
    }
}

// ---- XBoxSignoutButton ----

void XBoxSignoutButton::SignOut() {
    // The save call comes before the sign-out, while the user is still signed in. Without a save
    // system the sign-out goes ahead anyway.
    if (master && master->worldMaster && master->worldMaster->saveSystem)
        master->worldMaster->saveSystem->MaybeSaveAndUnloadCurrent();
    if (sdk::IPlatformSDK* platform = sdk::Platform::SDK()) platform->SignOut();
}

}  // namespace Kestrow::Ui
