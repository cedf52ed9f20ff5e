/*
 * Packs outline directions into two-bit fields, indexes corner patterns by hash and answers decor
 * conflicts by binary search. Setup must run again whenever cornerLookups changes, because
 * FindCornerLookup reads only the dictionary built here. GetDecorOverlap works without Setup.
 */
#include "architecture/module_library.h"

#include <algorithm>
#include <stdexcept>

#include "core/module_math.h"
#include "engine/log.h"

namespace Kestrow::Modules {

namespace {

uint8_t DirectionBits(int value, uint8_t minusBits, uint8_t plusBits) {
    switch (value) {
    case -1: return minusBits;
    case 0: return 0;
    case 1: return plusBits;
    }
    throw std::out_of_range("OutlineUv direction out of range");
}

}  // namespace

void OutlineUv::set_x(int value) {
    const uint8_t bits = DirectionBits(value, 0x01, 0x02);
    // Clearing bits 0-1 first keeps y and the upper bits: 0x0A with x = -1 becomes 0x09.
    b = static_cast<uint8_t>((b & ~0x03) | bits);
}

void OutlineUv::set_y(int value) {
    const uint8_t bits = DirectionBits(value, 0x04, 0x08);
    b = static_cast<uint8_t>((b & ~0x0C) | bits);
}

bool ModuleLibrary::Setup() {
    cornerDict.clear();
    cornerDict.reserve(cornerLookups.size());
    bool ok = true;
    for (size_t i = 0; i < cornerLookups.size(); i++) {
        // emplace leaves an existing entry untouched, so on a duplicate it->second is still the
        // earlier index.
        const auto [it, added] = cornerDict.emplace(cornerLookups[i].values, static_cast<int32_t>(i));
        if (!added) {
            engine::Log::Error("Module library lists corner pattern " + cornerLookups[i].values.ToString() +
                               " twice (lookups " + std::to_string(it->second) + " and " + std::to_string(i) +
                               "); the first is used");
            ok = false;
        }
    }
    return ok;
}

bool ModuleLibrary::GetDecorOverlap(OrientedModule decor0, OrientedModule decor1) const {
    const int32_t hash = ModuleMath::GetBidirectionalHash(decor0, decor1);
    // Binary search relies on the ascending order; in an unsorted list a listed pair could be
    // missed.
    return std::binary_search(decorOverlaps.begin(), decorOverlaps.end(), hash);
}

}  // namespace Kestrow::Modules
