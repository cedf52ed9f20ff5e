#pragma once
// Physics layer numbers and ray-cast masks, looked up by name in the project's layer table. A name
// the table lacks gives layer -1 and adds no bit to a mask.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace Kestrow {

// The project's layer table: index is the layer number, an empty name an unused slot.
inline constexpr std::array<std::string_view, 32> kProjectLayers = {
    "Default",
    "TransparentFX",
    "Ignore Raycast",
    "",
    "Water",
    "UI",
    "",
    "",
    "Voxels",
    "Ground",
    "Grid",
    "Ao",
    "AoStack",
    "OnlyShadows",
    "NoShadows",
    "LastClick",
    "Props",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

constexpr int ProjectLayer(std::string_view name) {
    if (name.empty()) return -1;
    for (int i = 0; i < static_cast<int>(kProjectLayers.size()); i++) {
        if (kProjectLayers[static_cast<size_t>(i)] == name) return i;
    }
    return -1;
}

constexpr int32_t ProjectMask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    for (std::string_view name : names) {
        const int layer = ProjectLayer(name);
        if (layer >= 0) mask |= 1u << layer;
    }
    return static_cast<int32_t>(mask);
}

struct LayerMaster {
    // Names the engine's layers from the project table, so engine-side look-ups agree with these
    // numbers. Run at start-up (and after anything resets the engine's table).
    static void RegisterProjectLayers();

    static constexpr int NameToLayer(std::string_view name) { return ProjectLayer(name); }
    static constexpr int32_t GetMask(std::initializer_list<std::string_view> names) { return ProjectMask(names); }

    static constexpr int defaultLayer = ProjectLayer("Default");
    static constexpr int voxelLayer = ProjectLayer("Voxels");
    static constexpr int groundLayer = ProjectLayer("Ground");
    static constexpr int gridLayer = ProjectLayer("Grid");
    static constexpr int aoLayer = ProjectLayer("Ao");
    static constexpr int aoStackLayer = ProjectLayer("AoStack");
    static constexpr int onlyShadowsLayer = ProjectLayer("OnlyShadows");
    static constexpr int noShadowsLayer = ProjectLayer("NoShadows");

    static constexpr int32_t clickMask = ProjectMask({"Voxels", "LastClick"});
    static constexpr int32_t propMask = ProjectMask({"Props"});
    static constexpr int32_t gridMask = ProjectMask({"Grid"});
    static constexpr int32_t voxelMask = ProjectMask({"Voxels"});
    static constexpr int32_t onlyShadowsMask = ProjectMask({"OnlyShadows"});
    static constexpr int32_t noShadowsMask = ProjectMask({"NoShadows"});
};

}  // namespace Kestrow
