/*
 * Runs the loading screen, whose logo tiles change colour to a beat of blips, and the credits
 * screen, which fills its lists from fixed entries and scrolls by itself. While loading, outside
 * calls only set the state; Update feeds Step, which calls StepOnce on each beat to choose target
 * colours and blends the tiles towards them every frame. The credits lines are copied from
 * template texts when the scene is processed. While the credits are open, StepOpen reads the
 * player's input and moves the scroll target.
 */
#include "panels/loading_credits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/application.h"
#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "panels/side_menu.h"
#include "services/presentation/presentation_services.h"
#include "ui/slider_scroll.h"
#include "world/orchestrator/time_manager.h"

namespace Kestrow::Ui {

// ---- LoadingUi ----

LoadingUi::LoadingUi() { WantCallbacks(kUpdate); }

void LoadingUi::Awake() {
    if (engine::ui::RectTransform* rt = GetComponent<engine::ui::RectTransform>()) UiMaster::ApplySafeAreaToRt(*rt);
}

void LoadingUi::OnSetup(UiMaster& hub) {
    if (engine::ui::CanvasGroup* group = GetComponent<engine::ui::CanvasGroup>()) openState.Subscribe(*group);
    UiMaster::AddState(openState);
    hub.AddMenuStateState(openState, MenuState::Loading);
    if (engine::ui::RectTransform* rt = GetComponent<engine::ui::RectTransform>()) {
        safeArea = UiMaster::SubscribeToSafeArea(*rt);
        // The handler resizes the logo row to follow this object's width; the call below makes the
        // first fit.
        sizeChanged = rt->onDimensionsChanged.AddScoped([this] { FitRow(); });
    }
    FitRow();
}

void LoadingUi::OnScenePostProcess(bool, SceneProcessing::TargetPlatformFlags) {
    targetColors.clear();
    for (engine::ui::Graphic* tile : Tiles()) {
        const glm::vec4 dark(invisibleValue, invisibleValue, invisibleValue, 1.0f);
        targetColors.push_back(dark);
        tile->SetColor(dark);
    }
    // The sum takes in every child that has a rect, also the first and last, which Tiles leaves
    // out.
    minWidth = 0.0f;
    if (logoContainer) {
        for (int i = 0; i < logoContainer->childCount(); i++) {
            if (const auto* rt = logoContainer->GetChild(i).gameObject().GetComponent<engine::ui::RectTransform>())
                minWidth += rt->width();
        }
    }
    timer = -1.0f;  // the first step comes after a third of a second
}

// The first and last children are left out, so of five children the middle three are tiles. A
// child without a graphic is skipped, so a position here is not a child index. targetColors
// follows this order.
std::vector<engine::ui::Graphic*> LoadingUi::Tiles() const {
    std::vector<engine::ui::Graphic*> tiles;
    if (!logoContainer) return tiles;
    for (int i = 1; i + 1 < logoContainer->childCount(); i++) {
        if (engine::ui::Graphic* image = logoContainer->GetChild(i).gameObject().GetComponent<engine::ui::Graphic>())
            tiles.push_back(image);
    }
    return tiles;
}

void LoadingUi::FitRow() {
    const engine::ui::RectTransform* own = GetComponent<engine::ui::RectTransform>();
    engine::ui::RectTransform* row =
        logoContainer ? logoContainer->gameObject().GetComponent<engine::ui::RectTransform>() : nullptr;
    // Until the children's widths have been summed there is nothing to fit, and the division below
    // would be by zero.
    if (!own || !row || !(minWidth > 0.0f)) return;
    const float width = own->width();
    // The row is never laid out narrower than its children; it is shrunk by scale instead. With
    // children of 800 in a width of 600, the row stays 800 and is scaled by 0.75. In a width of
    // 1000 it becomes 1000 at full scale.
    row->SetSizeWithCurrentAnchors(engine::ui::RectTransform::Axis::Horizontal, std::max(width, minWidth));
    const float s = std::min(width / minWidth, 1.0f);
    row->transform().SetLocalScale(glm::vec3(s, s, 1.0f));
}

void LoadingUi::StartLoading() {
    counter = 0;
    timer = 0.0f;
    pitcher = 0;
    state = State::Loading;
    const std::vector<engine::ui::Graphic*> tiles = Tiles();
    targetColors.resize(tiles.size(), glm::vec4(invisibleValue, invisibleValue, invisibleValue, 1.0f));
    if (openState.current() > 0.0f) {
        // Already showing: the colours blend on from what they are, one pass less.
        counter = static_cast<int>(tiles.size());
        // One lit channel, blue, stands for what the skipped first pass would have given each
        // tile; the second pass then adds another to it.
        for (glm::vec4& c : targetColors) c = glm::vec4(invisibleValue, invisibleValue, fullValue, c.a);
    } else {
        for (size_t i = 0; i < tiles.size(); i++) {
            const glm::vec4 dark(invisibleValue, invisibleValue, invisibleValue, 1.0f);
            // The tile itself is darkened along with its target, so no colour from an earlier run
            // fades out on opening.
            tiles[i]->SetColor(dark);
            targetColors[i] = dark;
        }
    }
    openState.SetTarget(1.0f);
}

// Only a running load can be stopped, so repeated calls do nothing. With animation on, the state
// is merely marked, and StepOnce plays the ending on later beats before it closes the screen.
void LoadingUi::StopLoading() {
    if (state != State::Loading) return;
    if (!animate) {
        StopLoadingNow();
        return;
    }
    state = State::LoadingDone;
}

void LoadingUi::StopLoadingNow() {
    state = State::ReallyGone;
    openState.SetTarget(0.0f);
}

// The tiles start dark with full targets, so Step fades them up. Step runs no beats in this state,
// so the logo stays until another call changes it.
void LoadingUi::ShowLogo() {
    openState.SetTarget(1.0f);
    state = State::IdleShowLogo;
    const std::vector<engine::ui::Graphic*> tiles = Tiles();
    targetColors.assign(tiles.size(), glm::vec4(fullValue, fullValue, fullValue, 1.0f));
    for (engine::ui::Graphic* tile : tiles)
        tile->SetColor(glm::vec4(invisibleValue, invisibleValue, invisibleValue, 1.0f));
}

// Spreads the tiles from left to right: of five, tile 0 is at -1, tile 2 at 0 and tile 4 at 1. A
// single tile sits in the middle, which also avoids dividing by zero.
float LoadingUi::PanOfTile(int i, int n) {
    if (n <= 1) return 0.0f;
    return static_cast<float>(i) / static_cast<float>(n - 1) * 2.0f - 1.0f;
}

void LoadingUi::PlayBlips(float pitch, float pan) {
    for (engine::AudioSource* source : {audioSource, audioJuiceSource}) {
        if (!source) continue;
        source->pitch = pitch;
        source->panStereo = pan;
    }
    // The volume drops by a hundredth for each step of pitcher, so at 11 it is 0.9. The second
    // source keeps its own volume.
    if (audioSource) audioSource->volume = 1.0f - 0.01f * static_cast<float>(pitcher - 1);
    for (engine::AudioSource* source : {audioSource, audioJuiceSource}) {
        if (source) source->Play();
    }
}

void LoadingUi::StepOnce() {
    const std::vector<engine::ui::Graphic*> tiles = Tiles();
    const int n = static_cast<int>(tiles.size());
    targetColors.resize(tiles.size(), glm::vec4(invisibleValue, invisibleValue, invisibleValue, 1.0f));
    engine::Random& random = engine::Runtime::Current().random();
    switch (state) {
    case State::Loading:
    case State::LoadingDone: {
        // Without tiles there is no colour to change, but a requested stop must still move on, or
        // the screen would never close.
        if (n == 0) {
            if (state == State::LoadingDone) state = State::Done;
            break;
        }
        // One tile is handled per beat, in turn, so counter / n is the number of full passes made.
        const int i = counter % n;
        glm::vec4& target = targetColors[static_cast<size_t>(i)];
        glm::vec3 c(target);
        auto lit = [](float v) { return v >= fullValue; };
        // The first pass lights one random channel of each dark tile.
        if (counter < n) {
            pitcher++;
            c[random.Range(0, 3)] = fullValue;
        } else if (counter < 2 * n) {
            pitcher++;
            // The second pass finds the channel already lit and lights one of the other two. If on
            // is 1, the new one is 2 or 0. The search stops at 2, the last channel, without
            // testing it.
            int on = 0;
            while (on < 2 && !lit(c[on])) on++;
            const int join = random.Range(0, 2) == 0 ? (on + 1) % 3 : (on + 2) % 3;
            c[join] = fullValue;
        } else {
            // Later passes flip one random channel: switching off lowers pitcher by 3, switching
            // on raises it by 3. At the ends the colour is left alone and only the pitch turns
            // back. A lit channel at pitcher 2 stays lit and moves it to 5; a dark one at 26 stays
            // dark and moves it to 23.
            const int ch = random.Range(0, 3);
            if (lit(c[ch])) {
                if (pitcher > 2) {
                    c[ch] = invisibleValue;
                    pitcher -= 3;
                } else {
                    pitcher += 3;
                }
            } else if (pitcher > 25) {
                pitcher -= 3;
            } else {
                c[ch] = fullValue;
                pitcher += 3;
            }
        }
        // With pitcher at 1 the pitch is 0.35, and at 20 it is 1.3, before the slow-motion factor.
        // The pan follows the tile's place in the row.
        PlayBlips((0.05f * static_cast<float>(pitcher) + 0.3f) * TimeManager::slowmoScale(), PanOfTile(i, n));
        target = glm::vec4(c, target.a);
        // The first ending waits until two passes are through, so with five tiles it comes no
        // earlier than counter 10. Later ones need only the current beat.
        if (state == State::LoadingDone && (!first || counter >= 2 * n)) state = State::Done;
        break;
    }
    case State::Done:
        // Only the main source plays here, centred and still at the pitch of the last blip.
        if (audioSource) {
            audioSource->panStereo = 0.0f;
            audioSource->Play();
        }
        for (glm::vec4& c : targetColors) c = glm::vec4(0.6f, 0.6f, 0.6f, 1.0f);
        timer -= 6.0f;  // a second on the grey logo
        if (first) {
            timer -= 6.0f;  // and another the first time
            first = false;
        }
        state = State::Gone;
        break;
    case State::Gone:
        // A jump of 8 away from the current pitch: 10 goes up to 18, 11 goes down to 3. Turning at
        // 10 keeps pitcher above zero.
        pitcher += pitcher <= 10 ? 8 : -8;
        PlayBlips(0.05f * static_cast<float>(pitcher) + 0.3f, 0.0f);
        openState.SetTarget(0.0f);
        state = State::ReallyGone;
        break;
    case State::ReallyGone:
    case State::IdleShowLogo: break;
    }
    counter++;
}

void LoadingUi::Step(float udt) {
    if (state != State::IdleShowLogo) {
        // The timer gains 6 a second, so a beat takes a sixth of a second. At most one beat runs
        // per frame and the rest is carried over: a frame of half a second leaves 2, which later
        // frames work off.
        timer += 6.0f * udt;
        if (timer > 1.0f) {
            timer -= 1.0f;
            StepOnce();
        }
    }
    // The share of the colour gap that remains after this frame, about 0.875 at 60 frames a
    // second. Being exponential, two half-length frames give the same result as one whole one. The
    // cap stops a negative time step from widening the gap.
    const float k = std::min(std::exp(-8.0f * udt), 1.0f);
    const std::vector<engine::ui::Graphic*> tiles = Tiles();
    // Both lengths are tested because the tiles are read afresh and may outnumber the stored
    // targets until the next beat resizes them.
    for (size_t i = 0; i < tiles.size() && i < targetColors.size(); i++) {
        const glm::vec4 t = targetColors[i];
        tiles[i]->SetColor(t + (tiles[i]->color() - t) * k);
    }
}

// Unscaled time keeps the beat and the fades going when game time is slowed or stopped.
void LoadingUi::Update() { Step(engine::Time::unscaledDeltaTime()); }

// ---- CreditsData ----

const std::vector<CreditsData::Entry>& CreditsData::firstNames() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Entry> entries = {
        {"Kestrow " + engine::Application::version,
         "a building toy: every sound, picture and shape made by its own code"},
    };
    return entries;
}

const std::vector<CreditsData::Entry>& CreditsData::corvane() {
    static const std::vector<Entry> entries = {
        {"SDL 2", "zlib licence"},
        {"libepoxy", "MIT licence"},
        {"OpenGL Mathematics (GLM)", "MIT licence"},
        {"libpng", "PNG Reference Library licence"},
        {"zlib", "zlib licence"},
        {"libjpeg-turbo", "IJG licence and BSD 3-clause licence"},
        {"pugixml", "MIT licence"},
        {"FreeType", "FreeType licence"},
        {"HarfBuzz", "Old MIT licence"},
    };
    return entries;
}

const std::vector<CreditsData::Entry>& CreditsData::specialThanks() {
    static const std::vector<Entry> entries = {
        {"DejaVu Sans", "Bitstream Vera licence; DejaVu changes in the public domain"},
    };
    return entries;
}

// ---- CreditsMenu ----

CreditsMenu::CreditsMenu() { WantCallbacks(kUpdate); }

// The list starts at 1 and heads for 0 after two seconds of rest. Clearing speedIsSet has the
// speed measured again for this opening.
void CreditsMenu::AutoScroll::OnOpen(double now) {
    isActive = true;
    speedIsSet = false;
    targetPosition = 0.0f;
    direction = -1.0f;
    time = now + 2.0;
}

std::string CreditsMenu::LineOf(const CreditsData::Entry& entry) {
    auto trim = [](const std::string& s) {
        const size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos) return std::string();
        const size_t b = s.find_last_not_of(" \t");
        return s.substr(a, b - a + 1);
    };
    const std::string name = trim(entry.name), licence = trim(entry.licence);
    // The bytes are a middle dot in UTF-8. "zlib" with "zlib licence" becomes "zlib  ·  zlib
    // licence"; an entry without a licence shows the name alone.
    return licence.empty() ? name : name + "  \xC2\xB7  " + licence;
}

void CreditsMenu::OnScenePostProcess(bool, SceneProcessing::TargetPlatformFlags) {
    const struct {
        engine::ui::Text* text;
        const std::vector<CreditsData::Entry>& entries;
    } lists[] = {{corvaneText, CreditsData::corvane()},
                 {specialThanksText, CreditsData::specialThanks()},
                 {firstNamesText, CreditsData::firstNames()}};
    for (const auto& list : lists) {
        if (!list.text) continue;
        engine::GameObject& line = list.text->gameObject();
        engine::Transform* parent = line.transform().parent();
        // Each list stays where its template stood, under its own heading.
        int at = line.transform().GetSiblingIndex();
        for (const CreditsData::Entry& entry : list.entries) {
            // Each copy goes one place after the last: with the template at 3, the copies take 4,
            // 5 and so on, in the order of the entries. The template is destroyed only after the
            // last copy is made from it.
            engine::GameObject& copy = engine::Instantiate(line, parent);
            copy.transform().SetSiblingIndex(++at);
            if (engine::ui::Text* text = copy.GetComponent<engine::ui::Text>()) text->SetText(LineOf(entry));
        }
        line.DestroyImmediate();
    }
    // The templates are gone by now, so the pointers must not be kept. With them null, another run
    // would skip all three lists.
    corvaneText = specialThanksText = firstNamesText = nullptr;
}

void CreditsMenu::OnSetup(UiMaster& hub) {
    master = &hub;
    hub.AddMenuStateState(openState, MenuState::Credits);
    if (engine::ui::CanvasGroup* group = GetComponent<engine::ui::CanvasGroup>()) openState.Subscribe(*group);
    openState.SubscribeScale(transform(), UpdateState::Axis::XY, 1.05f, 1.0f);
    UiMaster::AddState(openState);
    if (scrollRect) {
        // A drag takes the scroll over from the automatic movement; letting go gives it back and
        // restarts the wait. Any scrolling restarts the wait as well.
        connections.push_back(scrollRect->onBeginDrag.AddScoped([this] { autoScroll.isActive = false; }));
        connections.push_back(scrollRect->onEndDrag.AddScoped([this] {
            autoScroll.isActive = true;
            autoScroll.ResetTimer(engine::Time::unscaledTime(), 10.0f);
        }));
        connections.push_back(
            scrollRect->onScroll.AddScoped([this] { autoScroll.ResetTimer(engine::Time::unscaledTime(), 10.0f); }));
    }
    oldScreenSize = glm::ivec2(engine::Screen::width, engine::Screen::height);
}

void CreditsMenu::Open() {
    openState.SetTarget(1.0f);
    if (master && master->dim) master->dim->SetState(IDim::State::Dark);
    if (sideMenu) sideMenu->Close();
    // Target and current position are set together, so the list starts from the top at once
    // instead of gliding there from where it was left.
    if (scrollRect) scrollRect->normPosTarget.y = scrollRect->normPosCurrent.y = 1.0f;
    autoScroll.OnOpen(engine::Time::unscaledTime());
    // The speed is measured only in a frame after this one: opened in frame 100, it is set in
    // frame 102, unless the screen size changes sooner.
    openingFrame = engine::Time::frameCount() + 1;
    if (menuMusic) menuMusic->StartPlaying();
}

void CreditsMenu::Close() {
    openState.SetTarget(0.0f);
    if (master && master->dim) master->dim->SetState(IDim::State::Clear);
    if (sideMenu) sideMenu->Open();
    if (menuMusic) menuMusic->StopPlaying(1.0f);
}

// Records the new size and reports the change once. A stored size of zero counts as a change.
bool CreditsMenu::MaybeUpdateScreenSize() {
    const glm::ivec2 size(engine::Screen::width, engine::Screen::height);
    if (size == oldScreenSize && oldScreenSize != glm::ivec2(0)) return false;
    oldScreenSize = size;
    return true;
}

void CreditsMenu::MaybeAdaptAutoScrollSpeed() {
    const bool opened = !autoScroll.speedIsSet && engine::Time::frameCount() > openingFrame;
    // The size check stands first so that it runs every time; behind the other test it could be
    // skipped, and the same change would be reported again a frame later.
    if (!MaybeUpdateScreenSize() && !opened) return;
    if (!scrollRect) return;
    BetterScrollRect::Context context;
    // The layout is rebuilt first, because the scrollable height read below depends on it.
    if (scrollRect->MakeContext(context) && context.contentRt)
        engine::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(*context.contentRt);
    // The speed is a share of the whole list per second. A height of 1600 gives about 0.041; 1000
    // would give 0.0256 and is raised to 0.035, and 3000 would give 0.077 and is cut to 0.05. A
    // full run thus takes between 20 and about 29 seconds.
    autoScroll.speed = std::clamp(scrollRect->GetScrollableSize().y * 0.0000256f, 0.035f, 0.05f);
    autoScroll.speedIsSet = true;
}

void CreditsMenu::StepOpen(double now, float udt) {
    MaybeAdaptAutoScrollSpeed();
    const engine::input::Player* player = master ? master->player : nullptr;
    const float s = player ? std::abs(player->GetAxis("Right Stick Y")) : 0.0f;
    if (s > 0.1f) autoScroll.isActive = false;
    if (player && player->GetAnyButtonDown()) {
        if (player->GetButtonDown("UiCancel") || player->GetButtonDown("UiSubmit")) {
            Close();
            return;
        }
        // Unlike Close, this does not bring the side menu back. A player is only found through
        // master, so master is not null here.
        if (player->GetButtonDown("Toggle Menu")) {
            openState.SetTarget(0.0f);
            if (master->dim) master->dim->SetState(IDim::State::Clear);
            return;
        }
    }
    // Once the stick is let go, the automatic movement comes back, but only after a fresh wait.
    if (s <= 0.1f && !autoScroll.isActive) {
        autoScroll.isActive = true;
        autoScroll.ResetTimer(now, 10.0f);
    }
    if (now < autoScroll.time || !scrollRect) return;
    // Only a stick that is still held leaves the flag down here, since the block above has raised
    // it otherwise. The wait keeps being pushed on while it is held.
    if (!autoScroll.isActive) {
        autoScroll.ResetTimer(now, 5.0f);
        return;
    }
    float& y = scrollRect->normPosTarget.y;
    // The tolerance is a millionth of the larger value. The tiny floor is for the end at 0, where
    // both values are zero and a purely relative tolerance would be zero too, so the test could
    // never pass.
    const float tolerance = std::max(1e-6f * std::max(std::abs(y), std::abs(autoScroll.targetPosition)),
                                     8.0f * std::numeric_limits<float>::min());
    if (std::abs(y - autoScroll.targetPosition) < tolerance) {
        autoScroll.ChangeDirection();
        autoScroll.ResetTimer(now, 5.0f);
    } else {
        // The clamp lands the position exactly on 0 or 1, which the test for the end above needs.
        // At speed 0.04, a frame of 0.02 seconds moves it by 0.0008.
        y = std::clamp(y + autoScroll.direction * autoScroll.speed * udt, 0.0f, 1.0f);
    }
}

void CreditsMenu::Update() {
    // The target is asked, not the current value, so input and scrolling stop as soon as closing
    // begins, even while the screen is still fading.
    if (openState.targetBool()) StepOpen(engine::Time::unscaledTime(), engine::Time::unscaledDeltaTime());
}

}  // namespace Kestrow::Ui
