#pragma once
// RGBA images of 8 bits a channel and their PNG and JPEG forms.
//
// Rows run bottom to top, as textures and framebuffer read-back hold them: row 0 is the bottom of
// the picture. The encoders write the top row first, as the file formats want, and the decoders
// bring the rows back bottom first, so a round trip keeps every row where it was.
//
// Every decoder and encoder takes untrusted input: it returns false with a reason and leaves the
// output empty, and never aborts, whatever the bytes are.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

struct Image {
    static constexpr int kMaxSide = 16384;  // larger images are refused

    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes, row 0 the bottom

    Image() = default;
    Image(int w, int h);  // transparent black; a size outside 0..kMaxSide gives an empty image

    bool empty() const { return width <= 0 || height <= 0; }
    glm::u8vec4 GetPixel(int x, int y) const;       // transparent black outside the image
    void SetPixel(int x, int y, glm::u8vec4 rgba);  // ignored outside the image
    void Fill(glm::u8vec4 rgba);
};

// Fast trades a somewhat larger file for about a sixth of the time.
enum class PngCompression { Small, Fast };
bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string* error = nullptr,
               PngCompression compression = PngCompression::Small);
// quality 1..100 (clamped); the alpha channel is dropped.
bool EncodeJpeg(const Image& image, int quality, std::vector<uint8_t>& out, std::string* error = nullptr);
bool DecodePng(std::span<const uint8_t> bytes, Image& out, std::string* error = nullptr);
bool DecodeJpeg(std::span<const uint8_t> bytes, Image& out, std::string* error = nullptr);
// PNG or JPEG, told apart by their signatures.
bool DecodeImage(std::span<const uint8_t> bytes, Image& out, std::string* error = nullptr);

}  // namespace engine
