#pragma once
// Platform conditions: tests of the published back end's system, platform or features, combinable
// with not, and, or. A condition that cannot be answered (no back end, a missing child) logs why
// and answers false.
#include <memory>
#include <vector>

#include "platform/async_request.h"
#include "platform/keys.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

enum class MatchMode : int32_t { Any = 0, Exact = 1 };

class ICondition {
public:
    virtual ~ICondition() = default;
    virtual bool IsSatisfied() const = 0;
};

using ConditionPtr = std::shared_ptr<ICondition>;

class AlwaysCondition : public ICondition {
public:
    bool IsSatisfied() const override { return true; }
};

class NeverCondition : public ICondition {
public:
    bool IsSatisfied() const override { return false; }
};

class SystemMatch : public ICondition {
public:
    SystemMatch() = default;
    SystemMatch(SystemIdentifier systemId, MatchMode match) : systemId(systemId), match(match) {}
    bool IsSatisfied() const override;

    SystemIdentifier systemId = SystemIdentifier::Unknown;
    MatchMode match = MatchMode::Any;
};

class PlatformMatch : public ICondition {
public:
    PlatformMatch() = default;
    explicit PlatformMatch(PlatformIdentifier platformId) : platformId(platformId) {}
    bool IsSatisfied() const override;

    PlatformIdentifier platformId = PlatformIdentifier::None;
};

class FeatureMatch : public ICondition {
public:
    FeatureMatch() = default;
    FeatureMatch(PlatformFeature features, MatchMode match) : features(features), match(match) {}
    bool IsSatisfied() const override;

    PlatformFeature features = PlatformFeature::None;
    MatchMode match = MatchMode::Exact;
};

class NotCondition : public ICondition {
public:
    NotCondition() = default;
    explicit NotCondition(ConditionPtr condition) : condition(std::move(condition)) {}
    bool IsSatisfied() const override;

    ConditionPtr condition;
};

class GroupConditions : public ICondition {
public:
    GroupConditions() = default;
    explicit GroupConditions(std::vector<ConditionPtr> conditions) : conditions(std::move(conditions)) {}

    std::vector<ConditionPtr> conditions;
};

// Some child is satisfied; a missing child is skipped with a warning; empty is not satisfied.
class OrConditions : public GroupConditions {
public:
    using GroupConditions::GroupConditions;
    bool IsSatisfied() const override;
};

// Every child is satisfied; a missing child ends the test with false; empty is satisfied.
class AndConditions : public GroupConditions {
public:
    using GroupConditions::GroupConditions;
    bool IsSatisfied() const override;
};

}  // namespace CorvaneStudios::CorvaneSDK::Utils
