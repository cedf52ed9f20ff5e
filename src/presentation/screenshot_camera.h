#pragma once
// Screenshots of a rectangle of the screen at any size up to the largest target, independent of
// the screen's own resolution. The picture is rendered by a capture camera into a power-of-two,
// multisampled (and below 4096 also 2x supersampled) target whose view is the reference camera's
// view widened about the screen centre, copied down into a second target, given a vignette, and
// the requested window is read back.
//
// The capture camera's projection is the reference camera's, scaled so that a screen pixel of the
// reference view covers exactly k = (width / rect width, height / rect height) output pixels, with
// the screen centre at the target's centre; the window read back is then exactly the rectangle.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/image/image.h"
#include "engine/render/render_types.h"
#include "services/presentation/presentation_services.h"

namespace engine {
class Camera;
class Material;
class Texture;
class Texture2D;
}  // namespace engine

namespace Kestrow {

class WorldMaster;

// A rectangle of the screen in pixels, origin at the bottom left.
struct ScreenRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Every number of one capture, worked out before anything is rendered.
struct ScreenshotFraming {
    int width = 0, height = 0;  // output
    glm::vec2 p0{0.0f}, p1{0.0f}, s{0.0f}, c{0.0f}, m{0.0f};
    int rw = 0, rh = 0;               // the centred span at output scale
    int W = 0, H = 0;                 // final target
    int f = 1;                        // supersampling
    glm::vec2 k{1.0f};                // output pixels per screen pixel
    glm::vec2 U{0.0f};                // lower-left corner of the window in the final target
    engine::RectInt window;           // U rounded, clamped into the final target
    glm::vec2 projectionScale{1.0f};  // applied to the reference projection's x and y
    glm::vec4 aaLineBoth{1.0f};
    glm::vec4 vignetteRect{0.0f};

    // Nullopt with the reason when the rectangle or the size is empty, or the targets would be
    // larger than maxTextureSize (0: no limit).
    static std::optional<ScreenshotFraming> Compute(const ScreenRect& rect, int width, int height, int screenWidth,
                                                    int screenHeight, int maxTextureSize, std::string* error = nullptr);
};

class ScreenshotCamera : public engine::Component, public IScreenshotCamera {
public:
    WorldMaster* master = nullptr;
    engine::Camera* cam = nullptr;  // the capture camera; made under this object at start when unset
    std::shared_ptr<engine::Material> vignetteMaterial;  // replaced by a private copy at start
    std::shared_ptr<engine::Texture> vignetteTexture;    // made at start when unset
    std::shared_ptr<engine::Material> flipVertically;    // the copy material; a private copy, "FLIP" off
    // The interface's game-view rectangle in screen pixels, the default capture area; unset (or
    // giving nothing), the whole window.
    std::function<std::optional<ScreenRect>()> gameViewRect;

    void OnStart() override;
    // The picture of `rect` (the whole screen when unset, at screen size) as `refCamera` shows it,
    // at width x height. An empty image, with the reason logged, when it cannot be taken.
    engine::Image Capture(std::optional<ScreenRect> rect, int width, int height, int screenWidth, int screenHeight,
                          engine::Camera& refCamera);
    // ".jpg" (JPEG, quality 98) or ".png", the extension compared exactly; anything else writes
    // nothing. False, logged and with the reason in error, when encoding or writing fails; a
    // failed write leaves an older file at the path as it was. The PNG level changes the file's
    // size and the time taken, never the pixels.
    static bool SaveImageToPath(const engine::Image& image, const std::string& path, std::string* error = nullptr,
                                engine::PngCompression compression = engine::PngCompression::Small);

    static std::shared_ptr<engine::Texture2D> MakeVignetteTexture(int size = 64);
};

}  // namespace Kestrow
