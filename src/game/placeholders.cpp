#include "game/placeholders.h"

#include "engine/shader.h"
#include "ui/settings_menu.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Placeholders {

// ---- Interface ----

void SideMenu::Toggle() {
    if (master && master->settingsMenu && !master->settingsMenu->openState.targetBool()) master->settingsMenu->Open();
}

void ShadingButtons::OnSetup(UiMaster& hub) {
    Button_Lit();
    // The world's start writes its own start value, and a slow start lands frames after the
    // interface set-up; the lit mode is published again in every hub update until the world runs.
    firstUpdate = UiMaster::onUpdate.AddScoped([this, &hub] {
        Button_Lit();
        if (hub.worldMaster && hub.worldMaster->isActiveAndEnabled()) firstUpdate.Disconnect();
    });
}

void ShadingButtons::Button_Lit() {
    engine::Shader::SetGlobalVector(shadingGlobal, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
}

}  // namespace Kestrow::Placeholders
