#pragma once
// Two full-screen panels. The loading indicator is shown while the program boots and whenever a
// build is loaded or a new one made: a row of logo tiles lights up one tile after another in
// random colours, each step with a blip whose pitch wanders, and ends with every tile light grey
// and a last blip before it fades out. It also shows the still logo while the program waits for a
// sign-in. The credits name the program, the libraries and the font it is made with, with their
// licences, in a scroll view that scrolls by itself, down to the end and back, pausing at each end.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "services/ui/ui_services.h"
#include "world/boot/scene_processing.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine {
class AudioSource;
namespace ui {
class Graphic;
class RectTransform;
class Text;
}  // namespace ui
}  // namespace engine

namespace Kestrow {
class IMenuMusic;
}

namespace Kestrow::Ui {

class BetterScrollRect;
class SideMenu;

class LoadingUi : public engine::Component,
                  public UiMaster::IUiSetup,
                  public SceneProcessing::IOnScenePostProcess,
                  public ILoadingUi {
public:
    enum class State : int32_t { Loading = 0, LoadingDone = 1, Done = 2, Gone = 3, ReallyGone = 4, IdleShowLogo = 5 };
    static constexpr float fullValue = 0.55f;       // a lit colour channel
    static constexpr float invisibleValue = 0.15f;  // an unlit one

    LoadingUi();
    LoadingUi(const LoadingUi&) = delete;

    UpdateState openState{1.0f};
    engine::Transform* logoContainer = nullptr;       // its children but the first and the last are tiles
    engine::AudioSource* audioSource = nullptr;       // the blip
    engine::AudioSource* audioJuiceSource = nullptr;  // a second layer played with it
    std::vector<glm::vec4> targetColors;
    int counter = 0;
    float timer = 0.0f;
    bool first = true;
    State state = State::Loading;
    int pitcher = 0;
    float minWidth = 0.0f;
    // Whether a load plays the logo to its end. Without a screen nobody sees it: a stopped load
    // is then gone at once, and a headless run or picture takes as long as the build does.
    bool animate = true;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;
    void OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) override;

    void StartLoading() override;
    void StopLoading() override;
    void StopLoadingNow() override;
    void ShowLogo() override;
    bool isLoading() const override { return state < State::ReallyGone; }

    std::vector<engine::ui::Graphic*> Tiles() const;
    // One frame of udt unscaled seconds: the steps, then the tile colours.
    void Step(float udt);
    // One step of the animation, by state.
    void StepOnce();
    // The row fits the rectangle: never wider than it, never scaled up.
    void FitRow();
    // The pan of tile i of n, from the left edge (-1) to the right (+1); one tile sits in the middle.
    static float PanOfTile(int i, int n);

protected:
    void Awake() override;
    void Update() override;

private:
    void PlayBlips(float pitch, float pan);
    engine::ScopedConnection safeArea;
    engine::ScopedConnection sizeChanged;
};

// What the credits name: the program, the libraries it is made with and the font it draws with,
// each with its licence. No people are named.
struct CreditsData {
    struct Entry {
        std::string name;
        std::string licence;
    };
    static const std::vector<Entry>& firstNames();     // the program
    static const std::vector<Entry>& corvane();        // the libraries
    static const std::vector<Entry>& specialThanks();  // the font
};

class CreditsMenu : public engine::Component, public UiMaster::IUiSetup, public SceneProcessing::IOnScenePostProcess {
public:
    struct AutoScroll {
        bool isActive = false;
        bool speedIsSet = false;
        float speed = 0.0f;  // normalised scroll units per second
        double time = 0.0;   // unscaled time before which nothing moves
        float targetPosition = 0.0f;
        float direction = -1.0f;

        void OnOpen(double now);
        void ResetTimer(double now, float value) { time = now + value; }
        void ChangeDirection() {
            targetPosition = targetPosition == 1.0f ? 0.0f : 1.0f;
            direction = -direction;
        }
    };

    CreditsMenu();
    CreditsMenu(const CreditsMenu&) = delete;

    UiMaster* master = nullptr;
    UpdateState openState{0.0f};
    BetterScrollRect* scrollRect = nullptr;
    // Template lines, one per list: each is copied once per entry, then removed.
    engine::ui::Text* corvaneText = nullptr;
    engine::ui::Text* specialThanksText = nullptr;
    engine::ui::Text* firstNamesText = nullptr;
    IMenuMusic* menuMusic = nullptr;
    SideMenu* sideMenu = nullptr;
    int64_t openingFrame = 0;
    glm::ivec2 oldScreenSize{0};
    AutoScroll autoScroll;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;
    void OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) override;

    void Open();
    void Close();
    void Toggle() { openState.targetBool() ? Close() : Open(); }

    // One frame while open, at unscaled time now over udt seconds.
    void StepOpen(double now, float udt);
    void MaybeAdaptAutoScrollSpeed();
    bool MaybeUpdateScreenSize();
    // The line a list entry shows.
    static std::string LineOf(const CreditsData::Entry& entry);

protected:
    void Update() override;

private:
    std::vector<engine::ScopedConnection> connections;
};

}  // namespace Kestrow::Ui
