/*
 * Builds a sample menu tree, drives it from the keyboard and draws it. Update turns the SDL
 * keyboard state into key-down edges and hands them to HandleKeys, which calls the menu, while
 * OnGui does the drawing. BuildMenu has to run first: until the menu exists, HandleKeys and OnGui
 * return without doing anything.
 */
#include "platform/debug/example_debug_menu.h"

#include <SDL.h>

#include "engine/log.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

void ExampleDebugMenu::BuildMenu() {
    menu = std::make_unique<DebugMenu>(kMenuName);
    menu->AddLabel(std::vector<std::string>{"some", "path", "label"});
    menu->AddLabel(std::vector<std::string>{"other", "path1", "label"});
    menu->AddLabel(std::vector<std::string>{"other", "path2", "label1"});
    menu->AddLabel("other/path2/label2");
    menu->AddButton([]() { engine::Log::Info("button #1"); }, std::vector<std::string>{"some", "path", "button"});
    // Kept so that the button below can read the text as it stands when the button is submitted;
    // the entry itself belongs to the menu's tree.
    DebugMenu::TextFieldEntry* field =
        menu->AddTextField("default value", std::vector<std::string>{"other", "text input", "field"});
    menu->AddButton([field]() { engine::Log::Info("text: " + (field ? field->Value : std::string())); },
                    std::vector<std::string>{"other", "text input", "button"});
}

void ExampleDebugMenu::HandleKeys(const std::array<bool, kDebugMenuKeyCount>& wentDown) {
    if (!menu) {
        return;
    }
    for (int i = 0; i < kDebugMenuKeyCount; i++) {
        if (!wentDown[static_cast<size_t>(i)]) {
            continue;
        }
        switch (static_cast<DebugMenuKey>(i)) {
        case DebugMenuKey::Up: menu->Up(); break;
        case DebugMenuKey::Down: menu->Down(); break;
        case DebugMenuKey::Right: menu->Right(); break;
        case DebugMenuKey::Left: menu->Left(); break;
        case DebugMenuKey::Return: menu->Submit(); break;
        case DebugMenuKey::Escape: menu->Toggle(); break;
        }
        // One key acts per call. With Up and Return going down together, Up acts and Return is
        // dropped, because Update has already recorded it as held.
        return;
    }
}

void ExampleDebugMenu::OnGui(IImGui& gui) {
    if (!menu) {
        return;
    }
    const GuiSkin* previous = gui.Skin();
    if (skin) {
        gui.SetSkin(skin.get());
    }
    menu->Draw(gui);
    if (skin) {
        gui.SetSkin(previous);
    }
}

void ExampleDebugMenu::Update() {
    // Must keep the order of DebugMenuKey, since HandleKeys casts the index to that enum.
    static constexpr SDL_Scancode kKeys[kDebugMenuKeyCount] = {
        SDL_SCANCODE_UP,   SDL_SCANCODE_DOWN,   SDL_SCANCODE_RIGHT,
        SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE,
    };
    const uint8_t* keys = SDL_GetKeyboardState(nullptr);
    std::array<bool, kDebugMenuKeyCount> wentDown{};
    for (int i = 0; i < kDebugMenuKeyCount; i++) {
        const bool down = keys && keys[kKeys[i]] != 0;
        // A held key counts once: down states of false, true, true over three frames give false,
        // true, false here.
        wentDown[static_cast<size_t>(i)] = down && !wasDown[static_cast<size_t>(i)];
        wasDown[static_cast<size_t>(i)] = down;
    }
    HandleKeys(wentDown);
}

}  // namespace CorvaneStudios::CorvaneSDK::Utils
