#pragma once
// The names of the sound clips in the clip bank (assets/sound/clips.txt, synthesised by clipgen
// into <asset folder>/sound/<name>.wav). Code picks clips by these names; a test keeps this list
// and the clip list the same. Groups hold the variants one sound chooses among at random.
#include <array>
#include <string_view>

namespace Kestrow::Clips {

using Name = std::string_view;

// Edits: the two layers of the add and remove clicks, the splash at the sea, the colour pick,
// and the wind-up while a press is held to remove.
inline constexpr std::array<Name, 4> clickAdd = {"click_add_0", "click_add_1", "click_add_2", "click_add_3"};
inline constexpr std::array<Name, 3> clickAddTick = {"click_add_tick_0", "click_add_tick_1", "click_add_tick_2"};
inline constexpr std::array<Name, 4> clickRemove = {"click_remove_0", "click_remove_1", "click_remove_2",
                                                    "click_remove_3"};
inline constexpr std::array<Name, 3> clickRemoveTick = {"click_remove_tick_0", "click_remove_tick_1",
                                                        "click_remove_tick_2"};
inline constexpr std::array<Name, 3> splash = {"splash_0", "splash_1", "splash_2"};
inline constexpr std::array<Name, 2> colorPick = {"color_pick_0", "color_pick_1"};
inline constexpr Name pressHold = "press_hold";

// Merged world sounds, by kind.
inline constexpr std::array<Name, 4> tile = {"tile_0", "tile_1", "tile_2", "tile_3"};
inline constexpr std::array<Name, 3> prop = {"prop_pop_0", "prop_pop_1", "prop_pop_2"};
inline constexpr std::array<Name, 3> plant = {"plant_rustle_0", "plant_rustle_1", "plant_rustle_2"};
inline constexpr std::array<Name, 3> window = {"window_tink_0", "window_tink_1", "window_tink_2"};
inline constexpr std::array<Name, 2> propeller = {"propeller_whirr_0", "propeller_whirr_1"};
inline constexpr std::array<Name, 2> italianWire = {"wire_creak_0", "wire_creak_1"};
inline constexpr std::array<Name, 1> lighthouse = {"lighthouse_bell_0"};
inline constexpr std::array<Name, 2> spire = {"spire_bell_0", "spire_bell_1"};
inline constexpr std::array<Name, 4> birdAppear = {"bird_appear_0", "bird_appear_1", "bird_appear_2", "bird_appear_3"};
inline constexpr std::array<Name, 3> birdTakeoff = {"bird_takeoff_0", "bird_takeoff_1", "bird_takeoff_2"};
inline constexpr std::array<Name, 3> birdTakeoffCall = {"bird_takeoff_call_0", "bird_takeoff_call_1",
                                                        "bird_takeoff_call_2"};
inline constexpr std::array<Name, 4> debris = {"debris_0", "debris_1", "debris_2", "debris_3"};
inline constexpr std::array<Name, 3> debrisSplash = {"debris_splash_0", "debris_splash_1", "debris_splash_2"};

// Ambience loops.
inline constexpr Name seaLoop = "sea_loop";
inline constexpr Name windLoop = "wind_loop";

// Interface: button states (click, press, disabled, gamepad selection), switches, panels
// sliding, the sun pad, the palette, undo and redo, the loading tiles.
inline constexpr std::array<Name, 2> uiClick = {"ui_click_0", "ui_click_1"};
inline constexpr Name uiButtonDown = "ui_button_down";
inline constexpr Name uiDisabled = "ui_disabled";
inline constexpr Name uiSelect = "ui_select";
inline constexpr Name uiToggleOn = "ui_toggle_on";
inline constexpr Name uiToggleOff = "ui_toggle_off";
inline constexpr Name uiPanelOpen = "ui_panel_open";
inline constexpr Name uiPanelClose = "ui_panel_close";
inline constexpr Name uiSunDown = "ui_sun_down";
inline constexpr Name uiSunUp = "ui_sun_up";
inline constexpr Name uiPalettePick = "ui_palette_pick";
inline constexpr Name uiUndo = "ui_undo";
inline constexpr Name uiRedo = "ui_redo";
inline constexpr Name uiLoadingBlip = "ui_loading_blip";
inline constexpr Name uiLoadingSparkle = "ui_loading_sparkle";

// Every name above, once.
inline constexpr auto all = [] {
    std::array<Name, 75> names{};
    size_t n = 0;
    auto add = [&](const auto& group) {
        for (Name name : group) names[n++] = name;
    };
    auto one = [&](Name name) { names[n++] = name; };
    add(clickAdd), add(clickAddTick), add(clickRemove), add(clickRemoveTick), add(splash), add(colorPick),
        one(pressHold);
    add(tile), add(prop), add(plant), add(window), add(propeller), add(italianWire), add(lighthouse), add(spire);
    add(birdAppear), add(birdTakeoff), add(birdTakeoffCall), add(debris), add(debrisSplash);
    one(seaLoop), one(windLoop);
    add(uiClick), one(uiButtonDown), one(uiDisabled), one(uiSelect), one(uiToggleOn), one(uiToggleOff);
    one(uiPanelOpen), one(uiPanelClose), one(uiSunDown), one(uiSunUp), one(uiPalettePick), one(uiUndo), one(uiRedo);
    one(uiLoadingBlip), one(uiLoadingSparkle);
    if (n != names.size()) throw "the count of clip names is off";  // fails to compile
    return names;
}();

}  // namespace Kestrow::Clips
