/*
 * Keeps a small population of butterflies in proportion to the shown spots and flies them around
 * those spots. Spots report being shown or hidden, which adds, parks or frees a butterfly; the
 * children of activeButterflies are the live ones, so reparenting alone changes the population.
 * Each update first advances the butterflies whose step has run out and then places them all on
 * the curve of their current step. A butterfly hovers over the spot it holds, now and then
 * switches to another or settles on it, and later takes off again. Links between butterfly and
 * spot go through SetLanding, which keeps both ends in agreement.
 */
#include "presentation/life/butterfly_flock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/geometric.hpp>

#include "architecture/props/prop_placer.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/noise.h"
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

namespace {

engine::Random& Rng() { return engine::Runtime::Current().random(); }
float Now() { return static_cast<float>(engine::Time::time()); }

ButterflyFlock* FlockOf(WorldMaster* master) {
    return master ? dynamic_cast<ButterflyFlock*>(master->butterflyFlock) : nullptr;
}

// Clamped in double so the cast to int stays defined; NaN, the only value not equal to itself,
// gives 0.
int RoundToInt(float v) {
    const double r = std::nearbyint(static_cast<double>(v));
    return r == r ? static_cast<int>(std::clamp(r, -2147483520.0, 2147483520.0)) : 0;
}

bool IsNaN(glm::vec3 v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

}  // namespace

// NaN is spelled out by hand because printf's text for it varies between platforms: (1, NaN, 2.5)
// gives "(1.00, NaN, 2.50)". A huge value is cut to fit the buffer.
std::string VectorText(glm::vec3 v) {
    std::string text = "(";
    for (int i = 0; i < 3; i++) {
        if (i > 0) text += ", ";
        if (std::isnan(v[i])) {
            text += "NaN";
        } else {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(v[i]));
            text += buffer;
        }
    }
    return text + ")";
}

void Butterfly::OnCloned(const engine::CloneMap& map) {
    slot = map.Remap(slot);
    landing = nullptr;
}

void ButterflyLanding::OnEnable(WorldMaster* master) {
    if (ButterflyFlock* flock = FlockOf(master)) flock->AddLanding(*this);
}

void ButterflyLanding::OnDisable(WorldMaster* master) {
    if (ButterflyFlock* flock = FlockOf(master)) flock->RemoveLanding(*this);
}

ButterflyFlock::ButterflyFlock() = default;
ButterflyFlock::~ButterflyFlock() = default;

// --- Population -----------------------------------------------------------------------------------

int ButterflyFlock::AddTarget(int n) { return RoundToInt(static_cast<float>(n) * 0.05f * 0.9f); }
// About one butterfly per twenty spots, with a gap between the two targets. At 200 spots
// butterflies are added below 9 and parked above 11, so spots flickering in and out do not cause
// constant changes.
int ButterflyFlock::RemoveTarget(int n) { return RoundToInt(static_cast<float>(n) * 0.05f * 1.1f); }

int ButterflyFlock::liveCount() const { return activeButterflies ? activeButterflies->childCount() : 0; }

void ButterflyFlock::AddLanding(ButterflyLanding& landing) {
    landingCount++;
    // landingCount already includes the new spot. The target first rounds up to 1 at the twelfth
    // spot (0.54). At most one butterfly is added per spot shown.
    if (liveCount() >= std::min(AddTarget(landingCount), absoluteMaxButterflyCount)) return;
    engine::Random& random = Rng();
    Butterfly* b = nullptr;
    if (disabledButterflies && disabledButterflies->childCount() > 0) {
        b = disabledButterflies->GetChild(0).gameObject().GetComponent<Butterfly>();
    }
    if (!b) {
        if (!srcButterfly) {
            engine::Log::Error("ButterflyFlock: no butterfly template");
            return;
        }
        b = engine::Instantiate(*srcButterfly, activeButterflies);
        if (!b) return;
        b->transform().SetLocalScale(glm::vec3(random.Range(0.8f, 1.2f)));
        // The upper bound is at least 1, so without colourings the index is simply 0.
        b->colouring = static_cast<uint8_t>(random.Range(0, std::max(static_cast<int>(colourings.size()), 1)));
    }
    b->transform().SetParent(activeButterflies);
    const engine::Transform& spot = landing.transform();
    const glm::vec3 p = spot.position();
    const glm::quat q = spot.rotation();
    b->transform().SetPositionAndRotation(p, q);
    b->pos = b->posMid = p;
    b->velocityPrev = b->velocityNext = glm::vec3(0.0f);
    b->rotation0 = b->rotation1 = q;
    b->time = Now() - static_cast<float>(random.Range(0, 2));
    // Half start in flight over the spot. The others start perched, so overall about 10% show
    // SitFlap and 40% Sit.
    if (random.value() < 0.5f) {
        b->state = State::Flying;
        Show(*b, Pose::Flap);
    } else {
        b->state = State::Stopped;
        Show(*b, random.value() < 0.2f ? Pose::SitFlap : Pose::Sit);
    }
    // A butterfly reused after a reset may still be linked to an old spot; this call releases that
    // one too.
    SetLanding(*b, &landing);
}

void ButterflyFlock::RemoveLanding(ButterflyLanding& landing) {
    landingCount--;
    // Judged by the count without this spot. When the spot is empty the first live butterfly goes
    // instead, so the population still shrinks.
    if (RemoveTarget(landingCount) < liveCount()) {
        Butterfly* b = landing.butterfly;
        if (!b && activeButterflies && activeButterflies->childCount() > 0) {
            b = activeButterflies->GetChild(0).gameObject().GetComponent<Butterfly>();
        }
        if (b) {
            SetLanding(*b, nullptr);
            Park(*b);
        }
    } else if (Butterfly* b = landing.butterfly) {
        SetLanding(*b, nullptr);
        // Only a perched butterfly shows a sitting pose; one that was stopping is still flapping.
        // With no spot left, its next Step looks for another.
        if (b->state == State::Stopped) Show(*b, Pose::Flap);
        b->state = State::Flying;
    }
}

void ButterflyFlock::SetLanding(Butterfly& butterfly, ButterflyLanding* landing) {
    if (butterfly.landing == landing) return;
    if (butterfly.landing) SetButterfly(*butterfly.landing, nullptr);
    if (landing) SetButterfly(*landing, &butterfly);
    butterfly.landing = landing;
}

void ButterflyFlock::SetButterfly(ButterflyLanding& landing, Butterfly* butterfly) {
    if (landing.butterfly == butterfly) return;
    if (landing.butterfly && butterfly) engine::Log::Error("landing.bird");
    landing.butterfly = butterfly;
}

void ButterflyFlock::OnReset() {
    if (!activeButterflies) return;
    // Their spot links stay until the spots are hidden or the butterfly is reused.
    for (int i = activeButterflies->childCount() - 1; i >= 0; i--) {
        // Walks backwards because parking takes the child out of the list being walked.
        if (Butterfly* b = activeButterflies->GetChild(i).gameObject().GetComponent<Butterfly>()) Park(*b);
    }
}

// --- Flight -----------------------------------------------------------------------------------------

void ButterflyFlock::OnUpdate() {
    if (!activeButterflies) return;
    const float now = Now();
    // Backwards, as Step may park the butterfly and remove it from the list. Each one advances at
    // most one step per frame, so one that is far behind catches up over several frames.
    for (int i = activeButterflies->childCount() - 1; i >= 0; i--) {
        Butterfly* b = activeButterflies->GetChild(i).gameObject().GetComponent<Butterfly>();
        if (b && now > b->time + dt) Step(*b, now);
    }
    for (int i = 0; i < activeButterflies->childCount(); i++) {
        Butterfly* b = activeButterflies->GetChild(i).gameObject().GetComponent<Butterfly>();
        if (!b) continue;
        const float t = detail::StepFraction(now, b->time, dt);
        b->pos = detail::StepCurve(b->posMid, b->velocityPrev, b->velocityNext, t);
        b->transform().SetPositionAndRotation(b->pos, detail::Nlerp(b->rotation0, b->rotation1, t));
    }
}

void ButterflyFlock::Step(Butterfly& b, float now) {
    engine::Random& random = Rng();
    // The old path ended at posMid + velocityNext / 2. Moving posMid on by velocityNext and making
    // that the previous velocity starts the new path at the same point, so position and rotation
    // run on without a jump.
    b.velocityPrev = b.velocityNext;
    b.posMid += b.velocityNext;
    b.time += dt;
    b.rotation0 = b.rotation1;

    if (b.state == State::Stopped) {
        b.velocityNext = glm::vec3(0.0f);
        // At 0.4% per step a rest lasts about 250 steps on average. Take-off is upward and forward
        // along the butterfly's own axes.
        if (random.value() < 0.004f) {
            b.state = State::Flying;
            b.velocityNext = b.transform().TransformVector(glm::vec3(0.0f, 0.4f, 0.2f));
            Show(b, Pose::Flap);
        }
        return;
    }

    if (!b.landing) {
        // Its spot went: take the free one nearest the end of the search, or go.
        if (propPlacer) {
            const glm::vec3 c = b.posMid + b.velocityNext + glm::vec3(0.0f, 0.4f, 0.0f);
            for (ButterflyLanding& spot : propPlacer->GetPropIterator<ButterflyLanding>(c, 0.8f)) {
                // There is no break: each later free spot takes the link over from the one before,
                // so the last one found is kept.
                if (!spot.butterfly) SetLanding(b, &spot);
            }
        }
        if (!b.landing) {
            Park(b);
            return;
        }
    }

    const bool wasFlying = b.state == State::Flying;
    const engine::Transform& spot = b.landing->transform();
    b.velocityNext *= 0.7f;
    const glm::vec3 target = spot.TransformPoint(glm::vec3(0.0f, 0.01f, 0.0f));
    glm::vec3 hover = spot.TransformVector(glm::vec3(0.0f, 0.3f, 0.0f));
    if (b.state == State::Stopping) {
        // The hover point sinks onto the spot as the butterfly closes in.
        const glm::vec3 d = target - b.posMid;
        // At a distance of 0.5 the offset shrinks to a quarter, from 0.3 to 0.075 on an unscaled
        // spot, and it vanishes at the target.
        hover *= glm::dot(d, d);
    }
    const glm::vec3 a = target + hover - b.posMid;
    const float s = glm::dot(a, a);

    if (b.state == State::Stopping) {
        if (s < 0.02f) {
            b.state = State::Stopped;
            // The path covers half of this velocity now and the other half in the next step, whose
            // posMid is then exactly the target. So the glide ends on the spot one step after the
            // state has changed.
            b.velocityNext = target - b.posMid;
            const glm::vec3 up = b.transform().forward() + 0.2f * detail::kUp + 0.5f * detail::InsideUnitSphere(random);
            b.rotation1 = Look(spot.up(), up) * engine::Euler(90.0f, 0.0f, 0.0f);
            Show(b, random.value() < 0.2f ? Pose::Sit : Pose::SitFlap);
            return;
        }
        b.velocityNext += 0.1f * a;
    } else {
        // Inside a distance of about 0.7 (s = 0.5) the butterfly drifts freely. Beyond it the pull
        // grows with distance: at s = 1.5 half of a is added.
        if (s > 0.5f) b.velocityNext += a * ((s - 0.5f) * 0.5f);
        const float tau = 0.01f * b.time;
        // Taking off 0.5 centres the noise, so each axis wanders by roughly 0.2 either way. Each
        // axis reads another coordinate and offset, which keeps them from moving alike.
        b.velocityNext += 0.4f * glm::vec3(engine::PerlinNoise(b.posMid.y, tau + 0.5412f) - 0.5f,
                                           engine::PerlinNoise(b.posMid.z, tau + 4.1235f) - 0.5f,
                                           engine::PerlinNoise(b.posMid.x, tau + 9.8441f) - 0.5f);
        // Looks where the step leads, slightly below the butterfly, and pushes away from built
        // matter. A coverage of 0.5 adds 0.4 along the normal; up to 0.3 is ignored.
        const Graphs::NormalCoverage near =
            detail::SampleCoverage(graph, b.posMid + b.velocityNext + glm::vec3(0.0f, -0.1f, 0.0f));
        if (near.value > 0.3f) b.velocityNext += 2.0f * (near.value - 0.3f) * near.normal;
    }

    // Brings the speed 30% of the way to 0.2 each step without turning it: 0.6 becomes 0.48.
    b.velocityNext += (0.2f * detail::Normalize(b.velocityNext) - b.velocityNext) * 0.3f;

    // A NaN here would be added to posMid in the next step and never leave it, so the butterfly is
    // put back on its spot at rest.
    if (IsNaN(b.velocityNext)) {
        engine::Log::Error("Butterfly Velocity is NaN " + VectorText(b.velocityNext));
        b.rotation0 = b.rotation1 = detail::kIdentity;
        b.velocityPrev = b.velocityNext = glm::vec3(0.0f);
        b.pos = b.posMid = spot.position();
        // The rest of the step would read the values that went wrong (the hover offset among them).
        return;
    }

    // Comes after the speed adjustment so that the final approach is not held to the cruising
    // speed.
    if (b.state == State::Stopping) b.velocityNext = (a + b.velocityNext) * 0.5f;

    glm::vec3 facing;
    // Without a usable velocity there is no direction to face, so the present one is kept,
    // flattened. Otherwise the vertical part is halved, so the body tilts less than the path.
    if (glm::dot(b.velocityNext, b.velocityNext) < 1e-10f) {
        const engine::Transform& first = b.transform().childCount() > 0 ? b.transform().GetChild(0) : b.transform();
        facing = Flat(first.forward());
    } else {
        facing = glm::vec3(b.velocityNext.x, 0.5f * b.velocityNext.y, b.velocityNext.z);
    }
    if (glm::dot(facing, facing) > 0.001f) b.rotation1 = Look(facing);

    if (!wasFlying) return;
    if (random.value() < 0.004f) {
        b.state = State::Stopping;
    } else if (random.value() < 0.05f && propPlacer) {
        const glm::vec3 c = b.posMid - glm::vec3(0.0f, 0.4f, 0.0f);
        ButterflyLanding* winner = nullptr;
        float best = 0.0f;
        for (ButterflyLanding& other : propPlacer->GetPropIterator<ButterflyLanding>(c, 0.8f)) {
            if (other.butterfly) continue;
            const glm::vec3 d = c - other.transform().position();
            // The random part of up to 1 outweighs the squared distance, about 0.64 at the edge of
            // the search, so nearer spots are favoured but do not always win. The lowest score is
            // taken.
            const float score = random.value() + glm::dot(d, d);
            if (!winner || score < best) {
                winner = &other;
                best = score;
            }
        }
        if (winner) SetLanding(b, winner);
    }
}

// Only the parent changes; a caller that wants the spot freed has to call SetLanding first.
void ButterflyFlock::Park(Butterfly& butterfly) { butterfly.transform().SetParent(disabledButterflies); }

const std::shared_ptr<engine::Mesh>& ButterflyFlock::MeshFor(const Butterfly& butterfly, Pose pose) const {
    // A static, because the function returns a reference that must outlive the call when there are
    // no colourings.
    static const std::shared_ptr<engine::Mesh> none;
    if (colourings.empty()) return none;
    // Clamped so that an index picked from a longer list still finds a colouring.
    const Meshes& m = colourings[std::min<size_t>(butterfly.colouring, colourings.size() - 1)];
    return pose == Pose::Flap ? m.flap : (pose == Pose::Sit ? m.sit : m.sitFlap);
}

void ButterflyFlock::Show(Butterfly& butterfly, Pose pose) const {
    if (butterfly.slot) butterfly.slot->sharedMesh = MeshFor(butterfly, pose);
}

}  // namespace Kestrow::Life
