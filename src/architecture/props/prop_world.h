#pragma once
// Puts the prop services into a world: the placer (with its pool, wire and parking holders), the
// mesh animator and the achievements, under one parent object at the origin, linked to the
// orchestrator and the module builder, with the templates installed for the library's names.
#include <memory>

#include "architecture/props/prop_achievements.h"
#include "architecture/props/prop_animation.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_templates.h"

namespace Kestrow {
class MaterialMaster;
class ModuleBuilder;
class WorldMaster;
}  // namespace Kestrow

namespace Kestrow::Props {

struct PropWorld {
    PropPlacer* placer = nullptr;
    PropMeshAnimator* animator = nullptr;
    PropAchievements* achievements = nullptr;
    std::unique_ptr<PropTemplates> templates;

    // parent should be the orchestrator's object or lie under it: re-enabling the placer finds
    // the registered nodes there. The library gets the placements it lacks (ExtendPlacements)
    // before the templates are installed, so call this before the library is shared. builder and
    // materials may be null; the builder's placer link is set when it is given. The combined
    // meshes need groups for the props', windows' and doors' materials for batched parts to show.
    static PropWorld Create(WorldMaster& master, engine::Transform& parent, Modules::ModuleLibrary& library,
                            ModuleBuilder* builder, const MaterialMaster* materials, PropMaterials propMaterials);
};

}  // namespace Kestrow::Props
