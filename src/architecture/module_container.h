#pragma once
// One built module of a cell: a scene object at the cell's world position (unrotated, unscaled).
// The builder keeps each cell's containers in order: position 0 holds the main module, positions 1
// and up the decor pieces in the order of the cell's candidates. Its props are child objects after
// any others. Containers are never destroyed: an idle one waits in the builder's pool with the
// empty oriented module.
#include <cstdint>
#include <memory>
#include <vector>

#include "architecture/big_mesh.h"
#include "core/oriented_module.h"
#include "core/qube_data.h"
#include "engine/component.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow::Graphs {

// Also a holder of mesh objects (MeshHolder): whatever parks its own mesh objects under a container
// gets them back into the world mesh pool when the container is taken apart.
class ModuleContainer : public engine::Component, public MeshHolder {
public:
    ModuleContainer() = default;
    ModuleContainer(const ModuleContainer&) = delete;

    Modules::OrientedModule orientedModule = Modules::OrientedModule::empty();
    // The cell's corner codes when this was built: the colours are baked into the geometry, so a
    // repaint that keeps the module's shape must still rebuild it.
    ByteQube builtCorners = ByteQube(ModuleMath::emptyByte);
    // The cell it belongs to; nullptr while retired or idle.
    QubeData* qube = nullptr;
    // The prop placement at which prop placement resumes; 0 once its props are removed.
    int32_t propIndex = 0;
    // One part per batch this container put into the combined meshes. They stay with the
    // container when it is recycled and are reused by its next build.
    std::vector<std::unique_ptr<BigMeshPart>> bigMeshParts;
};

}  // namespace Kestrow::Graphs
