/*
 * Starts the program and draws its frames. StartProgram prepares the data folder, input, text and
 * language, then registers the scene builders and asks for the boot scene; its order matters,
 * since later steps use what earlier ones set. GameRenderer is separate, so a headless run can do
 * without it: Start hands its context and pipeline to the static RenderPipelineManager,
 * RenderFrame draws through that, and the destructor takes them back. FindAssetDir picks the asset
 * folder, and ResetForTests returns the static state of many classes to its start.
 */
#include "game/game_program.h"

#include <cstdlib>
#include <filesystem>

#include "architecture/props/prop_animation.h"
#include "architecture/props/prop_modifiers.h"
#include "core/layer_master.h"
#include "core/render_settings.h"
#include "engine/application.h"
#include "engine/input/binding_store.h"
#include "engine/input/input.h"
#include "engine/loc/localization.h"
#include "engine/log.h"
#include "engine/render/gl_render_context.h"
#include "engine/render/render_context.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/interface_pass.h"
#include "game/scenes.h"
#include "game/settings_panels.h"
#include "persistence/text_save_system.h"
#include "platform/os.h"
#include "platform/platform_manager.h"
#include "presentation/ao_baker.h"
#include "presentation/render_pipeline.h"
#include "presentation/shader_globals.h"
#include "services/ui/ui_services.h"
#include "util/scene/fast_coroutines.h"
#include "world/boot/boot_master.h"
#include "world/boot/scene_processing.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Game {

// The builders are kept and run when a scene is loaded, perhaps long after this call, so they
// capture copies of the configuration and not a reference to the caller's object.
void RegisterScenes(engine::SceneManager& scenes, const GameConfig& config) {
    scenes.Register(kBootSceneName, [assetDir = config.assetDir, drawScreen = config.drawScreen](engine::Scene& scene) {
        BuildBootScene(scene, assetDir, drawScreen);
    });
    scenes.Register(BootMaster::mainSceneName, [config](engine::Scene& scene) { BuildWorldScene(scene, config); });
    // An empty asset folder becomes the working directory for the interface scene; the other two
    // builders get the configured value as it is.
    const std::string assets = config.assetDir.empty() ? std::string(".") : config.assetDir;
    scenes.Register(BootMaster::flatscreenUiSceneName,
                    [assets](engine::Scene& scene) { BuildFlatscreenUiScene(scene, assets); });
    SceneProcessing::InstallScenePostProcess(scenes);
}

void StartProgram(const GameConfig& config) {
    // Saves, settings and bindings live here; a run told to keep away from the user's own (a
    // test, a picture run) has set its own folder already.
    if (engine::Application::persistentDataPath.empty())
        engine::Application::persistentDataPath = CorvaneStudios::CorvaneSDK::Os::PersistentDataPath();
    LayerMaster::RegisterProjectLayers();
    // Without its action table the game still runs, every action at rest (the reason is logged).
    engine::input::LoadConfiguration(config.assetDir + "/" + kActionTableFile);
    // When this is off, the stored bindings are not read and the actions keep what the action
    // table gave them. The path must be set before Load.
    if (config.userBindings) {
        engine::input::UserBindings().SetPath(engine::input::DefaultBindingsPath());
        engine::input::UserBindings().Load(engine::input::GetPlayer(0));
    }
    // Text lays out headless too, so the font and the terms come with the program, not the renderer.
    engine::ui::Font::SetAssetDir(config.assetDir);
    std::string error;
    // A missing table is logged and the start goes on.
    if (!engine::loc::LocalizationManager::LoadTable(config.assetDir + "/localization/terms.tsv", &error)) {
        engine::Log::Error("Localisation: " + error);
    }
    // The device's language, or a shipped variant of it, is current from the first frame: a desktop
    // start signs in without the sign-in step, which does the same when a user signs in anew.
    BootGameCore::systemLanguage = DeviceLanguageName();
    // Must be installed before the call further down. A language with no shipped variant leaves
    // the current one unchanged.
    BootGameCore::setCurrentLanguage = [](const std::string& language) {
        using engine::loc::LocalizationManager;
        const std::string shipped =
            Ui::Localization::ShippedLanguageFor(language, LocalizationManager::GetAllLanguages());
        if (!shipped.empty()) LocalizationManager::SetCurrentLanguage(shipped);
    };
    const auto& deviceLanguages = Ui::Localization::systemToKestrowLanguages();
    // A device language without an entry in the table is passed over, and the current language
    // stays.
    if (const auto it = deviceLanguages.find(BootGameCore::systemLanguage); it != deviceLanguages.end()) {
        BootGameCore::setCurrentLanguage(it->second);
    }
    engine::SceneManager& scenes = engine::Runtime::Current().scenes();
    // Scenes are loaded by name, so the builders have to be registered before the boot scene is
    // requested.
    RegisterScenes(scenes, config);
    scenes.LoadSceneAsync(kBootSceneName, engine::LoadSceneMode::Additive);
}

// This state is static and would carry over from one test to the next. A class that gains such
// state needs its reset added here.
void ResetForTests() {
    UiMaster::ResetForTests();
    BootMaster::ResetForTests();
    BootGameCore::ResetForTests();
    FastCoroutines::ResetForTests();
    WorldMaster::ResetForTests();
    RenderSettings::ResetForTests();
    engine::input::ResetForTests();
    CorvaneStudios::CorvaneSDK::PlatformManager::ResetForTests();
    TextSaveSystem::ResetForTests();
    AoBaker::ResetForTests();
    Props::PropClock::ResetForTests();
    Props::Window::ResetForTests();
    GameWorld::ResetForTests();
    engine::ui::Canvas::ResetForTests();
    engine::loc::LocalizationManager::ResetForTests();
}

std::string FindAssetDir(const std::string& buildAssetDir) {
    // A non-empty variable wins and is not checked, so a wrong folder shows up later as failed
    // loads rather than falling back. Set but empty counts as unset.
    if (const char* dir = std::getenv("KESTROW_ASSET_DIR"); dir && *dir) return dir;
    std::error_code error;
    // The build's folder is taken only if it exists on this machine; otherwise the platform's
    // folder for shipped assets is used.
    if (!buildAssetDir.empty() && std::filesystem::is_directory(buildAssetDir, error)) return buildAssetDir;
    return CorvaneStudios::CorvaneSDK::Os::StreamingAssetsPath();
}

GameRenderer::GameRenderer() = default;

GameRenderer::~GameRenderer() {
    // Without a successful context the manager was never given anything by this object, so there
    // is nothing to take back.
    if (!started) return;
    // The manager holds plain pointers to this object's pipeline and context. Both are cleared
    // here because the members are destroyed right after this body; the pipeline goes first, while
    // the context is still set.
    engine::RenderPipelineManager::SetPipelineAsset(nullptr);
    engine::RenderPipelineManager::SetContext(nullptr);
}

bool GameRenderer::Start(const std::string& assetDir) {
    context = std::make_unique<engine::GLRenderContext>();
    if (!context->ok()) {
        engine::Log::Error("No renderer: the GL context cannot draw the world");
        // The unusable context is dropped and started stays false, so RenderFrame and the
        // destructor do nothing.
        context.reset();
        return false;
    }
    engine::RenderPipelineManager::SetContext(context.get());
    const int loaded = ShaderGlobals::LoadShaders(assetDir + "/shaders");
    // Missing shaders do not stop the start: the pipeline and the interface are still set up, so
    // the interface can be drawn.
    if (loaded == 0) engine::Log::Error("No world shaders in " + assetDir + "/shaders");
    ShaderGlobals::ApplyMissingDefaults();
    asset = HamloRenderPipeline::HRPAsset::MakeDefault();
    engine::RenderPipelineManager::SetPipelineAsset(asset.get());
    const bool interface = engine::ui::InterfacePass::Start(assetDir);
    // Set even when shaders or the interface failed to load, because the manager now holds
    // pointers the destructor must clear. A false result therefore does not mean that RenderFrame
    // is idle.
    started = true;
    return loaded > 0 && interface;
}

void GameRenderer::RenderFrame() {
    if (!started) return;
    engine::RenderPipelineManager::RenderFrame();
    // The interface over the world.
    engine::ui::InterfacePass::Render();
}

}  // namespace Kestrow::Game
