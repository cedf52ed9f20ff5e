// Corner codes, the orientation tables and the transforms that turn a cell into a library key.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "core/module_math.h"
#include "core/side_profile.h"

namespace {

using Kestrow::ByteQube;
using Kestrow::ModuleMath;
using Kestrow::SideProfile;
using Kestrow::Modules::OrientedModule;
using Veln::Utils::SbyteFloat3;

// The hash is INT32_MIN plus the sum of corner i times 127^i, kept to 32 bits. Setting one corner
// at a time isolates its multiplier, and the all-zero cell isolates the starting value.
TEST(ByteQube, HashUsesPowersOf127FromTheLowestCorner) {
    // 127^i as wrapped 32-bit values.
    const int64_t multipliers[8] = {1, 127, 16129, 2048383, 260144641, -1321368961, -310133503, -732249217};
    EXPECT_EQ(ByteQube(0).cost(), INT32_MIN);
    for (int i = 0; i < 8; i++) {
        ByteQube q(0);
        q[i] = 1;
        EXPECT_EQ(q.cost(),
                  static_cast<int32_t>(static_cast<uint32_t>(INT32_MIN) + static_cast<uint32_t>(multipliers[i])))
            << "corner " << i;
    }
    // Eight different values make a swapped pair of multipliers show up. The sum is built in
    // uint32_t because overflow there wraps, while signed overflow is undefined.
    const ByteQube q(1, 2, 3, 4, 5, 6, 7, 8);
    uint32_t expected = 0x80000000u;
    for (int i = 0; i < 8; i++) expected += static_cast<uint32_t>(i + 1) * static_cast<uint32_t>(multipliers[i]);
    EXPECT_EQ(q.GetHashCode(), static_cast<int32_t>(expected));
}

TEST(ByteQube, EqualityIndexerPermutationAndText) {
    const ByteQube a(1, 2, 3, 4, 5, 6, 7, 8);
    ByteQube b = a;
    EXPECT_TRUE(a == b);
    b[7] = 9;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a[0], 1);
    EXPECT_THROW(b[8] = 1, std::out_of_range);
    EXPECT_THROW((void)a[-1], std::out_of_range);
    EXPECT_EQ(b.v7, 9);

    // Corners 0 to 3 form the bottom ring and 4 to 7 the top one. Forward and backward shift both
    // rings by one place in opposite directions, so they undo each other; upside down exchanges
    // the rings.
    EXPECT_EQ(a.GetOriented(ModuleMath::qubeForward), ByteQube(2, 3, 4, 1, 6, 7, 8, 5));
    EXPECT_EQ(a.GetOriented(ModuleMath::qubeBackward), ByteQube(4, 1, 2, 3, 8, 5, 6, 7));
    EXPECT_EQ(a.GetOriented(ModuleMath::qubeUpsideDown), ByteQube(5, 6, 7, 8, 1, 2, 3, 4));
    EXPECT_EQ(a.ToString(), "ByteQube (1 2 3 4 / 5 6 7 8)");
}

// The tables as they stand in the design, rows of the 3x3 part given row by row.
struct OrientationRow {
    // Indexed as rows[r][c], whereas glm puts the column first, so the test compares against
    // int4x4[c][r].
    int rows[3][3];
    // transform1[i] is the corner that corner i moves to, and transform0 is the reverse lookup. In
    // orientation 1, corner 0 moves to corner 1, so transform1[0] is 1 and transform0[1] is 0.
    uint8_t transform1[8];
    uint8_t transform0[8];
    // True where the matrix has determinant -1, that is, for the mirrored entries.
    bool inverted;
};
// Entries 0 to 3 are quarter turns about y, and 4 to 7 are mirror images. A reflection undoes
// itself, which is why both permutations are identical in the last four rows.
const OrientationRow expectedOrientations[8] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, false},
    {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {1, 2, 3, 0, 5, 6, 7, 4}, {3, 0, 1, 2, 7, 4, 5, 6}, false},
    {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {2, 3, 0, 1, 6, 7, 4, 5}, {2, 3, 0, 1, 6, 7, 4, 5}, false},
    {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {3, 0, 1, 2, 7, 4, 5, 6}, {1, 2, 3, 0, 5, 6, 7, 4}, false},
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {3, 2, 1, 0, 7, 6, 5, 4}, {3, 2, 1, 0, 7, 6, 5, 4}, true},
    {{{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}}, {2, 1, 0, 3, 6, 5, 4, 7}, {2, 1, 0, 3, 6, 5, 4, 7}, true},
    {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 3, 2, 5, 4, 7, 6}, {1, 0, 3, 2, 5, 4, 7, 6}, true},
    {{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {0, 3, 2, 1, 4, 7, 6, 5}, {0, 3, 2, 1, 4, 7, 6, 5}, true},
};
// Entry [a][b] stands for the matrix product a * b, so b acts on a point first and a second. The
// order matters: [1][4] is 7 but [4][1] is 5.
const uint8_t expectedComposition[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 0, 7, 4, 5, 6}, {2, 3, 0, 1, 6, 7, 4, 5}, {3, 0, 1, 2, 5, 6, 7, 4},
    {4, 5, 6, 7, 0, 1, 2, 3}, {5, 6, 7, 4, 3, 0, 1, 2}, {6, 7, 4, 5, 2, 3, 0, 1}, {7, 4, 5, 6, 1, 2, 3, 0},
};

TEST(ModuleMath, OrientationTablesMatchTheirDefinition) {
    for (int o = 0; o < 8; o++) {
        SCOPED_TRACE(o);
        const Kestrow::Orientation& orientation = ModuleMath::orientations[o];
        const OrientationRow& row = expectedOrientations[o];
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(orientation.int4x4[c][r], row.rows[r][c]) << "row " << r << " col " << c;
            EXPECT_EQ(orientation.int4x4[3][r], 0);
            EXPECT_EQ(orientation.int4x4[r][3], 0);
        }
        EXPECT_EQ(orientation.int4x4[3][3], 1);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(orientation.cornerTransform1[i], row.transform1[i]) << "corner " << i;
            EXPECT_EQ(orientation.cornerTransform0[i], row.transform0[i]) << "corner " << i;
            // Each permutation is the other's inverse, and both agree with the matrix.
            EXPECT_EQ(orientation.cornerTransform0[orientation.cornerTransform1[i]], i);
            // Ties the permutation to the geometry: turning the position of corner i must land
            // exactly on the position of the corner that cornerTransform1 names.
            EXPECT_EQ(orientation.MultiplyPoint(ModuleMath::corners[i]),
                      ModuleMath::corners[orientation.cornerTransform1[i]]);
        }
        EXPECT_EQ(orientation.inverted, row.inverted);
        const glm::mat4 m = orientation.matrix();
        // Row 0, column 2 is -1 in orientation 1 and 1 in orientation 3, so a transposed float
        // matrix would fail on this single element.
        EXPECT_EQ(m[2][0], static_cast<float>(row.rows[0][2]));
        // Lateral sides map onto lateral sides; bottom and top stay.
        for (int s = 0; s < 4; s++) EXPECT_LT(orientation.sideTransform[s], 4);
        EXPECT_EQ(orientation.sideTransform[4], 4);
        EXPECT_EQ(orientation.sideTransform[5], 5);
    }
    for (int a = 0; a < 8; a++)
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(ModuleMath::MulOrientations(a, b), expectedComposition[a][b]) << a << " " << b;
    EXPECT_EQ(ModuleMath::MulOrientations(1, 3), 0);
    EXPECT_EQ(ModuleMath::MulOrientations(4, 4), 0);
    EXPECT_EQ(ModuleMath::MulOrientations(uint8_t{5}, uint8_t{4}), 3);
}

TEST(ModuleMath, PackedPointsTurnInIntegersAndWrap) {
    const Kestrow::Orientation& quarter = ModuleMath::orientations[1];
    EXPECT_EQ(quarter.MultiplyPoint(SbyteFloat3(-127, -127, -127)), SbyteFloat3(127, -127, -127));
    EXPECT_EQ(quarter.MultiplyVector(SbyteFloat3(10, 20, 30)), SbyteFloat3(-30, 20, 10));
    // -(-128) does not fit a signed byte: it wraps back to -128.
    EXPECT_EQ(ModuleMath::orientations[2].MultiplyVector(SbyteFloat3(-128, 0, 5)), SbyteFloat3(-128, 0, -5));
    glm::imat4x4 shifted(1);
    // Column 3 holds the translation. A point picks it up, 1 + 3, 1 - 4 and 1 + 5 giving (4, -3,
    // 6), while a vector ignores it.
    shifted[3] = glm::ivec4(3, -4, 5, 1);
    EXPECT_EQ(ModuleMath::MultiplyPoint(shifted, SbyteFloat3(1, 1, 1)), SbyteFloat3(4, -3, 6));
    EXPECT_EQ(ModuleMath::MultiplyVector(shifted, SbyteFloat3(1, 1, 1)), SbyteFloat3(1, 1, 1));
}

TEST(ModuleMath, CornerLinksNumberThePairsInOrder) {
    int expected = 0;
    for (int a = 0; a < 8; a++) {
        // A corner paired with itself gives 0, which is also the number of pair (0, 1), so the
        // result alone does not separate the two.
        EXPECT_EQ(ModuleMath::GetCornerLinkIndex(a, a), 0);
        // Unordered pairs are numbered by their lower corner, then by the higher one: (0, 1) to
        // (0, 7) take 0 to 6, (1, 2) takes 7, and (6, 7) takes 27, the last of 28.
        for (int b = a + 1; b < 8; b++, expected++) {
            EXPECT_EQ(ModuleMath::GetCornerLinkIndex(a, b), expected);
            EXPECT_EQ(ModuleMath::GetCornerLinkIndex(b, a), expected);
        }
    }
    EXPECT_EQ(ModuleMath::GetCornerLinkIndex(7, 6), 27);
    EXPECT_EQ(ModuleMath::GetCornerLinkIndex(0, 2), 1);
    EXPECT_EQ(ModuleMath::GetCornerLinkIndex(5, 7), 26);
}

TEST(ModuleMath, BaryVectorsPointInwardFromTheHexagonEdges) {
    // The expected length is a rounded decimal, hence the tolerance. Entries 2 and 5 then fix the
    // direction, pointing opposite ways along x.
    for (const glm::vec2 v : ModuleMath::baryVectors) EXPECT_NEAR(std::hypot(v.x, v.y), 0.13183, 1e-4);
    EXPECT_NEAR(ModuleMath::baryVectors[2].x, 0.13183, 1e-4);
    EXPECT_NEAR(ModuleMath::baryVectors[2].y, 0.0, 1e-4);
    EXPECT_NEAR(ModuleMath::baryVectors[5].x, -0.13183, 1e-4);
    EXPECT_NEAR(ModuleMath::baryVectors[5].y, 0.0, 1e-4);
}

// MarkHiddenCornersAmbigous replaces a solid corner by 16 when its three edge neighbours are solid
// too. GetIndexedMaterials then renumbers the colours in order of first appearance and leaves 15
// to 18 as they are. Code 18 is empty and 15 is ground.
TEST(ModuleMath, HiddenCornersAndColourRenumbering) {
    struct KeyCase {
        ByteQube codes;
        ByteQube marked;
        ByteQube key;
    };
    // In the last case corner 0 becomes 16, so the 4 at corner 1 is the first colour met and turns
    // into 0, and 9 turns into 1. Without the marking, 9 would come first and take 0.
    const KeyCase cases[] = {
        // Solid all round: every corner hidden.
        {ByteQube(3), ByteQube(16), ByteQube(16)},
        // Ground below, nothing above: each bottom corner sees an empty corner above it.
        {ByteQube(15, 15, 15, 15, 18, 18, 18, 18), ByteQube(15, 15, 15, 15, 18, 18, 18, 18),
         ByteQube(15, 15, 15, 15, 18, 18, 18, 18)},
        // Ground plus a full layer of one colour: all hidden.
        {ByteQube(15, 15, 15, 15, 4, 4, 4, 4), ByteQube(16), ByteQube(16)},
        // Corner 2 sees 3, 1 and 6, all solid; the others each see an empty corner.
        {ByteQube(5, 5, 2, 15, 18, 18, 2, 18), ByteQube(5, 5, 16, 15, 18, 18, 2, 18),
         ByteQube(0, 0, 16, 15, 18, 18, 1, 18)},
        // Corner 0's neighbours 1, 3 and 4 are all solid; corner 1 sees empty 5.
        {ByteQube(9, 4, 9, 4, 9, 18, 18, 18), ByteQube(16, 4, 9, 4, 9, 18, 18, 18),
         ByteQube(16, 0, 1, 0, 1, 18, 18, 18)},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.codes.ToString());
        const ByteQube marked = ModuleMath::MarkHiddenCornersAmbigous(c.codes);
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(ModuleMath::GetIndexedMaterials(marked), c.key);
    }
    EXPECT_EQ(ModuleMath::GetIndexedMaterials(ByteQube(5, 5, 2, 15, 18, 18, 2, 18)),
              ByteQube(0, 0, 1, 15, 18, 18, 1, 18));
    // Colours 14, 0, 1 and 7 appear in that order and become 0, 1, 2 and 3; their size plays no
    // part. Codes 17 and 16 pass through.
    EXPECT_EQ(ModuleMath::GetIndexedMaterials(ByteQube(14, 0, 14, 1, 17, 16, 0, 7)),
              ByteQube(0, 1, 0, 2, 17, 16, 1, 3));
    EXPECT_EQ(ModuleMath::GetMaterialCount(ByteQube(9, 9, 12, 12, 18, 18, 18, 18)), 2);
    EXPECT_EQ(ModuleMath::GetMaterialCount(ByteQube(0, 1, 2, 3, 15, 16, 17, 18)), 4);
    EXPECT_EQ(ModuleMath::GetMaterialCount(ByteQube(18)), 0);
}

// Turning a cell and then marking it must give the marked cell turned: the edge neighbours of a
// corner stay its edge neighbours under every orientation. Renumbering must not care which
// colours a cell uses, only which corners share one.
TEST(ModuleMath, KeyTransformsCommuteWithOrientationAndColourChoice) {
    // The fixed seed brings up the same 2000 cells on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const uint8_t alphabet[] = {0, 1, 2, 7, 14, 15, 16, 17, 18, 18, 18};
    for (int trial = 0; trial < 2000; trial++) {
        ByteQube q;
        for (int i = 0; i < 8; i++) q[i] = alphabet[random() % std::size(alphabet)];
        const ByteQube marked = ModuleMath::MarkHiddenCornersAmbigous(q);
        for (const Kestrow::Orientation& o : ModuleMath::orientations) {
            ASSERT_EQ(ModuleMath::MarkHiddenCornersAmbigous(q.GetOriented(o.cornerTransform0)),
                      marked.GetOriented(o.cornerTransform0))
                << q.ToString();
        }
        // Swap colours 0 and 1 and shift 2 to 9: the key stays.
        ByteQube recoloured = q;
        // Reads from q and writes to recoloured, so the swap of 0 and 1 cannot overwrite itself. 9
        // is not in the alphabet, so the mapping stays one to one and no two colours merge.
        for (int i = 0; i < 8; i++) {
            const uint8_t c = q[i];
            recoloured[i] = c == 0 ? 1 : (c == 1 ? 0 : (c == 2 ? 9 : c));
        }
        ASSERT_EQ(ModuleMath::GetIndexedMaterials(recoloured), ModuleMath::GetIndexedMaterials(q)) << q.ToString();
    }
}

TEST(SideProfile, SidesReadTheirOwnFieldsAndOthersAreRefused) {
    SideProfile p;
    p.v00 = 1;
    p.v01 = 2;
    p.v10 = 3;
    p.v11 = 4;
    p.v20 = 5;
    p.v21 = 6;
    p.v30 = 7;
    p.v31 = 8;
    p.v4 = 9;
    p.v5 = 10;
    // Sides 0 to 3 carry two values, which Get0 and Get1 read separately. Sides 4 and 5 have a
    // single field, so both getters return the same number there.
    const uint16_t get0[6] = {1, 3, 5, 7, 9, 10};
    const uint16_t get1[6] = {2, 4, 6, 8, 9, 10};
    for (int side = 0; side < 6; side++) {
        EXPECT_EQ(p.Get0(side), get0[side]);
        EXPECT_EQ(p.Get1(side), get1[side]);
    }
    EXPECT_THROW((void)p.Get0(6), std::out_of_range);
    EXPECT_THROW((void)p.Get1(-1), std::out_of_range);
    EXPECT_EQ(p.ToString(), "Ushort6 (1 3 5 7 9 10)");
}

TEST(OrientedModule, PayloadBitsHashAndText) {
    EXPECT_EQ(OrientedModule(1, 0).GetHashCode(), 263);
    // empty() hashes like index 0 with flags 0x20: 32 * 3329 = 106528.
    EXPECT_EQ(OrientedModule::empty().GetHashCode(), 106528);
    EXPECT_FALSE(OrientedModule(3, 1) == OrientedModule(3, 2));
    EXPECT_TRUE(OrientedModule(3, 0x12) == OrientedModule(3, 0x12));
    // Every value with the empty bit clear differs from empty.
    EXPECT_FALSE(OrientedModule(0, 0) == OrientedModule::empty());

    OrientedModule m(7, 0xC8);
    // The orientation sits in the low three bits: 0xC8 becomes 0xCD, and the bits above them are
    // kept. Setting decor adds 0x10, giving 0xDD; setting and then clearing empty leaves that
    // value as it was.
    m.set_orientation(5);
    EXPECT_EQ(m.flags, 0xCD);
    EXPECT_EQ(m.orientation(), 5);
    m.set_isDecor(true);
    m.set_isEmpty(true);
    EXPECT_TRUE(m.isDecor());
    EXPECT_TRUE(m.isEmpty());
    m.set_isEmpty(false);
    EXPECT_EQ(m.flags, 0xDD);
    // Printed as index, orientation and raw flags in decimal: 0x13 has 3 in its low three bits and
    // is 19 as a whole.
    EXPECT_EQ(OrientedModule(12, 0x13).ToString(), "(12 3 19)");
}

TEST(OrientedModule, PairHashIsSymmetricAndWraps) {
    const OrientedModule a(1, 0);     // 263
    const OrientedModule b(0, 0x20);  // 106528
    // In both pairs of this test the smaller hash is multiplied by 6221 and the larger by 6217,
    // which makes the result independent of argument order. This first sum still fits in 32 bits.
    EXPECT_EQ(ModuleMath::GetBidirectionalHash(a, b), 263 * 6221 + 106528 * 6217);
    EXPECT_EQ(ModuleMath::GetBidirectionalHash(b, a), ModuleMath::GetBidirectionalHash(a, b));
    const OrientedModule big(65535, 0xFF);
    const uint32_t hb = static_cast<uint32_t>(big.GetHashCode());
    EXPECT_EQ(ModuleMath::GetBidirectionalHash(big, a), static_cast<int32_t>(263u * 6221u + hb * 6217u));
    EXPECT_EQ(ModuleMath::GetBidirectionalHash(a, big), ModuleMath::GetBidirectionalHash(big, a));
}

}  // namespace
