#pragma once
// Seven kinds of prop earn an achievement the first time one of them is shown. The prop graph
// counts shown props per kind; once per pass of the pipeline every kind with a shown prop is
// reported to the platform, once per run of the program.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow::Props {

class PropAchievements : public engine::Component, public IPropAchievements {
public:
    enum class Achievement : uint8_t {
        None = 0,
        Garden = 1,
        Propeller = 2,
        Lighthouse = 3,
        Spire = 4,
        GardenSculpture = 5,
        Hook = 6,
        ChurchDoor = 7,
        Count = 8,
    };
    // The key of a kind is its name exactly as spelled above; "" outside None..Count.
    static std::string_view AchievementName(Achievement achievement);

    // Taken off a reported kind so that it stays far below zero for the rest of the run.
    static constexpr int32_t reportedOffset = 1000000;

    PropAchievements() { propCounts.reserve(8); }

    // Indexed by Achievement.
    std::vector<int32_t> propCounts;

    void OnStart() override;
    void PropEnabled(Achievement achievement);
    void PropDisabled(Achievement achievement);
    void TriggerAchievements() override;

private:
    int32_t& Counter(Achievement achievement);
};

}  // namespace Kestrow::Props
