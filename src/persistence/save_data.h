#pragma once
// One build as it is stored: share code, write time, camera and sun bytes, the voxel columns of
// the grid corners, and the JPEG thumbnail.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Kestrow {

// Corner positions every reader of builds accepts (save slots, share codes, the graph's load):
// each cube coordinate (x, y and -x - y) strictly inside +-2^23. There the grid's lattice maths
// keeps its integers far inside 32 bits (its widest sums are about ten coordinates, and it takes
// them in 64 bits anyway), a float still holds every cube difference (below 2^24) exactly, and a
// build looks as it does near the origin. The grid was seen to settle out to about 2 x 10^8, so
// edits at the edge of the range keep a wide margin.
inline constexpr int64_t coordinateLimit = int64_t(1) << 23;

inline bool CornerInWorld(int64_t x, int64_t y) {
    const int64_t z = -x - y;
    return x > -coordinateLimit && x < coordinateLimit && y > -coordinateLimit && y < coordinateLimit &&
           z > -coordinateLimit && z < coordinateLimit;
}

struct SaveData {
    struct Cam {
        uint8_t x = 127;  // pitch
        uint8_t y = 0;    // yaw
        uint8_t z = 127;  // zoom
        bool operator==(const Cam&) const = default;
    };
    struct Sun {
        uint8_t h = 127;
        uint8_t r = 127;
        bool operator==(const Sun&) const = default;
    };
    // One grid corner that holds voxels: its hex position and how many entries of voxels are its.
    struct C {
        int32_t x = 0;
        int32_t y = 0;
        int32_t count = 0;
        std::string ToString() const;  // "x = 1, y = 2, count = 3"
        bool operator==(const C&) const = default;
    };
    // One voxel: type (0 to 14 a colour, 15 ground) and height level (0 is the ground level).
    struct V {
        uint8_t t = 0;
        uint8_t h = 0;
        uint16_t Packed() const { return static_cast<uint16_t>(h * 256 + t); }
        bool operator==(const V&) const = default;
    };

    std::optional<std::string> saveString = std::string();  // nullopt: absent
    int64_t lastWriteTime = 0;                              // UTC ticks of 100 ns since 0001-01-01
    Cam cam;
    Sun sun;
    std::vector<C> corners;
    std::vector<V> voxels;  // corner after corner, bottom first
    std::optional<std::vector<uint8_t>> bigJpg;

    // Camera and sun back to their defaults, both lists emptied; code, time and image kept.
    void Clear();
    // Corners, voxels, camera and sun copied from other; code, time and image kept.
    void ReadNonImageDataFrom(const SaveData& other);
    // ReadNonImageDataFrom, then the image bytes.
    void CopyFrom(const SaveData& other);

    bool operator==(const SaveData&) const = default;
};

}  // namespace Kestrow
