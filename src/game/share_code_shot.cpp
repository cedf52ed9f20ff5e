#include "game/share_code_shot.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/application.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "game/game_world.h"
#include "game/town_camera.h"
#include "presentation/screenshot_camera.h"
#include "services/ui/ui_services.h"
#include "world/boot/boot_master.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Game {

ShareCodeShot::ShareCodeShot(Options o) : options(std::move(o)) {}

ShareCodeShot::Status ShareCodeShot::Fail(std::string message) {
    why = std::move(message);
    current = Status::Failed;
    return current;
}

ShareCodeShot::Status ShareCodeShot::Step() {
    if (current != Status::Running) return current;
    frames++;
    if (frames > options.maxFrames) {
        return Fail(phase == Phase::WaitForPlay ? "the program did not reach its first frame of play"
                                                : "the build did not finish");
    }
    BootMaster* boot = BootMaster::instance;
    WorldMaster* world = boot ? boot->worldMaster : nullptr;
    UiMaster* hub = boot ? boot->uiMaster : nullptr;
    GameWorld* game = GameWorld::instance;

    switch (phase) {
    case Phase::WaitForPlay: {
        if (!world || !hub || !game || world->isDimmed || world->state != WorldMaster::State::Done) return current;
        // The decoder says why a code is refused in the log; that message is the one to show.
        engine::LogCapture capture;
        if (!hub->LoadString(options.code)) {
            std::string message;
            for (const engine::LogEntry& e : capture.Entries()) {
                if (e.level == engine::LogLevel::Error) {
                    message = e.text;
                    break;
                }
            }
            return Fail(message.empty() ? std::string("the text is not a share code") : message);
        }
        codeVoxels = world->saveData.voxels.size();
        phase = Phase::WaitForLoad;
        loadFrames = 0;
        return current;
    }
    case Phase::WaitForLoad:
        loadFrames++;
        // The share-code routine waits a frame for the dim before it starts the load.
        if (world && world->shouldBeLoading()) phase = Phase::WaitForBuild;
        else if (loadFrames > 10) return Fail("the share code was taken but no load started");
        return current;
    case Phase::WaitForBuild:
        loadFrames++;
        if (!world || !game || world->shouldBeLoading() || !game->BuildSettled()) return current;
        if (hub && hub->loadingUi && hub->loadingUi->isLoading()) return current;
        if (codeVoxels > 0 && game->graph.totalVoxelCount == 0) {
            return Fail("none of the " + std::to_string(codeVoxels) + " voxels of the build could be placed");
        }
        builtAfter = loadFrames;
        phase = Phase::Frame;
        [[fallthrough]];
    case Phase::Frame: {
        std::vector<glm::vec3> points;
        game->BuildPoints(points);
        if (points.empty()) {
            engine::Log::Warning("The build shows nothing: framing the origin");
            points = {glm::vec3(-2.0f, 0.0f, -2.0f), glm::vec3(2.0f, 1.0f, 2.0f)};
        }
        if (!game->mainCamera) return Fail("the world has no main camera");
        FrameCamera(*game->mainCamera, points);
        // One more frame, so that what follows the camera (the sea) has seen where it went.
        phase = Phase::Capture;
        return current;
    }
    case Phase::Capture: {
        if (!game || !game->screenshots || !game->mainCamera) return Fail("the world has no screenshot capture");
        // The whole window, at the window's size.
        const int width = engine::Screen::width, height = engine::Screen::height;
        const ScreenRect whole{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
        picture = game->screenshots->Capture(whole, width, height, width, height, *game->mainCamera);
        if (picture.empty()) return Fail("the picture could not be taken");
        std::string why;
        if (!options.path.empty() && !ScreenshotCamera::SaveImageToPath(picture, options.path, &why)) {
            return Fail("the picture could not be written to " + options.path + ": " + why);
        }
        current = Status::Done;
        return current;
    }
    }
    return current;
}

}  // namespace Kestrow::Game
