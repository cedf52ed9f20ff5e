#pragma once
// A reference to a module, decor piece or mesh piece in one of the eight orientations.
// Which list moduleIndex points into depends on where the value stands.
#include <cstdint>
#include <functional>
#include <string>

namespace Kestrow::Modules {

struct OrientedModule {
    uint16_t moduleIndex = 0;
    // Bits 0-2 orientation, bit 4 decor, bit 5 empty; bits 3, 6 and 7 are unused.
    uint8_t flags = 0;

    static constexpr uint8_t orientationMask = 0x07;
    static constexpr uint8_t decorBit = 0x10;
    static constexpr uint8_t emptyBit = 0x20;
    static constexpr uint8_t usedFlagBits = orientationMask | decorBit | emptyBit;

    OrientedModule() = default;
    OrientedModule(uint16_t moduleIndex, uint8_t flags) : moduleIndex(moduleIndex), flags(flags) {}

    // What an idle module container holds: index 0 with only the empty bit.
    static OrientedModule empty() { return OrientedModule(0, emptyBit); }

    int orientation() const { return flags & orientationMask; }
    // Keeps the other flag bits; callers pass 0 to 7.
    void set_orientation(int value) { flags = static_cast<uint8_t>(value | (flags & 0xF8)); }

    bool isDecor() const { return (flags & decorBit) != 0; }
    void set_isDecor(bool value) { flags = static_cast<uint8_t>(value ? (flags | decorBit) : (flags & ~decorBit)); }
    bool isEmpty() const { return (flags & emptyBit) != 0; }
    void set_isEmpty(bool value) { flags = static_cast<uint8_t>(value ? (flags | emptyBit) : (flags & ~emptyBit)); }

    // flags * 3329 + moduleIndex * 263 in wrapping 32-bit arithmetic.
    int32_t GetHashCode() const { return static_cast<int32_t>(uint32_t{flags} * 3329u + uint32_t{moduleIndex} * 263u); }

    // "(index orientation flags)"
    std::string ToString() const;

    // The 24 payload bits.
    friend bool operator==(OrientedModule a, OrientedModule b) {
        return a.moduleIndex == b.moduleIndex && a.flags == b.flags;
    }
};

}  // namespace Kestrow::Modules

template <>
struct std::hash<Kestrow::Modules::OrientedModule> {
    size_t operator()(Kestrow::Modules::OrientedModule m) const {
        return static_cast<size_t>(static_cast<uint32_t>(m.GetHashCode()));
    }
};
