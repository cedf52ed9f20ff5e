#pragma once
// Small pieces shared by the solver and its decor pass.
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "core/qube_data.h"

namespace Kestrow::SolverDetail {

using Graphs::OrientedModuleSides;
using Graphs::QubeData;

constexpr uint8_t allSides = 0x3F;
constexpr float pi = 3.1415927f;

// frac(|(((x + i) + z) + y) * pi * 17|): the per-candidate tie breaker, in single precision with
// the sums in this order, so that a build always picks the same among equally cheap pieces.
inline float CandidateCostFraction(glm::vec3 p, int i) {
    const float sum = ((p.x + static_cast<float>(i)) + p.z) + p.y;
    return std::fmod(std::fabs(sum * pi * 17.0f), 1.0f);
}

// frac(|(y + (x + z)) * pi * 7|): the cell's tie breaker in the collapse order.
inline float CellCostFraction(glm::vec3 p) {
    const float sum = p.y + (p.x + p.z);
    return std::fmod(std::fabs(sum * pi * 7.0f), 1.0f);
}

// sin(x + z): the sum in single precision, the sine in double, rounded back to single.
inline float PositionSine(glm::vec3 p) {
    const float sum = p.x + p.z;
    return static_cast<float>(std::sin(static_cast<double>(sum)));
}

// Bisection that returns the index of an equal element or the complement of the insertion index,
// probing exactly as the ordered lists have always been searched, so ties land in the same place.
template <class T, class Compare>
int BinarySearch(const std::vector<T>& list, const T& value, Compare compare) {
    int lo = 0;
    int hi = static_cast<int>(list.size()) - 1;
    while (lo <= hi) {
        const int i = lo + ((hi - lo) >> 1);
        const int order = compare(list[i], value);
        if (order == 0) {
            return i;
        }
        if (order < 0) {
            lo = i + 1;
        } else {
            hi = i - 1;
        }
    }
    return ~lo;
}

// Inserts a candidate at its place by cost and returns that place.
inline size_t InsertByCost(std::vector<OrientedModuleSides>& list, const OrientedModuleSides& candidate) {
    const int found = BinarySearch(
        list, candidate, [](const OrientedModuleSides& a, const OrientedModuleSides& b) { return a.CompareTo(b); });
    const size_t at = static_cast<size_t>(found >= 0 ? found : ~found);
    list.insert(list.begin() + static_cast<ptrdiff_t>(at), candidate);
    return at;
}

// Whether a candidate from position `from` on shows value on side.
inline bool AnyShows(const std::vector<OrientedModuleSides>& list, size_t from, int side, uint16_t value) {
    for (size_t i = from; i < list.size(); i++) {
        if (list[i].sides.Get0(side) == value) {
            return true;
        }
    }
    return false;
}

inline uint8_t DifferingSides(const SideProfile& a, const SideProfile& b) {
    uint8_t mask = 0;
    for (int side = 0; side < 6; side++) {
        if (a.Get0(side) != b.Get0(side)) {
            mask |= static_cast<uint8_t>(1u << side);
        }
    }
    return mask;
}

// The soft rule: whether neighbour, as it stands now, lets qube show value on the shared side
// (neighbour's side `facing`). Neighbours of an earlier stamp do not constrain.
inline bool NeighbourAcceptsModule(const QubeData& qube, const QubeData& neighbour, int facing, uint16_t value) {
    if (neighbour.lastPropagation < qube.lastPropagation) {
        return true;
    }
    if (neighbour.possibleModules.empty()) {
        return value == 0 || value == 1;
    }
    for (const OrientedModuleSides& candidate : neighbour.possibleModules) {
        if (candidate.sides.Get1(facing) == value) {
            return true;
        }
    }
    return false;
}

// Consecutive candidates with one profile index form a group: only the first is tested against
// the neighbours, and a cheaper member then takes the kept member's place. The sentinel opens the
// first group whatever its profile index.
struct CandidateGroup {
    int previousProfile = -1;
    bool accepted = false;
    size_t keptPosition = 0;
    float keptCost = 0.0f;

    // True when the candidate belongs to the open group and has been dealt with; otherwise opens
    // a new group with it, which the caller then tests.
    bool Join(std::vector<OrientedModuleSides>& list, int profileIndex, Modules::OrientedModule candidate, float cost) {
        if (profileIndex == previousProfile) {
            if (accepted && cost < keptCost) {
                const SideProfile sides = list[keptPosition].sides;
                list.erase(list.begin() + static_cast<ptrdiff_t>(keptPosition));
                keptPosition = InsertByCost(list, {sides, candidate, cost});
                keptCost = cost;
            }
            return true;
        }
        previousProfile = profileIndex;
        accepted = false;
        return false;
    }

    void Keep(std::vector<OrientedModuleSides>& list, const SideProfile& profile, Modules::OrientedModule candidate,
              float cost) {
        keptPosition = InsertByCost(list, {profile, candidate, cost});
        keptCost = cost;
        accepted = true;
    }
};

}  // namespace Kestrow::SolverDetail
