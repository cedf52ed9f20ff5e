#include "architecture/props/prop_achievements.h"

#include <string>

#include "engine/log.h"
#include "platform/platform.h"

namespace Kestrow::Props {

std::string_view PropAchievements::AchievementName(Achievement achievement) {
    static constexpr std::string_view names[] = {
        "None", "Garden", "Propeller", "Lighthouse", "Spire", "GardenSculpture", "Hook", "ChurchDoor", "Count"};
    const auto i = static_cast<size_t>(achievement);
    return i < std::size(names) ? names[i] : std::string_view();
}

void PropAchievements::OnStart() {
    // One counter per value from None to Count.
    while (propCounts.size() < 9) propCounts.push_back(0);
}

int32_t& PropAchievements::Counter(Achievement achievement) {
    // Counting may begin before OnStart, and an authored kind may lie past Count: the list grows
    // to hold it rather than writing outside it.
    const auto i = static_cast<size_t>(achievement);
    if (i >= propCounts.size()) propCounts.resize(i + 1, 0);
    return propCounts[i];
}

void PropAchievements::PropEnabled(Achievement achievement) { Counter(achievement) += 1; }

void PropAchievements::PropDisabled(Achievement achievement) { Counter(achievement) -= 1; }

void PropAchievements::TriggerAchievements() {
    using namespace CorvaneStudios::CorvaneSDK;
    for (int k = static_cast<int>(Achievement::Garden); k <= static_cast<int>(Achievement::ChurchDoor); k++) {
        const auto kind = static_cast<Achievement>(k);
        if (static_cast<size_t>(k) >= propCounts.size() || propCounts[static_cast<size_t>(k)] <= 0) continue;
        const std::string name(AchievementName(kind));
        engine::Log::Info("Achievement: " + name);
        if (IPlatformSDK* sdk = Platform::SDK()) sdk->SetAchievementProgress(AchievementID(name), 1.0f);
        propCounts[static_cast<size_t>(k)] -= reportedOffset;
    }
}

}  // namespace Kestrow::Props
