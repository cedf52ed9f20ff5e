/*
 * Sets up the gulls and butterflies in two separate stages. AddLandings turns the markers on the
 * prop templates into landing components, and BuiltSquares later collects the bird landings from
 * the containers the builder reports for one graph square. BuildFlocks makes both flock components
 * with their meshes, containers and prefab templates, using Child and MeshSlot for the object
 * tree. It returns plain pointers to components that belong to objects under the given parent, so
 * they are valid only while those objects live.
 */
#include "presentation/life/life_setup.h"

#include <glm/mat3x3.hpp>

#include "architecture/module_builder.h"
#include "architecture/props/prop_collider.h"
#include "architecture/props/prop_templates.h"
#include "core/layer_master.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/particles/particle_system.h"
#include "engine/raw_input.h"
#include "engine/transform.h"
#include "presentation/life/life_meshes.h"
#include "world/graph/graph.h"

namespace Kestrow::Life {

namespace {

engine::GameObject& Child(const char* name, engine::Transform& parent, int layer) {
    engine::GameObject& o = engine::GameObject::Create(name, &parent);
    o.layer = layer;
    return o;
}

// The returned filter has no mesh yet: the caller sets sharedMesh, or leaves the slot empty as
// Pose0 and Wings are left below.
engine::MeshFilter& MeshSlot(const char* name, engine::Transform& parent, int layer,
                             std::shared_ptr<engine::Material> material) {
    engine::GameObject& o = Child(name, parent, layer);
    engine::MeshFilter& mf = o.AddComponent<engine::MeshFilter>();
    o.AddComponent<engine::MeshRenderer>().SetSharedMaterial(std::move(material));
    return mf;
}

// The marker's -x up and its +y toward the prop's -z: a bird perched on it looks along the prop's
// +z (out of the wall for a prop on one).
glm::quat BirdMarkerRotation() {
    // glm takes the columns in order, and each is where one marker axis ends up: +x goes to (0,
    // -1, 0), so -x points up, +y goes to -z and +z to +x. The third column is the cross product
    // of the first two, so this is a pure rotation, which quat_cast needs.
    const glm::mat3 frame(glm::vec3(0.0f, -1.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    return glm::normalize(glm::quat_cast(frame));
}

}  // namespace

int AddLandings(const std::vector<Props::Prop*>& templates) {
    int added = 0;
    std::vector<Props::PropLandingSpot*> markers;
    for (const Props::Prop* prop : templates) {
        if (!prop) continue;
        prop->gameObject().GetComponentsInChildren<Props::PropLandingSpot>(true, markers);
        for (const Props::PropLandingSpot* marker : markers) {
            engine::GameObject& o = marker->gameObject();
            // A marker that already has a landing is left alone and not counted, so a prop listed
            // twice, or a second call, adds nothing.
            if (o.GetComponent<BirdLanding>() || o.GetComponent<ButterflyLanding>()) continue;
            // Meets no other box, so the layout of the props stays as it was.
            Props::PropCollider& box = o.AddComponent<Props::PropCollider>();
            box.layer = Props::PropCollider::Layer::Self;
            box.localBounds.center = glm::vec3(0.0f);
            box.localBounds.extents = glm::vec3(0.02f);
            if (marker->kind == Props::PropLandingSpot::Kind::Bird) {
                // Replaces whatever local rotation the bird marker had; a butterfly marker keeps
                // its own.
                o.transform().SetLocalRotation(BirdMarkerRotation());
                o.AddComponent<BirdLanding>();
            } else {
                o.AddComponent<ButterflyLanding>();
            }
            added++;
        }
    }
    return added;
}

// Without a graph the count is 0, so no square index is in range.
int BuiltSquares::SquareCount() const { return graph ? static_cast<int>(graph->squares.size()) : 0; }

void BuiltSquares::ActiveLandings(int square, std::vector<BirdLanding*>& out) const {
    // Cleared before the checks, so a bad index or a missing graph or builder gives an empty list
    // and not the landings of an earlier call.
    out.clear();
    if (!graph || !builder || square < 0 || square >= SquareCount()) return;
    const Graphs::Square& s = *graph->squares[static_cast<size_t>(square)];
    for (const Graphs::Qube* qube : s.cells) {
        if (!qube) continue;
        for (const Graphs::ModuleContainer* container : builder->GetModuleContainers(*qube)) {
            container->gameObject().GetComponentsInChildren<BirdLanding>(false, scratch);
            // The landings of each container are gathered in scratch and appended to out. Because
            // scratch is a member changed inside a const method, calls on one BuiltSquares must
            // not overlap.
            out.insert(out.end(), scratch.begin(), scratch.end());
        }
    }
}

void FeatherPuff(engine::ParticleSystem& s) {
    s.SetRandomSeed(0x5eed0fu);
    s.main.duration = 0.1f;
    // Room for six of the largest bursts at once: 6 x 20 = 120.
    s.main.maxParticles = 120;
    s.main.startLifetime = engine::MinMaxFloat(1.4f, 2.4f);
    s.main.startSpeed = engine::MinMaxFloat(0.5f, 1.3f);
    s.main.startSize = engine::MinMaxFloat(0.025f, 0.045f);
    s.main.startRotation = engine::MinMaxFloat(0.0f, 6.2831853f);
    s.main.rotationSpeed = engine::MinMaxFloat(-5.0f, 5.0f);
    // All tint (white), lit, opaque.
    s.main.startColor = {0.0f, 1.0f, 0.0f, 1.0f};
    s.main.gravityModifier = 0.035f;
    s.main.drag = 2.2f;
    s.emission.bursts = {{0.0f, 14, 20}};
    s.shape.scale = {0.12f, 0.08f, 0.12f};
    s.shape.direction = {0.0f, 0.0f, 1.0f};
    s.shape.randomizeDirection = 1.0f;
    // Keys are fractions of a feather's life. One that lives 2 s grows from 0.6 to full size in
    // 0.3 s, then shrinks slowly to 0.8; it stays opaque until 1.4 s and fades out by 2 s.
    s.lifetime.size.keys = {{0.0f, 0.6f}, {0.15f, 1.0f}, {1.0f, 0.8f}};
    s.lifetime.alpha.keys = {{0.0f, 1.0f}, {0.7f, 1.0f}, {1.0f, 0.0f}};
}

Flocks BuildFlocks(engine::GameObject& parent, const LifeMaterials& materials) {
    const int layer = LayerMaster::noShadowsLayer;  // they move; the sun's bake would freeze them
    Flocks flocks;

    // Birds.
    engine::GameObject& birdObject = Child("Birds", parent.transform(), layer);
    BirdFlock& birds = birdObject.AddComponent<BirdFlock>();
    const GullPoses poses = MakeGullPoses();
    birds.sitMesh = poses.sit;
    birds.halfSitMesh = poses.halfSit;
    birds.standMesh = poses.stand;
    birds.landMesh = poses.land;
    birds.flapMesh = poses.flap;
    birds.flyMesh = poses.fly;
    birds.glideMesh = poses.glide;
    birds.activeBirds = &Child("ActiveBirds", birdObject.transform(), layer).transform();
    engine::GameObject& parkedBirds = Child("DisabledBirds", birdObject.transform(), layer);
    // Only the container is switched off, so whatever is parked beneath it needs no switching of
    // its own.
    parkedBirds.SetActive(false);
    birds.disabledBirds = &parkedBirds.transform();
    // The flock gets the place to read from, not a value, so it sees the acceleration of the
    // moment whenever it reads.
    birds.readAcceleration = &engine::RawInput::acceleration;

    // srcBird and the slots set below point into this template, so putting another one in
    // birdTemplate means setting srcBird again too.
    birds.birdTemplate = engine::GameObject::CreatePrefab("Bird");
    engine::GameObject& bird = *birds.birdTemplate;
    bird.layer = layer;
    Bird& srcBird = bird.AddComponent<Bird>();
    engine::GameObject& body = Child("Body", bird.transform(), layer);
    srcBird.body = &body.transform();
    srcBird.mf0 = &MeshSlot("Pose0", body.transform(), layer, materials.body);
    // The template starts with one visible pose: Pose0 is off and empty, while Pose1 shows the
    // glide mesh.
    srcBird.mf0->gameObject().SetActive(false);
    srcBird.mf1 = &MeshSlot("Pose1", body.transform(), layer, materials.body);
    srcBird.mf1->sharedMesh = poses.glide;
    // Hung from the bird and not from Body, so moving or tilting the body alone leaves the shade
    // where it is.
    engine::MeshFilter& shade = MeshSlot("Shade", bird.transform(), layer, materials.shade);
    shade.sharedMesh = MakeShadeMesh();
    shade.gameObject().SetActive(false);
    srcBird.shade = &shade.transform();
    birds.srcBird = &srcBird;

    engine::GameObject& feathers = Child("Feathers", birdObject.transform(), layer);
    engine::ParticleSystem& puff = feathers.AddComponent<engine::ParticleSystem>();
    feathers.AddComponent<engine::MeshRenderer>().SetSharedMaterial(materials.feathers);
    FeatherPuff(puff);
    birds.featherEffect = &puff;
    flocks.birds = &birds;

    // Butterflies.
    engine::GameObject& butterflyObject = Child("Butterflies", parent.transform(), layer);
    ButterflyFlock& butterflies = butterflyObject.AddComponent<ButterflyFlock>();
    butterflies.colourings = MakeButterflyColourings();
    butterflies.activeButterflies = &Child("ActiveButterflies", butterflyObject.transform(), layer).transform();
    engine::GameObject& parkedButterflies = Child("DisabledButterflies", butterflyObject.transform(), layer);
    parkedButterflies.SetActive(false);
    butterflies.disabledButterflies = &parkedButterflies.transform();
    butterflies.butterflyTemplate = engine::GameObject::CreatePrefab("Butterfly");
    engine::GameObject& butterfly = *butterflies.butterflyTemplate;
    butterfly.layer = layer;
    Butterfly& srcButterfly = butterfly.AddComponent<Butterfly>();
    // Shares the birds' body material. The slot stays empty here, as the wing meshes are held in
    // colourings.
    srcButterfly.slot = &MeshSlot("Wings", butterfly.transform(), layer, materials.body);
    butterflies.srcButterfly = &srcButterfly;
    flocks.butterflies = &butterflies;
    return flocks;
}

}  // namespace Kestrow::Life
