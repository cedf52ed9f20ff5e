/*
 * Takes the game from the boot scene to a playable world, and through a new sign-in after the user
 * signs out. The work is split into nested routines: a wrapper loops over the inner ones and hands
 * each step's value on to the coroutine runner. The game part comes first, because it finds and
 * links the two hubs that the user part reads; signing out repeats only the user part, on the hubs
 * already linked. The sign-in component runs beside this in its own update, and the sign-out
 * routine waits on its state field.
 */
#include "world/boot/boot_master.h"

#include <algorithm>
#include <memory>

#include "core/render_settings.h"
#include "engine/application.h"
#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/shader.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "platform/platform.h"
#include "platform/platform_manager.h"
#include "services/presentation/presentation_services.h"
#include "services/save/save_services.h"
#include "services/ui/ui_services.h"
#include "util/scene/fast_coroutines.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

namespace sdk = CorvaneStudios::CorvaneSDK;

namespace {

// The hub of type T under the scene's roots, the last root first.
template <class T>
T* FindInRoots(const engine::Scene* scene) {
    // A scene lookup that found nothing is passed straight in, so null in gives null out and the
    // caller's own check reports it.
    if (!scene) return nullptr;
    const std::vector<engine::GameObject*> roots = scene->GetRootGameObjects();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        // The true takes in inactive objects; the hubs may still be inactive here, since the boot
        // activates them only after it has found them.
        if (T* found = (*it)->GetComponentInChildren<T>(true)) return found;
    }
    return nullptr;
}

}  // namespace

// Clears the shared pointer only while it still names this object, so the end of an older
// BootMaster does not unregister a newer one.
BootMaster::~BootMaster() {
    if (instance == this) instance = nullptr;
}

const SettingsData* BootMaster::LinkedSettings() {
    if (!instance || !instance->worldMaster) return nullptr;
    return instance->worldMaster->settingsData();
}

// These statics outlive any one BootMaster, so a test has to put them back by hand; objects that
// exist are left alone.
void BootMaster::ResetForTests() {
    instance = nullptr;
    displayModes = nullptr;
    setFullScreenResolution = nullptr;
}

// Either hub may still be null here, because GameBootRoutine fills both pointers in later; that
// routine makes the same setup calls itself once it has them.
void BootMaster::OnEnable() {
    instance = this;
    if (uiMaster) uiMaster->MaybeSetup();
    RenderSettings::msaaCount = UiScaler::GetDefaultAntiAliasing();
    // The line width follows the interface scale within 1 to 2: scale 1 gives 0.7, raised to 1;
    // scale 2 gives 1.4; scale 3 gives 2.1, cut to 2.
    const float w = std::clamp(UiScaler::GetScale() * 0.7f, 1.0f, 2.0f);
    engine::Shader::SetGlobalVector("_AaLineBoth", glm::vec4(1.0f, w, w, w));
    if (worldMaster) worldMaster->OnOnEnable();
}

void BootMaster::Start() { FastCoroutines::StartFastCoroutine(*this, FirstBootWrapper(), kBudgetMilliseconds); }

void BootMaster::OnSignedOut() {
    FastCoroutines::StartFastCoroutine(*this, SignedOutBootWrapper(), kBudgetMilliseconds);
}

void BootMaster::DoFullscreen() {
    const std::vector<Resolution> modes = displayModes ? displayModes() : std::vector<Resolution>();
    if (modes.empty()) {
        engine::Screen::fullScreen = true;
        return;
    }
    // The display layer lists modes largest first, not last: pick the largest by area.
    const Resolution best = *std::max_element(modes.begin(), modes.end(), [](const Resolution& a, const Resolution& b) {
        // Widening before the product keeps large modes from overflowing int. 1920x1200
        // (2,304,000) beats 1920x1080 (2,073,600); of equal areas the first one listed wins.
        return int64_t{a.width} * a.height < int64_t{b.width} * b.height;
    });
    // Without a switcher the chosen mode is dropped and only the full-screen flag is set.
    if (setFullScreenResolution) setFullScreenResolution(best);
    engine::Screen::fullScreen = true;
}

std::vector<std::string> UnsetReferences(const WorldMaster& world, const UiMaster& hub) {
    std::vector<std::string> unset;
    for (const std::string_view name : world.UnsetReferences()) unset.push_back("WorldMaster." + std::string(name));
    for (const std::string_view name : hub.UnsetReferences()) unset.push_back("UiMaster." + std::string(name));
    return unset;
}

// The loading display starts here but ends in UserBootRoutine, in a way that depends on which
// build was chosen.
engine::Routine BootMaster::FirstBootWrapper() {
    if (loadingUi) loadingUi->StartLoading();
    for (bool step : GameBootRoutine()) co_yield step;
    for (bool step : UserBootRoutine()) co_yield step;
}

engine::Routine BootMaster::GameBootRoutine() {
    instance = this;
    co_yield false;

    engine::SceneManager& scenes = engine::Runtime::Current().scenes();
    std::shared_ptr<engine::AsyncOperation> worldLoad;
    std::shared_ptr<engine::AsyncOperation> uiLoad;
    const engine::Scene* worldScene = scenes.GetSceneByName(mainSceneName);
    const engine::Scene* uiScene = scenes.GetSceneByName(flatscreenUiSceneName);
    // A scene that is already loaded is not loaded again; its operation then stays null and the
    // matching wait loop below ends at once.
    if (!worldScene || !worldScene->isLoaded())
        worldLoad = scenes.LoadSceneAsync(mainSceneName, engine::LoadSceneMode::Additive);
    // Requested before the world load is waited for, so both loads can be under way together.
    if (!uiScene || !uiScene->isLoaded())
        uiLoad = scenes.LoadSceneAsync(flatscreenUiSceneName, engine::LoadSceneMode::Additive);
    while (worldLoad && !worldLoad->isDone) co_yield false;

    while (uiLoad && !uiLoad->isDone) co_yield false;
    // Looked up afresh, since the pointer taken before the load may have been null.
    uiScene = scenes.GetSceneByName(flatscreenUiSceneName);
    uiMaster = FindInRoots<UiMaster>(uiScene);

    worldScene = scenes.GetSceneByName(mainSceneName);
    // A finished operation is not enough: the scene itself has to report that it is loaded before
    // its roots are searched.
    while (!worldScene || !worldScene->isLoaded()) {
        // A failed load may never produce a loaded scene, and without this way out the loop would
        // go on waiting; the missing hub is then reported below.
        if (worldLoad && worldLoad->failed) break;
        co_yield false;
        worldScene = scenes.GetSceneByName(mainSceneName);
    }
    worldMaster = FindInRoots<WorldMaster>(worldScene);
    worldLoad.reset();
    uiLoad.reset();
    // Only one hub is named in the message, the interface one when both are missing. Leaving here
    // means neither hub is linked or started.
    if (!uiMaster || !worldMaster) {
        engine::Log::Error(std::string("Boot: no ") + (!uiMaster ? "UiMaster in \"" : "WorldMaster in \"") +
                           (!uiMaster ? flatscreenUiSceneName : mainSceneName) + "\"; the boot stops here");
        co_return;
    }
    // Linked in both directions before any setup call below, so each hub can already reach the
    // other while it is being set up.
    worldMaster->uiMaster = uiMaster;
    uiMaster->worldMaster = worldMaster;
    co_yield true;

    uiMaster->gameObject().SetActive(true);
    if (audioListener) audioListener->SetEnabled(false);
    uiMaster->MaybeSetup();
    // Unset references are listed in one log line and do not stop the boot.
    if (const std::vector<std::string> unset = UnsetReferences(*worldMaster, *uiMaster); !unset.empty()) {
        std::string names;
        for (const std::string& name : unset) names += (names.empty() ? "" : ", ") + name;
        engine::Log::Info("Boot: not wired yet: " + names);
    }
    co_yield true;

    // The component is switched off before its object becomes active and switched on again only at
    // the end. In between, the boot makes the enable and start calls itself, one per step, so the
    // world is not enabled until both have run.
    worldMaster->SetEnabled(false);
    worldMaster->gameObject().SetActive(true);
    worldMaster->OnOnEnable();
    co_yield true;

    worldMaster->OnStart();
    co_yield true;

    worldMaster->SetEnabled(true);
    co_yield true;
}

engine::Routine BootMaster::UserBootRoutine() {
    // Also reached when the game part stopped for want of a hub, because FirstBootWrapper runs
    // this part either way.
    if (!worldMaster || !uiMaster) co_return;
    ISaveSystem* saves = worldMaster->saveSystem;
    if (saves) {
        // Reset once; only the iteration repeats, one call per frame.
        saves->ResetBoot();
        while (saves->IterateBoot(&FastCoroutines::KeepGoing)) co_yield false;

        // These calls have to follow the loop above, as the stored settings are there only once
        // the save boot has run to its end.
        uiMaster->UpdateVSync();
        uiMaster->UpdateAntialiasing();
        uiMaster->onSettingsLoaded.Invoke();
        worldMaster->MaybeUpdateGameVersionInSettingsData();
    } else {
        engine::Log::Warning("Boot: the world has no save system; starting a new build without settings");
    }
    if (uiMaster->saveMenu) uiMaster->saveMenu->ResetSaveCardOrder();
    co_yield true;

    // Without a save system there is nothing to restore: the same as finding no valid last save.
    ISaveSystem::BootState outcome = saves ? saves->bootState() : ISaveSystem::BootState::NoValidLastSave;
    MetaSave* last = saves ? saves->currentMetaSave() : nullptr;
    // The first case below reads through this pointer, so a valid save without a slot is turned
    // into the no-save outcome instead.
    if (outcome == ISaveSystem::BootState::ValidLastSave && !last) {
        engine::Log::Error("Boot: the save boot found a last save but holds no current slot");
        outcome = ISaveSystem::BootState::NoValidLastSave;
    }
    switch (outcome) {
    case ISaveSystem::BootState::ValidLastSave:
        worldMaster->Load(last->saveData);
        worldMaster->awaitingDim = false;
        uiMaster->StartFinishLoading(false);
        break;
    case ISaveSystem::BootState::NoValidLastSave:
        worldMaster->New();
        // New has to run first: Load is then given the world's own saveData, so a fresh build
        // enters by the same call as a stored one.
        worldMaster->Load(worldMaster->saveData);
        // This path ends the loading display at once and opens the save menu, where the other two
        // outcomes finish loading through the hub.
        if (uiMaster->loadingUi) uiMaster->loadingUi->StopLoadingNow();
        if (uiMaster->saveMenu) uiMaster->saveMenu->OpenWithoutRefresh();
        worldMaster->awaitingDim = false;
        break;
    // Nothing is loaded here and awaitingDim keeps its value.
    case ISaveSystem::BootState::NewFromDefaultSave: uiMaster->StartFinishLoading(false); break;
    default: break;
    }
    co_yield true;
}

engine::Routine BootMaster::SignedOutBootWrapper() {
    if (uiMaster) {
        uiMaster->CloseEverything();
        uiMaster->ResetUsersUIChoises();
    }
    // This sets the state to WaitingForSignIn, which is what holds the loop below until
    // BootGameCore_OnComplete records a success. With no sign-in component the loop is passed and
    // the user part starts after a single waited frame.
    if (bootGameCore) bootGameCore->StartNewSignIn();
    if (loadingUi) loadingUi->ShowLogo();
    if (dim) dim->SetState(IDim::State::Dark);
    co_yield false;

    while (bootGameCore && bootGameCore->state != BootGameCore::State::SignedIn) co_yield false;

    if (loadingUi) loadingUi->StartLoading();
    for (bool step : UserBootRoutine()) co_yield step;
}

// ---- BootGameCore ----

BootGameCore::BootGameCore() { WantCallbacks(kUpdate); }

// promptCanvasGroup has to be set before the first enabling, because later ones return before the
// subscription.
void BootGameCore::OnEnable() {
    if (promptBound) return;  // enabling again must not register the value twice
    promptBound = true;
    UiMaster::AddState(promptState);
    if (promptCanvasGroup) promptState.Subscribe(*promptCanvasGroup);
}

// Forgets the previous attempt and shows the prompt, whose target goes back to false when a
// sign-in succeeds.
void BootGameCore::StartNewSignIn() {
    state = State::WaitingForSignIn;
    _userPrompted = false;
    _signInFailedOnce = false;
    _selectedPlayer = nullptr;
    _signInReq.reset();
    promptState.SetTargetBool(true);
    const auto& table = Ui::Localization::systemToKestrowLanguages();
    const auto it = table.find(systemLanguage);
    // A system language that the table lacks leaves the current language as it is.
    if (it != table.end() && setCurrentLanguage) setCurrentLanguage(it->second);
}

void BootGameCore::Update() {
    sdk::IPlatformSDK* backend = sdk::Platform::SDK();
    switch (state) {
    case State::WaitingForSignIn: {
        // _selectedPlayer stays set while a request is pending, so no second one is started;
        // completion clears it, and after a failure the next button press tries again.
        if (!backend || _selectedPlayer) return;
        for (engine::input::Player* p : engine::input::Players()) {
            // While a request is pending, _userPrompted makes the loop pass over other players who
            // pressed in the same frame.
            if (p->isSystem || !p->GetAnyButtonDown() || _userPrompted) continue;
            _userPrompted = true;
            _selectedPlayer = p;
            const sdk::SignInOptions options = firstSignIn
                                                   ? (sdk::SignInOptions::TrySilent | sdk::SignInOptions::AllowGuests)
                                                   : sdk::SignInOptions::AllowGuests;
            // Cleared before the request is made, so a first attempt that fails still uses up the
            // silent try.
            firstSignIn = false;
            std::shared_ptr<sdk::IAsyncRequest> request = backend->SignIn(options);
            _signInReq = request;
            if (!request) {
                engine::Log::Error("Sign-in: the platform gave no request");
                // With no request stored, the completion reads the result as a failure and clears
                // the selection, so the prompt stays usable.
                BootGameCore_OnComplete();
                return;
            }
            // The handler captures this object, so its token is kept for OnDestroy to remove it.
            completeHandler = request->OnComplete([this] { BootGameCore_OnComplete(); });
            // A request that finished inside SignIn never calls a handler added afterwards.
            if (request->IsCompleted()) BootGameCore_OnComplete();
        }
        return;
    }
    case State::SignedIn: {
        const std::optional<int64_t> last = sdk::PlatformManager::LastSignedInUserID;
        if (!last) return;
        std::shared_ptr<const sdk::IUser> user = backend ? backend->User() : nullptr;
        // Still the same user. A different id, no user or no backend all count as signed out.
        if (user && user->UserID() == *last) return;
        // Changed before the call: the sign-out routine moves the state on to WaitingForSignIn,
        // and setting it afterwards could overwrite that.
        state = State::SignedOut;
        engine::Log::Info("Signed Out!");
        if (bootMaster) bootMaster->OnSignedOut();
        return;
    }
    case State::None:
    case State::SignedOut: return;
    }
}

void BootGameCore::OnDestroy() {
    if (_signInReq && completeHandler) _signInReq->RemoveOnComplete(completeHandler);
}

// Both the request's handler and the direct check in Update can lead here for one request; the
// first call clears the fields and the second stops at the guard.
void BootGameCore::BootGameCore_OnComplete() {
    if (!_userPrompted && !_signInReq) return;  // already handled
    sdk::IPlatformSDK* backend = sdk::Platform::SDK();
    const sdk::AsyncRequestState result = _signInReq ? _signInReq->State() : sdk::AsyncRequestState::Fail;
    std::shared_ptr<const sdk::IUser> user = backend ? backend->User() : nullptr;
    if (result == sdk::AsyncRequestState::Success && user) {
        // Recorded before the state changes, because Update compares the platform's user with this
        // id while signed in.
        sdk::PlatformManager::LastSignedInUserID = user->UserID();
        state = State::SignedIn;
        promptState.SetTargetBool(false);
    } else if (result == sdk::AsyncRequestState::Fail) {
        _signInFailedOnce = true;
    }
    // Cleared whatever the result. Without a success the state is still WaitingForSignIn, so
    // another press can start over.
    _userPrompted = false;
    _selectedPlayer = nullptr;
    _signInReq.reset();
    completeHandler = 0;
}

}  // namespace Kestrow
