#pragma once
// A seeded uniform random source (xorshift128). The living decorations draw from the Runtime's one;
// world geometry never uses it.
#include <cstdint>

namespace engine {

class Random {
public:
    explicit Random(uint32_t seed = 1) { InitState(seed); }
    void InitState(uint32_t seed);

    uint32_t NextUInt();
    float value();                                  // [0, 1], both ends included
    int Range(int minInclusive, int maxExclusive);  // minInclusive when the range is empty
    float Range(float minInclusive, float maxInclusive);

private:
    uint32_t x = 0, y = 0, z = 0, w = 0;
};

}  // namespace engine
