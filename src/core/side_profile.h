#pragma once
// How a module meets its six neighbours in one orientation. For lateral side k the pair (k0, k1)
// is the profile as this cell shows it and the profile a neighbour must show back across the
// shared face; bottom and top have one value each. Two cells fit across a side when one's Get0
// equals the other's Get1. Value 0 is a side nothing crosses (open), 1 a side closed all over.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Kestrow {

struct SideProfile {
    uint16_t v00 = 0;
    uint16_t v01 = 0;
    uint16_t v10 = 0;
    uint16_t v11 = 0;
    uint16_t v20 = 0;
    uint16_t v21 = 0;
    uint16_t v30 = 0;
    uint16_t v31 = 0;
    uint16_t v4 = 0;
    uint16_t v5 = 0;

    // Sides 0 to 5; any other side throws std::out_of_range.
    uint16_t Get0(int side) const {
        switch (side) {
        case 0: return v00;
        case 1: return v10;
        case 2: return v20;
        case 3: return v30;
        case 4: return v4;
        case 5: return v5;
        }
        throw std::out_of_range("SideProfile side out of range");
    }
    uint16_t Get1(int side) const {
        switch (side) {
        case 0: return v01;
        case 1: return v11;
        case 2: return v21;
        case 3: return v31;
        case 4: return v4;
        case 5: return v5;
        }
        throw std::out_of_range("SideProfile side out of range");
    }

    // "Ushort6 (a b c d e f)" with the six Get0 values.
    std::string ToString() const;

    friend bool operator==(const SideProfile& a, const SideProfile& b) {
        return a.v00 == b.v00 && a.v01 == b.v01 && a.v10 == b.v10 && a.v11 == b.v11 && a.v20 == b.v20 &&
               a.v21 == b.v21 && a.v30 == b.v30 && a.v31 == b.v31 && a.v4 == b.v4 && a.v5 == b.v5;
    }
};

}  // namespace Kestrow
