#pragma once
// The world services the prop components reach through the orchestrator.
namespace Kestrow {
class MaterialMaster;
class WorldMaster;
}  // namespace Kestrow

namespace Kestrow::Props {
class PropPlacer;
}

namespace Kestrow::Props::detail {

// The orchestrator's placer, when it is this placer type.
PropPlacer* Placer(WorldMaster* master);
// The placer's materials, else the orchestrator's materials link.
const MaterialMaster* Materials(WorldMaster* master);

}  // namespace Kestrow::Props::detail
