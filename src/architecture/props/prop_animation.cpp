/*
 * Makes props grow in and shrink away, and turns clock hands. A reference turned on in view hides
 * its parts and grows copies in their place; OnUpdate steps these, and OnDone hands the parts to
 * the big mesh or their own renderers. Turned off, its copies move to a holder sorted by x, where
 * OnLateUpdate shrinks them and OnTurnedOn may adopt them again. Running grow-ins live in growing,
 * their copies in steps, and each reference remembers its slot. The clock stands apart and derives
 * its rotations from the time of day.
 */
#include "architecture/props/prop_animation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>

#include "core/layer_master.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "util/scene/scene_functions.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Props {

using Veln::Utils::ExtraMathScene;
using Veln::Utils::SceneFunctions;

namespace {

constexpr glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
// A little beyond the adoption distance, so that the rounding of a world position never turns a
// copy away that the exact test would take.
constexpr float adoptReach = PropMeshAnimator::adoptDistance * 1.001f + 1e-4f;

// Null when there is no master or its animator is of another type; OnEnable then falls back to
// plain drawing.
PropMeshAnimator* Animator(WorldMaster* master) {
    return master ? dynamic_cast<PropMeshAnimator*>(master->propMeshAnimator) : nullptr;
}

engine::MeshRenderer* Renderer(const engine::MeshFilter& mf) {
    return mf.gameObject().GetComponent<engine::MeshRenderer>();
}

engine::MeshRenderer* Renderer(PropMeshReference::Item& item) {
    // The renderer found is kept in the item for later calls; a failed lookup is not remembered
    // and is tried again.
    if (!item.renderer && item.mf) item.renderer = Renderer(*item.mf);
    return item.renderer;
}

void SetRendererEnabled(PropMeshReference::Item& item, bool enabled) {
    engine::MeshRenderer* r = Renderer(item);
    if (r && r->enabled() != enabled) r->SetEnabled(enabled);
}

std::shared_ptr<engine::Material> MaterialOf(const engine::MeshFilter& mf) {
    const engine::MeshRenderer* r = Renderer(mf);
    return r ? r->sharedMaterial() : nullptr;
}

std::shared_ptr<engine::Material> MaterialOf(PropMeshReference::Item& item) {
    const engine::MeshRenderer* r = Renderer(item);
    return r ? r->sharedMaterial() : nullptr;
}

// The same without taking a share of it, for the hand-overs, thousands a frame.
const engine::Material* MaterialPointerOf(PropMeshReference::Item& item) {
    // The pointer is borrowed and holds only as long as something else keeps the material alive.
    const engine::MeshRenderer* r = Renderer(item);
    return r && !r->sharedMaterials.empty() ? r->sharedMaterials[0].get() : nullptr;
}

float GameTime() { return static_cast<float>(engine::Time::time()); }

// Asks for the cache lines at p before they are read: the grow-ins of a town touch thousands of
// scattered objects per frame, and waiting for each in turn was most of their cost.
inline void Prefetch(const void* p, size_t bytes) {
#if defined(__GNUC__)
    const char* c = static_cast<const char*>(p);
    // One request per 64 bytes: a length of 192 asks at offsets 0, 64 and 128.
    for (size_t o = 0; o < bytes; o += 64) __builtin_prefetch(c + o);
#else
    (void)p;
    (void)bytes;
#endif
}

// How far ahead of the one at hand the walks ask for their objects.
constexpr size_t prefetchAhead = 8;

}  // namespace

// --- PropMeshReference -----------------------------------------------------------------------

void PropMeshReference::OnFirstEnable(WorldMaster* master) { worldMaster = master; }

void PropMeshReference::OnEnable(WorldMaster* master) {
    if (PropMeshAnimator* animator = Animator(master)) {
        animator->OnTurnedOn(*this);
        return;
    }
    // No animator to hand the parts to: they draw themselves.
    for (Item& item : items) {
        if (item.mf) SetRendererEnabled(item, true);
    }
}

void PropMeshReference::OnDisable(WorldMaster* master) {
    if (PropMeshAnimator* animator = Animator(master)) animator->OnTurnedOff(*this);
}

// Here time is the moment the grow-in ends, set to the start plus growSeconds, not the moment it
// began.
bool PropMeshReference::GrowInDue() const { return GameTime() >= time; }

void PropMeshReference::OnDestroy() {
    // The animator keeps a raw pointer to a growing reference and to its copies, so it must let go
    // before they are destroyed.
    if (growingIn) growingIn->StopGrowing(*this);
}

// --- PropMeshAnimator ------------------------------------------------------------------------

BigMeshMaster* PropMeshAnimator::Meshes() const {
    // A master set directly on the animator wins over the orchestrator's.
    if (bigMeshMaster) return bigMeshMaster;
    return master ? dynamic_cast<BigMeshMaster*>(master->bigMeshMaster) : nullptr;
}

const engine::Camera* PropMeshAnimator::Camera() const {
    // A camera set directly wins; otherwise the first one with the tag is looked up anew on each
    // call.
    if (mainCamera) return mainCamera;
    for (const engine::Camera* camera : engine::Camera::allCameras()) {
        if (camera->gameObject().CompareTag("MainCamera")) return camera;
    }
    return nullptr;
}

// The holder of vanishing copies, made on first use. Its children must stay in ascending x,
// because the binary searches in OnTurnedOn and MoveUnderAnimator depend on it.
engine::Transform& PropMeshAnimator::Copies() {
    if (!copies) {
        copies = &engine::GameObject::Create("PropMeshCopies", nullptr, gameObject().scene()).transform();
    }
    return *copies;
}

// Gives a copy in the parent's exact pose at full scale. A pooled one comes back without a mesh
// and with its former material, so the caller has to set both.
engine::GameObject& PropMeshAnimator::GetCopy(engine::Transform& parent) {
    engine::GameObject* copy = nullptr;
    if (copyPool && copyPool->childCount() > 0) {
        // Taking the last child leaves the places of the other pooled copies unchanged.
        copy = &copyPool->GetChild(copyPool->childCount() - 1).gameObject();
        copy->transform().SetParent(&parent, false);
        copy->transform().SetLocalPositionAndRotation(glm::vec3(0.0f), identity);
        copy->transform().SetLocalScale(glm::vec3(1.0f));
    } else {
        copy = &SceneFunctions::GetNewSceneObject("PropMeshCopy", &parent);
        copy->AddComponent<engine::MeshFilter>();
        copy->AddComponent<engine::MeshRenderer>();
    }
    copy->layer = LayerMaster::noShadowsLayer;
    return *copy;
}

void PropMeshAnimator::ReturnCopy(engine::GameObject& copy) {
    if (!copyPool) {
        copyPool = &engine::GameObject::Create("PropMeshCopyPool", nullptr, gameObject().scene()).transform();
        // The pool object is inactive, so copies parked under it are not drawn.
        copyPool->gameObject().SetActive(false);
    }
    // Dropping the mesh keeps a parked copy from holding a share in it.
    if (engine::MeshFilter* mf = copy.GetComponent<engine::MeshFilter>()) mf->sharedMesh = nullptr;
    copy.transform().SetParent(copyPool, false);
}

int PropMeshAnimator::PooledCopyCount() const { return copyPool ? copyPool->childCount() : 0; }

bool PropMeshAnimator::PosInView(const PropMeshReference& ref) const {
    const engine::Camera* camera = Camera();
    // Without a camera nothing counts as in view, so props appear at once instead of growing.
    if (!camera) return false;
    const glm::vec3 v = camera->WorldToViewportPoint(ref.transform().position());
    // Only the object's position is tested, not its extent: a large prop centred just off screen
    // counts as out of view. A positive z means in front of the camera.
    return v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f && v.z > 0.0f;
}

void PropMeshAnimator::AddToBigMesh(PropMeshReference::Item& item, BigMeshList& list) {
    BigMeshMaster* meshes = Meshes();
    if (!meshes || !item.bigMeshPart) {
        // Nowhere to batch it: the part draws itself.
        SetRendererEnabled(item, true);
        return;
    }
    // The part's own renderer goes off first, otherwise it would be drawn both by itself and in
    // the batch.
    SetRendererEnabled(item, false);
    if (!item.mf->sharedMesh) {
        list.Populate(*item.mf);
        meshes->AddMesh(*item.bigMeshPart, MaterialPointerOf(item), list, true);
        return;
    }
    meshes->AddMesh(*item.bigMeshPart, MaterialPointerOf(item), *item.mf->sharedMesh,
                    item.mf->transform().localToWorldMatrix(), *list.tris, true);
}

void PropMeshAnimator::OnTurnedOn(PropMeshReference& ref) {
    const bool dimmed = master && master->isDimmed;
    // Nobody would see the growth here, so the parts go straight to their final state and no
    // copies are made.
    if (dimmed || !PosInView(ref)) {
        BigMeshList list = BigMeshList::Get();
        for (int i = static_cast<int>(ref.items.size()) - 1; i >= 0; i--) {
            PropMeshReference::Item& item = ref.items[static_cast<size_t>(i)];
            if (!item.mf) continue;
            if (item.shouldBeBatched) {
                AddToBigMesh(item, list);
            } else {
                SetRendererEnabled(item, true);
            }
        }
        list.ReturnToPool();
        return;
    }

    // The enabled flag doubles as the mark of a running grow-in: OnTurnedOff reads it to tell
    // whether the parts already have copies.
    ref.SetEnabled(true);
    ref.time = GameTime() + PropMeshReference::growSeconds;
    engine::Transform& animator = Copies();
    for (int i = static_cast<int>(ref.items.size()) - 1; i >= 0; i--) {
        PropMeshReference::Item& item = ref.items[static_cast<size_t>(i)];
        if (!item.mf) continue;
        engine::Transform& part = item.mf->transform();
        const glm::vec3 p = part.position();
        // Worked out up the chain of parents, so only once a copy is near enough to ask.
        std::optional<glm::vec3> f;
        const std::shared_ptr<engine::Mesh>& mesh = item.mf->sharedMesh;
        const std::shared_ptr<engine::Material> material = MaterialOf(item);

        engine::Transform* adopted = nullptr;
        // The search gives an index, or the complement of the insertion point when there is no
        // exact match: a result of -6 means place 5, so the walk starts at child 4 and goes down
        // through smaller x.
        const int b = ExtraMathScene::BinarySearchTransformX(animator, p.x + adoptDistance);
        for (int j = (b >= 0 ? b : ~b) - 1; j >= 0; j--) {
            engine::Transform& c = animator.GetChild(j);
            const glm::vec3 local = c.localPosition();
            // Children are sorted by x, so all the remaining ones lie even further away.
            if (local.x < p.x - adoptDistance) break;
            // The holder stands at the origin, so local is world: copies far off in y or z (most
            // of those in the strip of x) are passed over without working out where they are.
            if (std::fabs(local.y - p.y) > adoptReach || std::fabs(local.z - p.z) > adoptReach) continue;
            const glm::vec3 d = c.position() - p;
            if (glm::dot(d, d) > adoptDistance * adoptDistance) continue;
            if (!f) f = part.forward();
            // The dot product of two unit forwards is 1 when they agree and falls as they turn
            // apart, so adoptFacing is the least agreement accepted.
            if (glm::dot(c.forward(), *f) < adoptFacing) continue;
            const engine::MeshFilter* cmf = c.gameObject().GetComponent<engine::MeshFilter>();
            // Mesh and material must both match, or the adopted copy would visibly change its
            // look.
            if (!cmf || cmf->sharedMesh != mesh) continue;
            if (MaterialOf(*cmf) != material) continue;
            adopted = &c;
            break;
        }
        if (adopted) {
            // Keeping the world pose lets the copy carry on from where it is and from the size it
            // had shrunk to; the steps then draw it into the part's pose.
            adopted->SetParent(&part, true);
        } else {
            engine::GameObject& copy = GetCopy(part);
            if (engine::MeshRenderer* r = copy.GetComponent<engine::MeshRenderer>()) r->SetSharedMaterial(material);
            // A new copy starts at nothing and only grows, since it already sits in the part's
            // pose.
            copy.transform().SetLocalScale(glm::vec3(0.0f));
            adopted = &copy.transform();
        }
        SetRendererEnabled(item, false);
        if (engine::MeshFilter* cmf = adopted->gameObject().GetComponent<engine::MeshFilter>()) cmf->sharedMesh = mesh;
        // OnDone and OnTurnedOff look for the copy at child 0, so it has to come before any other
        // children of the part.
        adopted->SetAsFirstSibling();
        item.copy = adopted;
    }
    // Comes after the loop because it gathers the copies the loop stored in the items.
    StartGrowing(ref);
}

void PropMeshAnimator::StartGrowing(PropMeshReference& ref) {
    // Shown again while growing: it grows from its new copies, its time begun anew.
    if (ref.growingIn) ref.growingIn->StopGrowing(ref);
    ref.growingIn = this;
    ref.growingSlot = static_cast<uint32_t>(growing.size());
    // The copies of one grow-in are contiguous in steps: with 5 entries present and 3 copies to
    // add, firstStep is 5 and the range covers 5 to 7.
    Growing g{&ref, ref.time, static_cast<uint32_t>(steps.size()), 0};
    for (size_t i = ref.items.size(); i-- > 0;) {
        if (engine::Transform* copy = ref.items[i].copy) {
            steps.push_back(copy);
            g.stepCount++;
        }
    }
    growing.push_back(g);
    growingCount++;
}

// Leaves a hole instead of erasing, so the slots of other grow-ins stay valid and OnUpdate can
// call this in the middle of its walk.
void PropMeshAnimator::StopGrowing(PropMeshReference& ref) {
    // Makes a repeated call harmless and keeps growingCount from being lowered twice for one
    // start.
    if (ref.growingIn != this) return;
    if (ref.growingSlot < growing.size() && growing[ref.growingSlot].ref == &ref) {
        Growing& g = growing[ref.growingSlot];
        std::fill_n(steps.begin() + g.firstStep, g.stepCount, nullptr);
        g.ref = nullptr;
    }
    ref.growingIn = nullptr;
    growingCount--;
}

bool PropMeshAnimator::Live(const Growing& g) const {
    // A live copy is under a live part of the reference's object, whose grow-in runs while it is
    // enabled: the copy, read for the step anyway, answers without a visit to the reference.
    if (g.stepCount > 0 && steps[g.firstStep]->gameObject().activeInHierarchy()) return true;
    // Decides for a grow-in without copies, or one whose first copy is inactive.
    return g.ref->isActiveAndEnabled();
}

// Each step keeps a fixed share of what is still missing, so motion starts quickly and eases out.
// With fast at 0.9, a scale of 0 becomes 1 + (0 - 1) * 0.9 = 0.1, then 0.19. The position uses its
// own share, faster.
void PropMeshAnimator::StepCopies(const Growing& g, float faster, float fast) {
    for (uint32_t k = g.firstStep, end = g.firstStep + g.stepCount; k < end; k++) {
        engine::Transform& c = *steps[k];
        // Blending quaternions linearly shortens them, hence the normalize.
        c.SetLocalPositionAndRotation(c.localPosition() * faster,
                                      glm::normalize(glm::lerp(identity, c.localRotation(), fast)));
        c.SetLocalScale(glm::clamp(glm::vec3(1.0f) + (c.localScale() - glm::vec3(1.0f)) * fast, 0.0f, 1.0f));
    }
}

void PropMeshAnimator::OnUpdate(const KeepGoingTest& keepGoing) {
    const float now = GameTime();
    const float faster = WorldMaster::expTFaster;
    const float fast = WorldMaster::expTFast;
    bool handedOver = false, budgetLeft = true;
    // Grow-ins begun during the walk (none are, today) join it at the end.
    for (size_t i = 0; i < growing.size(); i++) {
        // The copies of the grow-in a few rounds ahead: the local placement, the dirty flag and
        // whether it is live, the lines a step reads and writes.
        if (i + prefetchAhead < growing.size()) {
            const Growing& next = growing[i + prefetchAhead];
            for (uint32_t k = next.firstStep, end = next.firstStep + next.stepCount; k < end; k++) {
                if (const engine::Transform* copy = steps[k]) Prefetch(copy, 192);
            }
        }
        // Taken by value, because OnDone clears the entry through StopGrowing while this round
        // still runs.
        const Growing g = growing[i];
        // One on an object switched off waits, as an update of its own would.
        if (!g.ref) continue;
        if (now >= g.due) {
            if (!budgetLeft || !g.ref->isActiveAndEnabled()) continue;
            // The first finished grow-in of a frame is handed over without asking, so the queue
            // advances even when no time is left. Once the test says no, the other due ones wait
            // for a later frame with their copies still showing.
            if (handedOver && keepGoing && !keepGoing()) {
                budgetLeft = false;
                continue;
            }
            handedOver = true;
            OnDone(*g.ref);
        } else if (Live(g)) {
            StepCopies(g, faster, fast);
        }
    }
    // The holes close up, the order kept, once they are as many as the grow-ins left: closing
    // them every frame rewrote the place of every grow-in behind the first that ended.
    if (growing.size() - static_cast<size_t>(growingCount) > static_cast<size_t>(growingCount)) CloseHoles();
}

// Packs both lists in place. Entries and their steps were appended in the same order, so writing
// never overtakes reading. If grow-ins of 3, 2 and 4 copies lose the middle one, the last moves
// from slot 2 to 1 and its firstStep from 5 to 3.
void PropMeshAnimator::CloseHoles() {
    size_t kept = 0, keptSteps = 0;
    for (const Growing& g : growing) {
        if (!g.ref) continue;
        std::copy_n(steps.begin() + g.firstStep, g.stepCount, steps.begin() + static_cast<ptrdiff_t>(keptSteps));
        Growing& moved = growing[kept];
        moved = g;
        moved.firstStep = static_cast<uint32_t>(keptSteps);
        // StopGrowing finds the entry by this slot, so it must follow the move.
        moved.ref->growingSlot = static_cast<uint32_t>(kept);
        keptSteps += g.stepCount;
        kept++;
    }
    growing.resize(kept);
    steps.resize(keptSteps);
}

bool PropMeshAnimator::AnyShownGrowing() const {
    // Unlike growingCount, this leaves out grow-ins whose object is switched off.
    return std::any_of(growing.begin(), growing.end(),
                       [](const Growing& g) { return g.ref && g.ref->isActiveAndEnabled(); });
}

void PropMeshAnimator::OnDestroy() {
    for (const Growing& g : growing) {
        // A reference may outlive the animator; with the link cleared, its own OnDestroy does not
        // call back into it.
        if (g.ref) g.ref->growingIn = nullptr;
    }
    growing.clear();
    steps.clear();
    growingCount = 0;
}

void PropMeshAnimator::OnDone(PropMeshReference& ref) {
    ref.SetEnabled(false);
    // Must come before the copies go back to the pool, as steps still points at them and would
    // scale copies that are no longer its own.
    StopGrowing(ref);
    BigMeshList list = BigMeshList::Get();
    for (int i = static_cast<int>(ref.items.size()) - 1; i >= 0; i--) {
        PropMeshReference::Item& item = ref.items[static_cast<size_t>(i)];
        if (!item.mf) continue;
        // The real part is shown or batched before its copy is taken away.
        if (item.shouldBeBatched) {
            AddToBigMesh(item, list);
        } else {
            SetRendererEnabled(item, true);
        }
        engine::Transform* copy = item.copy;
        item.copy = nullptr;
        if (!copy) {
            engine::Transform& part = item.mf->transform();
            if (part.childCount() == 0) continue;
            // An item without a stored copy falls back to the part's first child, where OnTurnedOn
            // puts copies.
            copy = &part.GetChild(0);
        }
        copy->SetLocalScale(glm::vec3(1.0f));
        ReturnCopy(copy->gameObject());
    }
    list.ReturnToPool();
}

void PropMeshAnimator::MoveUnderAnimator(engine::Transform& copy) {
    engine::Transform& animator = Copies();
    const float x = copy.position().x;
    // The world pose is kept, so the copy starts to vanish exactly where it stood.
    copy.SetParent(&animator, true);
    // The search runs over the others: the copy itself is the last child now.
    const int b = ExtraMathScene::BinarySearchTransformX(animator, x, 0, 1);
    copy.SetSiblingIndex(b >= 0 ? b : ~b);
}

void PropMeshAnimator::OnTurnedOff(PropMeshReference& ref) {
    BigMeshMaster* meshes = Meshes();
    // Without a master the animator counts as building, so props still shrink away.
    const bool building = !master || master->state >= WorldMaster::State::NormalStart;
    // Copies are left to shrink only while the reference's object is still active in the
    // hierarchy; otherwise everything is returned at once.
    if (building && ref.gameObject().activeInHierarchy()) {
        // Not growing means the parts have no copies yet, so each gets one at full size to shrink
        // in its place.
        if (!ref.enabled()) {
            for (int i = static_cast<int>(ref.items.size()) - 1; i >= 0; i--) {
                PropMeshReference::Item& item = ref.items[static_cast<size_t>(i)];
                if (!item.mf) continue;
                engine::Transform& part = item.mf->transform();
                // Created under the part first to take over its pose, which the move to the holder
                // then preserves.
                engine::GameObject& copy = GetCopy(part);
                MoveUnderAnimator(copy.transform());
                if (engine::MeshFilter* cmf = copy.GetComponent<engine::MeshFilter>())
                    cmf->sharedMesh = item.mf->sharedMesh;
                if (engine::MeshRenderer* r = copy.GetComponent<engine::MeshRenderer>())
                    r->SetSharedMaterial(MaterialOf(item));
                // The copy now stands in for the batched geometry, which has to leave the big mesh
                // or it would stay visible.
                if (meshes && item.bigMeshPart) meshes->ReturnMesh(item.bigMeshPart.get(), true);
            }
        } else {
            for (int i = static_cast<int>(ref.items.size()) - 1; i >= 0; i--) {
                PropMeshReference::Item& item = ref.items[static_cast<size_t>(i)];
                item.copy = nullptr;
                if (!item.mf || item.mf->transform().childCount() == 0) continue;
                // A copy caught in the middle of growing moves over at its current size and
                // shrinks from there.
                MoveUnderAnimator(item.mf->transform().GetChild(0));
            }
            ref.SetEnabled(false);
            StopGrowing(ref);
        }
        return;
    }
    // A settled prop has no copies, so only its batched geometry needs to be taken back.
    if (!ref.enabled()) {
        for (int i = static_cast<int>(ref.items.size()) - 1; i >= 0; i--) {
            PropMeshReference::Item& item = ref.items[static_cast<size_t>(i)];
            if (meshes && item.bigMeshPart) meshes->ReturnMesh(item.bigMeshPart.get(), true);
        }
        return;
    }
    for (int i = static_cast<int>(ref.items.size()) - 1; i >= 0; i--) {
        PropMeshReference::Item& item = ref.items[static_cast<size_t>(i)];
        item.copy = nullptr;
        if (!item.mf) continue;
        engine::Transform& part = item.mf->transform();
        // A growing part is expected to have its copy as a child; if it is missing, that is logged
        // and the other parts are still cleared.
        if (part.childCount() == 0) {
            engine::Log::Error("Error " + ref.gameObject().name);
            continue;
        }
        ReturnCopy(part.GetChild(0).gameObject());
    }
    ref.SetEnabled(false);
    StopGrowing(ref);
}

void PropMeshAnimator::ResetAndReturn(engine::Transform& copy) {
    copy.SetLocalPositionAndRotation(glm::vec3(0.0f), identity);
    copy.SetLocalScale(glm::vec3(1.0f));
    ReturnCopy(copy.gameObject());
}

void PropMeshAnimator::OnLateUpdate() {
    engine::Transform& animator = Copies();
    const float fast = WorldMaster::expTFast;
    // Runs backward because returning a copy takes it out of the holder and shifts the children
    // behind it.
    for (int i = animator.childCount() - 1; i >= 0; i--) {
        engine::Transform& c = animator.GetChild(i);
        // Only x is tested, as all axes shrink by the same factor. With fast at 0.9 a full-size
        // copy goes to 0.9, then 0.81. Scaling leaves positions alone, so the order by x holds.
        if (c.localScale().x < vanishedScale) {
            ResetAndReturn(c);
        } else {
            c.SetLocalScale(c.localScale() * fast);
        }
    }
}

void PropMeshAnimator::OnReset() {
    engine::Transform& animator = Copies();
    // Clears the holder at once, without waiting for the copies to shrink.
    for (int i = animator.childCount() - 1; i >= 0; i--) ResetAndReturn(animator.GetChild(i));
}

// --- PropClock -------------------------------------------------------------------------------

double PropClock::LocalTimeOfDay() {
    // A time source set on the clock replaces the system clock entirely.
    if (timeOfDay) return timeOfDay();
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    // The calendar time holds whole seconds only; the fraction is added separately so the hands
    // move smoothly.
    const auto sinceEpoch = now.time_since_epoch();
    const double fraction =
        std::chrono::duration<double>(sinceEpoch - std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch))
            .count();
    // Seconds since local midnight: 15:30:20.25 gives 54000 + 1800 + 20.25 = 55820.25.
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

void PropClock::Compute(double seconds) {
    computations++;
    const double hours = seconds / 3600.0;
    const double minutes = seconds / 60.0;
    // One turn per 12 hours for the hour hand and per 60 minutes for the minute hand, negative
    // about x. At 15:30 that is -465 degrees, reduced to -105, and -5580, reduced to -180. The
    // reduction is done in double, before narrowing to float.
    const float hourDegrees = static_cast<float>(std::fmod(-360.0 * hours / 12.0, 360.0));
    const float minuteDegrees = static_cast<float>(std::fmod(-360.0 * minutes / 60.0, 360.0));
    hourQ = glm::angleAxis(glm::radians(hourDegrees), glm::vec3(1.0f, 0.0f, 0.0f));
    minuteQ = glm::angleAxis(glm::radians(minuteDegrees), glm::vec3(1.0f, 0.0f, 0.0f));
}

void PropClock::Tick() {
    const int32_t now = static_cast<int32_t>(engine::Time::frameCount());
    // The time is read once per frame number however often this runs, while the rotations are
    // applied on each call.
    if (now != frame) {
        frame = now;
        Compute(LocalTimeOfDay());
    }
    if (hour) hour->SetLocalRotation(hourQ);
    if (minute) minute->SetLocalRotation(minuteQ);
}

void PropClock::OnCloned(const engine::CloneMap& map) {
    // The hand pointers go through the clone map so that a cloned clock turns its own hands and
    // not those it was copied from.
    hour = map.Remap(hour);
    minute = map.Remap(minute);
}

}  // namespace Kestrow::Props
