// The flock's frame: every live bird takes at most one fixed 0.3 s step on its own phase, choosing
// the displacement of the step by the rules of its state, and is drawn on the step's curve with
// its rotation and pose meshes blended in between.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "architecture/props/prop_placer.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "presentation/life/bird_flock.h"
#include "presentation/life/detail/life_math.h"
#include "util/extra_math.h"
#include "util/scene/scene_functions.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Life {

using detail::ClampLength;
using detail::Flat;
using detail::Look;
using detail::MoveTowards;
using detail::Nlerp;
using detail::Normalize;
using Veln::Utils::ExtraMath;

namespace {

// Every draw advances the runtime's shared generator, so adding or reordering draws changes the
// values that come after.
engine::Random& Rng() { return engine::Runtime::Current().random(); }
float Now() { return static_cast<float>(engine::Time::time()); }

// Added to a bird's acceleration before banking, so that a bird in steady flight has straight up
// as its up direction.
constexpr glm::vec3 kLift(0.0f, 0.5f, 0.0f);
// A Leaving bird is parked once this far outside the view (in viewport units) or this far outside
// the built area (in hex steps).
constexpr float kViewMargin = 0.2f;
constexpr int kBoundsMargin = 400;
// Obstacle samples along one step; the speed is about 1 per step, so this is never reached.
constexpr int kMaxSamples = 16;

// The two states that can do without a landing spot. In the others Step dereferences bird.landing,
// so it uses this test to catch a missing spot first.
bool Flying(BirdState s) { return s == BirdState::Boiding || s == BirdState::Leaving; }

}  // namespace

// The order of the passes matters. Sorting comes before stepping because Flock scans neighbours by
// x order, and drawing comes last because it writes the pos that sorting and Flock read. During
// the step pass all birds are therefore seen at the positions of their last draw.
void BirdFlock::OnUpdate() {
    const float now = Now();

    if (readAcceleration) {
        const glm::vec3 a = readAcceleration();
        const float unscaled = static_cast<float>(engine::Time::unscaledTime());
        // Compares squared lengths, which spares a root. Despite its name, timeSinceLastShake
        // holds the unscaled time at which the last shake happened, not the time elapsed since.
        if (glm::dot(a, a) >= sqrShakeDetectionThreshold && unscaled >= timeSinceLastShake + minShakeInterval) {
            UprootAllBirds();
            timeSinceLastShake = unscaled;
        }
    }

    size_t n = birds.size();

    CalculateOptimalLandings();
    // Calls Leaving birds back. It starts below the minimum but fills up to the ideal count, so
    // the flock does not hover at the threshold; it stops early when no Leaving bird is left.
    if (activeBirdsCount < minBirdCount) {
        for (size_t i = 0; i < n && activeBirdsCount < idealBirdCount; i++) {
            if (birds[i]->stateNext != State::Leaving) continue;
            SetState(*birds[i], State::Boiding);
            activeBirdsCount++;
        }
    }

    if (birdLandingCount >= 1) Orbit(now);
    SortPass(n);

    // Step takes i and n by reference, because a bird that is parked is erased from the list in
    // the middle of this loop.
    for (size_t i = 0; i < n; i++) {
        Bird& bird = *birds[i];
        // One step per frame at most. With steps of 0.3 s a bird at time 1.0 steps once now passes
        // 1.3; after a long frame it catches up over the following frames.
        if (now > bird.time + dt) Step(bird, i, n);
    }
    for (Bird* bird : birds) Draw(*bird, now);
}

// Moves the point the free birds steer for. lastOrbitTime in fact holds the moment of the next
// change, 8 to 20 s ahead. The new target is a random landing or a point in the built area widened
// by 8 hex steps, in either case scattered by up to 7 units.
void BirdFlock::Orbit(float now) {
    if (now > lastOrbitTime) {
        engine::Random& random = Rng();
        lastOrbitTime = now + static_cast<float>(random.Range(8, 20));
        glm::vec3 target(0.0f);
        BirdLanding* spot = nullptr;
        // The landing is asked for only if the draw comes out below 0.5; when none is found, the
        // choice falls through to the built area.
        if (random.value() < 0.5f && TryGetRandomLanding(spot)) {
            target = spot->targetPos();
        } else {
            const IGraph* g = master ? master->graph : nullptr;
            const Veln::Utils::int3x2 b = g ? g->GetBounds() : Veln::Utils::int3x2();
            const glm::vec3 lo(b.c0), hi(b.c1);
            const glm::vec3 cube(random.Range(lo.x - 8.0f, hi.x + 8.0f), random.Range(lo.y - 8.0f, hi.y + 8.0f),
                                 random.Range(lo.z - 8.0f, hi.z + 8.0f));
            const glm::vec2 plane = GridGenerator::HexToPlane(cube);
            const int height = g ? g->GetBoundsHeight() : 0;
            target = glm::vec3(plane.x, static_cast<float>(random.Range(0, height)), plane.y);
        }
        const glm::vec3 ball = detail::InsideUnitSphere(random);
        target += ball * random.Range(0.0f, 7.0f);
        // Keeps the target, and so the flock's course, above height 0 after the scatter.
        target.y = std::max(target.y, 0.4f);
        orbitTarget = target;
    }
    // The point glides at 10 units a second instead of jumping, so the flock turns gradually.
    orbitPos = MoveTowards(orbitPos, orbitTarget, 10.0f * engine::Time::deltaTime());
}

// A single bubble pass by x, not a full sort: x values 3, 2, 1 become 2, 1, 3. Birds move little
// between frames, so repeated passes keep the list nearly ordered at linear cost. For a frame or
// so Flock may miss a neighbour that is still out of place.
void BirdFlock::SortPass(size_t count) {
    if (count < 2) return;
    size_t running = 0;
    for (size_t i = 1; i < count; i++) {
        if (birds[running]->pos.x > birds[i]->pos.x) std::swap(birds[running], birds[i]);
        running = i;
    }
}

// Ends the bird's finished step and chooses the next. What was "next" first becomes "previous"
// (velocity, state, mesh, rotation), and only then may the state rules overwrite the "next"
// values. velocityNext is a displacement for the whole step, not a speed per second.
void BirdFlock::Step(Bird& bird, size_t& index, size_t& count) {
    const float now = Now();
    engine::Random& random = Rng();
    bird.velocityPrev = bird.velocityNext;
    bird.posMid += bird.velocityNext;
    // Adds dt instead of copying the current time, so each bird keeps its own phase and the steps
    // stay spread over the frames.
    bird.time += dt;
    bird.statePrev = bird.stateNext;
    bird.mf0->sharedMesh = bird.mf1->sharedMesh;
    bird.rotation0 = bird.rotation1;
    // Seconds since the bird's last action; the waiting times in the rules below are measured
    // against it.
    const float e = now - bird.lastActionTime;

    // A bird meant to be on a spot that has none (only a bookkeeping fault can do that) flies on.
    if (!bird.landing && !Flying(bird.stateNext)) SetState(bird, State::Boiding);

    bool steer = true;
    switch (bird.stateNext) {
    case State::Boiding:
        // Sheds one surplus bird per step. It falls through, so the bird already flies this step
        // as a Leaving one.
        if (activeBirdsCount > maxBirdCount) {
            activeBirdsCount--;
            SetState(bird, State::Leaving);
        }
        [[fallthrough]];
    case State::Leaving:
        if (bird.landing) {
            steer = false;
            // After 9 s the bird gives up a spot it has not reached. steer is already off, so for
            // this step it holds its course.
            if (e > 9.0f) {
                SetLanding(bird, nullptr);
            } else {
                const glm::vec3 target = bird.landing->targetPos();
                const glm::vec3 d = ClampLength(target - bird.posMid, 1.0f);
                // The pull toward the spot is 0.1 until 6 s and grows to 0.8 at 9 s; at 7.5 s it
                // is 0.1 + 0.7 * 0.5 = 0.45.
                const float w = std::clamp(0.1f + 0.7f * std::clamp((e - 6.0f) / 3.0f, 0.0f, 1.0f), 0.0f, 1.0f);
                bird.velocityNext += (2.0f * d - bird.velocityNext) * w;
                if (glm::length(target - bird.posMid) < 1.5f) {
                    SetState(bird, State::Landing);
                    return;
                }
            }
        }
        if (!FreeFlight(bird, index, e, steer)) {
            // Erasing, rather than swapping in the last bird, keeps the x order Flock relies on.
            // The bird was parked already and must not be touched after this.
            birds.erase(birds.begin() + static_cast<std::ptrdiff_t>(index));
            index--;  // wraps below zero; the loop's increment brings it back
            count--;
            return;
        }
        break;
    case State::Landing: {
        const BirdLanding& spot = *bird.landing;
        bird.mf1->sharedMesh = landMesh;
        const glm::vec3 l = GetLandingPos(bird);
        const glm::vec3 n = Flat(spot.normal);
        const glm::vec3 u = spot.transform().up();
        const glm::quat k = Look(glm::vec3(0.7f * n.x - u.x, 0.0f, 0.7f * n.z - u.z));
        const glm::vec3 d = l - bird.posMid;
        const float distance = glm::length(d);
        // Close enough to cover the rest in one step: the displacement is exactly the remaining
        // way, so the bird ends on the spot.
        if (distance < 0.3f) {
            bird.velocityNext = d;
            bird.rotation1 = Nlerp(bird.rotation0, k, 0.3f);
            SetState(bird, State::Stopping);
        } else {
            // The approach point slides from 0.3 out along the normal down to the spot.
            const glm::vec3 q = l + (spot.targetPos() - l) * std::min(distance + 0.1f, 1.0f);
            // At a distance of 0.5, q lies 0.6 of the way from the spot out to targetPos; from 0.9
            // on it is targetPos itself. The wanted step is at most 0.7 long and the velocity
            // changes by at most 0.8, so the approach has no jerks.
            const glm::vec3 v = ClampLength(q - bird.posMid, 0.7f);
            bird.velocityNext = MoveTowards(bird.velocityNext, v, 0.8f);
            bird.rotation1 = Nlerp(Look(bird.velocityNext, bird.velocityNext - bird.velocityPrev + kLift), k, 0.1f);
        }
        break;
    }
    case State::Stopping:
        // The bird is on the spot now. velocityPrev still holds the last move, so the curve of
        // this step brings it to rest.
        bird.velocityNext = glm::vec3(0.0f);
        SetState(bird, State::Stopped);
        bird.mf1->sharedMesh = halfSitMesh;
        PlaceShade(bird);
        bird.rotation1 = PerchedRotation(*bird.landing, static_cast<float>(random.Range(-20, 20)));
        break;
    case State::Stopped: {
        bird.velocityNext = glm::vec3(0.0f);
        // A perched bird acts at most once every 3 s; the line below restarts the wait whichever
        // action is drawn.
        if (e <= 3.0f) break;
        bird.lastActionTime = now;
        BirdLanding& spot = *bird.landing;
        // For a unit normal this means within about 18 degrees of straight up.
        const bool facingUp = spot.normal.y > 0.95f;
        // The second draw happens only if the first fails: 10% try to hop, 0.9 * 0.3 = 27% change
        // pose and the other 63% turn on the spot.
        if (random.value() < 0.1f) {
            // Hop to a free spot nearby if it has more company than this one.
            float best = static_cast<float>(spot.neighbourCount) * 0.3f + 0.2f * random.value();
            BirdLanding* winner = nullptr;
            const glm::vec3 p = spot.pos();
            if (propPlacer) {
                for (BirdLanding& other : propPlacer->GetPropIterator<BirdLanding>(p, 0.9f)) {
                    const glm::vec3 d = other.pos() - p;
                    const float sq = glm::dot(d, d);
                    // Narrows the search to 0.8 (0.64 squared) and skips spots that are taken.
                    if (sq > 0.64f || other.bird) continue;
                    // Company counts 0.3 per neighbour, less the squared distance, plus up to 0.2
                    // of chance. From a spot with 1 neighbour (0.3 to 0.5), a spot with 3 at a
                    // distance of 0.5 wins every time: 0.9 - 0.25 = 0.65.
                    const float score = static_cast<float>(other.neighbourCount) * 0.3f - sq + 0.2f * random.value();
                    if (score >= best) {
                        best = score;
                        winner = &other;
                    }
                }
            }
            if (winner) {
                SetLanding(bird, nullptr);
                SetLanding(bird, winner);
                // The hop covers the whole way in one step and then goes through Stopping like any
                // landing.
                bird.velocityNext = GetLandingPos(bird) - bird.posMid;
                bird.mf1->sharedMesh = landMesh;
                bird.rotation1 = Look(Flat(bird.velocityNext));
                SetState(bird, State::Stopping);
            }
        } else if (random.value() < 0.3f) {
            // Only a spot that faces up allows standing; on a slope the bird sits or half sits.
            if (facingUp) {
                const bool stand = random.value() < 0.5f;
                bird.mf1->sharedMesh = stand ? standMesh : sitMesh;
                glm::vec3 p = GetLandingPos(bird);
                if (stand) p.y += 0.01f * bird.transform().localScale().y;
                bird.velocityNext = p - bird.posMid;
            } else {
                bird.mf1->sharedMesh = random.value() < 0.5f ? halfSitMesh : sitMesh;
            }
        } else {
            const float a = facingUp ? 40.0f : 20.0f;
            bird.rotation1 = PerchedRotation(spot, random.Range(-a, a));
        }
        break;
    }
    }
    EndOfStep(bird);
}

// Chooses the step of a bird in the air: steering, neighbours, the check for having left,
// obstacles, a landing, and last the pose, which needs the final velocity. Returns false if the
// bird was parked, and the caller must then drop it from the list.
bool BirdFlock::FreeFlight(Bird& bird, size_t index, float e, bool steer) {
    if (steer) {
        bird.velocityNext.y *= 0.7f;
        // A Leaving bird keeps its level heading, the others turn toward the orbit point. The
        // blend by a fifth is normalized, so the bird covers about 1 unit per step before
        // neighbours and obstacles act on it.
        const glm::vec3 h =
            bird.stateNext == State::Leaving ? Normalize(Flat(bird.velocityPrev)) : Normalize(orbitPos - bird.posMid);
        bird.velocityNext = Normalize(bird.velocityNext + (h - bird.velocityNext) * 0.2f);
    }

    Flock(bird, index);

    if (bird.stateNext == State::Leaving) {
        // Without a camera only the distance from the built area can end the flight.
        bool gone = mainCamera && !Veln::Utils::SceneFunctions::InView(*mainCamera, bird.posMid, kViewMargin);
        if (!gone && master && master->graph) {
            const Veln::Utils::int3x2 b = master->graph->GetBounds();
            const Veln::Utils::int3x2 wide(b.c0 - kBoundsMargin, b.c1 + kBoundsMargin);
            gone = !ExtraMath::Contains(wide, GridGenerator::PlaneToHex(glm::vec2(bird.posMid.x, bird.posMid.z)));
        }
        if (gone) {
            Park(bird);
            return false;
        }
    }

    const float speed = glm::length(bird.velocityNext);
    if (speed > 0.0f) {
        const float samples = std::ceil(2.0f * speed);
        // Compared as a float before the cast, so a huge or undefined length gives the cap and not
        // an invalid conversion. A speed of 1 gives 2 samples, one and two displacements ahead.
        const int m = samples < static_cast<float>(kMaxSamples) ? static_cast<int>(samples) : kMaxSamples;
        for (int k = 1; k <= m; k++) {
            const glm::vec3 p =
                bird.posMid + bird.velocityNext * (2.0f * static_cast<float>(k) / static_cast<float>(m));
            const Graphs::NormalCoverage sample = SampleNormalCoverage(p);
            if (sample.value > 0.0f) {
                // Pushes away from the first obstacle met, harder the more it covers the sample;
                // later samples are not looked at.
                bird.velocityNext += Normalize(sample.normal) * (2.0f * sample.value);
                break;
            }
        }
    }

    if (e > 8.0f && bird.stateNext == State::Boiding) {
        if (BirdLanding* spot = GetLanding(bird)) {
            SetLanding(bird, spot);
            SetState(bird, State::Landing);
            bird.velocityNext =
                MoveTowards(bird.velocityNext, ClampLength(spot->targetPos() - bird.posMid, 0.7f), 0.5f);
        }
    }

    // Bank toward the acceleration; flap when climbing or turning hard, glide level otherwise.
    const glm::vec3 a = bird.velocityNext - bird.velocityPrev + kLift;
    // Steady level flight at speed 1 gives 0.5 - 1 + 0.2 = -0.3, a glide. A right-angle turn at
    // that speed gives 1.5 - 1 + 0.2 = 0.7, a flap.
    const float lift = glm::length(a) - glm::length(bird.velocityNext) + 0.2f;
    bird.mf1->sharedMesh = lift > 0.6f ? flapMesh : flyMesh;
    // Above a lift of 0.7 the nose is levelled: at 0.85 half the vertical part remains, from 1 on
    // none.
    const float keep = std::clamp((1.0f - lift) / 0.3f, 0.0f, 1.0f);
    bird.rotation1 = Look(glm::vec3(bird.velocityNext.x, keep * bird.velocityNext.y, bird.velocityNext.z), a);
    return true;
}

// Adjusts velocityNext by up to 7 flying neighbours closer than 2 units. The scan starts at the
// bird's own index and goes outward to both sides in turn, so it finds those nearest in x first
// and need not look at the whole flock.
void BirdFlock::Flock(Bird& bird, size_t index) const {
    const float now = Now();
    const glm::vec3 own = bird.pos;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(birds.size());
    std::ptrdiff_t up = static_cast<std::ptrdiff_t>(index) + 1;
    std::ptrdiff_t down = static_cast<std::ptrdiff_t>(index) - 1;
    bool upOpen = true, downOpen = true, upwards = true;
    int found = 0;
    glm::vec3 sum(0.0f);
    float weight = 0.0f;
    while (found < 7 && (upOpen || downOpen)) {
        const bool goUp = (upwards && upOpen) || !downOpen;
        upwards = !upwards;
        const Bird* other = nullptr;
        if (goUp) {
            // In a list ordered by x everything further on is at least as far away, so this side
            // can be closed.
            if (up >= size || birds[static_cast<size_t>(up)]->pos.x - own.x > 2.0f) {
                upOpen = false;
                continue;
            }
            other = birds[static_cast<size_t>(up++)];
        } else {
            if (down < 0 || own.x - birds[static_cast<size_t>(down)]->pos.x > 2.0f) {
                downOpen = false;
                continue;
            }
            other = birds[static_cast<size_t>(down--)];
        }
        if (!Flying(other->stateNext)) continue;
        const glm::vec3 d = other->pos - own;
        const float delta = glm::length(d);
        // A bird exactly on top of this one gives no direction to keep away along.
        if (!(delta < 2.0f) || delta < 1e-6f) continue;
        found++;
        // Birds step on different phases, so the neighbour's velocity is taken at the present
        // moment, between its two step values.
        const glm::vec3 w =
            glm::mix(other->velocityPrev, other->velocityNext, detail::StepFraction(now, other->time, dt));
        // f falls from 1 at no distance to 0.5 at 2 units. The keep-away term changes sign at f =
        // 0.6, a distance of 1.6: nearer birds repel, those between 1.6 and 2 attract. The other
        // term matches the neighbour's velocity.
        const float f = 1.0f - delta / 4.0f;
        const float f3 = f * f * f;
        sum += -(d / delta) * ((f - 0.6f) * f3) + (w - bird.velocityNext) * f3;
        weight += f * f;
    }
    // With no neighbour the weight is 0, and the test avoids dividing by it.
    if (weight > 0.0f) bird.velocityNext += sum / weight;
}

// Picks a free spot within 1 unit of where the step would end, and null if none fits. The spot
// must lie ahead: a cosine of 0.8 is about 37 degrees off the heading.
BirdLanding* BirdFlock::GetLanding(const Bird& bird) {
    if (!propPlacer) return nullptr;
    const glm::vec3 h = Normalize(bird.velocityNext);
    const glm::vec3 c = bird.posMid + bird.velocityNext;
    BirdLanding* best = nullptr;
    float bestScore = 0.0f;
    for (BirdLanding& spot : propPlacer->GetPropIterator<BirdLanding>(c, 1.1f)) {
        const glm::vec3 d = spot.pos() - c;
        if (glm::dot(d, d) > 1.0f || spot.bird) continue;
        const float g = glm::dot(h, Normalize(spot.targetPos() - bird.posMid));
        if (g < 0.8f) continue;
        // Two neighbours make up for 0.2 of alignment. On a tie the spot found first stays.
        const float score = g + 0.1f * static_cast<float>(spot.neighbourCount);
        if (!best || score > bestScore) {
            best = &spot;
            bestScore = score;
        }
    }
    return best;
}

// Sets up the blend for the step. mf0 is shown only if the pose changes; otherwise mf1 must be put
// back to full size here, because Draw scales it only while mf0 is active.
void BirdFlock::EndOfStep(Bird& bird) const {
    if (bird.mf0->sharedMesh != bird.mf1->sharedMesh) {
        bird.mf0->gameObject().SetActive(true);
    } else {
        bird.mf0->gameObject().SetActive(false);
        bird.mf1->transform().SetLocalScale(glm::vec3(1.0f));
    }
}

// Places the bird for this frame. The pos written here is what the next frame's sorting and
// neighbour search use.
void BirdFlock::Draw(Bird& bird, float now) {
    const float t = detail::StepFraction(now, bird.time, dt);
    bird.pos = detail::StepCurve(bird.posMid, bird.velocityPrev, bird.velocityNext, t);
    if (bird.body) bird.body->SetPositionAndRotation(bird.pos, Nlerp(bird.rotation0, bird.rotation1, t));
    if (bird.shade) {
        const bool before = bird.statePrev == State::Stopped;
        const bool after = bird.stateNext == State::Stopped;
        // The shade exists only in steps that start or end perched. It grows or shrinks with t, so
        // halfway through leaving from a sitting pose its scale is 0.22 * 0.5 = 0.11.
        if (!before && !after) {
            bird.shade->gameObject().SetActive(false);
        } else {
            const float a = before ? (bird.mf0->sharedMesh == standMesh ? 0.7f : 1.0f) : 0.0f;
            const float b = after ? (bird.mf1->sharedMesh == standMesh ? 0.7f : 1.0f) : 0.0f;
            bird.shade->gameObject().SetActive(true);
            bird.shade->SetLocalScale(glm::vec3(0.22f * glm::mix(a, b, t)));
        }
    }
    if (bird.mf0->gameObject().activeSelf()) {
        // The old pose shrinks late and the new one grows early. Halfway both are at 1 - 0.125 =
        // 0.875, so the bird keeps nearly its full size during the change.
        bird.mf0->transform().SetLocalScale(glm::vec3(1.0f - t * t * t));
        const float s = 1.0f - t;
        bird.mf1->transform().SetLocalScale(glm::vec3(1.0f - s * s * s));
    }
}

}  // namespace Kestrow::Life
