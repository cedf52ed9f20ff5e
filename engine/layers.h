#pragma once
// The 32 object layers. Layers 0-2, 4 and 5 carry the built-in names; the game names the rest.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

struct Layers {
    static constexpr int kCount = 32;
    static int NameToLayer(std::string_view name);     // -1 when no layer has that name
    static const std::string& LayerToName(int layer);  // empty when unnamed or out of range
    // Bits of the named layers; unknown names are ignored.
    static uint32_t GetMask(std::initializer_list<std::string_view> names);
    static void SetName(int layer, std::string name);  // out-of-range layers are refused with an error

    static void ResetForTests();
};

}  // namespace engine
