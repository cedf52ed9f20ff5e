/*
 * Builds the templates and the scene objects that use them in one pass, then publishes raw
 * pointers to those objects on the orchestrator, while the returned struct owns only the
 * templates.
 */
#include "architecture/props/prop_world.h"

#include "architecture/module_builder.h"
#include "util/scene/scene_functions.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Props {

using Veln::Utils::SceneFunctions;

PropWorld PropWorld::Create(WorldMaster& master, engine::Transform& parent, Modules::ModuleLibrary& library,
                            ModuleBuilder* builder, const MaterialMaster* materials, PropMaterials propMaterials) {
    PropWorld w;
    // Install below works from the library's prop names, so kinds added after it would have no
    // template linked.
    PropTemplates::ExtendPlacements(library);
    w.templates = std::make_unique<PropTemplates>(std::move(propMaterials));

    w.placer = &SceneFunctions::GetNewObject<PropPlacer>("PropPlacer", &parent);
    w.placer->master = &master;
    w.placer->moduleLibrary = &library;
    w.placer->materialMaster = materials;
    w.placer->CreateContainers();
    w.templates->Install(*w.placer, library);

    // Its children are ordered by world x: it stays at the origin, unturned and unscaled.
    w.animator = &SceneFunctions::GetNewObject<PropMeshAnimator>("PropMeshAnimator", &parent);
    w.animator->transform().SetPositionAndRotation(glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    w.animator->master = &master;

    w.achievements = &SceneFunctions::GetNewObject<PropAchievements>("PropAchievements", &parent);

    // A second call for the same master overwrites these links but does not remove the earlier
    // objects.
    master.propPlacer = w.placer;
    master.propMeshAnimator = w.animator;
    master.propAchievements = w.achievements;
    if (builder) builder->propPlacer = w.placer;
    // The placer refers to prefabs owned by w.templates, so the caller must keep the result for as
    // long as the placer is used.
    return w;
}

}  // namespace Kestrow::Props
