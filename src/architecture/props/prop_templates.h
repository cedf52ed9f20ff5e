#pragma once
// The prop templates: every kind of prop the module library's placements name, built in code as
// small object hierarchies with procedural meshes and the components each kind carries.
//
// Conventions of every template (what the placements assume): the origin is the placement spot,
// +y is up, and a prop on a wall has its +z pointing out of the wall, its back on the wall plane.
// Parts that can appear on their own carry their own PropNode; the nearest node above is their
// parent and their priority is drawn below the parent's, so a part authored at priority 0 always
// shows with its parent and one authored at -0.9 only now and then.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "architecture/module_library.h"
#include "architecture/props/prop_node.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/mesh.h"

namespace engine {
class Material;
}

namespace Kestrow::Props {

class PropPlacer;
class PropWire;

// A perch for birds or butterflies, on a node object of its own (a node object notifies only its
// first IPropEnable, and node objects with meshes already carry one). The presentation adds its
// landing component beside each marker.
class PropLandingSpot : public engine::Component {
public:
    enum class Kind : uint8_t { Bird, Butterfly };
    Kind kind = Kind::Bird;
};

struct PropMaterials {
    std::shared_ptr<engine::Material> props;
    std::shared_ptr<engine::Material> window;
    std::shared_ptr<engine::Material> hole0;
    std::shared_ptr<engine::Material> door;
};

class PropTemplates {
public:
    // The kinds the module library names.
    static constexpr std::string_view kWindow = "Window";
    static constexpr std::string_view kWindowShutters = "WindowShutters";
    static constexpr std::string_view kDoor = "Door";
    static constexpr std::string_view kChurchDoor = "ChurchDoor";
    static constexpr std::string_view kGrass = "Grass";
    static constexpr std::string_view kFlowers = "Flowers";
    static constexpr std::string_view kChimney = "Chimney";
    static constexpr std::string_view kLamp = "Lamp";
    static constexpr std::string_view kFlagAnchor = "FlagAnchor";
    static constexpr std::string_view kLaundryAnchor = "LaundryAnchor";
    static constexpr std::string_view kVane = "Vane";
    static constexpr std::string_view kSpire = "Spire";
    // Kinds ExtendPlacements adds beside those.
    static constexpr std::string_view kClock = "Clock";
    static constexpr std::string_view kLighthouse = "Lighthouse";
    static constexpr std::string_view kPropeller = "Propeller";
    // The wires strung between anchors (never placed by the library).
    static constexpr std::string_view kFlagWire = "FlagWire";
    static constexpr std::string_view kLaundryWire = "LaundryWire";

    // Builds every template. A missing material is replaced by a plain one on the props shader.
    explicit PropTemplates(PropMaterials materials);
    PropTemplates(const PropTemplates&) = delete;
    PropTemplates& operator=(const PropTemplates&) = delete;

    Prop* Find(std::string_view name) const;
    const std::vector<Prop*>& all() const { return props; }
    const PropMaterials& materials() const { return mats; }
    // Laundry-line meshes in wire space: z from -0.5 to 0.5 along the wire, hanging below y = 0.
    const std::vector<std::shared_ptr<engine::Mesh>>& italianMeshes() const { return laundry; }

    // Points the placer at these templates for the library's prop names and gives it the laundry
    // meshes. Names without a template are logged once when first placed.
    void Install(PropPlacer& placer, const Modules::ModuleLibrary& library) const;

    // Adds the kinds the authored placements lack, derived from the spots they have: a clock low
    // on walls that carry a wire anchor, a lighthouse where a vane or a spire stands, a paddle
    // wheel below each quay lamp. Each module gets each kind once; running it again adds nothing.
    // Returns the number of placements added.
    static int ExtendPlacements(Modules::ModuleLibrary& library);

private:
    Prop& Root(std::string_view name, float priority);
    // Every template, in the order all() lists them; one builder per family.
    void Build();
    void BuildWindow(std::string_view name, bool shutters);
    void BuildDoor(std::string_view name, bool church);
    void BuildGrass();
    void BuildFlowers();
    void BuildChimney();
    void BuildLamp();
    PropWire& BuildWire(std::string_view name, bool flags);
    void BuildAnchor(std::string_view name, PropWire& srcWire);
    void BuildVane();
    void BuildTower(std::string_view name, float priority, PropNode::SoundType sound, PropNode::Achievement kind,
                    std::shared_ptr<engine::Mesh> mesh, glm::vec3 boxCentre, glm::vec3 boxExtents, float perchHeight);
    void BuildClock();
    void BuildPropeller();

    PropMaterials mats;
    std::vector<std::unique_ptr<engine::GameObject>> prefabs;
    std::vector<Prop*> props;
    std::vector<std::shared_ptr<engine::Mesh>> laundry;
};

}  // namespace Kestrow::Props
