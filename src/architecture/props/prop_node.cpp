/*
 * Keeps the single relation list of a node, whose segments are told apart by their counts alone.
 * Insertion and removal therefore change the list and one count together, and overlaps find their
 * place by binary search.
 */
#include "architecture/props/prop_node.h"

#include <algorithm>
#include <cmath>

namespace Kestrow::Props {

int PropNode::ComparePriority(float a, float b) {
    if (a < b) return -1;
    if (a > b) return 1;
    if (a == b) return 0;
    // At least one NaN: NaN sorts before every number, and NaNs are equal.
    const bool an = std::isnan(a), bn = std::isnan(b);
    if (an && bn) return 0;
    return an ? -1 : 1;
}

void PropNode::Insert(int at, PropNode* node, uint8_t& count) {
    // Later segments start at sums of the earlier counts, so list and count must change together.
    relations.insert(relations.begin() + at, node);
    count++;
}

void PropNode::InserOverlap(PropNode* node) {
    // Binary search of the overlap segment with this node's comparison by priority.
    int lo = overlapIndex();
    int hi = lo + overlapCount - 1;
    int at = -1;
    while (lo <= hi) {
        const int mid = lo + ((hi - lo) >> 1);
        const int c = ComparePriority(relations[static_cast<size_t>(mid)]->priority, node->priority);
        if (c == 0) {
            at = mid;
            break;
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    // Without an equal priority, lo ends at the first larger one: inserting 3 into 1, 2, 5 gives
    // offset 2 within the segment.
    if (at < 0) at = lo;
    Insert(at, node, overlapCount);
}

bool PropNode::Remove(PropNode* node, uint8_t& count) {
    const auto it = std::find(relations.begin(), relations.end(), node);
    if (it == relations.end()) return false;
    relations.erase(it);
    count--;
    return true;
}

bool PropNode::Contains(const PropNode* node) const {
    return std::find(relations.begin(), relations.end(), node) != relations.end();
}

}  // namespace Kestrow::Props
