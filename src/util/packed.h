#pragma once
// One-byte-per-number storage forms of module meshes and prop placements, plus small bit helpers.
//
// The byte layouts and the encoding rules are part of the module data files: what the authoring
// tool wrote must decode to the same values here, so rounding (half to even), the cap at 255 and
// the 8-bit wrapping are exact, not approximations. Producers keep inputs in range ([0, 1] for
// the unsigned forms, [-0.5, 0.5] for the signed one); out-of-range inputs never fail.
//
// Decoding is one multiply or divide per component with no branching: it runs for every vertex
// the builder bends into the grid.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <glm/ext/matrix_int3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Veln::Utils {

// Value b stored as a fraction b / 256: f * 256 rounded half to even, 1.0 and above capped at 255.
// There is no lower bound: a negative input keeps the low 8 bits of its rounded value
// (-1/256 stores 255, -0.5 stores 128). NaN stores 255, -infinity 0.
struct ByteFloat {
    static constexpr uint8_t max = 255;
    static constexpr int32_t factor = 256;
    static constexpr uint8_t half = 127;

    uint8_t value = 0;

    ByteFloat() = default;
    explicit ByteFloat(float f) : value(FloatToByte(f)) {}

    float f() const { return ByteToFloat(value); }
    void set_f(float f) { value = FloatToByte(f); }

    static float ByteToFloat(uint8_t b) { return static_cast<float>(b) * 0.00390625f; }
    static uint8_t FloatToByte(float f);

    explicit operator float() const { return f(); }

    bool Equals(const ByteFloat& other) const { return value == other.value; }
    int32_t GetHashCode() const { return value; }
    friend bool operator==(ByteFloat a, ByteFloat b) { return a.value == b.value; }
};

struct ByteFloat2 {
    uint8_t x = 0;
    uint8_t y = 0;

    ByteFloat2() = default;
    ByteFloat2(float fx, float fy) : x(ByteFloat::FloatToByte(fx)), y(ByteFloat::FloatToByte(fy)) {}
    explicit ByteFloat2(glm::vec2 f) : ByteFloat2(f.x, f.y) {}
    // Raw bytes: the low 8 bits of each.
    explicit ByteFloat2(glm::ivec2 raw) : x(static_cast<uint8_t>(raw.x)), y(static_cast<uint8_t>(raw.y)) {}

    float fx() const { return ByteFloat::ByteToFloat(x); }
    float fy() const { return ByteFloat::ByteToFloat(y); }
    void set_fx(float f) { x = ByteFloat::FloatToByte(f); }
    void set_fy(float f) { y = ByteFloat::FloatToByte(f); }

    explicit operator glm::vec2() const { return glm::vec2(fx(), fy()); }
    explicit operator glm::ivec2() const { return glm::ivec2(x, y); }

    bool Equals(const ByteFloat2& other) const { return *this == other; }
    int32_t GetHashCode() const { return x * 257 + y * 521 + 17; }
    friend bool operator==(ByteFloat2 a, ByteFloat2 b) { return a.x == b.x && a.y == b.y; }
};

struct ByteFloat3 {
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t z = 0;

    ByteFloat3() = default;
    ByteFloat3(float fx, float fy, float fz)
        : x(ByteFloat::FloatToByte(fx)), y(ByteFloat::FloatToByte(fy)), z(ByteFloat::FloatToByte(fz)) {}
    explicit ByteFloat3(glm::vec3 f) : ByteFloat3(f.x, f.y, f.z) {}

    float fx() const { return ByteFloat::ByteToFloat(x); }
    float fy() const { return ByteFloat::ByteToFloat(y); }
    float fz() const { return ByteFloat::ByteToFloat(z); }
    void set_fx(float f) { x = ByteFloat::FloatToByte(f); }
    void set_fy(float f) { y = ByteFloat::FloatToByte(f); }
    void set_fz(float f) { z = ByteFloat::FloatToByte(f); }

    // Raw byte by key 0, 1, 2; any other key throws std::out_of_range and changes nothing.
    uint8_t& operator[](int key);
    uint8_t operator[](int key) const;

    // Each byte as a signed unit value: 0 is -1, 128 is 0, 255 is 0.9921875.
    glm::vec3 normal() const { return glm::vec3(2.0f * fx() - 1.0f, 2.0f * fy() - 1.0f, 2.0f * fz() - 1.0f); }

    explicit operator glm::vec3() const { return glm::vec3(fx(), fy(), fz()); }

    bool Equals(const ByteFloat3& other) const { return *this == other; }
    int32_t GetHashCode() const { return y * 255 + x + z * 65025; }
    friend bool operator==(ByteFloat3 a, ByteFloat3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

// Value v stored as a fraction v / 254, so +-0.5 is +-127. Encoding is f * 254 rounded half to
// even, keeping the low 8 bits with no clamp on either side (0.51 stores -126). NaN stores 0.
struct SbyteFloat3 {
    static constexpr int32_t max = 254;
    static constexpr float maxf = 254.0f;

    int8_t x = 0;
    int8_t y = 0;
    int8_t z = 0;

    SbyteFloat3() = default;
    SbyteFloat3(float fx, float fy, float fz) : x(FloatToSbyte(fx)), y(FloatToSbyte(fy)), z(FloatToSbyte(fz)) {}
    // Raw values: the low 8 bits of each.
    SbyteFloat3(int32_t rx, int32_t ry, int32_t rz)
        : x(static_cast<int8_t>(rx)), y(static_cast<int8_t>(ry)), z(static_cast<int8_t>(rz)) {}
    explicit SbyteFloat3(glm::vec3 f) : SbyteFloat3(f.x, f.y, f.z) {}
    explicit SbyteFloat3(glm::ivec3 raw) : SbyteFloat3(raw.x, raw.y, raw.z) {}

    static float SbyteToFloat(int8_t v) { return static_cast<float>(v) / maxf; }
    static int8_t FloatToSbyte(float f);

    float fx() const { return SbyteToFloat(x); }
    float fy() const { return SbyteToFloat(y); }
    float fz() const { return SbyteToFloat(z); }
    void set_fx(float f) { x = FloatToSbyte(f); }
    void set_fy(float f) { y = FloatToSbyte(f); }
    void set_fz(float f) { z = FloatToSbyte(f); }

    // Raw signed value by key 0, 1, 2; any other key throws std::out_of_range and changes nothing.
    int8_t& operator[](int key);
    int8_t operator[](int key) const;

    // Twice the stored fraction: v / 127 up to float rounding, 127 exactly 1.
    glm::vec3 normal() const { return glm::vec3(2.0f * fx(), 2.0f * fy(), 2.0f * fz()); }

    explicit operator glm::vec3() const { return glm::vec3(fx(), fy(), fz()); }
    explicit operator glm::ivec3() const { return glm::ivec3(x, y, z); }

    bool Equals(const SbyteFloat3& other) const { return *this == other; }
    int32_t GetHashCode() const { return x * 3217 + y * 3221 + z * 3229; }
    friend bool operator==(SbyteFloat3 a, SbyteFloat3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

    // "SbyteFloat3 (x, y, z)" with signed decimal values.
    std::string ToString() const;
};

// Component i of the result is the dot product of column i with (x, y, z): the transpose
// product, not the columns weighted by x, y, z. Computed in 32 bits and cut to a signed byte.
SbyteFloat3 operator*(const glm::imat3x3& columns, SbyteFloat3 v);

static_assert(sizeof(ByteFloat) == 1 && sizeof(ByteFloat2) == 2 && sizeof(ByteFloat3) == 3 && sizeof(SbyteFloat3) == 3,
              "packed forms are one byte per component");
static_assert(std::is_trivially_copyable_v<ByteFloat> && std::is_trivially_copyable_v<ByteFloat2> &&
              std::is_trivially_copyable_v<ByteFloat3> && std::is_trivially_copyable_v<SbyteFloat3>);
static_assert(std::is_standard_layout_v<ByteFloat2> && std::is_standard_layout_v<ByteFloat3> &&
              std::is_standard_layout_v<SbyteFloat3>);

// Bit positions are taken modulo 32, so positions 8 to 31 of a byte read 0 and write nothing.
struct Bitwise {
    Bitwise() = delete;

    static bool IsBitSet(uint8_t b, int index) { return ((uint32_t{b} >> (index & 31)) & 1u) != 0; }
    static bool IsBitSet(int b, int index) { return ((static_cast<uint32_t>(b) >> (index & 31)) & 1u) != 0; }

    static void SetBit(uint8_t& b, int index, bool value) {
        const uint32_t mask = 1u << (index & 31);
        b = static_cast<uint8_t>(value ? (b | mask) : (b & ~mask));
    }

    static uint8_t GetByte(bool bit0 = false, bool bit1 = false, bool bit2 = false, bool bit3 = false,
                           bool bit4 = false, bool bit5 = false, bool bit6 = false, bool bit7 = false) {
        return static_cast<uint8_t>(uint32_t{bit0} | uint32_t{bit1} << 1 | uint32_t{bit2} << 2 | uint32_t{bit3} << 3 |
                                    uint32_t{bit4} << 4 | uint32_t{bit5} << 5 | uint32_t{bit6} << 6 |
                                    uint32_t{bit7} << 7);
    }
};

template <class T>
struct Triplet {
    T v0{};
    T v1{};
    T v2{};

    Triplet() = default;
    Triplet(T v0, T v1, T v2) : v0(std::move(v0)), v1(std::move(v1)), v2(std::move(v2)) {}

    // Key 0, 1, 2; any other key throws std::out_of_range and changes nothing.
    T& operator[](int key) {
        switch (key) {
        case 0: return v0;
        case 1: return v1;
        case 2: return v2;
        }
        throw std::out_of_range("Triplet index out of range");
    }
    const T& operator[](int key) const { return const_cast<Triplet&>(*this)[key]; }
};

}  // namespace Veln::Utils

template <>
struct std::hash<Veln::Utils::ByteFloat> {
    size_t operator()(Veln::Utils::ByteFloat v) const { return static_cast<size_t>(v.GetHashCode()); }
};
template <>
struct std::hash<Veln::Utils::ByteFloat2> {
    size_t operator()(Veln::Utils::ByteFloat2 v) const { return static_cast<size_t>(v.GetHashCode()); }
};
template <>
struct std::hash<Veln::Utils::ByteFloat3> {
    size_t operator()(Veln::Utils::ByteFloat3 v) const { return static_cast<size_t>(v.GetHashCode()); }
};
template <>
struct std::hash<Veln::Utils::SbyteFloat3> {
    size_t operator()(Veln::Utils::SbyteFloat3 v) const { return static_cast<size_t>(v.GetHashCode()); }
};
