#pragma once
// The program's headless job: once the boot has reached its first frame of play, hands a share
// code to the interface hub (UiMaster::LoadString), waits until the world has loaded and built it
// and everything built has reached the screen, settles the orbit camera on the view a player gets
// of the loaded build (no easing, no spin) with the build in the middle, as close as it still
// fits, and writes one picture of the whole window through the screenshot capture.
//
// Driven from outside the frame: Step() once after every frame until it is no longer Running.
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/image/image.h"

namespace Kestrow::Ui {
class OrbitalCamera;
}

namespace Kestrow::Game {

class ShareCodeShot {
public:
    enum class Status { Running, Done, Failed };

    struct Options {
        std::string code;
        std::string path;  // ".png" or ".jpg"; empty: the picture is only kept (image())
        // Frames to wait for the boot and for the build before giving up.
        int maxFrames = 20000;
        // Parks the birds and butterflies before the picture, so that it shows the build alone and
        // is the same on every run (the flocks' random draws follow the frame budget's timing).
        bool parkLife = false;
        // The build on screen before the code is dropped unsaved instead of being saved (with the
        // render of its thumbnail) as the share-code routine does: for a run whose data folder is
        // thrown away afterwards, where it was most of the picture's time after the boot.
        bool dropShownBuild = false;
        // The picture's PNG level: the program's headless run writes it fast, a larger file of the
        // same pixels.
        engine::PngCompression compression = engine::PngCompression::Small;
    };

    explicit ShareCodeShot(Options options);

    Status Step();
    Status status() const { return current; }
    // Why it failed: for a code that does not decode, the decoder's own message; a code of which
    // no voxel could be placed fails too, since its picture would show nothing of it.
    const std::string& error() const { return why; }
    // Frames stepped from the hand-over of the code until the build was settled.
    int buildFrames() const { return builtAfter; }
    const engine::Image& image() const { return picture; }

    // The closest zoom at which every point is seen, a margin (a fraction of the picture) clear of
    // each edge; the orbit is left placed there. Unchanged when even the farthest zoom does not
    // fit them.
    static void FitZoom(Ui::OrbitalCamera& orbit, const std::vector<glm::vec3>& points, float margin = 0.04f);
    // The pivot raised or lowered until the points sit in the middle of the view from top to
    // bottom, then FitZoom.
    static void FrameBuild(Ui::OrbitalCamera& orbit, const std::vector<glm::vec3>& points, float margin = 0.04f);

private:
    enum class Phase { WaitForPlay, WaitForLoad, WaitForBuild, Frame, Capture };

    Status Fail(std::string message);

    Options options;
    Phase phase = Phase::WaitForPlay;
    Status current = Status::Running;
    std::string why;
    int frames = 0;
    int loadFrames = 0;
    int builtAfter = 0;
    int settledFrames = 0;  // frames the camera has stood still before the picture
    size_t codeVoxels = 0;  // what the decoded code held
    engine::Image picture;
};

}  // namespace Kestrow::Game
