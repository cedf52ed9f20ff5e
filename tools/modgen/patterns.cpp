/*
 * Lists the corner keys that can occur and groups the shapes behind them by symmetry. RawPatterns
 * enumerates one level, CanonicalKey folds its patterns into keys, and EnumeratePatternSpace
 * merges the three levels into one sorted list without duplicates. ShapeOfKey and OrbitOf then
 * lead from a key to its representative shape and the orientations that carry it back.
 */
#include "tools/modgen/patterns.h"

#include <algorithm>
#include <map>

#include "core/module_math.h"

namespace Kestrow::Modules::Processing {

namespace {

constexpr uint8_t kEmpty = ModuleMath::emptyByte;

// Fills `codes` from position `at` on with every colour assignment in first-appearance order,
// where each corner may also be empty, and hands each complete pattern to `emit`.
template <typename Emit>
void Assign(std::array<uint8_t, 8>& codes, const std::array<bool, 8>& free, int at, int nextColour, Emit&& emit) {
    if (at == 8) {
        emit(codes);
        return;
    }
    if (!free[static_cast<size_t>(at)]) {
        Assign(codes, free, at + 1, nextColour, emit);
        return;
    }
    // Nothing needs restoring afterwards: each free corner is overwritten on the way down before
    // emit sees it.
    codes[static_cast<size_t>(at)] = kEmpty;
    Assign(codes, free, at + 1, nextColour, emit);
    // c equal to nextColour brings in a new colour. With one colour in use the corner tries 0 and
    // 1, so the pair 0,1 is produced but its renaming 1,0 is not.
    for (int c = 0; c <= nextColour && c < 8; c++) {
        codes[static_cast<size_t>(at)] = static_cast<uint8_t>(c);
        Assign(codes, free, at + 1, std::max(nextColour, c + 1), emit);
    }
}

// Any code but empty counts as solid, including the mark for hidden corners, so a key and its raw
// pattern give the same mask.
uint8_t MaskOf(const ByteQube& q) {
    const std::array<uint8_t, 8> b = q.Bytes();
    uint8_t mask = 0;
    for (int c = 0; c < 8; c++) {
        if (b[static_cast<size_t>(c)] != kEmpty) mask |= static_cast<uint8_t>(1u << c);
    }
    return mask;
}

}  // namespace

// Hidden corners are marked first, so the renumbering does not see the colours they held.
ByteQube CanonicalKey(const ByteQube& raw) {
    return ModuleMath::GetIndexedMaterials(ModuleMath::MarkHiddenCornersAmbigous(raw));
}

std::vector<ByteQube> RawPatterns(int level) {
    std::vector<ByteQube> out;
    auto keep = [&](const std::array<uint8_t, 8>& codes) {
        const ByteQube q = ByteQube::FromBytes(codes);
        if (MaskOf(q) == 0xFF) return;
        if (CanonicalKey(q) == ModuleMath::anyByteQube) return;
        out.push_back(q);
    };
    std::array<uint8_t, 8> codes{};
    if (level == 0) {
        // For example, top = 5 puts ground at corners 4 and 6.
        for (int top = 0; top < 16; top++) {
            for (int c = 0; c < 4; c++) {
                codes[static_cast<size_t>(c)] = ModuleMath::waterByte;
                codes[static_cast<size_t>(c + 4)] = ((top >> c) & 1) ? ModuleMath::groundByte : kEmpty;
            }
            keep(codes);
        }
    } else if (level == 1) {
        const std::array<bool, 8> free = {false, false, false, false, true, true, true, true};
        for (int bottom = 0; bottom < 16; bottom++) {
            for (int c = 0; c < 4; c++)
                codes[static_cast<size_t>(c)] = ((bottom >> c) & 1) ? ModuleMath::groundByte : kEmpty;
            // The four top corners can be filled in 52 ways, which with 16 bottoms makes 832
            // patterns before filtering.
            Assign(codes, free, 0, 0, keep);
        }
    } else {
        const std::array<bool, 8> free = {true, true, true, true, true, true, true, true};
        // Eight free corners give 21147 patterns before filtering.
        Assign(codes, free, 0, 0, keep);
    }
    return out;
}

Shape ShapeOfKey(const ByteQube& key) {
    const std::array<uint8_t, 8> b = key.Bytes();
    Shape shape;
    shape.mask = MaskOf(key);
    bool water = false;
    bool groundBelow = false;
    for (int c = 0; c < 8; c++) {
        if (b[static_cast<size_t>(c)] == ModuleMath::waterByte) water = true;
    }
    for (int c = 0; c < 4; c++) {
        if (b[static_cast<size_t>(c)] == ModuleMath::groundByte) groundBelow = true;
    }
    shape.level = water ? LevelClass::Sea : (groundBelow ? LevelClass::Land : LevelClass::Upper);
    return shape;
}

uint8_t OrientMask(uint8_t mask, int orientation) {
    const std::array<uint8_t, 8> t0 =
        ModuleMath::orientations[static_cast<size_t>(orientation)].cornerTransform0.Bytes();
    uint8_t out = 0;
    for (int d = 0; d < 8; d++) {
        // If t0[0] is 2, a mask of 0b100 sets bit 0 of the result.
        if ((mask >> t0[static_cast<size_t>(d)]) & 1u) out |= static_cast<uint8_t>(1u << d);
    }
    return out;
}

Orbit OrbitOf(const Shape& shape) {
    Orbit orbit;
    uint8_t smallest = shape.mask;
    for (int o = 0; o < 8; o++) smallest = std::min(smallest, OrientMask(shape.mask, o));
    orbit.representative = Shape{shape.level, smallest};
    // Symmetric shapes get several orientations. The list cannot be empty as long as the eight
    // orientations include each one's inverse, because the smallest mask was reached through one
    // of them.
    for (int o = 0; o < 8; o++) {
        if (OrientMask(smallest, o) == shape.mask) orbit.orientations.push_back(o);
    }
    return orbit;
}

PatternSpace EnumeratePatternSpace() {
    std::map<std::array<uint8_t, 8>, uint8_t> found;
    PatternSpace space;
    for (int level = 0; level < 3; level++) {
        std::map<std::array<uint8_t, 8>, bool> own;
        for (const ByteQube& raw : RawPatterns(level)) {
            const std::array<uint8_t, 8> key = CanonicalKey(raw).Bytes();
            own[key] = true;
            found[key] |= static_cast<uint8_t>(1u << level);
        }
        space.keysPerLevel[static_cast<size_t>(level)] = static_cast<int>(own.size());
    }
    for (const auto& [bytes, levels] : found) {
        space.keys.push_back(ByteQube::FromBytes(bytes));
        space.levels.push_back(levels);
        // Clearing the lowest bit leaves something only if two or more levels share the key: 6 & 5
        // is 4, while 4 & 3 is 0.
        if ((levels & (levels - 1)) != 0) space.sharedKeys++;
    }
    return space;
}

}  // namespace Kestrow::Modules::Processing
