// Any text as a pasted share code: never a crash; a decoded build encodes to a code that decodes
// to the same build.
#include <cstdlib>
#include <string_view>

#include "engine/log.h"
#include "persistence/text_save_system.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::SetEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Kestrow::TextSaveSystem;
    // Kept from run to run: fresh lists for every input made allocation half of the time.
    static std::vector<Kestrow::SaveData::C> corners, c2;
    static std::vector<Kestrow::SaveData::V> voxels, v2;
    corners.clear(), voxels.clear(), c2.clear(), v2.clear();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!TextSaveSystem::LoadFromString(text, corners, voxels)) {
        if (!corners.empty() || !voxels.empty()) std::abort();
        return 0;
    }
    // Codes may carry types the encoder never writes above the ground; those builds re-encode
    // without them, so compare only builds of colours.
    for (const auto& v : voxels) {
        if (v.h > 0 && v.t > 14) return 0;
    }
    const std::string code = TextSaveSystem::SaveToString(corners, voxels);
    if (!corners.empty()) {
        if (!TextSaveSystem::LoadFromString(code, c2, v2)) std::abort();
        if (c2 != corners || v2 != voxels) std::abort();
    }
    return 0;
}
