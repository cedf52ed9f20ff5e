#pragma once
// Joins the materials component (kept below the world, so the grid and the solver can share it)
// to the orchestrator: it starts first of the world services and publishes its colours when the
// orchestrator is enabled, with the world's palette.
#include "core/material_master.h"
#include "engine/component.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

class MaterialMasterLink : public engine::Component, public IMaterialMaster, public WorldMaster::IOnOnEnable {
public:
    MaterialMaster* materials = nullptr;

    void OnStart() override {
        if (materials) materials->OnStart();
    }
    void OnOnEnable(WorldMaster& worldMaster) override {
        if (!materials) return;
        materials->palette = worldMaster.palette;
        materials->OnOnEnable(worldMaster);
    }
};

}  // namespace Kestrow
