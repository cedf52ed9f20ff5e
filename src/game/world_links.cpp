#include "game/world_links.h"

#include <glm/gtc/matrix_transform.hpp>

#include "persistence/text_save_system.h"

namespace Kestrow::Game {

Graphs::SquareFrames BuilderGraphLink::GetSquareFrames(const Graphs::QubeData& qube) const {
    Graphs::SquareFrames frames;
    const Graphs::Square* square = Graphs::Graph::AsQube(qube).square;
    if (!square) return frames;
    frames.m0 = square->m0;
    frames.m1 = square->m1;
    frames.m2 = square->m2;
    frames.m3 = square->m3;
    return frames;
}

glm::vec3 BuilderGraphLink::GetQubeNormal(const Graphs::QubeData& qube) const {
    return Graphs::Graph::AsQube(qube).GetNormal();
}

bool BuilderGraphLink::GetShoreSquare(int index, Graphs::ShoreSquare& out) const {
    if (index < 0 || index >= static_cast<int>(graph->squares.size())) return false;
    const Graphs::Square& square = *graph->squares[static_cast<size_t>(index)];
    out = Graphs::ShoreSquare();
    out.qube = square.cells.empty() ? nullptr : square.cells.front();
    out.frames.m0 = square.m0;
    out.frames.m1 = square.m1;
    out.frames.m2 = square.m2;
    out.frames.m3 = square.m3;
    // A square's object sits at its centroid, unturned and unscaled.
    out.localToWorld = glm::translate(glm::mat4(1.0f), square.position);
    for (int8_t i = 0; i < 4; i++) {
        const Graphs::Corner* corner = square.GetCorner(i);
        if (!corner) continue;
        out.cornerAngle[static_cast<size_t>(i)] = corner->angle;
        out.cornerGroundCoverage[static_cast<size_t>(i)] = corner->groundCoverage;
    }
    return true;
}

std::string TextSaveLink::SaveToString(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels) {
    return TextSaveSystem::SaveToString(corners, voxels);
}

bool TextSaveLink::LoadFromString(std::string_view saveString, std::vector<SaveData::C>& corners,
                                  std::vector<SaveData::V>& voxels) {
    return TextSaveSystem::LoadFromString(saveString, corners, voxels);
}

}  // namespace Kestrow::Game
