// The pattern space the library must cover, computed with the solver's own key functions.
#include <gtest/gtest.h>

#include <set>

#include "core/module_math.h"
#include "tools/modgen/patterns.h"

namespace {

using namespace Kestrow;
using namespace Kestrow::Modules::Processing;

// The counts tie together: 15 + 547 + 4255 = 4817 keys by level, less the 52 that two levels
// share, gives the 4765 distinct ones. A change to the key rules has to move these numbers
// consistently.
TEST(ModgenPatterns, KeyCountsPerLevel) {
    const PatternSpace space = EnumeratePatternSpace();
    EXPECT_EQ(space.keys.size(), 4765u);
    EXPECT_EQ(space.keysPerLevel[0], 15);
    EXPECT_EQ(space.keysPerLevel[1], 547);
    EXPECT_EQ(space.keysPerLevel[2], 4255);
    EXPECT_EQ(space.sharedKeys, 52);
    for (size_t i = 0; i < space.keys.size(); i++) {
        EXPECT_TRUE(CanonicalKey(space.keys[i]) == space.keys[i]);
        EXPECT_FALSE(space.keys[i] == ModuleMath::anyByteQube);
        if (i > 0) {
            // Strictly rising order also proves that no key occurs twice.
            EXPECT_TRUE(ByteQubeLess(space.keys[i - 1], space.keys[i]));
        }
    }
}

TEST(ModgenPatterns, SharedKeysHaveNothingBelow) {
    const PatternSpace space = EnumeratePatternSpace();
    for (size_t i = 0; i < space.keys.size(); i++) {
        const uint8_t levels = space.levels[i];
        // levels has one bit per level. Clearing the lowest set bit leaves zero when the key
        // belongs to a single level. For 0x6, bits 1 and 2, it leaves 0x4, so the key is shared.
        if ((levels & (levels - 1)) == 0) continue;
        EXPECT_EQ(levels, 0x6) << space.keys[i].ToString();
        EXPECT_EQ(ShapeOfKey(space.keys[i]).mask & 0x0F, 0) << space.keys[i].ToString();
    }
}

// A level 1 pattern with no solid lower corner is expected as Upper, because its key can be the
// same as one from level 2. The low four bits of the mask are the lower corners.
TEST(ModgenPatterns, ShapeLevelFollowsTheRawLevel) {
    for (int level = 0; level < 3; level++) {
        for (const ByteQube& raw : RawPatterns(level)) {
            const Shape shape = ShapeOfKey(CanonicalKey(raw));
            const LevelClass expected = level == 0                                 ? LevelClass::Sea
                                        : (level == 1 && (shape.mask & 0x0F) != 0) ? LevelClass::Land
                                                                                   : LevelClass::Upper;
            ASSERT_EQ(shape.level, expected) << raw.ToString();
            // Hidden corners stay solid in the shape.
            EXPECT_EQ(shape.mask, ShapeOfKey(raw).mask) << raw.ToString();
        }
    }
}

TEST(ModgenPatterns, RawPatternCountsMatchTheColourPartitions) {
    // 16 at sea level; 16 bottoms x 52 top partitions on land; 21147 partitions above; less the
    // fully covered and all-hidden ones.
    EXPECT_EQ(RawPatterns(0).size(), 15u);
    // These are Bell numbers, with empty counted as one more colour group: 52 partitions for four
    // corners plus empty, 21147 for eight plus empty. The sizes come to 832 - 15 = 817 and 21147 -
    // 4140 = 17007.
    EXPECT_EQ(RawPatterns(1).size(), 16u * 52u - 15u);
    EXPECT_EQ(RawPatterns(2).size(), 21147u - 4140u);
}

// Checks the bit version against the corner transform itself for each of the 256 x 8 pairs. A
// solid corner holds its own number as its code, so mask 5 puts 0 and 2 in corners 0 and 2 and
// leaves the others empty.
TEST(ModgenPatterns, OrientMaskAgreesWithTurningTheCodes) {
    for (int mask = 0; mask < 256; mask++) {
        ByteQube codes;
        for (int c = 0; c < 8; c++) codes[c] = ((mask >> c) & 1) ? static_cast<uint8_t>(c) : ModuleMath::emptyByte;
        for (int o = 0; o < 8; o++) {
            const ByteQube turned =
                codes.GetOriented(ModuleMath::orientations[static_cast<size_t>(o)].cornerTransform0);
            uint8_t expected = 0;
            for (int c = 0; c < 8; c++) {
                if (turned[c] != ModuleMath::emptyByte) expected |= static_cast<uint8_t>(1u << c);
            }
            ASSERT_EQ(OrientMask(static_cast<uint8_t>(mask), o), expected) << "mask " << mask << " orientation " << o;
        }
    }
}

TEST(ModgenPatterns, OrbitsCoverEveryShapeOnce) {
    const PatternSpace space = EnumeratePatternSpace();
    std::set<int> reps;
    for (const ByteQube& key : space.keys) {
        const Shape shape = ShapeOfKey(key);
        const Orbit orbit = OrbitOf(shape);
        ASSERT_FALSE(orbit.orientations.empty());
        // A symmetric shape can be reached by several orientations, and each one listed has to
        // turn the representative into this shape.
        for (const int o : orbit.orientations) EXPECT_EQ(OrientMask(orbit.representative.mask, o), shape.mask);
        reps.insert(orbit.representative.Key());
    }
    EXPECT_EQ(reps.size(), 107u);
}

}  // namespace
