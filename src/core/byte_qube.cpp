/*
 * Gives the eight-corner cell value its checked indexer, hash, corner permutation and text form,
 * and holds the text forms of two other small types. Hashing and permuting both copy the bytes
 * into arrays through Bytes first, so their loops bypass the indexer's switch and must keep their
 * own indexes in range.
 */
#include "core/byte_qube.h"

#include <cstdio>
#include <stdexcept>

#include "core/oriented_module.h"
#include "core/side_profile.h"

namespace Kestrow {

uint8_t& ByteQube::operator[](int key) {
    switch (key) {
    case 0: return v0;
    case 1: return v1;
    case 2: return v2;
    case 3: return v3;
    case 4: return v4;
    case 5: return v5;
    case 6: return v6;
    case 7: return v7;
    }
    throw std::out_of_range("ByteQube index out of range");
}

// Shares the range check of the mutable overload; the reference it gets is only read and returned
// by value.
uint8_t ByteQube::operator[](int key) const { return const_cast<ByteQube&>(*this)[key]; }

int32_t ByteQube::cost() const {
    // Unsigned arithmetic wraps the way the 32-bit signed hash is defined to.
    const std::array<uint8_t, 8> b = Bytes();
    uint32_t sum = 0x80000000u;
    uint32_t power = 1;
    for (int i = 0; i < 8; i++) {
        // With v0 = 2, v1 = 1 and zeros elsewhere, the result is -2147483648 + 2 + 127 =
        // -2147483519.
        sum += uint32_t{b[i]} * power;
        power *= 127u;
    }
    return static_cast<int32_t>(sum);
}

ByteQube ByteQube::GetOriented(const ByteQube& permutation) const {
    const std::array<uint8_t, 8> src = Bytes();
    const std::array<uint8_t, 8> perm = permutation.Bytes();
    std::array<uint8_t, 8> dst;
    for (int i = 0; i < 8; i++) {
        // The plain array read below has no range check, so an entry such as 16 must be stopped
        // here.
        if (perm[i] > 7) {
            throw std::out_of_range("ByteQube index out of range");
        }
        dst[i] = src[perm[i]];
    }
    return FromBytes(dst);
}

std::string ByteQube::ToString() const {
    char text[64];
    std::snprintf(text, sizeof(text), "ByteQube (%d %d %d %d / %d %d %d %d)", v0, v1, v2, v3, v4, v5, v6, v7);
    return text;
}

std::string SideProfile::ToString() const {
    char text[64];
    std::snprintf(text, sizeof(text), "Ushort6 (%d %d %d %d %d %d)", v00, v10, v20, v30, v4, v5);
    return text;
}

namespace Modules {

std::string OrientedModule::ToString() const {
    char text[48];
    std::snprintf(text, sizeof(text), "(%d %d %d)", moduleIndex, orientation(), flags);
    return text;
}

}  // namespace Modules

}  // namespace Kestrow
