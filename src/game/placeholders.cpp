#include "game/placeholders.h"

#include "engine/shader.h"
#include "input/master_clicker.h"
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

void PaletteMenu::OnSetup(UiMaster& hub) {
    master = &hub;
    SelectStoredColor();
    settingsLoaded = hub.onSettingsLoaded.AddScoped([this] { SelectStoredColor(); });
}

void PaletteMenu::SelectStoredColor() {
    ISaveSystem* saves = master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
    SelectPicker(saves ? saves->settingsData().currentColor : 0);
}

void PaletteMenu::SelectPicker(int index) {
    if (!IsPickerIndex(index)) return;
    selectedPicker = static_cast<uint8_t>(index);
    if (master && master->masterClicker) master->masterClicker->currentVoxelType = static_cast<VoxelType>(index);
    ISaveSystem* saves = master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
    if (saves && saves->settingsData().currentColor != selectedPicker) {
        saves->settingsData().currentColor = selectedPicker;
        saves->SetSettingsDirty();
    }
}

void PaletteMenu::HoldSelectNextPicker(int direction) {
    if (!repeat.Press(1.0f)) return;
    // With nothing selected, a step forward starts at the first colour.
    const int from = selectedPicker == noPicker ? -1 : selectedPicker;
    SelectPicker((from + (direction < 0 ? -1 : 1) + pickerCount) % pickerCount);
}

}  // namespace Kestrow::Placeholders
