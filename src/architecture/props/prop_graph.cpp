// The ripple of the prop graph: showing and hiding nodes as their counts demand.
#include <string>

#include "architecture/props/prop_placer.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Props {

namespace {

IPropEnable* EnableListener(const PropNode& node) { return node.gameObject().GetComponent<IPropEnable>(); }

PropAchievements* Achievements(WorldMaster* master) {
    return master ? dynamic_cast<PropAchievements*>(master->propAchievements) : nullptr;
}

// The relation segments of a node with their lengths fixed when a ripple step begins. Starts are
// read afresh, since a node registered during the ripple may have joined an earlier segment.
struct Segments {
    // Held by reference, so the indices follow the live node while the three lengths stay frozen.
    const PropNode& node;
    const int overlaps;
    const int children;
    const int motevees;
    explicit Segments(const PropNode& node)
        : node(node), overlaps(node.overlapCount), children(node.childCount), motevees(node.moteveeCount) {}
    // Gives null past the end of relations, which can change size during the ripple; callers skip
    // a null or stop their scan there.
    PropNode* At(int i) const {
        return i >= 0 && static_cast<size_t>(i) < node.relations.size() ? node.relations[static_cast<size_t>(i)]
                                                                        : nullptr;
    }
    PropNode* Overlap(int i) const { return At(node.overlapIndex() + i); }
    PropNode* Child(int i) const { return At(node.childIndex() + i); }
    PropNode* Motevee(int i) const { return At(node.moteveeIndex() + i); }
};

}  // namespace

void PropPlacer::ChangeHideCount(PropNode& node, bool add) {
    // Adding 0xFFFF in 16 bits subtracts one: 5 becomes 4, and 0 becomes -1, which is logged below
    // but kept. Only the count changes here; the node reacts when RecursiveCheck next visits it.
    node.hideCount = static_cast<int16_t>(static_cast<uint16_t>(node.hideCount) + (add ? 1u : 0xFFFFu));
    if (node.hideCount == 32767) {
        engine::Log::Error("node.hideCount = max " + node.gameObject().name);
    } else if (node.hideCount < 0) {
        engine::Log::Error("node.hideCount < 0 " + node.gameObject().name);
    }
}

void PropPlacer::PlaySound(const PropNode& node) {
    if (!master || !master->manySoundsManager) return;
    master->manySoundsManager->PlaySound(node.appearanceSound, node.transform().position(), 0.4f, 1.0f);
}

// A node is shown while its hideCount is 0 and its motivations are above 0. turnedOn flips before
// any neighbour is visited, so a nested call that comes back to this node with unchanged counts
// returns early instead of looping.
bool PropPlacer::RecursiveCheck(PropNode& node) {
    if (node.hideCount != 0 || node.motivations <= 0) {
        if (!node.turnedOn) return false;
        node.turnedOn = false;
        if (node.appearanceSound != PropNode::SoundType::None) PlaySound(node);
        if (node.achievement != PropNode::Achievement::None) {
            if (PropAchievements* a = Achievements(master)) a->PropDisabled(node.achievement);
        }
        if (IPropEnable* e = EnableListener(node)) e->OnDisable(master);

        // The lengths as they were when the sequence began; the ripple below may change them.
        const Segments seg(node);

        // The overlap segment is sorted ascending: these are exactly the lower priorities.
        int m = 0;
        // Hiding a node of priority 5 with overlaps 2, 3, 5 and 8 stops at m = 2: only 2 and 3
        // lose a hider, mirroring what showing it did to them.
        while (m < seg.overlaps && seg.Overlap(m) &&
               PropNode::ComparePriority(seg.Overlap(m)->priority, node.priority) < 0) {
            ChangeHideCount(*seg.Overlap(m), false);
            m++;
        }
        for (int i = seg.children - 1; i >= 0; i--) {
            if (PropNode* c = seg.Child(i)) ChangeHideCount(*c, true);
        }
        // A motevee with two motivations drops to 1 and stays eligible; it hides once the last one
        // is gone.
        for (int i = seg.motevees - 1; i >= 0; i--) {
            if (PropNode* c = seg.Motevee(i)) c->motivations--;
        }

        // Checks start only after every count above is updated, so no neighbour decides on a
        // half-finished change.
        for (int i = m - 1; i >= 0; i--) {
            if (PropNode* c = seg.Overlap(i)) RecursiveCheck(*c);
        }
        for (int i = seg.children - 1; i >= 0; i--) {
            if (PropNode* c = seg.Child(i)) RecursiveCheck(*c);
        }
        for (int i = seg.motevees - 1; i >= 0; i--) {
            if (PropNode* c = seg.Motevee(i)) RecursiveCheck(*c);
        }

        // A nested check may have shown this node again, in which case its object must stay
        // active.
        if (!node.turnedOn) node.gameObject().SetActive(false);
        return false;
    }

    // Filing happens on the first attempt to show, and it can raise this node's own hideCount.
    // Leaving then skips the ripple, so neighbours are not charged for a node that did not appear.
    // On equal priority, the node already shown keeps its place.
    if (!node.inDict) {
        AddColliderToDict(node);
        // A shown overlap of equal or higher priority was found.
        if (node.hideCount > 0) return false;
    }
    if (node.turnedOn) return true;
    node.turnedOn = true;
    // Activated before the listener runs and before the sound test below, which stays silent when
    // a parent object is inactive.
    node.gameObject().SetActive(true);

    IPropEnable* listener = EnableListener(node);
    if (!node.hasBeenTurnedOn) {
        // Sorted once, on the first showing and before the segments are read. Priorities 3, 1, 2
        // become 1, 2, 3 in the first pass, and the second finds nothing to swap and stops.
        if (node.childCount >= 2) {
            // Adjacent swaps only where the left one is strictly greater: equal priorities keep
            // their order.
            const size_t start = static_cast<size_t>(node.childIndex());
            const size_t count = node.childCount;
            for (size_t pass = 0; pass + 1 < count; pass++) {
                bool swapped = false;
                for (size_t j = start; j + 1 < start + count - pass; j++) {
                    if (PropNode::ComparePriority(node.relations[j]->priority, node.relations[j + 1]->priority) > 0) {
                        std::swap(node.relations[j], node.relations[j + 1]);
                        swapped = true;
                    }
                }
                if (!swapped) break;
            }
        }
        node.hasBeenTurnedOn = true;
        if (listener) listener->OnFirstEnable(master);
    }
    if (listener) listener->OnEnable(master);
    if (node.gameObject().activeInHierarchy() && node.appearanceSound != PropNode::SoundType::None) PlaySound(node);
    if (node.achievement != PropNode::Achievement::None) {
        if (PropAchievements* a = Achievements(master)) a->PropEnabled(node.achievement);
    }

    const Segments seg(node);

    int m = 0;
    // Strictly lower overlaps gain a hider; equal ones are left alone.
    while (m < seg.overlaps && seg.Overlap(m) &&
           PropNode::ComparePriority(seg.Overlap(m)->priority, node.priority) < 0) {
        ChangeHideCount(*seg.Overlap(m), true);
        m++;
    }
    // A shown parent removes one hide from each child, which hiding the parent puts back.
    for (int i = seg.children - 1; i >= 0; i--) {
        if (PropNode* c = seg.Child(i)) ChangeHideCount(*c, false);
    }
    for (int i = seg.motevees - 1; i >= 0; i--) {
        if (PropNode* c = seg.Motevee(i)) c->motivations++;
    }

    // Lower overlaps are checked first, so they give way before children and motevees try to
    // appear.
    for (int i = 0; i < m; i++) {
        if (PropNode* c = seg.Overlap(i)) RecursiveCheck(*c);
    }
    // Walking backwards over children sorted ascending gives the highest priority the first chance
    // to claim space.
    for (int i = seg.children - 1; i >= 0; i--) {
        if (PropNode* c = seg.Child(i)) RecursiveCheck(*c);
    }
    for (int i = seg.motevees - 1; i >= 0; i--) {
        if (PropNode* c = seg.Motevee(i)) RecursiveCheck(*c);
    }
    return true;
}

}  // namespace Kestrow::Props
