#pragma once
// The share code's reader and writer are plain functions of the persistence library, which sits
// below the save services' interface; this joins them to it and keeps nothing.
#include <string>
#include <string_view>
#include <vector>

#include "services/save/save_services.h"

namespace Kestrow::Game {

class TextSaveLink final : public ITextSaveSystem {
public:
    std::string SaveToString(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels) override;
    bool LoadFromString(std::string_view saveString, std::vector<SaveData::C>& corners,
                        std::vector<SaveData::V>& voxels) override;
};

}  // namespace Kestrow::Game
