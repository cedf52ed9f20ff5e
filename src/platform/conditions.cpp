/*
 * Answers platform conditions by asking the current back end afresh on each call, with no cached
 * result. The leaf tests fetch it through one helper that logs when it is absent, while the not,
 * or and and nodes evaluate their children recursively and stop as soon as the outcome is settled.
 */
#include "platform/conditions.h"

#include <string>

#include "engine/log.h"
#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

namespace {

constexpr const char* kChildMissing = "Child condition is null!";

IPlatformSDK* BackendOrLog() {
    IPlatformSDK* sdk = Platform::SDK();
    if (!sdk) {
        engine::Log::Warning("Platform is not initialized! A platform condition answers false");
    }
    return sdk;
}

std::string MatchModeName(MatchMode mode) {
    switch (mode) {
    case MatchMode::Any: return "Any";
    case MatchMode::Exact: return "Exact";
    }
    // Reached for a number outside the enum, such as one cast from stored data; the log then shows
    // the number itself.
    return std::to_string(static_cast<int32_t>(mode));
}

}  // namespace

bool SystemMatch::IsSatisfied() const {
    IPlatformSDK* sdk = BackendOrLog();
    if (!sdk) {
        return false;
    }
    const uint32_t chosen = static_cast<uint32_t>(systemId);
    const uint32_t actual = static_cast<uint32_t>(sdk->systemId());
    switch (match) {
    // Exact needs every chosen bit but tolerates extra ones: chosen 0b011 passes against actual
    // 0b111, and fails against 0b001, which only Any accepts. A chosen mask of zero passes Exact
    // and fails Any.
    case MatchMode::Exact: return (actual & chosen) == chosen;
    case MatchMode::Any: return (actual & chosen) != 0;
    }
    engine::Log::Error("Unhandled MatchMode " + MatchModeName(match));
    return false;
}

bool PlatformMatch::IsSatisfied() const {
    IPlatformSDK* sdk = BackendOrLog();
    return sdk && sdk->platformId() == platformId;
}

bool FeatureMatch::IsSatisfied() const {
    IPlatformSDK* sdk = BackendOrLog();
    if (!sdk) {
        return false;
    }
    switch (match) {
    case MatchMode::Exact: return sdk->AreFeaturesSupported(features);
    case MatchMode::Any: {
        size_t count = 0;
        const PlatformFeature* flags = PlatformFeatureFlags(&count);
        // The back end is asked about one flag at a time, because a single call with the whole set
        // is the Exact question. With no features chosen nothing matches and the answer is false.
        for (size_t i = 0; i < count; i++) {
            if ((features & flags[i]) != PlatformFeature::None && sdk->AreFeaturesSupported(flags[i])) {
                return true;
            }
        }
        return false;
    }
    }
    engine::Log::Error("Unhandled MatchMode " + MatchModeName(match));
    return false;
}

bool NotCondition::IsSatisfied() const {
    if (!condition) {
        engine::Log::Warning(kChildMissing);
        return false;
    }
    // A child's false for an absent back end is inverted as well and comes out true.
    return !condition->IsSatisfied();
}

bool OrConditions::IsSatisfied() const {
    for (const ConditionPtr& child : conditions) {
        if (!child) {
            engine::Log::Warning(kChildMissing);
            continue;
        }
        if (child->IsSatisfied()) {
            return true;
        }
    }
    return false;
}

bool AndConditions::IsSatisfied() const {
    for (const ConditionPtr& child : conditions) {
        if (!child) {
            engine::Log::Warning(kChildMissing);
            return false;
        }
        // Children after the first failure are not evaluated, so their warnings do not appear.
        if (!child->IsSatisfied()) {
            return false;
        }
    }
    return true;
}

}  // namespace CorvaneStudios::CorvaneSDK::Utils
