#pragma once
// The voxel colour palette and the small component that keeps the selected entry.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/component.h"

namespace Kestrow {

class WorldMaster;

// A colour of four bytes, as the palette asset stores it.
struct Color32 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    bool operator==(const Color32&) const = default;
};

// Entries 0 to 14 are the fifteen voxel colours; the asset may hold more, and the picker walks all.
struct Palette {
    static constexpr int kDefaultSize = 32;
    std::vector<Color32> voxelColors = std::vector<Color32>(kDefaultSize);
};

class PaletteHolder : public engine::Component {
public:
    WorldMaster* master = nullptr;
    Palette* palette = nullptr;
    int32_t selectedColorIndex = 0;
    std::function<void(int)> onNewColor = [](int) {};

    void OnStart() {}
    void SelectPicker(int i);
    // Steps through every entry of the palette, wrapping at both ends.
    void SelectNextPicker(int delta);
};

}  // namespace Kestrow
