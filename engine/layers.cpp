/*
 * Keeps one process-wide array of layer names, which lookups scan by text and GetMask turns into
 * bits; an empty string marks an unnamed layer.
 */
#include "engine/layers.h"

#include <array>

#include "engine/log.h"

namespace engine {

namespace {
std::array<std::string, Layers::kCount> names;
const std::string empty;

void Defaults() {
    for (auto& n : names) n.clear();
    names[0] = "Default";
    names[1] = "TransparentFX";
    names[2] = "Ignore Raycast";
    names[4] = "Water";
    names[5] = "UI";
}
// Declared after names, so the array is already constructed when Defaults writes to it.
struct Init {
    Init() { Defaults(); }
} init;
}  // namespace

int Layers::NameToLayer(std::string_view name) {
    if (name.empty()) return -1;
    // The lowest index wins when two layers share a name.
    for (int i = 0; i < kCount; i++) {
        if (names[static_cast<size_t>(i)] == name) return i;
    }
    return -1;
}

const std::string& Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= kCount) return empty;
    return names[static_cast<size_t>(layer)];
}

uint32_t Layers::GetMask(std::initializer_list<std::string_view> list) {
    uint32_t mask = 0;
    for (std::string_view n : list) {
        const int layer = NameToLayer(n);
        // With the default names, "UI" alone gives 1 << 5 = 32, and "Water" with it gives 48.
        if (layer >= 0) mask |= 1u << layer;
    }
    return mask;
}

void Layers::SetName(int layer, std::string name) {
    if (layer < 0 || layer >= kCount) {
        Log::Error("Layers::SetName: layer " + std::to_string(layer) + " is out of range");
        return;
    }
    names[static_cast<size_t>(layer)] = std::move(name);
}

void Layers::ResetForTests() { Defaults(); }

}  // namespace engine
