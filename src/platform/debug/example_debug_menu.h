#pragma once
// A sample component that builds a small debug menu and drives it from the keyboard.
#include <array>
#include <memory>

#include "engine/component.h"
#include "platform/debug/debug_menu.h"
#include "platform/debug/immediate_gui.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

enum class DebugMenuKey { Up, Down, Right, Left, Return, Escape };
constexpr int kDebugMenuKeyCount = 6;

class ExampleDebugMenu : public engine::Component {
public:
    static constexpr const char* kMenuName = "CS test app";

    ExampleDebugMenu() { WantCallbacks(kUpdate); }
    // A copy shares the skin and builds its own menu when it starts.
    ExampleDebugMenu(const ExampleDebugMenu& other) : Component(other), skin(other.skin) {}

    // May be absent: the current skin is then kept.
    std::shared_ptr<const GuiSkin> skin;

    void BuildMenu();
    // Of the keys that went down this frame, the first in the order up, down, right, left,
    // return, Esc acts.
    void HandleKeys(const std::array<bool, kDebugMenuKeyCount>& wentDown);
    // One immediate-mode interface pass.
    void OnGui(IImGui& gui);

    DebugMenu* Menu() { return menu.get(); }

protected:
    void Start() override { BuildMenu(); }
    void Update() override;

private:
    std::unique_ptr<DebugMenu> menu;
    std::array<bool, kDebugMenuKeyCount> wasDown{};
};

}  // namespace CorvaneStudios::CorvaneSDK::Utils
