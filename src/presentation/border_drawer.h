#pragma once
// Prepares the drawing of the grid quads that straddle the build border near the pointer: a mesh
// and a property block that hands the border material the occlusion baker's lookup texture (the
// grey-coded one, not its coloured copy). The drawing itself is not offered in play.
#include <memory>

#include "engine/component.h"
#include "services/presentation/presentation_services.h"

namespace engine {
class Material;
class Mesh;
}  // namespace engine

namespace Kestrow {

class AoBaker;
class WorldMaster;

class BorderDrawer : public engine::Component, public IBorderDrawer {
public:
    BorderDrawer() = default;
    BorderDrawer(const BorderDrawer&) = delete;

    WorldMaster* master = nullptr;
    const AoBaker* aoBaker = nullptr;            // the lookup texture
    std::shared_ptr<engine::Material> material;  // the border material
    std::shared_ptr<engine::Mesh> mesh;
    std::shared_ptr<engine::Material> block;  // "_MainTex": the lookup texture

    void OnStart() override;
    void SetupBlock();

protected:
    void OnEnable() override;
};

}  // namespace Kestrow
