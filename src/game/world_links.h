#pragma once
// The orchestrator and the builder hold their services by the small interfaces of the libraries
// below them; these join the real components to those interfaces. Each forwards and keeps nothing.
#include <string>
#include <string_view>
#include <vector>

#include "architecture/wave_function_collapse.h"
#include "services/save/save_services.h"
#include "world/graph/graph.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow::Game {

class GridLink final : public IGridGenerator {
public:
    explicit GridLink(GridGenerator* grid) : grid(grid) {}
    bool IterateFocus() override { return grid->IterateFocus(); }
    bool IterateGenerateCenter() override { return grid->IterateGenerateCenter(); }
    bool IterateBits(const KeepGoingTest& keepGoing) override { return grid->IterateBits(keepGoing); }
    Quads::Vert GetVertOrIterate(glm::ivec2 hexPos, const KeepGoingTest& keepGoing) override {
        return grid->GetVertOrIterate(hexPos, keepGoing);
    }

private:
    GridGenerator* grid;
};

class SolverLink final : public IWaveFunctionCollapse {
public:
    explicit SolverLink(WaveFunctionCollapse* solver) : solver(solver) {}
    void LaterUpdate() override { solver->LaterUpdate(); }
    bool Iterate0() override { return solver->Iterate0(); }
    bool Iterate1() override { return solver->Iterate1(); }
    bool IterateApplyModules() override { return solver->IterateApplyModules(); }
    bool IterateDecor() override { return solver->IterateDecor(); }
    void ResetPropagationCounter() override { solver->ResetPropagationCounter(); }
    void IteratePropagationCount() override { solver->IteratePropagationCount(); }

private:
    WaveFunctionCollapse* solver;
};

// The share code reader and writer, which keep no state of their own.
class TextSaveLink final : public ITextSaveSystem {
public:
    std::string SaveToString(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels) override;
    bool LoadFromString(std::string_view saveString, std::vector<SaveData::C>& corners,
                        std::vector<SaveData::V>& voxels) override;
};

}  // namespace Kestrow::Game
