/*
 * Both methods pass their arguments straight to the functions of the same name in TextSaveSystem
 * and return the result unchanged, so users of the ITextSaveSystem interface can reach them.
 */
#include "game/world_links.h"

#include "persistence/text_save_system.h"

namespace Kestrow::Game {

std::string TextSaveLink::SaveToString(const std::vector<SaveData::C>& corners,
                                       const std::vector<SaveData::V>& voxels) {
    return TextSaveSystem::SaveToString(corners, voxels);
}

bool TextSaveLink::LoadFromString(std::string_view saveString, std::vector<SaveData::C>& corners,
                                  std::vector<SaveData::V>& voxels) {
    return TextSaveSystem::LoadFromString(saveString, corners, voxels);
}

}  // namespace Kestrow::Game
