#pragma once
// The colour palette: a strip of fifteen pickers, one per voxel colour, along a side edge of a
// screen wider than tall and along the bottom of one taller than wide. Choosing a picker makes its
// colour the one new voxels get and keeps it in the settings. A row longer than the strip scrolls
// (by dragging, and to keep the chosen picker in view with its neighbours): pickers beyond an end
// pile up there, shrinking. Every way of choosing (a click, the number keys, stepping, the
// eyedropper) clicks the picker's button, so each plays the picker's own note. The strip fades out
// with the dim.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/events.h"
#include "services/ui/ui_services.h"
#include "ui/buttons.h"
#include "world/hub/rapid_button.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine::ui {
class Graphic;
class RectTransform;
}  // namespace engine::ui

namespace Kestrow {
class Voxel;
}

namespace Kestrow::Ui {

class CornerImage;
class PalettePicker;

class PaletteMenu : public engine::Component,
                    public UiMaster::IUiSetup,
                    public IPaletteMenu,
                    public engine::ui::IBeginDragHandler,
                    public engine::ui::IDragHandler,
                    public engine::ui::IEndDragHandler {
public:
    class IPaletteSetup {
    public:
        virtual ~IPaletteSetup() = default;
        virtual void OnSetup() = 0;
    };

    // Interface units between the centres of two pickers.
    static constexpr float kPickerSpacing = 40.0f;
    // How far beyond the strip's end a picker may be pushed, in the palette's own units; it then
    // sits a tenth of that beyond the end.
    static constexpr float kPileDepth = 150.0f;

    PaletteMenu();
    PaletteMenu(const PaletteMenu&) = delete;

    UiMaster* master = nullptr;
    int8_t selectedPickerIndex = -1;             // -1: none
    std::vector<PalettePicker*> palettePickers;  // index = voxel colour

    // Scroll offsets in world units: picker i lies pickerSize * i - currentScroll from the middle.
    float targetScroll = 0.0f;
    float currentScroll = 0.0f;

    // The strip's two ends: the side pair on a screen wider than tall, else the bottom pair.
    engine::ui::RectTransform* t0 = nullptr;
    engine::ui::RectTransform* t1 = nullptr;
    engine::ui::RectTransform* verticalAnchor0 = nullptr;
    engine::ui::RectTransform* verticalAnchor1 = nullptr;
    engine::ui::RectTransform* horizontalAnchor0 = nullptr;
    engine::ui::RectTransform* horizontalAnchor1 = nullptr;

    // The anchors as last measured: p0 and p1 in world space, the unit direction between them and
    // half their distance (the strip's middle is p0 + dir * dist).
    glm::vec2 p0{0.0f};
    glm::vec2 p1{0.0f};
    glm::vec2 dir{0.0f, 1.0f};
    float dist = 0.0f;
    float lossyScale = 1.0f;
    float invLossyScale = 1.0f;
    float pickerSize = kPickerSpacing;

    RapidButton rapidButton = RapidButton::palette;
    bool updating = true;  // the scroll is still moving
    bool snap = true;      // the next step jumps to the target

    // --- What the hub, the action input and the clickers call ---
    void ResetPickers() override;
    // Clicks picker `index` (its note plays, then it is selected); an index that is no picker's
    // does nothing.
    void SelectPicker(int index) override;
    void HoldSelectNextPicker(int delta) override;
    void SelectNextPicker(int delta);

    // --- The selection itself ---
    // Selects the picker (nullptr: none) without a click; the colour goes to the clicker and the
    // settings, and the picker is framed.
    void SelectPicker(PalettePicker* picker);
    void PickerClicked(PalettePicker* picker) { SelectPicker(picker); }
    // The picker of the voxel's colour, without a click.
    void ColorPick(const Voxel& voxel);
    void PushColor(PalettePicker*) {}
    void SetNewTargetScroll(float newTargetScroll);

    // --- Layout ---
    void UpdateAnchors();
    void ClampTargetScroll();
    void FramePicker(const PalettePicker& picker);
    // One layout step with the smoothing factor f (0 jumps to the target).
    void Step(float f);
    // The screen changed: the anchors for its shape, the selection framed, the scroll placed.
    void OnDimensionsChange();
    // The stored colour (0 when there is none that a picker has), selected and shown at once.
    void OnSettingsLoaded();

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;
    void OnBeginDrag(engine::ui::PointerEventData& e) override {}
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;

protected:
    void Update() override;

private:
    std::vector<engine::ScopedConnection> connections;
};

// One picker: its button, the swatch of its colour, the background that shows it is selected, and
// the pitch every sound of its button plays at.
class PalettePicker : public engine::Component,
                      public PaletteMenu::IPaletteSetup,
                      public ButtonAudio::IButtonAudioModifier {
public:
    PalettePicker() = default;
    PalettePicker(const PalettePicker& other);

    CornerImage* fg = nullptr;          // the swatch
    engine::ui::Graphic* bg = nullptr;  // the selection background
    BaseButton* button = nullptr;
    UpdateState selectedState{0.0f};
    float pitch = 1.0f;
    int index = 0;

    void OnSetup() override;
    void OnClicked();
    // The look for a selected value x: background grown in, swatch shrunk, the lean taken away.
    void Apply(float x);
    void ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType soundType) override {
        audioData.pitch = pitch;
    }

protected:
    void OnCloned(const engine::CloneMap& map) override;

private:
    engine::ScopedConnection clickConnection;
    engine::ScopedConnection selectConnection;
};

}  // namespace Kestrow::Ui
