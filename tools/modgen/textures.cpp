/*
 * Paints two square RGBA images of the same layout from the swatch table and moves such images to
 * and from PNG. Paint computes a Texel for each pixel, through Shade inside the swatches, and
 * hands it to a writer callback. The house texture stores the colour and the type texture the tint
 * and window values, so both line up pixel for pixel. The passes overwrite each other in order:
 * grey fill, swatches, then the sand and shore surround. In memory row 0 is the bottom one, so
 * WritePng and ReadPng both reverse the rows.
 */
#include "tools/modgen/textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <png.h>

#include <glm/glm.hpp>

#include "core/house_swatches.h"

namespace Kestrow::Modules::Processing {

namespace {

// A small integer hash, so the grain is the same on every run and every machine.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt) {
    // Unsigned products wrap by definition, and each input has its own multiplier, so x and y are
    // not interchangeable. The shifts carry high bits down into the low 16 that Grain keeps.
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}
float Grain(int x, int y, int salt) {
    // The low 16 bits divided by 65535 give 0..1, shifted to -0.5..0.5, so a factor of 1 + 0.03 *
    // grain changes brightness by at most 1.5 percent either way.
    return static_cast<float>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(salt)) &
                              0xFFFFu) /
               65535.0f -
           0.5f;
}

// Rounds, then clamps: 127.5 becomes 128 and 260 becomes 255, so grain that lifts a colour past
// the top cannot wrap round to a dark value.
uint8_t ToByte(float f) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(f)), 0, 255)); }

// rgb is on the 0..255 scale, while tint and window are fractions that PaintTypeTexture multiplies
// by 255.
struct Texel {
    glm::vec3 rgb;
    float tint;
    float window;
};

// The swatch's look at local (u, v), each 0..1 over its interior (clamped into the margins).
Texel Shade(const SwatchInfo& s, float u, float v, int x, int y) {
    Texel t{s.rgb, s.tint, s.window};
    // Grain follows the pixel position, not the clamped u and v, so it keeps varying across the
    // margins. The salt differs between swatches as long as row stays below 8.
    const float grain = Grain(x, y, s.column * 8 + s.row);
    switch (s.pattern) {
    case Pattern::Flat: t.rgb *= 1.0f + 0.025f * grain; break;
    case Pattern::Quoins: {
        // Three block rows per wall band; long and short blocks alternate from the corner.
        const float rows = 3.0f;
        const float f = v * rows;
        // At v = 1, f is 3; the cap keeps row at 2, so inRow becomes 1 and counts as a joint. At v
        // = 0.5, f is 1.5: row 1, a short block that ends at u = 0.58 with plaster beyond it.
        const int row = std::min(static_cast<int>(f), 2);
        const float inRow = f - static_cast<float>(row);
        const float reach = (row % 2 == 0) ? 0.97f : 0.58f;
        const bool joint = inRow < 0.07f || inRow > 0.97f;
        if (u > reach) {
            t.rgb = Info(Swatch::Plaster).rgb * (1.0f + 0.025f * grain);
            t.tint = 1.0f;
        } else {
            t.rgb = s.rgb * (joint ? 0.78f : 1.0f + 0.03f * grain);
            t.tint = joint ? 0.15f : s.tint;
        }
        break;
    }
    case Pattern::Courses: {
        const float f = v * 7.0f;
        const float inRow = f - std::floor(f);
        // One grain value per course, taken from the course number alone, shifts the whole course
        // by up to 2.5 percent; the finer pixel grain is added on top.
        const float rowShade = 1.0f + 0.05f * Grain(static_cast<int>(std::floor(f)), 0, 91);
        const bool joint = inRow < 0.1f;
        t.rgb = s.rgb * (joint ? 0.8f : rowShade + 0.03f * grain);
        break;
    }
    case Pattern::Tiles: {
        const float f = v * 5.0f;
        const float inRow = f - std::floor(f);
        // Each row is lit at its top edge and shadowed where the row above laps it.
        const float shade = inRow < 0.18f ? 0.8f : 0.97f + 0.06f * inRow;
        t.rgb = s.rgb * (shade + 0.03f * grain);
        break;
    }
    case Pattern::Stripes: {
        // u = 0.25 gives 1.5, floor 1, odd: a stripe. At u = 0 and u = 1 the result is 0 and 6,
        // both even, so both side margins keep the base colour.
        const bool stripe = static_cast<int>(std::floor(u * 6.0f)) % 2 == 1;
        t.rgb = stripe ? glm::vec3(60, 96, 170) : s.rgb;
        break;
    }
    }
    return t;
}

// write receives the first of a pixel's four bytes and should set all four, since a pixel may be
// painted more than once.
template <typename Fn>
Rgba8Image Paint(Fn&& write) {
    Rgba8Image img;
    img.width = kTextureSize;
    img.height = kTextureSize;
    img.pixels.assign(static_cast<size_t>(kTextureSize) * kTextureSize * 4, 0);
    // Unused swatches: a neutral mid grey, untinted.
    for (int y = 0; y < kTextureSize; y++) {
        for (int x = 0; x < kTextureSize; x++) {
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * kTextureSize + static_cast<size_t>(x)) * 4];
            write(p, Texel{glm::vec3(128.0f), 0.0f, 0.0f});
        }
    }
    const float inner = static_cast<float>(kSwatchSize - 2 * kSwatchMargin);
    for (const SwatchInfo& s : kSwatches) {
        for (int j = 0; j < kSwatchSize; j++) {
            for (int i = 0; i < kSwatchSize; i++) {
                const int x = s.column * kSwatchSize + i;
                const int y = s.row * kSwatchSize + j;
                // Samples at the pixel centre, so the first interior column gives 0.5 / inner.
                // Margin pixels fall outside 0..1 and are clamped, which continues the swatch's
                // edge pattern into its margin.
                const float u = std::clamp((static_cast<float>(i - kSwatchMargin) + 0.5f) / inner, 0.0f, 1.0f);
                const float v = std::clamp((static_cast<float>(j - kSwatchMargin) + 0.5f) / inner, 0.0f, 1.0f);
                uint8_t* p = &img.pixels[(static_cast<size_t>(y) * kTextureSize + static_cast<size_t>(x)) * 4];
                write(p, Shade(s, u, v, x, y));
            }
        }
    }
    // Round the sand cell: sand on every side and above it (the free cells there), and the
    // shore water's strip left of it, near the shore at the cell's bottom, open water at its top.
    const SwatchInfo& sand = Info(Swatch::Sand);
    const int x0 = sand.column * kSwatchSize, y0 = sand.row * kSwatchSize;
    const int waterX = x0 - kShoreWaterOffset;
    // Only the upper ends are limited to the texture, so the sand cell's place in the table must
    // leave kSwatchMargin + 3 rows below it and kShoreWaterOffset + 3 columns to its left.
    for (int y = y0 - kSwatchMargin - 3; y < std::min(kTextureSize, y0 + 2 * kSwatchSize); y++) {
        for (int x = waterX - 3; x < std::min(kTextureSize, x0 + kSwatchSize + kSwatchMargin); x++) {
            const bool inCell = x >= x0 && x < x0 + kSwatchSize && y >= y0 && y < y0 + kSwatchSize;
            if (inCell) continue;
            Texel t{sand.rgb * (1.0f + 0.02f * Grain(x, y, 7)), 0.0f, 0.0f};
            // The four columns from waterX - 3 to waterX take water instead of sand. Below the
            // cell open clamps to 0, above it to 1.
            if (x <= waterX) {
                const float open = std::clamp((static_cast<float>(y - y0) + 0.5f) / kSwatchSize, 0.0f, 1.0f);
                t.rgb = glm::mix(kShoreWaterNear, kShoreWaterOpen, open);
            }
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * kTextureSize + static_cast<size_t>(x)) * 4];
            write(p, t);
        }
    }
    return img;
}

}  // namespace

Rgba8Image PaintHouseTexture() {
    return Paint([](uint8_t* p, const Texel& t) {
        p[0] = ToByte(t.rgb.r);
        p[1] = ToByte(t.rgb.g);
        p[2] = ToByte(t.rgb.b);
        p[3] = 255;
    });
}

Rgba8Image PaintTypeTexture() {
    return Paint([](uint8_t* p, const Texel& t) {
        p[0] = ToByte(t.tint * 255.0f);
        p[1] = 0;
        p[2] = 0;
        p[3] = ToByte(t.window * 255.0f);
    });
}

bool WritePng(const std::string& path, const Rgba8Image& image, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in a call below lands
    // in this branch, which frees both structs and closes the file. png and info are set before it
    // and not changed in between, so their values survive the jump.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        error = "cannot encode " + path;
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = image.height - 1; y >= 0; y--) {
        png_write_row(
            png, const_cast<png_bytep>(&image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only on closing, so a full disk can first show up here.
    const bool ok = std::fclose(file) == 0;
    if (!ok) error = "cannot finish " + path;
    return ok;
}

bool ReadPng(const std::string& path, Rgba8Image& image, std::string& error) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        error = "cannot read " + path;
        return false;
    }
    // Has to be set before PNG_IMAGE_SIZE, which derives the buffer size from the format.
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> top(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means tightly packed rows, top row first.
    if (!png_image_finish_read(&img, nullptr, top.data(), 0, nullptr)) {
        error = "cannot decode " + path;
        png_image_free(&img);
        return false;
    }
    image.width = static_cast<int>(img.width);
    image.height = static_cast<int>(img.height);
    image.pixels.resize(top.size());
    const size_t row = static_cast<size_t>(image.width) * 4;
    for (int y = 0; y < image.height; y++) {
        std::copy_n(&top[static_cast<size_t>(image.height - 1 - y) * row], row,
                    &image.pixels[static_cast<size_t>(y) * row]);
    }
    return true;
}

}  // namespace Kestrow::Modules::Processing
