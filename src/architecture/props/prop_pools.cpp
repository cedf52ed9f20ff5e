// Prop instances: made once per template and reused through pools, never destroyed.
#include <string>

#include "architecture/props/prop_animation.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_wires.h"
#include "core/layer_master.h"
#include "core/material_master.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "util/scene/scene_functions.h"
#include "world/orchestrator/material_master_link.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Props {

using Veln::Utils::ListPool;
using Veln::Utils::SceneFunctions;

// The dictionary maps to raw list pointers, so it is cleared explicitly; destroying the map alone
// would free none of the lists.
PropPlacer::~PropPlacer() { ClearColliderDict(); }

// A test set in keepGoing wins over the orchestrator's budget. With neither, the answer is always
// true, so the budgeted loops run to their end.
bool PropPlacer::KeepGoing() const {
    if (keepGoing) return keepGoing();
    return master ? master->KeepGoing() : true;
}

const MaterialMaster* PropPlacer::materials() const {
    if (materialMaster) return materialMaster;
    if (master) {
        // The cast gives null both for an unset link and for one of another type, so callers have
        // to cope with a null result, as ShouldBeBatched does.
        if (const auto* link = dynamic_cast<const MaterialMasterLink*>(master->materialMaster)) return link->materials;
    }
    return nullptr;
}

// Each holder is tested on its own, so calling this again, or with some holders already set,
// creates only what is lacking.
void PropPlacer::CreateContainers() {
    if (!propPoolContainer) {
        propPoolContainer = &SceneFunctions::GetNewSceneObject("PropPools", &transform()).transform();
        propPoolContainer->gameObject().SetActive(false);
    }
    if (!secondaryPropsContainer) {
        secondaryPropsContainer = &SceneFunctions::GetNewSceneObject("SecondaryProps", &transform()).transform();
    }
    if (!deconstructionContainer) {
        deconstructionContainer = &SceneFunctions::GetNewSceneObject("PropsToDeconstruct", &transform()).transform();
        deconstructionContainer->gameObject().SetActive(false);
    }
}

// The new holder becomes the last child in the same step that appends the template to srcProps.
// OnEnabled pairs the two by index, so they must grow together: with three pools present, a fourth
// template gets child 3 and srcProps[3].
engine::Transform& PropPlacer::PoolHolder(Prop& srcProp) {
    const auto found = propPools.find(&srcProp);
    if (found != propPools.end()) return *found->second;
    if (!propPoolContainer) CreateContainers();
    engine::Transform& holder =
        SceneFunctions::GetNewSceneObject(srcProp.gameObject().name, propPoolContainer).transform();
    propPools.emplace(&srcProp, &holder);
    srcProps.push_back(&srcProp);
    return holder;
}

// Reuses the last idle child of the template's holder if there is one. Otherwise it instantiates a
// copy and wires up its nodes and mesh references once; a pooled instance keeps that setup, so the
// reuse path skips it.
Prop& PropPlacer::GetProp(Prop& srcProp, engine::Transform* parent) {
    engine::Transform& holder = PoolHolder(srcProp);
    if (holder.childCount() > 0) {
        engine::Transform& last = holder.GetChild(holder.childCount() - 1);
        last.SetParent(parent, false);
        return *last.gameObject().GetComponent<Prop>();
    }
    // A fresh copy is made in its pool's holder, which is never live, and comes out hidden as a
    // pooled one does: made under a live parent, every part of it was woken and enabled only for
    // the placement to hide it again at once, before the graph decides what shows.
    Prop* copy = engine::Instantiate(srcProp, &holder);
    // ReturnProp finds the pool and the template's values through this link and refuses an
    // instance without it.
    copy->srcProp = &srcProp;
    RecursivePropNodeSetup(nullptr, srcProp.transform(), copy->transform());
    if (copy->GetComponent<PropNode>()) copy->gameObject().SetActive(false);
    copy->transform().SetParent(parent, false);
    return *copy;
}

// Not a pure query: answering true also switches the mesh's own renderer off. Meshes on the
// no-shadows layer or with the hole0 material keep drawing themselves; a mesh without a renderer
// still counts as batched.
bool PropPlacer::ShouldBeBatched(engine::MeshFilter& mf) const {
    if (mf.gameObject().layer == LayerMaster::noShadowsLayer) return false;
    engine::MeshRenderer* renderer = mf.gameObject().GetComponent<engine::MeshRenderer>();
    const MaterialMaster* mm = materials();
    if (renderer && mm && mm->hole0 && renderer->sharedMaterial().get() == mm->hole0) return false;
    if (renderer) renderer->SetEnabled(false);
    return true;
}

// Walks template and copy in step, carrying the nearest node above as parentNode. With node A over
// a plain object B over node C, C becomes a child of A, and a mesh on B is listed in A's
// PropMeshReference. Meshes above the first node have no owner and are skipped.
void PropPlacer::RecursivePropNodeSetup(PropNode* parentNode, engine::Transform& srcT, engine::Transform& dstT) {
    if (PropNode* d = dstT.gameObject().GetComponent<PropNode>()) {
        d->inDict = false;
        d->hasBeenTurnedOn = false;
        d->hideCount = 0;
        // The template's relations are empty; the copy starts with none either.
        d->relations.clear();
        d->parentCount = d->childCount = d->overlapCount = d->moteveeCount = d->anchorCount = 0;
        if (parentNode) {
            // The relation is recorded on both nodes, so undoing it takes two calls as well, as in
            // TakeOffWires.
            parentNode->AddChild(d);
            d->AddParent(parentNode);
        }
        parentNode = d;
    }
    engine::MeshFilter* mf = dstT.gameObject().GetComponent<engine::MeshFilter>();
    if (mf && mf->sharedMesh && parentNode) {
        engine::GameObject& owner = parentNode->gameObject();
        PropMeshReference* ref = owner.GetComponent<PropMeshReference>();
        if (!ref) {
            ref = &owner.AddComponent<PropMeshReference>();
            ref->SetEnabled(false);
            ref->worldMaster = master;
        }
        PropMeshReference::Item item;
        item.mf = mf;
        item.shouldBeBatched = ShouldBeBatched(*mf);
        if (item.shouldBeBatched) item.bigMeshPart = PropMeshReference::NewBigMeshPart();
        ref->items.push_back(std::move(item));
    }
    const int n = std::min(srcT.childCount(), dstT.childCount());
    // parentNode is passed by value, so a node found in one branch does not become the parent of
    // its siblings.
    for (int j = n - 1; j >= 0; j--) RecursivePropNodeSetup(parentNode, srcT.GetChild(j), dstT.GetChild(j));
}

// Detaches every wire of the anchor, from the wire's other end too, and sends each back to its
// pool. Each pass takes at least one entry off this anchor's list, which is what ends the loop.
void PropPlacer::TakeOffWires(PropWireAnchor& anchor) {
    while (!anchor.propWires.empty()) {
        PropWire* wire = anchor.propWires.back();
        PropNode* wn = wire->gameObject().GetComponent<PropNode>();
        PropWireAnchor* a0 = wire->anchor0;
        PropWireAnchor* a1 = wire->anchor1;
        PropNode* first = a0 ? a0->gameObject().GetComponent<PropNode>() : nullptr;
        PropNode* second = a1 ? a1->gameObject().GetComponent<PropNode>() : nullptr;
        if (wn) {
            if (first) first->RemoveChild(wn);
            if (second) second->RemoveChild(wn);
            if (first) wn->RemoveParent(first);
            if (second) wn->RemoveParent(second);
        }
        auto leave = [wire](PropWireAnchor* a) {
            if (!a) return;
            auto& list = a->propWires;
            const auto it = std::find(list.begin(), list.end(), wire);
            if (it != list.end()) list.erase(it);
        };
        leave(a0);
        leave(a1);
        // A wire on a list of an anchor it does not name would never leave it.
        leave(&anchor);
        // This re-enters ReturnProp, which called this method for the anchor. The wire has already
        // left the anchors' lists and their child relations by then, so the nested call cannot
        // meet it again through them.
        if (Prop* wireProp = wire->gameObject().GetComponent<Prop>()) ReturnProp(*wireProp);
        if (wn) {
            if (a0 && a0->wireConnectorNode) wn->RemoveMotevee(a0->wireConnectorNode);
            if (a1 && a1->wireConnectorNode) wn->RemoveMotevee(a1->wireConnectorNode);
        }
        // Cleared last; the steps above work on a0 and a1, read before anything was taken apart.
        wire->anchor0 = nullptr;
        wire->anchor1 = nullptr;
    }
}

// Works in two passes over pairs of template part and instance part: first every node is hidden,
// unfiled and given back its template's values, then every modifier is reset. Only then does the
// root move to its pool.
void PropPlacer::ReturnProp(Prop& prop) {
    if (!prop.srcProp) {
        engine::Log::Error("Returned prop has no template " + prop.gameObject().name);
        return;
    }
    using Pair = std::pair<engine::Transform*, engine::Transform*>;
    std::vector<Pair>* pairs = ListPool<Pair>::Get();
    pairs->emplace_back(&prop.srcProp->transform(), &prop.transform());
    for (size_t p = 0; p < pairs->size(); p++) {
        // The list grows while it is walked, which makes the walk breadth first. The pair is
        // copied and the loop uses an index because emplace_back may move the elements.
        const Pair pair = (*pairs)[p];
        engine::Transform& t = *pair.first;
        engine::Transform& inst = *pair.second;
        const int n = std::min(t.childCount(), inst.childCount());
        for (int j = 0; j < n; j++) pairs->emplace_back(&t.GetChild(j), &inst.GetChild(j));
        PropNode* node = inst.gameObject().GetComponent<PropNode>();
        // The children were queued above, so nodes below a part without one are still reached.
        if (!node) continue;
        ChangeHideCount(*node, true);
        RecursiveCheck(*node);
        RemoveColliderFromDict(*node);
        if (const PropNode* tn = t.gameObject().GetComponent<PropNode>()) {
            // Written only after the node has left the chunks: their lists are sorted by priority
            // and keep the value it was filed with, so it must not change while filed.
            node->priority = tn->priority;
            node->motivations = tn->motivations;
        } else {
            // The instance keeps its drawn priority and motivation; it is hidden all the same.
            engine::Log::Error(prop.gameObject().name + ": template part " + t.gameObject().name + " has no PropNode");
        }
        node->hasBeenTurnedOn = false;
        if (PropWireAnchor* anchor = inst.gameObject().GetComponent<PropWireAnchor>()) TakeOffWires(*anchor);
    }
    std::vector<IPropModifier*>* modifiers = ListPool<IPropModifier*>::Get();
    for (const Pair& pair : *pairs) {
        pair.second->gameObject().GetComponents<IPropModifier>(*modifiers);
        for (int i = static_cast<int>(modifiers->size()) - 1; i >= 0; i--) {
            (*modifiers)[static_cast<size_t>(i)]->Reset(master, *pair.first);
        }
    }
    ListPool<IPropModifier*>::Return(modifiers);
    ListPool<Pair>::Return(pairs);
    // The holder is looked up through PoolHolder, which makes one if the map has none.
    prop.transform().SetParent(&PoolHolder(*prop.srcProp), true);
}

// Does only the quick part, hiding and parking; IterateDeconstructProps takes the props apart
// later, within the budget. The zeroed propIndex makes a later placement start from the first
// prop.
void PropPlacer::RemovePropsFromContainer(Graphs::ModuleContainer& moduleContainer) {
    moduleContainer.propIndex = 0;
    if (!deconstructionContainer) CreateContainers();
    engine::Transform& container = moduleContainer.transform();
    // Runs from the end because each SetParent takes a child out of the container, and because the
    // props sit there.
    for (int i = container.childCount() - 1; i >= 0; i--) {
        engine::Transform& child = container.GetChild(i);
        PropNode* node = child.gameObject().GetComponent<PropNode>();
        // Props are the last children of a container.
        if (!node) break;
        ChangeHideCount(*node, true);
        RecursiveCheck(*node);
        child.SetParent(deconstructionContainer, true);
    }
}

// The count is taken before the loop, so the call that empties the holder still returns true. With
// three props parked and budget for two, the first call leaves one, the second returns it, and
// only the third answers false.
bool PropPlacer::IterateDeconstructProps() {
    if (!deconstructionContainer) return false;
    const int count = deconstructionContainer->childCount();
    // Going backwards keeps the lower indices valid as children leave. The budget is asked before
    // each prop, so a spent one returns none.
    for (int i = count - 1; i >= 0 && KeepGoing(); i--) {
        engine::Transform& child = deconstructionContainer->GetChild(i);
        if (Prop* prop = child.gameObject().GetComponent<Prop>()) {
            ReturnProp(*prop);
        } else {
            // Not a prop: it would block the holder for ever. Park it under the placer instead.
            engine::Log::Error("Not a prop among the props to deconstruct " + child.gameObject().name);
            child.SetParent(&transform(), true);
        }
    }
    return count > 0;
}

// Switches the wires' common holder, so the wires' own states and the prop graph stay untouched.
void PropPlacer::OnReset() {
    if (secondaryPropsContainer) secondaryPropsContainer->gameObject().SetActive(false);
}

void PropPlacer::OnDoneResetting() {
    if (secondaryPropsContainer) secondaryPropsContainer->gameObject().SetActive(true);
}

// Pairs templates with existing holders by index, then makes holders for the rest. With five
// templates and three holders, templates 3 and 4 get new ones, appended in that order.
void PropPlacer::OnEnabled() {
    propPools.clear();
    propPools.reserve(srcProps.size());
    for (size_t i = 0; i < srcProps.size(); i++) {
        if (propPoolContainer && static_cast<int>(i) < propPoolContainer->childCount()) {
            propPools.emplace(srcProps[i], &propPoolContainer->GetChild(static_cast<int>(i)));
        }
    }
    // Templates without a holder get one again (appended after the others).
    std::vector<Prop*> known;
    // PoolHolder appends to srcProps itself, so the old list is moved aside and srcProps refilled;
    // walking it directly would mean iterating a vector while it grows. A null entry without a
    // holder is dropped.
    known.swap(srcProps);
    for (Prop* p : known) {
        if (propPools.count(p)) {
            srcProps.push_back(p);
        } else if (p) {
            PoolHolder(*p);
        }
    }
    // The search for nodes starts at the orchestrator's object; without one, the chunks are left
    // as they are.
    if (!master) return;
    // The chunks are rebuilt from the nodes that say they are registered; whatever the dictionary
    // still holds would otherwise be listed twice.
    ClearColliderDict();
    std::vector<PropNode*>* nodes = ListPool<PropNode*>::Get();
    master->gameObject().GetComponentsInChildren<PropNode>(true, *nodes);
    for (int i = static_cast<int>(nodes->size()) - 1; i >= 0; i--) {
        PropNode* node = (*nodes)[static_cast<size_t>(i)];
        if (node->inDict) AddColliderToDict(*node);
    }
    ListPool<PropNode*>::Return(nodes);
}

}  // namespace Kestrow::Props
