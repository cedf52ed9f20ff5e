#pragma once
// The least the program needs of the services that are not built yet, so that it boots, loads the
// default build and reaches its first frame of play: the interface panels. Each does its
// bookkeeping and nothing more: no geometry, no files, no sound. The scenes swap each for the real
// component when that is built.
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "services/presentation/presentation_services.h"
#include "services/save/save_services.h"
#include "services/ui/ui_services.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow {
class WorldMaster;
}

namespace Kestrow::Placeholders {

// ---- Interface ----

// Nothing to animate: it opens and closes at once.
class LoadingUi : public engine::Component, public ILoadingUi {
public:
    bool open = false;

    void StartLoading() override { open = true; }
    void StopLoading() override { open = false; }
    void StopLoadingNow() override { open = false; }
    void ShowLogo() override { open = true; }
    bool isLoading() const override { return open; }
};

// No panel of its own: the menu action opens the settings, the one page it leads to so far.
class SideMenu : public engine::Component, public ISideMenu {
public:
    UiMaster* master = nullptr;
    UpdateState open{0.0f};
    void Open() override { open.SetTargetBool(true); }
    void Close() override { open.SetTargetBool(false); }
    void Toggle() override;
    UpdateState& GetOpenState() override { return open; }
};

class MenuNavigator : public engine::Component, public IMenuNavigator {
public:
    void ResetNavigation() override {}
};

// Selects the lit shading mode at set-up and publishes it again in the hub's updates until the
// world has started and written its own start value, as the real panel's fade does; otherwise
// every building would be drawn faded until the panel exists.
class ShadingButtons : public engine::Component, public IShadingButtons, public UiMaster::IUiSetup {
public:
    ShadingButtons() = default;
    ShadingButtons(const ShadingButtons&) = delete;

    void Button_Lit() override;
    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster&) override;

private:
    engine::ScopedConnection firstUpdate;
};

}  // namespace Kestrow::Placeholders
