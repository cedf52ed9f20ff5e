// The flock's population, its spots and take-offs. The flight is in bird_flight.cpp.
#include "presentation/life/bird_flock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "architecture/props/prop_placer.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/particles/particle_system.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "presentation/life/detail/coverage.h"
#include "presentation/life/detail/life_math.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Life {

using detail::Flat;
using detail::Look;
using Sound = IManySoundsManager::SoundType;

namespace {

engine::Random& Rng() { return engine::Runtime::Current().random(); }
float Now() { return static_cast<float>(engine::Time::time()); }

// The clamp is done in double because casting a value outside int32_t is undefined; 2147483520 is
// the largest float below 2^31. Only NaN fails d == d, and it gives 0.
int32_t FloorToInt(float v) {
    const double d = std::floor(static_cast<double>(v));
    return d == d ? static_cast<int32_t>(std::clamp(d, -2147483520.0, 2147483520.0)) : 0;
}
int32_t CeilToInt(float v) {
    const double d = std::ceil(static_cast<double>(v));
    return d == d ? static_cast<int32_t>(std::clamp(d, -2147483520.0, 2147483520.0)) : 0;
}

// Null when there is no master, no flock, or a flock of another class; the spot callbacks below
// then skip their bookkeeping.
BirdFlock* FlockOf(WorldMaster* master) { return master ? dynamic_cast<BirdFlock*>(master->flock) : nullptr; }

}  // namespace

// --- Bird and spot ------------------------------------------------------------------------------

void Bird::OnCloned(const engine::CloneMap& map) {
    // The copied pointers still refer to the template's parts, so they are mapped to the copy's
    // own. The landing link is dropped instead, since a spot holds one bird and the copy has not
    // claimed it.
    body = map.Remap(body);
    shade = map.Remap(shade);
    mf0 = map.Remap(mf0);
    mf1 = map.Remap(mf1);
    landing = nullptr;
}

glm::vec3 BirdLanding::pos() const { return transform().position(); }

void BirdLanding::OnFirstEnable(WorldMaster* master) {
    normal = transform().TransformVector(glm::vec3(-1.0f, 0.0f, 0.0f));
    const BirdFlock* flock = FlockOf(master);
    if (!flock) return;
    const Graphs::NormalCoverage sample = flock->SampleNormalCoverage(pos(), &transform());
    // Away from the roof or wall it sits on; where nothing is built the spot keeps its own axis.
    if (sample.value > 0.0f) normal = detail::Normalize(normal + 0.5f * sample.normal);
}

void BirdLanding::OnEnable(WorldMaster* master) {
    if (BirdFlock* flock = FlockOf(master)) flock->AddOrRemoveLanding(*this, true);
}

void BirdLanding::OnDisable(WorldMaster* master) {
    if (BirdFlock* flock = FlockOf(master)) flock->AddOrRemoveLanding(*this, false);
}

BirdFlock::BirdFlock() = default;
BirdFlock::~BirdFlock() = default;

// --- Population -----------------------------------------------------------------------------------

BirdFlock::PopulationBounds BirdFlock::BoundsFor(int shownSpots) {
    // With 100 spots x is 10 - 6 = 4, so ideal is 4, min 1.6 cut to 1 and max 6.4 cut to 6. Up to
    // 36 spots x is 0 and min is 0; min first reaches 1 at 88 spots. The clamp applies to x, so
    // max can reach 37, which still fits the uint8_t.
    PopulationBounds b;
    if (shownSpots <= 0) return b;
    const float x =
        std::clamp(std::sqrt(static_cast<float>(shownSpots)) - 6.0f, 0.0f, static_cast<float>(absoluteMaxBirdCount));
    b.ideal = static_cast<uint8_t>(std::floor(x));
    b.min = static_cast<uint8_t>(std::max(0.9f * x - 2.0f, 0.0f));
    b.max = static_cast<uint8_t>(std::max(1.1f * x + 2.0f, 0.0f));
    return b;
}

// Recounts lazily: changes in the spot count only set the dirty flag, and whoever needs the bounds
// calls this first. Reading min or max without that call can give bounds for an older spot count.
void BirdFlock::CalculateOptimalLandings() {
    if (!optimalBirdCountDirty) return;
    optimalBirdCountDirty = false;
    const PopulationBounds b = BoundsFor(birdLandingCount);
    idealBirdCount = b.ideal;
    minBirdCount = b.min;
    maxBirdCount = b.max;
}

// Creation starts only below the minimum, but the cluster it begins may grow up to the maximum, so
// a small loss of birds does not set it off again. False means there is nothing to do; true means
// the flock was short when the call began, even if no bird was placed.
bool BirdFlock::IterateBirdCreation() {
    CalculateOptimalLandings();
    if (activeBirdsCount >= minBirdCount) return false;
    if (!propPlacer) return false;
    const float a = Rng().Range(0.2f, 0.6f);
    BirdLanding* centre = nullptr;
    if (!TryGetRandomLanding(centre)) return true;
    const glm::vec3 c = centre->sortPos();
    // The search reaches 0.1 beyond a because c is sortPos(), which lies 0.1 out along the normal;
    // the exact test against a follows. The centre spot may already be occupied, in which case
    // only its free neighbours are filled.
    for (BirdLanding& spot : propPlacer->GetPropIterator<BirdLanding>(c, a + 0.1f)) {
        const glm::vec3 d = spot.pos() - c;
        if (glm::dot(d, d) > a * a || spot.bird) continue;
        if (PerchBird(spot)) break;
    }
    return true;
}

// Draws a square first and then a spot in it, so a spot in a sparse square is likelier to come up
// than one in a crowded square. Empty squares cost an attempt, and the limit of 100 keeps a mostly
// empty world from looping without end. The spot returned may be occupied.
bool BirdFlock::TryGetRandomLanding(BirdLanding*& landing) {
    landing = nullptr;
    const int k = squares ? squares->SquareCount() : 0;
    if (k <= 0) return false;
    engine::Random& random = Rng();
    for (int attempt = 0; attempt < 100; attempt++) {
        squares->ActiveLandings(random.Range(0, k), landingScratch);
        if (landingScratch.empty()) continue;
        landing = landingScratch[static_cast<size_t>(random.Range(0, static_cast<int>(landingScratch.size())))];
        landingScratch.clear();
        return true;
    }
    landingScratch.clear();
    return false;
}

bool BirdFlock::PerchBird(BirdLanding& landing) {
    const float now = Now();
    engine::Random& random = Rng();
    Bird* bird = nullptr;
    // Parked birds are reused before the template is copied; a reused bird keeps its scale and
    // step phase.
    if (disabledBirds && disabledBirds->childCount() > 0) {
        engine::Transform& last = disabledBirds->GetChild(disabledBirds->childCount() - 1);
        bird = last.gameObject().GetComponent<Bird>();
        last.SetParent(activeBirds);
    }
    if (!bird) {
        if (!srcBird) {
            engine::Log::Error("BirdFlock: no bird template");
            // True ends the caller's loop, as the next spot would fail for the same reason.
            return true;
        }
        bird = engine::Instantiate(*srcBird, activeBirds);
        if (!bird) return true;
        // Each new bird gets its own step phase.
        bird->time = now + static_cast<float>(totalBirdCount) / std::numbers::pi_v<float>;
        bird->transform().SetLocalScale(glm::vec3(random.Range(0.8f, 1.2f)));
        totalBirdCount++;
    }
    // Shifts the step start by whole steps until it lies at most one step before now, which keeps
    // the bird's phase. With now 10.0 and time 9.05, floor(3.17) is 3 steps and time becomes 9.95.
    // A start in the future moves back the same way.
    bird->time += std::floor((now - bird->time) / dt) * dt;
    // Appended whatever its x, so the list is only nearly in order until it is sorted again.
    birds.push_back(bird);
    SetState(*bird, State::Stopping);
    // Has to come before GetLandingPos, PlaceShade and the rotation: the first reads the bird's
    // landing without a check, and the second does nothing without one.
    SetLanding(*bird, &landing);
    bird->pos = bird->posMid = GetLandingPos(*bird);
    bird->transform().SetPosition(bird->pos);
    bird->velocityPrev = bird->velocityNext = glm::vec3(0.0f);
    // A fresh bird shows one pose at full size.
    bird->mf0->sharedMesh = nullptr;
    bird->mf0->gameObject().SetActive(false);
    bird->mf1->transform().SetLocalScale(glm::vec3(1.0f));
    // One bird in ten starts in the landing pose; the rest split evenly, about 45% each, between
    // half sitting and sitting.
    if (random.value() < 0.1f) {
        bird->mf1->sharedMesh = landMesh;
    } else {
        bird->mf1->sharedMesh = random.value() < 0.5f ? halfSitMesh : sitMesh;
    }
    PlaceShade(*bird);
    bird->rotation0 = bird->rotation1 = PerchedRotation(landing, static_cast<float>(random.Range(-20, 20)));
    activeBirdsCount++;
    // Equality is enough here: creation starts below the minimum, which is never above the
    // maximum, and adds one bird at a time.
    if (activeBirdsCount == maxBirdCount) return true;
    PlaySound(Sound::BirdAppear, bird->pos);
    return false;
}

void BirdFlock::OnReset() {
    for (size_t i = birds.size(); i-- > 0;) {
        Bird& bird = *birds[i];
        bird.mf0->sharedMesh = glideMesh;
        bird.mf1->sharedMesh = glideMesh;
        // Goes through SetLanding so that the spot, its neighbours' counts and assignedBirdsCount
        // are all released along with the bird.
        SetLanding(bird, nullptr);
        Park(bird);
        bird.statePrev = bird.stateNext = State::Leaving;
    }
    birds.clear();
    activeBirdsCount = 0;
    // The flag forces the recount, which would otherwise return at once. birdLandingCount is kept,
    // since spots report their own coming and going.
    optimalBirdCountDirty = true;
    CalculateOptimalLandings();
}

// --- Take-off ---------------------------------------------------------------------------------------

void BirdFlock::UprootBird(Bird& bird, float speed) {
    // Only a perched bird needs a launch velocity; one already in the air keeps its own and just
    // changes state. The normal has to be read before SetLanding below drops the link.
    if (bird.stateNext == State::Stopped) {
        const glm::vec3 normal = bird.landing ? bird.landing->normal : glm::vec3(0.0f);
        const glm::vec3 v = (normal + 0.5f * detail::InsideUnitSphere(Rng())) * speed;
        bird.velocityPrev = bird.velocityNext = v;
        // At t = 0.25 posMid becomes pos + 0.25 v. The step's path starts at posMid - v / 2, so a
        // quarter of the way along it is exactly at pos and the bird does not jump when it takes
        // off.
        const float t = detail::StepFraction(Now(), bird.time, dt);
        // The current step's path goes through where the bird is now.
        bird.posMid = glm::mix(bird.pos - v * 0.5f, bird.pos + v * 0.5f, 1.0f - t);
    }
    // SetLanding stamps lastActionTime with now and SetState then moves it up to a second later,
    // so the order decides which value stays.
    SetLanding(bird, nullptr);
    SetState(bird, State::Boiding);
    bird.mf1->sharedMesh = flapMesh;
    PlaySound(Sound::BirdTakeoff, bird.pos);
    PlaySound(Sound::BirdTakeoff1, bird.pos);
}

// Relies on the list's order by pos.x: for p.x = 10 and radius 2 it starts at the first bird with
// x of 8 or more and stops past 12. UprootBird changes neither pos nor the list, so the iterator
// stays valid.
void BirdFlock::UprootRadius(glm::vec3 p, float radius, float speed) {
    const float from = p.x - radius;
    auto it = std::lower_bound(birds.begin(), birds.end(), from, [](const Bird* b, float x) { return b->pos.x < x; });
    for (; it != birds.end() && (*it)->pos.x <= p.x + radius; ++it) {
        const glm::vec3 d = (*it)->pos - p;
        if (glm::dot(d, d) <= radius * radius) UprootBird(**it, speed);
    }
}

void BirdFlock::UprootAllBirds() {
    for (Bird* bird : birds) {
        if (bird->landing) UprootBird(*bird, 1.0f);
    }
}

// --- Spots and bookkeeping ---------------------------------------------------------------------------

void BirdFlock::AddOrRemoveLanding(BirdLanding& landing, bool landingAdded) {
    if (landingAdded) {
        // SetBird only passes on changes, so a spot that appears among perched birds has to count
        // them itself. The sum starts from zero because removal clears it.
        if (assignedBirdsCount != 0 && propPlacer) {
            const glm::vec3 p = landing.pos();
            for (BirdLanding& other : propPlacer->GetPropIterator<BirdLanding>(p, 1.2f)) {
                const glm::vec3 d = other.pos() - p;
                if (glm::dot(d, d) <= landingNeigbourSqRadius && other.bird) landing.neighbourCount++;
            }
        }
        // The first spot to appear gives the orbit its starting point.
        if (birdLandingCount == 0) orbitPos = orbitTarget = landing.targetPos();
        birdLandingCount++;
        optimalBirdCountDirty = true;
        return;
    }
    // Lowered before the bird is dealt with, so the recount below judges the flock by the spots
    // that remain.
    birdLandingCount--;
    optimalBirdCountDirty = true;
    if (Bird* bird = landing.bird) {
        CalculateOptimalLandings();
        // A surplus bird is parked on the spot in a puff of feathers; otherwise it takes off and
        // stays in the flock. Here it leaves the list and the count together, as activeBirdsCount
        // must not include parked birds.
        if (activeBirdsCount > maxBirdCount) {
            SetLanding(*bird, nullptr);
            SetState(*bird, State::Leaving);
            const auto it = std::find(birds.begin(), birds.end(), bird);
            if (it != birds.end()) birds.erase(it);
            Park(*bird);
            if (featherEffect) {
                featherEffect->transform().SetPositionAndRotation(landing.pos(), Look(landing.normal));
                featherEffect->Play();
            }
            activeBirdsCount--;
        } else {
            UprootBird(*bird, 1.0f);
        }
    }
    // Cleared last, since releasing the bird above may still lower this spot's own count.
    landing.neighbourCount = 0;
}

void BirdFlock::SetState(Bird& bird, State state) {
    if (state == State::Landing && !bird.landing) engine::Log::Error("No landing");
    // Only stateNext changes; statePrev keeps the old state. The random part puts lastActionTime
    // up to a second ahead, so birds set off together do not act again in unison.
    bird.stateNext = state;
    bird.lastActionTime = Now() + Rng().value();
}

// The one place that changes both ends of the link. The old spot is released before the new one is
// taken, and a repeated call returns early so that the counts move once.
void BirdFlock::SetLanding(Bird& bird, BirdLanding* landing) {
    if (bird.landing == landing) return;
    if (bird.landing) SetBird(*bird.landing, nullptr);
    if (landing) SetBird(*landing, &bird);
    bird.landing = landing;
    bird.lastActionTime = Now();
}

void BirdFlock::SetBird(BirdLanding& landing, Bird* bird) {
    if (landing.bird == bird) return;
    if (landing.bird && bird) engine::Log::Error("landing.bird");
    landing.bird = bird;
    assignedBirdsCount = static_cast<uint8_t>(assignedBirdsCount + (bird ? 1 : -1));
    if (!propPlacer) return;
    const glm::vec3 p = landing.pos();
    // The search is a little wider than the 1.1 limit, and the squared distance test settles it.
    // The spot finds itself at distance 0, so its own bird is included in its count.
    for (BirdLanding& other : propPlacer->GetPropIterator<BirdLanding>(p, 1.2f)) {
        const glm::vec3 d = other.pos() - p;
        if (glm::dot(d, d) > landingNeigbourSqRadius) continue;
        other.neighbourCount = static_cast<uint8_t>(other.neighbourCount + (bird ? 1 : -1));
    }
}

glm::vec3 BirdFlock::GetLandingPos(const Bird& bird) const {
    return bird.landing->transform().TransformPoint(glm::vec3(-0.04f * bird.transform().localScale().x, 0.0f, 0.0f));
}

// Chunks are 2 units wide, hence the halving. For a coordinate of 5 and radius 1.2, 1.9 floors to
// 1 and 3.1 rises to 4, so chunks 1 to 3 are searched.
Veln::Utils::int3x2 BirdFlock::GetSearchCoordinates(glm::vec3 pos, float radius) {
    const glm::vec3 lo = (pos - radius) * 0.5f;
    const glm::vec3 hi = (pos + radius) * 0.5f;
    return Veln::Utils::int3x2(glm::ivec3(FloorToInt(lo.x), FloorToInt(lo.y), FloorToInt(lo.z)),
                               glm::ivec3(CeilToInt(hi.x), CeilToInt(hi.y), CeilToInt(hi.z)));
}

Graphs::NormalCoverage BirdFlock::SampleNormalCoverage(glm::vec3 pos, const engine::Transform* in) const {
    return detail::SampleCoverage(graph, pos, in);
}

void BirdFlock::ShownPoses(std::vector<ShownPose>& out) const {
    out.clear();
    for (size_t i = birds.size(); i-- > 0;) {
        const Bird& bird = *birds[i];
        // An inactive mf0 is ignored whatever its scale, and at equal scales mf1 wins.
        const bool mf0Larger = bird.mf0->gameObject().activeSelf() &&
                               bird.mf0->transform().localScale().x > bird.mf1->transform().localScale().x;
        const engine::MeshFilter& slot = mf0Larger ? *bird.mf0 : *bird.mf1;
        if (!slot.sharedMesh) continue;
        out.push_back(ShownPose{slot.sharedMesh.get(), bird.body->localToWorldMatrix()});
    }
}

// --- Helpers ------------------------------------------------------------------------------------------

void BirdFlock::Park(Bird& bird) { bird.transform().SetParent(disabledBirds); }

void BirdFlock::PlaceShade(Bird& bird) const {
    if (!bird.shade || !bird.landing) return;
    const engine::Transform& spot = bird.landing->transform();
    bird.shade->SetPositionAndRotation(spot.position(), spot.rotation() * engine::Euler(-90.0f, 90.0f, 0.0f));
}

// For an upright spot with flattened normal (1, 0, 0) the look direction is (1, -0.4, 0): outward
// and a little down. The turn multiplies from the left, so it is about the world's y axis and not
// the tilted body's.
glm::quat BirdFlock::PerchedRotation(const BirdLanding& landing, float turnDegrees) const {
    const glm::vec3 n = Flat(landing.normal);
    const glm::vec3 u = landing.transform().up();
    return engine::Euler(0.0f, turnDegrees, 0.0f) * Look(glm::vec3(n.x - u.x, -0.4f * u.y, n.z - u.z));
}

void BirdFlock::PlaySound(Sound type, glm::vec3 pos) const {
    if (master && master->manySoundsManager) master->manySoundsManager->PlaySound(type, pos, 0.0f, 1.0f);
}

}  // namespace Kestrow::Life
