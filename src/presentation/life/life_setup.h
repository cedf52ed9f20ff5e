#pragma once
// Putting the flocks into a world: the landing spots beside the prop templates' landing markers,
// the built squares random spots are drawn from, and the flock objects with their templates, pose
// meshes, shade and feather puff.
#include <memory>
#include <vector>

#include "presentation/life/bird_flock.h"
#include "presentation/life/butterfly_flock.h"

namespace engine {
class GameObject;
class Material;
class ParticleSystem;
}  // namespace engine

namespace Kestrow {
class ModuleBuilder;
namespace Props {
class Prop;
}
}  // namespace Kestrow

namespace Kestrow::Life {

// Gives every landing marker of the templates its spot (and a box the spot searches find it by,
// which meets no other box), before any template is copied into the world. A bird's marker is
// turned so that its -x points up and a perched bird faces the prop's +z. Returns the spots added.
int AddLandings(const std::vector<Props::Prop*>& templates);

// The graph's squares; a square's spots are those of the props of its cells' module containers.
class BuiltSquares final : public BirdFlock::ISquares {
public:
    BuiltSquares(const Graphs::Graph* graph, const ModuleBuilder* builder) : graph(graph), builder(builder) {}
    int SquareCount() const override;
    void ActiveLandings(int square, std::vector<BirdLanding*>& out) const override;

private:
    const Graphs::Graph* graph;
    const ModuleBuilder* builder;
    mutable std::vector<BirdLanding*> scratch;
};

struct LifeMaterials {
    std::shared_ptr<engine::Material> body;      // the props' material: the meshes paint with its atlas
    std::shared_ptr<engine::Material> shade;     // the shade shader
    std::shared_ptr<engine::Material> feathers;  // the particle shader, tinted white
};

// The objects a flock owns: its template (outside every scene) and its pose meshes.
struct Flocks {
    BirdFlock* birds = nullptr;
    ButterflyFlock* butterflies = nullptr;
};

// Both flocks under `parent`, each on an object of its own with its live and parked containers;
// the references to the world are left to the caller.
Flocks BuildFlocks(engine::GameObject& parent, const LifeMaterials& materials);

// The puff of feathers a bird leaves in when its spot goes while there are too many birds.
void FeatherPuff(engine::ParticleSystem& system);

}  // namespace Kestrow::Life
