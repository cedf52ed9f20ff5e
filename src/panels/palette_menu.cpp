/*
 * Builds a row of colour pickers from one template, then selects, scrolls and places them. OnStart
 * clones the row, OnSetup wires the events, and OnSettingsLoaded selects the stored colour and
 * places the row without easing. Dragging, framing and clamping only move targetScroll and raise
 * `updating`; while that is set, Update runs Step, which eases currentScroll after it and writes
 * positions, sizes and sibling order. A click on a picker's button returns through
 * PalettePicker::OnClicked to the SelectPicker overload that takes a pointer, where the clicker
 * and the settings get the colour.
 */
#include "panels/palette_menu.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "input/master_clicker.h"
#include "services/save/save_services.h"
#include "ui/interface_graphics.h"
#include "ui/screen_services.h"
#include "world/graph/graph_types.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A missing anchor reads as the origin, so the strip can be measured before its ends are assigned.
glm::vec2 WorldXY(const engine::ui::RectTransform* rt) {
    if (!rt) return glm::vec2(0.0f);
    const glm::vec3 p = rt->transform().position();
    return {p.x, p.y};
}

ISaveSystem* SavesOf(const UiMaster* master) {
    return master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
}
}  // namespace

// ---- PaletteMenu ----

PaletteMenu::PaletteMenu() { WantCallbacks(kUpdate); }

void PaletteMenu::OnStart(UiMaster& hub) {
    master = &hub;
    PalettePicker* source = gameObject().GetComponentInChildren<PalettePicker>(true);
    if (!source) return;
    engine::Transform* parent = source->transform().parent();
    palettePickers.clear();
    for (int i = 0; i < pickerCount; i++) {
        // The template itself becomes the last picker, so each clone is copied before the
        // template's own index, pitch and swatch offset are changed.
        PalettePicker* picker = i == pickerCount - 1 ? source : engine::Instantiate(*source, parent);
        if (!picker) continue;
        picker->index = i;
        // Each picker sounds a factor of 1.1 lower than the one before: about 2.04 for picker 0,
        // 1.05 for picker 7 and 0.54 for picker 14.
        picker->pitch = std::pow(1.1f, 7.5f - static_cast<float>(i));
        if (picker->fg) {
            picker->fg->uOffset = i;
            picker->fg->SetVerticesDirty();
        }
        palettePickers.push_back(picker);
    }
    // The template was there before its clones; moving it to the end makes sibling order follow
    // the index.
    source->transform().SetAsLastSibling();
    // The anchors come first, since clamping uses the dist and pickerSize measured here.
    UpdateAnchors();
    ClampTargetScroll();
    currentScroll = targetScroll;
}

// FollowDim's result replaces the whole connection list, so it has to come before the push_backs,
// whose subscriptions would otherwise be dropped again.
void PaletteMenu::OnSetup(UiMaster& hub) {
    master = &hub;
    // The strip gives way to the dim.
    if (engine::ui::CanvasGroup* group = GetComponent<engine::ui::CanvasGroup>(); group && hub.dim)
        connections = FollowDim(*group, *hub.dim);
    // This reaches the clones too, so OnStart must have run before it.
    std::vector<IPaletteSetup*> setups;
    gameObject().GetComponentsInChildren<IPaletteSetup>(true, setups);
    for (IPaletteSetup* s : setups) s->OnSetup();
    if (auto* rt = GetComponent<engine::ui::RectTransform>()) connections.push_back(UiMaster::SubscribeToSafeArea(*rt));
    // Nothing is selected before the settings are read; the clicker keeps its own colour until then.
    if (selectedPickerIndex >= 0 && hub.masterClicker)
        hub.masterClicker->currentVoxelType = static_cast<VoxelType>(selectedPickerIndex);
    connections.push_back(UiMaster::onDimensionsChange0.AddScoped([this] { OnDimensionsChange(); }));
    connections.push_back(hub.onSettingsLoaded.AddScoped([this] { OnSettingsLoaded(); }));
}

void PaletteMenu::ResetPickers() {
    selectedPickerIndex = -1;
    for (PalettePicker* p : palettePickers) p->selectedState.SnapTo(0.0f);
}

void PaletteMenu::SelectPicker(int index) {
    // Voxel types beyond the colours (ground, water, the codes of the solver) have no picker.
    if (!IsPickerIndex(index) || index >= static_cast<int>(palettePickers.size())) return;
    PalettePicker* picker = palettePickers[static_cast<size_t>(index)];
    // The click comes back through OnClicked and selects the picker there; without a button it is
    // selected directly and silently.
    if (picker->button) picker->button->Click();
    else SelectPicker(picker);
}

void PaletteMenu::SelectNextPicker(int delta) {
    const int n = pickerCount;
    // Wraps at both ends: with 15 pickers, +1 from 14 gives 30 % 15 = 0 and -1 from 0 gives 14.
    // With nothing selected (-1), +1 gives 0. The second modulo keeps the result from being
    // negative for deltas below -n.
    SelectPicker((((delta + n + selectedPickerIndex) % n) + n) % n);
}

void PaletteMenu::HoldSelectNextPicker(int delta) {
    if (rapidButton.Press(1.0f)) SelectNextPicker(delta);
}

void PaletteMenu::SelectPicker(PalettePicker* picker) {
    // The old picker is released before the new one is raised, so choosing the same picker again
    // still ends with a target of 1.
    if (selectedPickerIndex >= 0 && selectedPickerIndex < static_cast<int>(palettePickers.size())) {
        palettePickers[static_cast<size_t>(selectedPickerIndex)]->selectedState.SetTarget(0.0f);
    }
    if (!picker) {
        selectedPickerIndex = -1;
        return;
    }
    selectedPickerIndex = static_cast<int8_t>(picker->index);
    picker->selectedState.SetTarget(1.0f);
    if (master && master->masterClicker)
        master->masterClicker->currentVoxelType = static_cast<VoxelType>(picker->index);
    if (ISaveSystem* saves = SavesOf(master)) {
        SettingsData& settings = saves->settingsData();
        // Choosing the stored colour again, as OnSettingsLoaded does, leaves the settings
        // unmarked.
        if (settings.currentColor != static_cast<uint8_t>(picker->index)) {
            settings.currentColor = static_cast<uint8_t>(picker->index);
            saves->SetSettingsDirty();
        }
    }
    FramePicker(*picker);
}

void PaletteMenu::ColorPick(const Voxel& voxel) {
    const int type = static_cast<int>(voxel.type);
    if (IsPickerIndex(type) && type < static_cast<int>(palettePickers.size()))
        SelectPicker(palettePickers[static_cast<size_t>(type)]);
}

void PaletteMenu::SetNewTargetScroll(float newTargetScroll) {
    if (newTargetScroll == targetScroll) return;
    targetScroll = newTargetScroll;
    updating = true;
}

// Only the part of the drag along the strip counts. It is subtracted because a smaller scroll
// moves the pickers towards p1, with the pointer. The target may run past its limits until
// OnEndDrag clamps it.
void PaletteMenu::OnDrag(engine::ui::PointerEventData& e) { SetNewTargetScroll(targetScroll - glm::dot(e.delta, dir)); }

void PaletteMenu::OnEndDrag(engine::ui::PointerEventData& e) { ClampTargetScroll(); }

void PaletteMenu::UpdateAnchors() {
    p0 = WorldXY(t0);
    p1 = WorldXY(t1);
    const float length = glm::length(p1 - p0);
    // Coinciding anchors keep the previous direction, as dividing by a zero length would spoil
    // every position.
    if (length > 0.0f) dir = (p1 - p0) / length;
    dist = length * 0.5f;
    lossyScale = transform().lossyScale().x;
    invLossyScale = lossyScale != 0.0f ? 1.0f / lossyScale : 1.0f;
    pickerSize = kPickerSpacing * lossyScale;
    updating = true;
}

// total is the distance between the first and last centres. With 15 pickers 40 apart it is 560: a
// dist of 200 allows scrolls from 200 to 360, while a dist of 300 centres the row at 280.
void PaletteMenu::ClampTargetScroll() {
    const float total = pickerSize * static_cast<float>(std::max<int>(static_cast<int>(palettePickers.size()) - 1, 0));
    const float before = targetScroll;
    // A row longer than the strip keeps the strip filled from end to end; a shorter one is centred.
    if (dist < total - dist) targetScroll = std::clamp(targetScroll, dist, total - dist);
    else targetScroll = total * 0.5f;
    if (targetScroll != before) updating = true;
}

// Moves the scroll no further than needed. With a spacing of 40 and a dist of 200, picker 10
// allows 240 to 560, so a scroll of 200 becomes 240 and picker 11 lands exactly on the strip's
// end.
void PaletteMenu::FramePicker(const PalettePicker& picker) {
    const int n = static_cast<int>(palettePickers.size());
    const int a = picker.index;
    // The pickers on either side of it stay inside the strip.
    const float lower = pickerSize * static_cast<float>(std::min(a + 1, n - 1)) - dist;
    const float upper = pickerSize * static_cast<float>(std::max(a, 1) - 1) + dist;
    const float before = targetScroll;
    if (targetScroll < lower) targetScroll = lower;
    else if (targetScroll > upper) targetScroll = upper;
    if (targetScroll != before) updating = true;
}

void PaletteMenu::Step(float f) {
    // f is the share of the gap that remains: from 100 towards 200, an f of 0.75 gives 125.
    currentScroll = targetScroll + (currentScroll - targetScroll) * f;
    snap = false;
    if (std::abs(currentScroll - targetScroll) < 0.1f) {
        currentScroll = targetScroll;
        updating = false;
    }
    const int n = static_cast<int>(palettePickers.size());
    int lastBefore = -1;
    for (int i = 0; i < n; i++) {
        PalettePicker& picker = *palettePickers[static_cast<size_t>(i)];
        // b is the picker's offset from the middle, c the same held inside the strip, and d the
        // excess in the palette's own units. Inside, q is 1 and push is 0. At d = 75, q is 0.25
        // and push 112.5, so the picker sits 11.25 units past the end at a scale of 0.85.
        const float b = pickerSize * static_cast<float>(i) - currentScroll;
        const float c = std::clamp(b, -dist, dist);
        const float d = invLossyScale * (b - c);
        const float q0 = Clamp01(1.0f - std::abs(d) / kPileDepth);
        const float q = q0 * q0;
        float push = kPileDepth * (1.0f - q);
        if (d < 0.0f) push = -push;
        const glm::vec2 at = p0 + dir * (c + lossyScale * push * 0.1f + dist);
        picker.transform().SetPosition(glm::vec3(at, 0.0f));
        const float s = 0.8f + 0.2f * q;
        picker.transform().SetLocalScale(glm::vec3(s));
        // Pickers before the middle are stacked in index order, and the loop below appends the
        // rest from the far end inwards. With 5 pickers and lastBefore = 1 the order becomes 0, 1,
        // 4, 3, 2.
        if (b < 0.0f) {
            picker.transform().SetSiblingIndex(i);
            lastBefore = i;
        }
    }
    // The picker nearest the middle from either side is drawn over its neighbours.
    for (int j = n - 1; j > lastBefore; j--) palettePickers[static_cast<size_t>(j)]->transform().SetAsLastSibling();
}

void PaletteMenu::Update() {
    // While the dim is heading to full, nothing is laid out; `updating` stays set, so the work is
    // done once the dim lifts.
    if (!master || !master->dim || master->dim->alphaState().target() == 1.0f) return;
    auto moved = [](glm::vec2 now, glm::vec2 then) {
        const glm::vec2 d = now - then;
        return glm::dot(d, d) >= 1e-10f;
    };
    // The anchors can move without a dimension event, so they are compared on each call; the
    // squared threshold ignores shifts under 0.00001.
    if (moved(WorldXY(t0), p0) || moved(WorldXY(t1), p1)) {
        UpdateAnchors();
        ClampTargetScroll();
    }
    if (updating) Step(snap ? 0.0f : Clamp01(WorldMaster::expTFast));
}

void PaletteMenu::OnDimensionsChange() {
    const auto* rt = GetComponent<engine::ui::RectTransform>();
    const bool wide = rt && rt->width() > rt->height();
    t0 = wide ? verticalAnchor0 : horizontalAnchor0;
    t1 = wide ? verticalAnchor1 : horizontalAnchor1;
    UpdateAnchors();
    if (selectedPickerIndex >= 0 && selectedPickerIndex < static_cast<int>(palettePickers.size())) {
        FramePicker(*palettePickers[static_cast<size_t>(selectedPickerIndex)]);
    }
    // Clamping follows framing so that the strip's limits have the last word.
    ClampTargetScroll();
    updating = true;
    currentScroll = targetScroll;
    // Places the row within this call instead of a frame later.
    Update();
}

void PaletteMenu::OnSettingsLoaded() {
    ISaveSystem* saves = SavesOf(master);
    int index = saves ? saves->settingsData().currentColor : 0;
    // A settings file may hold any byte here; a colour no picker has falls back to the first.
    if (!IsPickerIndex(index) || index >= static_cast<int>(palettePickers.size())) index = 0;
    if (palettePickers.empty()) return;
    PalettePicker* picker = palettePickers[static_cast<size_t>(index)];
    SelectPicker(picker);
    // SelectPicker only set the target; this skips the animation towards it.
    picker->selectedState.SnapTo(1.0f);
    updating = true;
    snap = true;
    OnDimensionsChange();
}

// ---- PalettePicker ----

PalettePicker::PalettePicker(const PalettePicker& other)
    : Component(other),
      fg(other.fg),
      bg(other.bg),
      button(other.button),
      selectedState(other.selectedState),
      pitch(other.pitch),
      index(other.index) {}

// The copy constructor took over the template's pointers, so they are exchanged for the clone's
// own children. The connections are not copied; OnSetup makes them for each picker.
void PalettePicker::OnCloned(const engine::CloneMap& map) {
    fg = map.Remap(fg);
    bg = map.Remap(bg);
    button = map.Remap(button);
}

void PalettePicker::OnSetup() {
    selectedState.Subscribe([this](float x) { Apply(x); });
    if (button) {
        // Clicking the chosen picker again plays its selection from part way.
        clickConnection = button->onClickAction.AddScoped([this] {
            // At or below 0.3 the animation is left alone, since setting it would jump it forward.
            if (selectedState.target() == 1.0f && selectedState.current() > 0.3f) selectedState.SetCurrent(0.3f);
        });
        selectConnection = button->onClick.AddScoped([this] { OnClicked(); });
    }
    UiMaster::AddState(selectedState);
}

void PalettePicker::OnClicked() {
    if (PaletteMenu* palette = gameObject().GetComponentInParent<PaletteMenu>(true)) palette->SelectPicker(this);
}

// From x = 0 to 1 the background grows from 0.9 to 1.2 and the swatch shrinks from 1 to 0.8. The
// scales use the clamped value, the lean the raw one.
void PalettePicker::Apply(float x) {
    const float a = Clamp01(x);
    if (bg) {
        bg->gameObject().SetActive(x > 0.0f);
        const float s = 0.9f + 0.3f * a;
        const glm::vec3 old = bg->transform().localScale();
        bg->transform().SetLocalScale({s, s, old.z});
    }
    if (fg) {
        const float s = 1.0f - 0.2f * a;
        const glm::vec3 old = fg->transform().localScale();
        fg->transform().SetLocalScale({s, s, old.z});
    }
    transform().SetLocalRotation(engine::Euler(0.0f, 0.0f, (1.0f - x) * 2.0f));
}

}  // namespace Kestrow::Ui
