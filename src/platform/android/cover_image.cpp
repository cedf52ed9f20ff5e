/*
 * Supplies the cover picture for a saved game and converts pictures between raw RGBA pixels and
 * PNG. A configured image file is preferred and goes through the PNG decoder; otherwise a strip of
 * the screen is read and resampled to the cover size. Failures come back as an empty result rather
 * than an exception from the codec, so callers must test for one. No state is kept between calls.
 */
#include "platform/android/cover_image.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/log.h"

namespace CorvaneStudios::CorvaneSDK::Android {

namespace Png {

std::optional<Bytes> Encode(const Image& image) {
    if (!image.Valid()) {
        return std::nullopt;
    }
    png_image info;
    std::memset(&info, 0, sizeof(info));
    info.version = PNG_IMAGE_VERSION;
    info.width = static_cast<png_uint_32>(image.width);
    info.height = static_cast<png_uint_32>(image.height);
    info.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the encoded size; the second call then writes into
    // a buffer of that size.
    if (!png_image_write_to_memory(&info, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
        png_image_free(&info);
        return std::nullopt;
    }
    Bytes out(size);
    if (!png_image_write_to_memory(&info, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
        png_image_free(&info);
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

std::optional<Image> Decode(const Bytes& png) {
    if (png.empty()) {
        return std::nullopt;
    }
    png_image info;
    std::memset(&info, 0, sizeof(info));
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, png.data(), png.size())) {
        return std::nullopt;
    }
    // A cover is a screen-sized picture; anything far larger is not one and is refused before
    // the pixel buffer is allocated.
    constexpr png_uint_32 kMaxSide = 8192;
    // Only the header has been read at this point, so leaving early must free the state libpng
    // still holds for the open read.
    if (info.width == 0 || info.height == 0 || info.width > kMaxSide || info.height > kMaxSide) {
        png_image_free(&info);
        return std::nullopt;
    }
    // Must be set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format. It
    // also makes libpng convert greyscale or palette files to four bytes per pixel.
    info.format = PNG_FORMAT_RGBA;
    Image image;
    image.width = static_cast<int>(info.width);
    image.height = static_cast<int>(info.height);
    image.rgba.resize(PNG_IMAGE_SIZE(info));
    if (!png_image_finish_read(&info, nullptr, image.rgba.data(), 0, nullptr)) {
        png_image_free(&info);
        return std::nullopt;
    }
    return image;
}

}  // namespace Png

Image ScaleNearest(const Image& source, int width, int height) {
    Image out;
    if (!source.Valid() || width <= 0 || height <= 0) {
        return out;
    }
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; y++) {
        // Rounding down keeps the index inside the source: 1080 rows scaled to 4 pick rows 0, 270,
        // 540 and 810. The product is taken in 64 bits so that large sizes cannot overflow.
        const int sy = static_cast<int>(static_cast<int64_t>(y) * source.height / height);
        for (int x = 0; x < width; x++) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * source.width / width);
            const size_t from =
                (static_cast<size_t>(sy) * static_cast<size_t>(source.width) + static_cast<size_t>(sx)) * 4;
            const size_t to = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            std::copy_n(source.rgba.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        out.rgba.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return out;
}

namespace {

std::optional<Image> LoadConfiguredImage(const std::string& configured) {
    std::filesystem::path path(configured);
    if (path.is_relative()) {
        path = std::filesystem::path(Os::StreamingAssetsPath()) / path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Png::Decode(bytes);
}

}  // namespace

// An unreadable configured image is logged and the screen is tried instead; the result is empty
// only when that fails too.
std::optional<Image> GetScreenshot(const std::string& storageSnapshotImage, IScreenCapture* capture) {
    if (!storageSnapshotImage.empty()) {
        if (std::optional<Image> image = LoadConfiguredImage(storageSnapshotImage)) {
            return image;
        }
        engine::Log::Warning("The saved-game cover image \"" + storageSnapshotImage +
                             "\" could not be read; using the screen instead");
    }
    if (!capture) {
        return std::nullopt;
    }
    const ScreenSize screen = capture->Size();
    if (screen.width <= 0 || screen.height <= 0) {
        return std::nullopt;
    }
    // Full-width region with the cover's proportions, limited to the screen's height. For a cover
    // twice as wide as high, a 1000 by 400 screen wants 500 rows but gets 400, so the scaled
    // picture is stretched vertically.
    const int64_t wanted = static_cast<int64_t>(screen.width) * kCoverHeight / kCoverWidth;
    const int regionHeight = static_cast<int>(std::clamp<int64_t>(wanted, 1, screen.height));
    std::optional<Image> region = capture->ReadPixels(0, 0, screen.width, regionHeight);
    if (!region || !region->Valid()) {
        return std::nullopt;
    }
    return ScaleNearest(*region, kCoverWidth, kCoverHeight);
}

}  // namespace CorvaneStudios::CorvaneSDK::Android
