#pragma once
// The house and type textures, painted from the swatch table.
#include <cstdint>
#include <string>
#include <vector>

namespace Kestrow::Modules::Processing {

// RGBA, 8 bits a channel, row 0 at the bottom (v = 0), as texture coordinates address it.
struct Rgba8Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

Rgba8Image PaintHouseTexture();
Rgba8Image PaintTypeTexture();

// Writes the image as PNG with its top row first; the output depends on the pixels only.
bool WritePng(const std::string& path, const Rgba8Image& image, std::string& error);
// Reads a PNG written by WritePng (8-bit RGBA); for the tests.
bool ReadPng(const std::string& path, Rgba8Image& image, std::string& error);

}  // namespace Kestrow::Modules::Processing
