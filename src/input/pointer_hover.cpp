/*
 * Feeds the mouse position to the hover data while the menu state lets the mouse build. A menu
 * change switches the component on or off, and LateUpdate passes the position on once the mouse
 * has been seen, is inside the focused window and has no button held. The inside flag is shared
 * with OnDisable, so leaving the window or being switched off clears the target once.
 */
#include "input/pointer_hover.h"

#include "engine/application.h"
#include "engine/raw_input.h"
#include "engine/time.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

PointerHover::PointerHover() { WantCallbacks(kLateUpdate); }

void PointerHover::OnSetup(UiMaster& hub) {
    master = &hub;
    menuConnection = hub.onMenuStateChange.AddScoped([this](MenuState, MenuState now) { SetEnabled(LiveIn(now)); });
    // The event reports changes, so the state at set-up is applied by hand.
    SetEnabled(LiveIn(hub.menuState));
}

void PointerHover::OnDisable() {
    // With the mouse already outside, a target set by something else is left alone.
    if (inside && master && master->hoverData()) master->hoverData()->ClearHover();
    inside = false;
}

void PointerHover::LateUpdate() {
    HoverData* hover = master ? master->hoverData() : nullptr;
    if (!hover) return;
    // Until the mouse has said where it is, its position is nowhere.
    if (!mouseSeen) {
        for (const engine::RawEvent& e : engine::RawInput::frameEvents()) {
            using T = engine::RawEvent::Type;
            if (e.type == T::MouseMove || e.type == T::MouseDown || e.type == T::MouseUp) mouseSeen = true;
        }
        if (!mouseSeen) return;
    }
    const glm::vec2 p = engine::RawInput::mousePosition();
    const bool nowInside = engine::RawInput::HasFocus() && p.x >= 0.0f && p.y >= 0.0f &&
                           p.x < static_cast<float>(engine::Screen::width) && p.y < static_cast<float>(engine::Screen::height);
    if (!nowInside) {
        if (inside) hover->ClearHover();
        inside = false;
        return;
    }
    inside = true;
    // A held button keeps the target of its press.
    for (int button = 0; button < 3; button++) {
        if (engine::RawInput::MouseButton(button)) return;
    }
    const Maker* maker = master->maker();
    hover->MaybeUpdateHover(p, maker ? maker->actionId : 0, engine::Time::frameCount());
}

}  // namespace Kestrow
