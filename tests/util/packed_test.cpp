/*
 * Pins down the exact stored bytes of the packed vector types and the behaviour of the bit and
 * three-slot helpers, using tables of chosen inputs and sweeps over whole byte ranges. The
 * unsigned types scale by 256 and cap at the top, while the signed one scales by 254 and wraps at
 * both ends, so their expected values differ. A typical test encodes a value, checks the raw byte
 * and then decodes it. Tests build their own values, so they share no state and need no order.
 */
#include "util/packed.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

using namespace Veln::Utils;

namespace {

// Exposes the raw bits, so that a check can tell -0 from 0, which compare equal as floats.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// glm indexes a matrix by column first and row second, so swapping the two indices is the whole
// transpose.
glm::imat3x3 Transpose(const glm::imat3x3& m) {
    glm::imat3x3 t;
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) t[c][r] = m[r][c];
    return t;
}

}  // namespace

TEST(ByteFloat, EncodingRoundsHalfToEvenCapsAndWraps) {
    struct Case {
        float in;
        uint8_t out;
    };
    // Inputs are scaled by 256 before rounding. 1.0 gives 256 and is capped to 255; 255.5/256 is a
    // tie that rounds to 256 and is capped too. Below zero there is no cap: -0.5 gives -128, whose
    // low 8 bits are 128, and -1.0 gives -256, whose low 8 bits are 0.
    const Case cases[] = {
        {0.0f, 0},
        {0.25f, 64},
        {0.5f, 128},
        {0.75f, 192},
        {1.0f, 255},
        {2.0f, 255},
        {1e30f, 255},
        {std::numeric_limits<float>::infinity(), 255},
        // Ties go to the even neighbour.
        {0.5f / 256, 0},
        {1.5f / 256, 2},
        {2.5f / 256, 2},
        {254.5f / 256, 254},
        {255.5f / 256, 255},
        // No lower bound: the low 8 bits of the rounded value.
        {-0.5f / 256, 0},
        {-1.0f / 256, 255},
        {-0.5f, 128},
        {-1.0f, 0},
        {-1e30f, 0},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ByteFloat::FloatToByte(c.in), c.out) << c.in;
        EXPECT_EQ(ByteFloat(c.in).value, c.out) << c.in;
    }
    // NaN ends up at the cap here, unlike the signed type, which turns it into 0.
    EXPECT_EQ(ByteFloat::FloatToByte(std::numeric_limits<float>::quiet_NaN()), 255);
}

TEST(ByteFloat, DecodingAndProperties) {
    // Dividing a byte by 256 is exact in a float, so equality can be tested without a tolerance.
    for (int b = 0; b < 256; b++) {
        EXPECT_EQ(ByteFloat::ByteToFloat(uint8_t(b)), float(b) / 256.0f);
        // Every stored byte survives a decode and re-encode.
        EXPECT_EQ(ByteFloat::FloatToByte(ByteFloat::ByteToFloat(uint8_t(b))), b);
    }
    // 1.0 cannot be read back: it is stored as 255, and 255/256 is 0.99609375.
    const ByteFloat one(1.0f);
    EXPECT_EQ(one.f(), 0.99609375f);
    EXPECT_EQ(static_cast<float>(one), 0.99609375f);

    ByteFloat v;
    EXPECT_EQ(v.value, 0);
    v.set_f(0.75f);
    EXPECT_EQ(v.value, 192);
    EXPECT_TRUE(v == ByteFloat(0.75f));
    EXPECT_TRUE(v != ByteFloat(0.5f));
    EXPECT_TRUE(v.Equals(ByteFloat(0.75f)));
    EXPECT_EQ(v.GetHashCode(), 192);
    EXPECT_EQ(std::hash<ByteFloat>()(v), 192u);
    EXPECT_EQ(ByteFloat::max, 255);
    EXPECT_EQ(ByteFloat::factor, 256);
    EXPECT_EQ(ByteFloat::half, 127);
}

TEST(ByteFloat2, ConversionsEqualityAndHash) {
    ByteFloat2 a(0.25f, 1.0f);
    EXPECT_EQ(a.x, 64);
    EXPECT_EQ(a.y, 255);
    EXPECT_EQ(a.fx(), 0.25f);
    EXPECT_EQ(static_cast<glm::vec2>(a), glm::vec2(0.25f, 0.99609375f));
    EXPECT_EQ(static_cast<glm::ivec2>(a), glm::ivec2(64, 255));
    EXPECT_EQ(ByteFloat2(glm::vec2(0.25f, 1.0f)), a);

    // From raw integers keeps the low 8 bits.
    const ByteFloat2 raw(glm::ivec2(300, -1));
    // 300 is 256 + 44, so 44 remains; -1 has all bits set, so 255 remains. Raw integers are not
    // capped as floats are.
    EXPECT_EQ(raw.x, 44);
    EXPECT_EQ(raw.y, 255);

    a.set_fy(0.5f);
    EXPECT_EQ(a.y, 128);
    // The setter encodes like the constructor: -1/256 scales to -1, which wraps to 255.
    a.set_fx(-1.0f / 256);
    EXPECT_EQ(a.x, 255);
    EXPECT_NE(a, raw);
    EXPECT_EQ(ByteFloat2(glm::ivec2(255, 128)), a);

    EXPECT_EQ(ByteFloat2().GetHashCode(), 17);
    // The hash is x * 257 + y * 521 + 17, so a zero pair gives 17 and (1, 2) gives 1316.
    EXPECT_EQ(ByteFloat2(glm::ivec2(1, 2)).GetHashCode(), 257 + 2 * 521 + 17);
    EXPECT_EQ(std::hash<ByteFloat2>()(ByteFloat2()), 17u);
}

TEST(ByteFloat3, IndexerNormalAndHash) {
    ByteFloat3 v(0.0f, 0.5f, 1.0f);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 128);
    EXPECT_EQ(v[2], 255);
    // normal() maps the decoded value f to 2f - 1. Byte 128 is therefore exactly 0, and byte 255
    // gives 2 * 0.99609375 - 1 = 0.9921875, just short of 1.
    EXPECT_EQ(v.normal(), glm::vec3(-1.0f, 0.0f, 0.9921875f));
    EXPECT_EQ(static_cast<glm::vec3>(v), glm::vec3(0.0f, 0.5f, 0.99609375f));
    EXPECT_EQ(ByteFloat3(glm::vec3(0.0f, 0.5f, 1.0f)), v);

    v[0] = 7;
    EXPECT_EQ(v.x, 7);
    v.set_fz(0.25f);
    EXPECT_EQ(v.z, 64);
    EXPECT_EQ(v.fy(), 0.5f);

    for (int key : {-1, 3, 100}) {
        // Both the writable and the const indexer must refuse a bad key. The comparison after the
        // loop shows that the refused writes changed no component.
        EXPECT_THROW(v[key] = 9, std::out_of_range);
        EXPECT_THROW((void)std::as_const(v)[key], std::out_of_range);
    }
    EXPECT_EQ(v, ByteFloat3(glm::vec3(7.0f / 256, 0.5f, 0.25f)));

    ByteFloat3 ones;
    ones.x = ones.y = ones.z = 1;
    // The component weights are 255, 1 and 65025, which add up to 65281. With 255 in every
    // component the sum is 16646655, still well inside an int.
    EXPECT_EQ(ones.GetHashCode(), 65281);
    ByteFloat3 top;
    top.x = top.y = top.z = 255;
    EXPECT_EQ(top.GetHashCode(), 255 * 255 + 255 + 255 * 65025);
}

TEST(SbyteFloat3, EncodingRoundsAndWrapsWithoutClamp) {
    struct Case {
        float in;
        int8_t out;
    };
    // Inputs are scaled by 254, so 0.5 is exactly 127. 0.51 gives 129.54, rounds to 130 and wraps
    // to 130 - 256 = -126; 1.0 gives 254 and wraps to -2. The results for the huge inputs equal
    // the low bytes of INT32_MAX (-1) and INT32_MIN (0).
    const Case cases[] = {
        {0.0f, 0},
        {0.5f, 127},
        {-0.5f, -127},
        {0.25f, 64} /* 63.5 to even */,
        {-0.25f, -64},
        {1.0f / 254, 1},
        {0.51f, -126} /* 130 wrapped */,
        {-0.505f, -128},
        {1.0f, -2},
        {-1.0f, 2},
        {1e30f, -1},
        {-1e30f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SbyteFloat3::FloatToSbyte(c.in), c.out) << c.in;
        EXPECT_EQ(SbyteFloat3(c.in, 0.0f, 0.0f).x, c.out) << c.in;
    }
    EXPECT_EQ(SbyteFloat3::FloatToSbyte(std::numeric_limits<float>::quiet_NaN()), 0);

    // Every stored value survives a decode and re-encode; +-0.5 read back exactly.
    for (int v = -128; v < 128; v++) EXPECT_EQ(SbyteFloat3::FloatToSbyte(SbyteFloat3::SbyteToFloat(int8_t(v))), v);
    EXPECT_EQ(SbyteFloat3(0.5f, -0.5f, 0.0f).fx(), 0.5f);
    EXPECT_EQ(SbyteFloat3(0.5f, -0.5f, 0.0f).fy(), -0.5f);
    // -128 lies one step beyond the encoding of -0.5, so it decodes to slightly less than -0.5.
    EXPECT_EQ(SbyteFloat3(glm::ivec3(-128, 0, 0)).fx(), -128.0f / 254.0f);
}

TEST(SbyteFloat3, ConversionsAndNormal) {
    const SbyteFloat3 n(127, -127, 0);
    EXPECT_EQ(n.normal(), glm::vec3(1.0f, -1.0f, 0.0f));
    for (int v = -128; v < 128; v++) {
        const SbyteFloat3 s(v, 0, 0);
        // The bit comparison is stricter than float equality: for a stored 0 the result has to be
        // +0, not -0.
        EXPECT_EQ(Bits(s.normal().x), Bits(2.0f * (float(v) / 254.0f)));
        EXPECT_NEAR(s.normal().x, float(v) / 127.0f, 1e-6f);
    }

    // Raw integers keep their low 8 bits, as signed bytes.
    const SbyteFloat3 raw(200, -129, 256 + 5);
    // 200 - 256 = -56, -129 + 256 = 127, and 261 - 256 = 5.
    EXPECT_EQ(raw.x, -56);
    EXPECT_EQ(raw.y, 127);
    EXPECT_EQ(raw.z, 5);
    EXPECT_EQ(static_cast<glm::ivec3>(raw), glm::ivec3(-56, 127, 5));
    EXPECT_EQ(SbyteFloat3(glm::ivec3(200, -129, 261)), raw);
    EXPECT_EQ(static_cast<glm::vec3>(n), glm::vec3(0.5f, -0.5f, 0.0f));
    EXPECT_EQ(SbyteFloat3(glm::vec3(0.5f, -0.5f, 0.0f)), n);

    SbyteFloat3 s;
    s.set_fx(0.25f);
    s.set_fy(-0.5f);
    s.set_fz(0.51f);
    EXPECT_EQ(s, SbyteFloat3(64, -127, -126));
    EXPECT_EQ(s.fz(), -126.0f / 254.0f);

    s[2] = -3;
    EXPECT_EQ(s.z, -3);
    EXPECT_EQ(std::as_const(s)[1], -127);
    EXPECT_THROW(s[3] = 1, std::out_of_range);
    EXPECT_THROW((void)std::as_const(s)[-1], std::out_of_range);
    EXPECT_EQ(s, SbyteFloat3(64, -127, -3));
}

TEST(SbyteFloat3, HashAndText) {
    // The weights are 3217, 3221 and 3229 for x, y and z, so (1, -1, 0) gives 3217 - 3221 = -4.
    // The hash is signed and may be negative.
    EXPECT_EQ(SbyteFloat3(1, -1, 0).GetHashCode(), -4);
    EXPECT_EQ(SbyteFloat3(-128, -128, -128).GetHashCode(), -128 * (3217 + 3221 + 3229));
    // The components have to print as numbers; an int8_t sent straight to a stream would come out
    // as a character.
    EXPECT_EQ(SbyteFloat3(-127, 0, 5).ToString(), "SbyteFloat3 (-127, 0, 5)");
    EXPECT_EQ(SbyteFloat3(-128, 127, -1).ToString(), "SbyteFloat3 (-128, 127, -1)");

    std::unordered_set<SbyteFloat3> set{SbyteFloat3(1, 2, 3), SbyteFloat3(1, 2, 3), SbyteFloat3(3, 2, 1)};
    EXPECT_EQ(set.size(), 2u);
}

// The eight upright module orientations: quarter turns about y, each plain or mirrored in z.
TEST(SbyteFloat3, MatrixProductUsesColumnsAsRows) {
    const glm::ivec3 p(127, -64, 3);
    for (int mirror = 0; mirror < 2; mirror++) {
        for (int turn = 0; turn < 4; turn++) {
            // Quarter turn (x, z) -> (z, -x), applied `turn` times, then optionally z -> -z.
            glm::imat3x3 rows(1);
            for (int t = 0; t < turn; t++) {
                // glm takes columns here, so one q sends (x, y, z) to (-z, y, x): p = (127, -64,
                // 3) becomes (-3, -64, 127). Multiplying from the left applies each new turn after
                // the earlier ones, and the mirror last.
                const glm::imat3x3 q(glm::ivec3(0, 0, 1), glm::ivec3(0, 1, 0), glm::ivec3(-1, 0, 0));
                rows = q * rows;
            }
            if (mirror) rows = glm::imat3x3(glm::ivec3(1, 0, 0), glm::ivec3(0, 1, 0), glm::ivec3(0, 0, -1)) * rows;
            // Column i of the argument is used as row i of the map.
            const glm::imat3x3 columns = Transpose(rows);
            // glm's own product is the reference. These maps only swap and negate components, and
            // p stays within -127 to 127, so nothing wraps and the results compare directly.
            const glm::ivec3 expected = rows * p;
            const SbyteFloat3 r = columns * SbyteFloat3(p);
            EXPECT_EQ(static_cast<glm::ivec3>(r), expected) << "turn " << turn << " mirror " << mirror;
        }
    }

    // Component i is the dot of column i, not the column combination.
    const glm::imat3x3 m(glm::ivec3(1, 2, 3), glm::ivec3(4, 5, 6), glm::ivec3(7, 8, 9));
    // The columns dotted with (1, 0, 0) give 1, 4 and 7. An ordinary glm product would return the
    // first column, (1, 2, 3).
    const SbyteFloat3 r = m * SbyteFloat3(1, 0, 0);
    EXPECT_EQ(r, SbyteFloat3(1, 4, 7));
    // Results are cut to a signed byte.
    const SbyteFloat3 big = glm::imat3x3(2) * SbyteFloat3(127, -128, 100);
    // 254 wraps to -2, -256 to 0 and 200 to -56.
    EXPECT_EQ(big, SbyteFloat3(-2, 0, -56));
    // Large entries wrap instead of overflowing.
    const glm::imat3x3 huge(glm::ivec3(INT32_MAX, INT32_MAX, 0), glm::ivec3(0), glm::ivec3(0));
    // The expected value is worked out in uint32_t because signed overflow is undefined. The
    // product is -254 modulo 2^32, whose low byte is 2.
    EXPECT_EQ((huge * SbyteFloat3(127, 127, 0)).x, static_cast<int8_t>(uint32_t(INT32_MAX) * 254u));
}

TEST(PackedTypes, ByteLayoutMatchesTheDataFiles) {
    // Fields in declared order, one byte each, nothing else.
    const uint8_t bytes[3] = {0x01, 0x80, 0xFF};
    SbyteFloat3 s;
    // The same bytes are copied into each type. 0x80 reads as -128 in the signed one and as
    // 128/256 = 0.5 in the unsigned one.
    std::memcpy(&s, bytes, 3);
    EXPECT_EQ(s, SbyteFloat3(1, -128, -1));
    ByteFloat3 u;
    std::memcpy(&u, bytes, 3);
    EXPECT_EQ(static_cast<glm::vec3>(u), glm::vec3(1.0f / 256, 0.5f, 255.0f / 256));
    ByteFloat2 u2;
    std::memcpy(&u2, bytes, 2);
    EXPECT_EQ(static_cast<glm::ivec2>(u2), glm::ivec2(1, 128));
}

TEST(Bitwise, ReadWriteAndCompose) {
    // The first argument is bit 0, so true, false, true gives 1 + 4 = 5. Arguments left out count
    // as false.
    EXPECT_EQ(Bitwise::GetByte(true, false, true), 5);
    EXPECT_EQ(Bitwise::GetByte(), 0);
    EXPECT_EQ(Bitwise::GetByte(false, false, false, false, false, false, false, true), 128);
    EXPECT_EQ(Bitwise::GetByte(true, true, true, true, true, true, true, true), 255);

    for (int i = 0; i < 8; i++) EXPECT_EQ(Bitwise::IsBitSet(uint8_t(5), i), i == 0 || i == 2) << i;
    // Positions are taken modulo 32: 8 to 31 of a byte read 0, 32 is bit 0 again.
    EXPECT_FALSE(Bitwise::IsBitSet(uint8_t(255), 8));
    EXPECT_FALSE(Bitwise::IsBitSet(uint8_t(255), 31));
    EXPECT_TRUE(Bitwise::IsBitSet(uint8_t(1), 32));
    // The int version sees all 32 bits, and position 52 wraps to 52 - 32 = 20.
    EXPECT_TRUE(Bitwise::IsBitSet(-1, 31));
    EXPECT_TRUE(Bitwise::IsBitSet(1 << 20, 20));
    EXPECT_TRUE(Bitwise::IsBitSet(1 << 20, 52));
    EXPECT_FALSE(Bitwise::IsBitSet(1 << 20, 19));

    uint8_t b = 0;
    Bitwise::SetBit(b, 4, true);
    Bitwise::SetBit(b, 5, true);
    EXPECT_EQ(b, 48);
    Bitwise::SetBit(b, 4, false);
    EXPECT_EQ(b, 32);
    Bitwise::SetBit(b, 5, true);
    EXPECT_EQ(b, 32);
    // These positions fall above the byte, so neither setting nor clearing them may disturb the
    // stored bits.
    for (int index : {8, 9, 31}) {
        Bitwise::SetBit(b, index, true);
        EXPECT_EQ(b, 32);
        Bitwise::SetBit(b, index, false);
        EXPECT_EQ(b, 32);
    }
    // 33 wraps to bit 1, so 32 becomes 32 + 2 = 34.
    Bitwise::SetBit(b, 32 + 1, true);
    EXPECT_EQ(b, 34);
}

TEST(Triplet, IndexerReadsAndWritesTheThreeSlots) {
    Triplet<glm::ivec3> t(glm::ivec3(1), glm::ivec3(2), glm::ivec3(3));
    EXPECT_EQ(t[0], glm::ivec3(1));
    EXPECT_EQ(t[2], glm::ivec3(3));
    // The indexer gives access to the slot itself, so the write shows up in v1.
    t[1] = glm::ivec3(9);
    EXPECT_EQ(t.v1, glm::ivec3(9));

    int a = 1, b = 2, c = 3;
    Triplet<int*> refs(&a, &b, &c);
    EXPECT_EQ(*std::as_const(refs)[1], 2);

    for (int key : {3, -1}) {
        EXPECT_THROW(t[key] = glm::ivec3(0), std::out_of_range);
        EXPECT_THROW((void)std::as_const(refs)[key], std::out_of_range);
    }
    EXPECT_EQ(t.v0, glm::ivec3(1));
    EXPECT_EQ(t.v1, glm::ivec3(9));
    EXPECT_EQ(t.v2, glm::ivec3(3));
}
