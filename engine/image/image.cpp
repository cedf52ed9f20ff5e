/*
 * Converts pictures between an in-memory buffer of 8-bit RGBA pixels and PNG or JPEG bytes, and
 * reads, sets and fills the pixels. The buffer holds the bottom row first, so each codec call asks
 * for its rows in bottom-up order. Encoders check size and buffer length before a library sees the
 * pointer; decoders check the size in the header before they allocate. Each of these functions
 * empties its output first and fills it only on success, returning false with a reason otherwise.
 * DecodeImage picks the decoder from the leading bytes.
 */
#include "engine/image/image.h"

#include <algorithm>
#include <cstring>

#include <png.h>
#include <turbojpeg.h>

namespace engine {

namespace {

// Returns false so that a caller can report and leave in one statement; a null error just drops
// the text.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool SizeOk(int w, int h) { return w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide; }

// The codecs get a bare pointer and trust the dimensions, so the buffer must hold exactly width *
// height * 4 bytes: a 2x3 image needs 24.
bool CheckImage(const Image& image, std::string* error) {
    if (!SizeOk(image.width, image.height)) {
        return Fail(error, "image size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                               " is empty or too large");
    }
    if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        return Fail(error, "image pixel buffer does not match its size");
    }
    return true;
}

// Destroys the TurboJPEG handle on every return path. Copying is deleted because two owners would
// destroy it twice.
struct TjHandle {
    tjhandle h;
    explicit TjHandle(tjhandle h) : h(h) {}
    ~TjHandle() {
        if (h) tjDestroy(h);
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
};

}  // namespace

Image::Image(int w, int h) {
    // A refused size returns before anything is allocated.
    if (!SizeOk(w, h)) return;
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
}

glm::u8vec4 Image::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return glm::u8vec4(0);
    // Widened to size_t before multiplying, so the offset isn't computed in int. With width 4,
    // pixel (1, 2) starts at (2 * 4 + 1) * 4 = 36.
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    return glm::u8vec4(p[0], p[1], p[2], p[3]);
}

void Image::SetPixel(int x, int y, glm::u8vec4 c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

void Image::Fill(glm::u8vec4 c) {
    // Testing i + 3 keeps the last write inside the buffer, and an empty buffer skips the loop
    // without a size - 3 that would wrap.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        pixels[i] = c.r;
        pixels[i + 1] = c.g;
        pixels[i + 2] = c.b;
        pixels[i + 3] = c.a;
    }
}

bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string* error, PngCompression compression) {
    out.clear();
    if (!CheckImage(image, error)) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (compression == PngCompression::Fast) png.flags |= PNG_IMAGE_FLAG_FAST;
    // A negative stride tells libpng the bottom row comes first in memory.
    const png_int_32 stride = -static_cast<png_int_32>(image.width * 4);
    // Room for the largest the file can be, so the picture is compressed once rather than once
    // to learn the size and again to write it.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    out.resize(size);
    // size goes in as the room available and comes back as the bytes written, which the resize
    // below trims to.
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), stride, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        out.clear();
        return Fail(error, "PNG encoding failed: " + why);
    }
    out.resize(size);
    return true;
}

bool DecodePng(std::span<const uint8_t> bytes, Image& out, std::string* error) {
    out = Image();
    if (bytes.empty()) return Fail(error, "PNG data is empty");
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        std::string why = png.message;
        png_image_free(&png);
        return Fail(error, "not a readable PNG: " + why);
    }
    // The unsigned sizes are capped at one past the limit before the cast: an oversized one still
    // fails the check but cannot turn negative as an int.
    if (!SizeOk(static_cast<int>(std::min<png_uint_32>(png.width, Image::kMaxSide + 1)),
                static_cast<int>(std::min<png_uint_32>(png.height, Image::kMaxSide + 1)))) {
        const std::string size = std::to_string(png.width) + "x" + std::to_string(png.height);
        png_image_free(&png);
        return Fail(error, "PNG size " + size + " is empty or too large");
    }
    // Set after the header is read, this makes libpng convert whatever the file stores to 8-bit
    // RGBA.
    png.format = PNG_FORMAT_RGBA;
    // Decoded into a local image, so a failure halfway leaves out empty rather than partly filled.
    Image img(static_cast<int>(png.width), static_cast<int>(png.height));
    const png_int_32 stride = -static_cast<png_int_32>(img.width * 4);
    if (!png_image_finish_read(&png, nullptr, img.pixels.data(), stride, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return Fail(error, "PNG data is damaged: " + why);
    }
    out = std::move(img);
    return true;
}

bool EncodeJpeg(const Image& image, int quality, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    if (!CheckImage(image, error)) return false;
    TjHandle tj(tjInitCompress());
    if (!tj.h) return Fail(error, "JPEG encoder could not start");
    // A null buffer makes TurboJPEG allocate the output itself, so it must be released with
    // tjFree, also after a failure that had already allocated.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Out-of-range qualities are pulled in rather than refused: 0 becomes 1 and 150 becomes 100.
    const int q = std::clamp(quality, 1, 100);
    const int rc = tjCompress2(tj.h, image.pixels.data(), image.width, image.width * 4, image.height, TJPF_RGBA,
                               &buffer, &size, TJSAMP_444, q, TJFLAG_BOTTOMUP);
    if (rc != 0) {
        std::string why = tjGetErrorStr2(tj.h);
        if (buffer) tjFree(buffer);
        return Fail(error, "JPEG encoding failed: " + why);
    }
    out.assign(buffer, buffer + size);
    tjFree(buffer);
    return true;
}

bool DecodeJpeg(std::span<const uint8_t> bytes, Image& out, std::string* error) {
    out = Image();
    if (bytes.empty()) return Fail(error, "JPEG data is empty");
    TjHandle tj(tjInitDecompress());
    if (!tj.h) return Fail(error, "JPEG decoder could not start");
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsampling,
                            &colorspace) != 0) {
        return Fail(error, std::string("not a readable JPEG: ") + tjGetErrorStr2(tj.h));
    }
    // Must come before the decode: Image allocates no pixels for a refused size, and the decoder
    // would write through its pointer regardless.
    if (!SizeOk(w, h)) {
        return Fail(error, "JPEG size " + std::to_string(w) + "x" + std::to_string(h) + " is empty or too large");
    }
    Image img(w, h);
    if (tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), img.pixels.data(), w, w * 4, h,
                      TJPF_RGBA, TJFLAG_BOTTOMUP) != 0) {
        // Warnings (a truncated but decodable stream) still give a picture; errors do not.
        if (tjGetErrorCode(tj.h) == TJERR_FATAL) {
            return Fail(error, std::string("JPEG data is damaged: ") + tjGetErrorStr2(tj.h));
        }
    }
    out = std::move(img);
    return true;
}

bool DecodeImage(std::span<const uint8_t> bytes, Image& out, std::string* error) {
    static const uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), pngSig, 8) == 0) return DecodePng(bytes, out, error);
    // The length is tested before the bytes are indexed, so input shorter than three bytes falls
    // through to the error.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return DecodeJpeg(bytes, out, error);
    out = Image();
    return Fail(error, "the data is neither PNG nor JPEG");
}

}  // namespace engine
