#include "util/packed.h"

#include <cmath>
#include <cstdio>

namespace Veln::Utils {

namespace {

// Converts a rounded value to 32 bits the way the data files were written: far-out values pin
// to the ends of the range (whose low bytes are 0 and 255) and NaN gives 0.
int32_t SaturateToInt(double rounded) {
    if (rounded != rounded) return 0;
    if (rounded <= -2147483648.0) return INT32_MIN;
    if (rounded >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

}  // namespace

uint8_t ByteFloat::FloatToByte(float f) {
    const float scaled = f * 256.0f;
    const double rounded = std::nearbyint(static_cast<double>(scaled));
    // The cap is tested before converting, so huge inputs (and NaN) land on it safely.
    if (!(rounded < 255.0)) return max;
    return static_cast<uint8_t>(SaturateToInt(rounded));
}

int8_t SbyteFloat3::FloatToSbyte(float f) {
    const float scaled = f * maxf;
    const double rounded = std::nearbyint(static_cast<double>(scaled));
    return static_cast<int8_t>(SaturateToInt(rounded));
}

uint8_t& ByteFloat3::operator[](int key) {
    switch (key) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    }
    throw std::out_of_range("ByteFloat3 index out of range");
}

uint8_t ByteFloat3::operator[](int key) const { return const_cast<ByteFloat3&>(*this)[key]; }

int8_t& SbyteFloat3::operator[](int key) {
    switch (key) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    }
    throw std::out_of_range("SbyteFloat3 index out of range");
}

int8_t SbyteFloat3::operator[](int key) const { return const_cast<SbyteFloat3&>(*this)[key]; }

std::string SbyteFloat3::ToString() const {
    char text[48];
    std::snprintf(text, sizeof(text), "SbyteFloat3 (%d, %d, %d)", int{x}, int{y}, int{z});
    return text;
}

SbyteFloat3 operator*(const glm::imat3x3& columns, SbyteFloat3 v) {
    // Unsigned so that large matrix entries wrap instead of overflowing; only the low byte is kept.
    const uint32_t x = static_cast<uint32_t>(int32_t{v.x});
    const uint32_t y = static_cast<uint32_t>(int32_t{v.y});
    const uint32_t z = static_cast<uint32_t>(int32_t{v.z});
    uint32_t out[3];
    for (int i = 0; i < 3; i++) {
        const glm::ivec3& c = columns[i];
        out[i] = static_cast<uint32_t>(c.x) * x + static_cast<uint32_t>(c.y) * y + static_cast<uint32_t>(c.z) * z;
    }
    return SbyteFloat3(static_cast<int32_t>(out[0]), static_cast<int32_t>(out[1]), static_cast<int32_t>(out[2]));
}

}  // namespace Veln::Utils
