#pragma once
// The interface pass: every canvas's batches drawn over the frame (after the world) through the
// renderer, each batch one draw with its texture and clip; and captures of the screen or of one
// canvas as images for tests and the panels. Without a render context it draws nothing.
#include <string>

#include <glm/glm.hpp>

#include "engine/image/image.h"
#include "engine/ui/rect_transform.h"

namespace engine {
class CommandBuffer;
class RenderTexture;
}  // namespace engine

namespace engine::ui {

class Canvas;

struct InterfacePass {
    // Loads the interface shader from <assetDir>/ui and points the font at <assetDir>/fonts.
    // False (logged) when the shader cannot be read.
    static bool Start(const std::string& assetDir);
    // Every canvas in sorting order, then the overlay quads, into the screen or a target.
    static void Render(RenderTexture* target = nullptr);
    // A quad in screen pixels drawn over the canvases by the next Render only (debug views).
    static void DrawOverlayQuad(const Rect& pixels, const glm::vec4& color);
    // Draws made by the last Render.
    static int lastDrawCount();
};

struct Capture {
    // The screen as it is drawn now.
    static engine::Image ScreenImage();
    // One canvas alone over transparent black, at the screen size.
    static engine::Image CanvasImage(Canvas& canvas);
    // Every canvas over a plain background, drawn offscreen at the screen size (headless panels).
    static engine::Image InterfaceImage(const glm::vec4& background);
    static bool SavePng(const engine::Image& image, const std::string& path, std::string* error = nullptr);
};

}  // namespace engine::ui
