#include "game/share_code_shot.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/application.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "game/game_world.h"
#include "input/orbital_camera.h"
#include "presentation/screenshot_camera.h"
#include "services/ui/ui_services.h"
#include "world/boot/boot_master.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Game {

namespace {

// Places the orbit at once for its current values.
void PlaceNow(Ui::OrbitalCamera& orbit) {
    orbit.snap = true;
    orbit.Place(0.0f);
}

// Whether every point lies in front of the camera and inside its view, margin clear of each edge.
bool Fits(const engine::Camera& camera, const std::vector<glm::vec3>& points, float margin) {
    static thread_local std::vector<glm::vec3> seen;
    // A run at a time: half the zooms of the search fail, most of them on the first points out.
    constexpr size_t kRun = 1024;
    for (size_t first = 0; first < points.size(); first += kRun) {
        camera.WorldToViewportPoints(std::span(points).subspan(first, std::min(kRun, points.size() - first)), seen);
        for (const glm::vec3& v : seen) {
            if (!(v.z > camera.nearClipPlane) || v.x < margin || v.x > 1.0f - margin || v.y < margin ||
                v.y > 1.0f - margin) {
                return false;
            }
        }
    }
    return true;
}

// The middle of the points' height in the view, from the ones in front of the camera.
float ViewMiddle(const engine::Camera& camera, const std::vector<glm::vec3>& points) {
    static thread_local std::vector<glm::vec3> seen;
    camera.WorldToViewportPoints(points, seen);
    float lo = 1e30f, hi = -1e30f;
    for (const glm::vec3& v : seen) {
        if (!(v.z > camera.nearClipPlane)) continue;
        lo = std::min(lo, v.y);
        hi = std::max(hi, v.y);
    }
    return lo <= hi ? 0.5f * (lo + hi) : 0.5f;
}

// The pivot's height at which the build sits in the middle of the view, top to bottom: a higher
// pivot shows the build lower.
void CentreVertically(Ui::OrbitalCamera& orbit, const std::vector<glm::vec3>& points) {
    float lo = 0.0f, hi = 1.0f;
    for (int i = 0; i < 20; i++) {
        const float mid = 0.5f * (lo + hi);
        orbit.panHeightTarget = orbit.panHeightCurrent = mid;
        PlaceNow(orbit);
        (ViewMiddle(*orbit.cam, points) < 0.5f ? hi : lo) = mid;
    }
    orbit.panHeightTarget = orbit.panHeightCurrent = 0.5f * (lo + hi);
    PlaceNow(orbit);
}

}  // namespace

void ShareCodeShot::FitZoom(Ui::OrbitalCamera& orbit, const std::vector<glm::vec3>& points, float margin) {
    if (points.empty() || !orbit.cam) return;
    // Zooming out widens what is seen, so the smallest zoom that fits is found by halving.
    auto fitsAt = [&](float zoom) {
        orbit.zoomTarget = orbit.zoomCurrent = zoom;
        PlaceNow(orbit);
        return Fits(*orbit.cam, points, margin);
    };
    float lo = 0.0f, hi = 1.0f;
    if (!fitsAt(hi)) return;
    for (int i = 0; i < 20; i++) {
        const float mid = 0.5f * (lo + hi);
        (fitsAt(mid) ? hi : lo) = mid;
    }
    orbit.zoomTarget = orbit.zoomCurrent = hi;
    PlaceNow(orbit);
}

void ShareCodeShot::FrameBuild(Ui::OrbitalCamera& orbit, const std::vector<glm::vec3>& points, float margin) {
    if (points.empty() || !orbit.cam) return;
    orbit.zoomTarget = orbit.zoomCurrent = 1.0f;
    // The zoom changes the pitch a little, and with it where the build sits: twice over settles it.
    for (int round = 0; round < 2; round++) {
        CentreVertically(orbit, points);
        FitZoom(orbit, points, margin);
    }
}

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
        if (options.dropShownBuild) world->anyChange = false;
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
        Ui::OrbitalCamera* orbit = hub ? hub->orbitalCamera : nullptr;
        if (!orbit || !orbit->cam) return Fail("the world has no orbit camera");
        std::vector<glm::vec3> points;
        game->BuildPoints(points);
        if (points.empty()) engine::Log::Warning("The build shows nothing: the picture is of the sea");
        // The view a player gets on loading the code, settled (no easing toward it, no spin), the
        // build in the middle and zoomed in as far as it still fits.
        orbit->StopRotation();
        FrameBuild(*orbit, points);
        orbit->snap = true;
        // The next frames place the camera and let what follows it (the sea) see where it went.
        if (options.parkLife) {
            if (world->flock) world->flock->OnReset();
            if (world->butterflyFlock) world->butterflyFlock->OnReset();
        }
        phase = Phase::Capture;
        return current;
    }
    case Phase::Capture: {
        if (!game || !game->screenshots || !game->mainCamera) return Fail("the world has no screenshot capture");
        // The placement runs late in the frame; one more frame lets the sea follow it.
        if (!settledFrames++) return current;
        // The whole window, at the window's size.
        const int width = engine::Screen::width, height = engine::Screen::height;
        const ScreenRect whole{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
        picture = game->screenshots->Capture(whole, width, height, width, height, *game->mainCamera);
        if (picture.empty()) return Fail("the picture could not be taken");
        std::string why;
        if (!options.path.empty() &&
            !ScreenshotCamera::SaveImageToPath(picture, options.path, &why, options.compression)) {
            return Fail("the picture could not be written to " + options.path + ": " + why);
        }
        current = Status::Done;
        return current;
    }
    }
    return current;
}

}  // namespace Kestrow::Game
