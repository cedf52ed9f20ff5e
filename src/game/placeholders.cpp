#include "game/placeholders.h"

#include "engine/shader.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Placeholders {

// ---- Interface ----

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

void PaletteMenu::SelectPicker(int index) {
    if (index >= 0 && index < 15) selectedPicker = static_cast<uint8_t>(index);
}

void PaletteMenu::HoldSelectNextPicker(int direction) {
    if (!repeat.Press(1.0f)) return;
    const int from = selectedPicker == noPicker ? 0 : selectedPicker;
    selectedPicker = static_cast<uint8_t>((from + (direction < 0 ? 14 : 1)) % 15);
}

}  // namespace Kestrow::Placeholders
