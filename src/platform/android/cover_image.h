#pragma once
// Cover images of cloud saved games: a picture of the screen (or the configured image) stored as
// PNG with every commit.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/os.h"

namespace CorvaneStudios::CorvaneSDK::Android {

// 8-bit RGBA pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool Valid() const {
        return width > 0 && height > 0 && rgba.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    }
};

// Reads back what is on the screen. Supplied by the presentation layer.
class IScreenCapture {
public:
    virtual ~IScreenCapture() = default;
    virtual ScreenSize Size() const = 0;
    // The region whose top-left corner is (x, y), top row first; nullopt when it cannot be read.
    virtual std::optional<Image> ReadPixels(int x, int y, int width, int height) = 0;
};

namespace Png {
std::optional<Bytes> Encode(const Image& image);
std::optional<Image> Decode(const Bytes& png);
}  // namespace Png

constexpr int kCoverWidth = 1024;
constexpr int kCoverHeight = 700;

// The cover for a saved game: the configured image file when one is set and readable, else the
// screen's top-left region as wide as the screen (and 700/1024 of that high, within the screen)
// scaled into 1024 x 700. nullopt when neither is available; the game is then saved without a cover.
std::optional<Image> GetScreenshot(const std::string& storageSnapshotImage, IScreenCapture* capture);

// Nearest-pixel scaling; used to fit the captured region into the cover size.
Image ScaleNearest(const Image& source, int width, int height);

}  // namespace CorvaneStudios::CorvaneSDK::Android
