#pragma once
// The whole program on a runtime: the boot, interface and world scenes, with the game's renderer
// when a GL context is current. Driven a frame at a time at a fixed 1/60 s of game time; the frame
// budget runs on the real clock unless the run is made on the manual one, where every read of the
// clock moves it on a fixed step, so how much work a frame does no longer depends on the machine's
// load. Shared by the end-to-end tests and the benchmarks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "architecture/props/prop_animation.h"
#include "engine/application.h"
#include "engine/clock.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/raw_input.h"
#include "engine/runtime.h"
#include "engine/sdl/sdl_platform.h"
#include "game/game_program.h"
#include "game/game_world.h"
#include "game/share_code_shot.h"
#include "game/towns.h"
#include "input/orbital_camera.h"
#include "platform/platform.h"
#include "platform/platform_manager.h"
#include "tests/support/temp_data.h"
#include "world/boot/boot_master.h"
#include "world/graph/graph.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::GameTest {

using Game::GameWorld;

inline std::string AssetDir() { return KESTROW_ASSET_DIR; }

inline Quads::GridGeneration::CustomGridLibrary GridLibrary() {
    return Quads::GridGeneration::CustomGridLibrary::LoadFromFile(AssetDir() + "/" + Game::kGridLibraryFile);
}

inline Game::TownPlan MakeSeededTown(uint32_t seed, int voxels) {
    Game::TownSketch sketch(GridLibrary());
    return Game::SeededTown(sketch, seed, voxels);
}

inline Game::TownPlan MakeSolidBlock(int voxels) {
    Game::TownSketch sketch(GridLibrary());
    return Game::SolidBlock(sketch, voxels);
}

class ProgramRun {
public:
    // With render, the game's renderer starts on the GL context current now. The run keeps its
    // saves, settings and bindings in a folder of its own, or in `data` when given (a second run
    // that should find what the first left).
    enum class Budget { RealClock, ManualClock };
    ProgramRun(int width, int height, bool render, const kestrow_test::TempDataFolder* data = nullptr,
               Budget budget = Budget::RealClock) {
        Game::ResetForTests();
        CorvaneStudios::CorvaneSDK::Platform::ResetForTests();
        engine::Log::SetEcho(false);
        // Clocks on the walls show the same time in every picture.
        Props::PropClock::timeOfDay = [] { return 10.0 * 3600.0 + 8.0 * 60.0; };
        manualClock.stepPerRead = kManualStepMicros;
        runtime =
            std::make_unique<engine::Runtime>(budget == Budget::ManualClock ? static_cast<engine::Clock&>(manualClock)
                                                                            : static_cast<engine::Clock&>(clock));
        (data ? *data : ownData).Use();
        engine::RawInput::ResetForTests();
        // The devices' frame, as the window's event pump would give it: what Input queued.
        runtime->onPollPlatform = [this] {
            engine::input::ProcessFrame(pendingInput);
            pendingInput.clear();
        };
        engine::Screen::SetSize(width, height);
        rendering = render && renderer.Start(AssetDir());
        CorvaneStudios::CorvaneSDK::RegisterPlatformServices();
        Game::GameConfig config;
        config.assetDir = AssetDir();
        config.drawScreen = false;
        Game::StartProgram(config);
    }
    ~ProgramRun() {
        runtime.reset();
        engine::Log::SetEcho(true);
        CorvaneStudios::CorvaneSDK::Platform::ResetForTests();
        Game::ResetForTests();
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Device events for the next frame (positions in pixels from the bottom left).
    void Input(std::vector<engine::RawEvent> events) {
        pendingInput.insert(pendingInput.end(), events.begin(), events.end());
    }

    void Tick() {
        runtime->Tick(1.0f / 60.0f);
        if (rendering) renderer.RenderFrame();
        frames++;
    }

    // Frames with the platform's event pump, as the program runs them, until something asks the
    // program to quit (a window close, a signal); then the program's last call before it shuts
    // down. False when nothing asked within maxFrames.
    bool RunUntilQuit(int maxFrames = 600) {
        std::function<void()> queued = std::move(runtime->onPollPlatform);
        runtime->onPollPlatform = [this] { events.Poll(*runtime); };
        bool asked = false;
        for (int i = 0; i < maxFrames && !asked; i++) {
            Tick();
            asked = engine::Application::quitRequested;
        }
        runtime->onPollPlatform = std::move(queued);
        if (asked) runtime->SendApplicationQuit();
        return asked;
    }

    // Until the first frame of play with the world on screen; false when it never came. A boot
    // long enough for the dim to go black parks the world camera, and the dim brings it back a
    // frame after it began to clear: a click point taken before would come from a camera that was
    // never placed.
    bool Boot(int maxFrames = 300) {
        for (int i = 0; i < maxFrames; i++) {
            Tick();
            BootMaster* boot = BootMaster::instance;
            WorldMaster* w = boot ? boot->worldMaster : nullptr;
            const Ui::OrbitalCamera* orbit = boot && boot->uiMaster ? boot->uiMaster->orbitalCamera : nullptr;
            if (w && !w->isDimmed && w->state == WorldMaster::State::Done && GameWorld::instance && orbit &&
                orbit->isActiveAndEnabled()) {
                return true;
            }
        }
        return false;
    }

    // Loads a code the way the program does and takes its picture (kept, not written). With
    // parkLife the birds and butterflies are parked first, so the picture is the same every run.
    Game::ShareCodeShot Shoot(const std::string& code, int maxFrames = 20000, bool parkLife = true) {
        Game::ShareCodeShot::Options options;
        options.code = code;
        options.maxFrames = maxFrames;
        options.parkLife = parkLife;
        Game::ShareCodeShot shot(options);
        while (shot.status() == Game::ShareCodeShot::Status::Running) {
            Tick();
            shot.Step();
        }
        return shot;
    }

    // Ticks until the world has rebuilt everything an edit changed and it is on screen.
    int RunUntilSettled(int maxFrames = 2000) {
        for (int i = 1; i <= maxFrames; i++) {
            Tick();
            if (game().BuildSettled()) return i;
        }
        return -1;
    }

    GameWorld& game() const { return *GameWorld::instance; }
    WorldMaster& world() const { return *BootMaster::instance->worldMaster; }
    UiMaster& hub() const { return *BootMaster::instance->uiMaster; }
    Graphs::Graph& graph() const { return game().graph; }
    Maker& maker() const { return *world().maker; }

    // The edit targets the pointer would give: adding at the top of a column, or the voxel at a
    // height (for removing and painting).
    HoverData AddOnTop(glm::ivec2 hexPos) const {
        HoverData hover;
        hover.dstVert = game().grid.GetVertOrIterate(hexPos, [] { return true; });
        hover.srcVert = hover.dstVert;
        const auto found = graph().cornerDict.find(hexPos);
        hover.dstHeight = found == graph().cornerDict.end() ? 0 : static_cast<int32_t>(found->second->voxels.size());
        hover.valid = hover.validAdd = true;
        return hover;
    }
    HoverData At(glm::ivec2 hexPos, int height) const {
        HoverData hover;
        hover.srcVert = game().grid.GetVertOrIterate(hexPos, [] { return true; });
        hover.dstVert = hover.srcVert;
        hover.srcHeight = height;
        hover.voxel = graph().GetVoxel(hexPos, height);
        hover.valid = hover.validRemove = hover.validPaint = hover.voxel != nullptr;
        return hover;
    }

    kestrow_test::TempDataFolder ownData;
    engine::sdl::Platform events;  // never opened: it only pumps SDL's events when they are up
    std::vector<engine::RawEvent> pendingInput;
    engine::LogCapture log;
    engine::SteadyClock clock;
    // A read of the manual clock stands for this much work: 8 ms of budget is 80 reads.
    static constexpr int64_t kManualStepMicros = 100;
    engine::ManualClock manualClock;
    Game::GameRenderer renderer;
    std::unique_ptr<engine::Runtime> runtime;
    bool rendering = false;
    int frames = 0;
};

}  // namespace Kestrow::GameTest
