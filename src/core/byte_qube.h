#pragma once
// The eight corner codes of one cell: 0 to 3 around the bottom, 4 to 7 directly above them.
// The same value type doubles as a permutation of corner indices.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

namespace Kestrow {

struct ByteQube {
    uint8_t v0 = 0;
    uint8_t v1 = 0;
    uint8_t v2 = 0;
    uint8_t v3 = 0;
    uint8_t v4 = 0;
    uint8_t v5 = 0;
    uint8_t v6 = 0;
    uint8_t v7 = 0;

    ByteQube() = default;
    ByteQube(uint8_t v0, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4, uint8_t v5, uint8_t v6, uint8_t v7)
        : v0(v0), v1(v1), v2(v2), v3(v3), v4(v4), v5(v5), v6(v6), v7(v7) {}
    explicit ByteQube(uint8_t all) : v0(all), v1(all), v2(all), v3(all), v4(all), v5(all), v6(all), v7(all) {}

    // Key 0 to 7; any other key throws std::out_of_range and writes nothing.
    uint8_t& operator[](int key);
    uint8_t operator[](int key) const;

    // The bytes in corner order, for loops that should not pay for the checked indexer.
    std::array<uint8_t, 8> Bytes() const {
        std::array<uint8_t, 8> bytes;
        std::memcpy(bytes.data(), this, 8);
        return bytes;
    }
    static ByteQube FromBytes(const std::array<uint8_t, 8>& bytes) {
        ByteQube q;
        std::memcpy(&q, bytes.data(), 8);
        return q;
    }

    // -2^31 + sum of v_i * 127^i, wrapping in 32 bits: the corner dictionary's hash.
    int32_t cost() const;
    int32_t GetHashCode() const { return cost(); }

    // Byte i of the result is this[permutation[i]].
    ByteQube GetOriented(const ByteQube& permutation) const;

    // "ByteQube (a b c d / e f g h)"
    std::string ToString() const;

    friend bool operator==(const ByteQube& a, const ByteQube& b) { return std::memcmp(&a, &b, 8) == 0; }
};

static_assert(sizeof(ByteQube) == 8 && std::is_trivially_copyable_v<ByteQube>,
              "a cell's codes are eight bytes and nothing else");

}  // namespace Kestrow

template <>
struct std::hash<Kestrow::ByteQube> {
    size_t operator()(const Kestrow::ByteQube& q) const { return static_cast<size_t>(static_cast<uint32_t>(q.cost())); }
};
