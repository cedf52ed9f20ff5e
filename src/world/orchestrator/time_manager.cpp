/*
 * Holds the two factors in file-level variables and hands their product to the engine on each
 * change, so a dim scale of 0.5 in slow motion gives 0.125.
 */
#include "world/orchestrator/time_manager.h"

#include "engine/time.h"

namespace Kestrow {

namespace {
float dimScaleValue = 1.0f;
bool slowmoValue = false;
}  // namespace

float TimeManager::dimScale() { return dimScaleValue; }

void TimeManager::SetDimScale(float scale) {
    dimScaleValue = scale;
    UpdateTime();
}

void TimeManager::SetRecordingScale(float scale) { SetDimScale(scale); }

bool TimeManager::slowmo() { return slowmoValue; }

void TimeManager::SetSlowmo(bool slowmo) {
    slowmoValue = slowmo;
    UpdateTime();
}

float TimeManager::slowmoScale() { return slowmoValue ? 0.25f : 1.0f; }

void TimeManager::UpdateTime() { engine::Time::SetTimeScale(dimScaleValue * slowmoScale()); }

// Only the factors go back; the engine keeps its last scale until UpdateTime runs.
void TimeManager::ResetForTests() {
    dimScaleValue = 1.0f;
    slowmoValue = false;
}

}  // namespace Kestrow
