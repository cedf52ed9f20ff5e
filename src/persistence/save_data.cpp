/*
 * Resets a build record and copies one record into another; CopyFrom is ReadNonImageDataFrom plus
 * the image, and neither copy touches saveString or lastWriteTime.
 */
#include "persistence/save_data.h"

#include <algorithm>

namespace Kestrow {

std::string SaveData::C::ToString() const {
    return "x = " + std::to_string(x) + ", y = " + std::to_string(y) + ", count = " + std::to_string(count);
}

void SaveData::Clear() {
    cam = Cam{};
    sun = Sun{};
    corners.clear();
    voxels.clear();
}

void SaveData::ReadNonImageDataFrom(const SaveData& other) {
    if (&other == this) return;
    corners = other.corners;
    voxels = other.voxels;
    cam = other.cam;
    sun = other.sun;
}

void SaveData::CopyFrom(const SaveData& other) {
    if (&other == this) return;
    ReadNonImageDataFrom(other);
    if (!other.bigJpg) {
        bigJpg.reset();
    } else if (bigJpg && bigJpg->size() == other.bigJpg->size()) {
        // Equal sizes let the bytes overwrite the existing buffer, so nothing is reallocated here.
        std::copy(other.bigJpg->begin(), other.bigJpg->end(), bigJpg->begin());
    } else {
        bigJpg = *other.bigJpg;
    }
}

}  // namespace Kestrow
