/*
 * Turns the orchestrator's service pointers into the types the prop code uses, giving null when
 * one is absent or of another type.
 */
#include "architecture/props/detail/world_links.h"

#include "architecture/props/prop_placer.h"
#include "world/orchestrator/material_master_link.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Props::detail {

PropPlacer* Placer(WorldMaster* master) { return master ? dynamic_cast<PropPlacer*>(master->propPlacer) : nullptr; }

const MaterialMaster* Materials(WorldMaster* master) {
    // A placer settles the answer even if its materials are null.
    if (PropPlacer* placer = Placer(master)) return placer->materials();
    if (!master) return nullptr;
    const auto* link = dynamic_cast<const MaterialMasterLink*>(master->materialMaster);
    return link ? link->materials : nullptr;
}

}  // namespace Kestrow::Props::detail
