/*
 * Copies the project's layer names into the engine's table, leaving slots with an empty project
 * name as they are.
 */
#include "core/layer_master.h"

#include <string>

#include "engine/layers.h"

namespace Kestrow {

static_assert(LayerMaster::NameToLayer("Nowhere") == -1 && LayerMaster::GetMask({"Nowhere"}) == 0);

void LayerMaster::RegisterProjectLayers() {
    for (int i = 0; i < static_cast<int>(kProjectLayers.size()); i++) {
        const std::string_view name = kProjectLayers[static_cast<size_t>(i)];
        // Slots that already match are skipped, so a repeated run only restores changed names.
        if (!name.empty() && engine::Layers::LayerToName(i) != name) engine::Layers::SetName(i, std::string(name));
    }
}

}  // namespace Kestrow
