/*
 * Replaces panels and screen services with flags and counters that change within the call itself.
 * Methods that open, close or start something write a log line and then update the value the
 * matching query returns, so a caller sees the effect straight away. The dimmer and the side menu
 * hold an UpdateState and set only its target. FakeShadingButtons reaches outside its own object:
 * it sets a global shader value as soon as it is constructed.
 */
#pragma once
// Recording stand-ins for the interface panels and screen services.
#include <string>
#include <vector>

#include "engine/shader.h"
#include "services/ui/ui_services.h"
#include "tests/support/fakes/call_log.h"
#include "world/hub/update_state.h"

namespace Kestrow::Fakes {

// Reaches any state at once unless holdDark keeps it on its way to dark.
class FakeDim : public IDim, public Recorder {
public:
    UpdateState alpha{1.0f};
    std::vector<State> states;
    bool holdDark = false;
    bool towardDark = false;
    void SetState(State state) override {
        // The state goes into the log as its number, so an expected entry is spelled with the
        // enum's value.
        Record("Dim.SetState(" + std::to_string(static_cast<int>(state)) + ")");
        states.push_back(state);
        towardDark = state == State::Dark;
        // Clear aims at 0; every other state aims at 1.
        alpha.SetTarget(state == State::Clear ? 0.0f : 1.0f);
    }
    // Worked out on each call, so a test can set holdDark, ask for Dark and see true, then clear
    // holdDark and see false without another SetState.
    bool awaitingDarkDim() const override { return towardDark && holdDark; }
    UpdateState& alphaState() override { return alpha; }
};

class FakeLoadingUi : public ILoadingUi, public Recorder {
public:
    bool loading = false;
    void StartLoading() override {
        Record("LoadingUi.StartLoading");
        loading = true;
    }
    void StopLoading() override {
        Record("LoadingUi.StopLoading");
        loading = false;
    }
    void StopLoadingNow() override {
        Record("LoadingUi.StopLoadingNow");
        loading = false;
    }
    void ShowLogo() override {
        Record("LoadingUi.ShowLogo");
        // Showing the logo counts as loading, so isLoading stays true until one of the stop calls.
        loading = true;
    }
    bool isLoading() const override { return loading; }
};

class FakeSaveMenu : public ISaveMenu, public Recorder {
public:
    bool open = false;
    void ResetSaveCardOrder() override { Record("SaveMenu.ResetSaveCardOrder"); }
    void Open() override {
        Record("SaveMenu.Open");
        open = true;
    }
    void Toggle() override {
        Record("SaveMenu.Toggle");
        open = !open;
    }
    // Leaves open unchanged, unlike the open, toggle and close calls around it.
    void NewButton(Ui::SimpleMessage*) override { Record("SaveMenu.NewButton"); }
    void OpenWithoutRefresh() override {
        Record("SaveMenu.OpenWithoutRefresh");
        open = true;
    }
    void Close() override {
        Record("SaveMenu.Close");
        open = false;
    }
    void SnapScrolls() override { Record("SaveMenu.SnapScrolls"); }
};

class FakeSideMenu : public ISideMenu, public Recorder {
public:
    UpdateState open{0.0f};
    void Open() override {
        Record("SideMenu.Open");
        open.SetTargetBool(true);
    }
    void Close() override {
        Record("SideMenu.Close");
        open.SetTargetBool(false);
    }
    void Toggle() override {
        Record("SideMenu.Toggle");
        // Flips the target, not the current value, so a second toggle reverses the first even if
        // the state has not reached its target.
        open.SetTargetBool(!open.targetBool());
    }
    UpdateState& GetOpenState() override { return open; }
};

class FakeControlLegend : public IControlLegend, public Recorder {
public:
    // Counts openings, so repeated calls show up; nothing here lowers it.
    int opened = 0;
    void Open() override {
        Record("ControlLegend.Open");
        opened++;
    }
};

class FakeCommandFeedbacker : public ICommandFeedbacker, public Recorder {
public:
    int shown = 0;
    void Feedback() override {
        Record("CommandFeedbacker.Feedback");
        shown++;
    }
};

class FakeMenuNavigator : public IMenuNavigator, public Recorder {
public:
    // Can be changed to tell several navigators apart in one log.
    std::string name = "MenuNavigator";
    void ResetNavigation() override { Record(name + ".ResetNavigation"); }
};

class FakePaletteMenu : public IPaletteMenu, public Recorder {
public:
    uint8_t selectedPicker = 0;
    void ResetPickers() override {
        Record("PaletteMenu.ResetPickers");
        // Differs from the starting value: a new fake has picker 0 selected, and after a reset it
        // holds noPicker.
        selectedPicker = noPicker;
    }
    void SelectPicker(int index) override {
        Record("PaletteMenu.SelectPicker " + std::to_string(index));
        // Keeps the low 8 bits, while the log line above keeps the whole index: 256 is stored as
        // 0.
        selectedPicker = static_cast<uint8_t>(index);
    }
    void HoldSelectNextPicker(int direction) override {
        // Only the request is logged; selectedPicker does not move.
        Record("PaletteMenu.HoldSelectNextPicker " + std::to_string(direction));
    }
};

class FakeGridButtons : public IGridButtons, public Recorder {
public:
    void DisableGrid() override { Record("GridButtons.DisableGrid"); }
};

// Publishes the lit mode as the real panel does at set-up; without it every building is drawn
// with no shading mode (faded) until the panel exists.
class FakeShadingButtons : public IShadingButtons, public Recorder {
public:
    // Publishes without a log line, so logged entries stand for Button_Lit calls alone.
    FakeShadingButtons() { Publish(); }
    void Button_Lit() override {
        Record("ShadingButtons.Button_Lit");
        Publish();
    }

private:
    // The value belongs to the shader system and not to this object, so all instances write the
    // same one.
    static void Publish() { engine::Shader::SetGlobalVector(shadingGlobal, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f)); }
};

}  // namespace Kestrow::Fakes
