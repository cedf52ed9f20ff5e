/*
 * Sets out what the game may ask of a back end, a common base for concrete back ends, and a
 * fallback that offers no features. Operations that may take time return a request object, while
 * suspend, resume and constraint changes reach the game through handlers registered and removed by
 * id. The base owns the settings, the containers, the handler lists and the state flags, and
 * leaves identity, the user, sign-in and container creation to the concrete class. Leaderboards
 * travel as small objects filled once by their constructors and only read afterwards.
 */
#pragma once
// The platform back end: sign-in and the current user, storage containers, achievements, stats,
// rich presence and links. The game reaches the one published back end through Platform::SDK().
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/async_request.h"
#include "platform/keys.h"
#include "platform/os.h"
#include "platform/platform_settings.h"
#include "platform/storage.h"

namespace CorvaneStudios::CorvaneSDK {

// Callers get this through a pointer to const, so a method added here must be const to be usable
// on the result of User().
class IUser {
public:
    virtual ~IUser() = default;
    virtual int64_t UserID() const = 0;
    virtual std::string DisplayName() const = 0;
    virtual bool Authenticated() const = 0;
};

namespace Internal {

// Row values are strings whichever type a column has, so this is only a tag: nothing in the
// leaderboard classes converts or checks a value against it.
enum class LeaderboardColumnType { Integer, Float, DateTime, Text };

class ILeaderboardColumn {
public:
    virtual ~ILeaderboardColumn() = default;
    virtual const std::string& Name() const = 0;
    virtual LeaderboardColumnType Type() const = 0;
};

class ILeaderboardRow {
public:
    virtual ~ILeaderboardRow() = default;
    virtual const std::string& DisplayName() const = 0;
    virtual uint32_t Rank() const = 0;
    virtual const std::vector<std::string>& Columns() const = 0;
};

class LeaderboardColumn : public ILeaderboardColumn {
public:
    // Inside the parentheses the names mean the parameters, not the fields they hide, so the move
    // takes from the argument. Using a parameter in the body after this would read a moved-from
    // string.
    LeaderboardColumn(std::string name, LeaderboardColumnType type) : name(std::move(name)), type(type) {}
    const std::string& Name() const override { return name; }
    LeaderboardColumnType Type() const override { return type; }

private:
    std::string name;
    LeaderboardColumnType type;
};

// The accessors return references into the row, so they stay valid only as long as the row does.
// Copy a value that has to outlive the leaderboard holding it.
class LeaderboardRow : public ILeaderboardRow {
public:
    LeaderboardRow(std::string displayName, uint32_t rank, std::vector<std::string> columns)
        : displayName(std::move(displayName)), rank(rank), columns(std::move(columns)) {}
    const std::string& DisplayName() const override { return displayName; }
    uint32_t Rank() const override { return rank; }
    const std::vector<std::string>& Columns() const override { return columns; }

private:
    std::string displayName;
    uint32_t rank;
    std::vector<std::string> columns;
};

// Columns and Rows hand out vectors of the concrete classes, not of their interfaces, so both
// classes must be fully declared above this one.
class ILeaderboard {
public:
    virtual ~ILeaderboard() = default;
    virtual const StatID& id() const = 0;
    virtual const std::vector<LeaderboardColumn>& Columns() const = 0;
    virtual const std::vector<LeaderboardRow>& Rows() const = 0;
};

class Leaderboard : public ILeaderboard {
public:
    // The parts are stored as given: rows are not sorted by rank, and a row's number of values is
    // not compared with the number of columns. Code that indexes a row by a column's position
    // should check that row's own size first.
    Leaderboard(StatID id, std::vector<LeaderboardColumn> columns, std::vector<LeaderboardRow> rows)
        : boardId(std::move(id)), columns(std::move(columns)), rows(std::move(rows)) {}
    const StatID& id() const override { return boardId; }
    const std::vector<LeaderboardColumn>& Columns() const override { return columns; }
    const std::vector<LeaderboardRow>& Rows() const override { return rows; }

private:
    // Named apart from the other fields' pattern because a field cannot share its name with the
    // method id().
    StatID boardId;
    std::vector<LeaderboardColumn> columns;
    std::vector<LeaderboardRow> rows;
};

}  // namespace Internal

using LeaderboardResult = std::shared_ptr<Internal::ILeaderboard>;

// Update and Shutdown are not part of this interface. Code that drives the back end each frame or
// closes it down needs the BasePlatformSDK type, while game code can do neither through this one.
class IPlatformSDK {
public:
    virtual ~IPlatformSDK() = default;
    virtual SystemIdentifier systemId() const = 0;
    virtual PlatformIdentifier platformId() const = 0;
    virtual bool IsInitialized() const = 0;
    // The pointer is shared and to const, so a back end can keep the settings alive past this call
    // without being able to change them for others.
    virtual void Init(std::shared_ptr<const Settings::PlatformSettings> settings) = 0;
    virtual Language GetSystemLanguage() const = 0;
    virtual bool AreFeaturesSupported(PlatformFeature features) const = 0;
    virtual ScreenRect SafeArea() const = 0;
    // nullptr while nobody is signed in.
    virtual std::shared_ptr<const IUser> User() const = 0;
    virtual bool IsUserSigningIn() const = 0;
    virtual std::shared_ptr<IAsyncRequest> SignIn(SignInOptions options) = 0;
    virtual std::shared_ptr<IAsyncRequest> SignOut() = 0;
    // The same container object for the same ID text until the back end lets go of its containers.
    virtual std::shared_ptr<IStorageContainer> Storage(const ContainerID& container) = 0;
    virtual std::shared_ptr<IAsyncRequest> SetAchievementProgress(const AchievementID& achievement, float progress) = 0;
    virtual std::shared_ptr<IAsyncRequest> LockAchievement(const AchievementID& achievement) = 0;
    virtual std::shared_ptr<IAsyncRequestT<bool>> IsAchievementUnlocked(const AchievementID& achievement) = 0;
    virtual std::shared_ptr<IAsyncRequestT<bool>> AreAchievementsUnlocked(
        const std::vector<AchievementID>& achievements) = 0;
    virtual std::shared_ptr<IAsyncRequest> ShowAchievementsUI() = 0;
    virtual std::shared_ptr<IAsyncRequest> ShowWishlistUI() = 0;
    virtual std::shared_ptr<IAsyncRequest> SetRichPresence(const RichPresenceID& richPresence,
                                                           const std::vector<std::string>& tokens) = 0;
    virtual std::shared_ptr<IAsyncRequest> SetStat(const StatID& stat, float value,
                                                   const std::vector<int32_t>& metadata) = 0;
    // The request's result is itself a shared pointer, so a caller that copies it can drop the
    // request and still read the leaderboard.
    virtual std::shared_ptr<IAsyncRequestT<LeaderboardResult>> GetLeaderboard(const StatID& stat) = 0;
    virtual bool IsSuspended() const = 0;
    // Keep the returned id, as it is the only handle for removing the handler. A handler that
    // captures an object must be removed before that object dies.
    virtual HandlerId OnSuspended(std::function<void()> handler) = 0;
    virtual void RemoveOnSuspended(HandlerId id) = 0;
    virtual HandlerId OnResumed(std::function<void()> handler) = 0;
    virtual void RemoveOnResumed(HandlerId id) = 0;
    virtual bool IsConstrained() const = 0;
    virtual HandlerId OnConstrained(std::function<void()> handler) = 0;
    virtual void RemoveOnConstrained(HandlerId id) = 0;
    virtual HandlerId OnUnconstrained(std::function<void()> handler) = 0;
    virtual void RemoveOnUnconstrained(HandlerId id) = 0;
    virtual std::shared_ptr<IAsyncRequest> OpenURL(const std::string& url) = 0;
};

namespace Internal {

// A concrete back end must still supply systemId, platformId, supportedFeatures, User,
// IsUserSigningIn, SignIn, SignOut and CreateContainer; without any one of them the class stays
// abstract. The rest has a default here and is overridden only where the platform does better.
class BasePlatformSDK : public IPlatformSDK {
public:
    bool IsInitialized() const override { return initialized; }
    // Only stores the flag. No handler list belongs to it, so code that waits for the back end to
    // be ready has to ask IsInitialized() again.
    void SetIsInitialized(bool value) { initialized = value; }
    void Init(std::shared_ptr<const Settings::PlatformSettings> settings) override;
    // The per-frame step: the preference store first, then whatever the back end queues.
    virtual void Update();
    // The back end is going away: nothing queued may start any more.
    virtual void Shutdown() {}

    Language GetSystemLanguage() const override;
    bool AreFeaturesSupported(PlatformFeature features) const override;
    ScreenRect SafeArea() const override;
    std::shared_ptr<IStorageContainer> Storage(const ContainerID& container) override;
    std::shared_ptr<IAsyncRequestT<bool>> IsAchievementUnlocked(const AchievementID& achievement) override;
    std::shared_ptr<IAsyncRequest> OpenURL(const std::string& url) override;
    // A back end without achievements, wishlists, rich presence or leaderboards answers each with
    // a request already failed as not supported; one that has them overrides these.
    std::shared_ptr<IAsyncRequest> SetAchievementProgress(const AchievementID& achievement, float progress) override;
    std::shared_ptr<IAsyncRequest> LockAchievement(const AchievementID& achievement) override;
    std::shared_ptr<IAsyncRequestT<bool>> AreAchievementsUnlocked(
        const std::vector<AchievementID>& achievements) override;
    std::shared_ptr<IAsyncRequest> ShowAchievementsUI() override;
    std::shared_ptr<IAsyncRequest> ShowWishlistUI() override;
    std::shared_ptr<IAsyncRequest> SetRichPresence(const RichPresenceID& richPresence,
                                                   const std::vector<std::string>& tokens) override;
    std::shared_ptr<IAsyncRequest> SetStat(const StatID& stat, float value,
                                           const std::vector<int32_t>& metadata) override;
    std::shared_ptr<IAsyncRequestT<LeaderboardResult>> GetLeaderboard(const StatID& stat) override;

    bool IsSuspended() const override { return isSuspended; }
    void SetIsSuspended(bool value);
    bool IsConstrained() const override { return isConstrained; }
    void SetIsConstrained(bool value);
    // Each event has its own handler list, and an id is looked up only in the list its Remove
    // method names. An id from OnSuspended therefore belongs in RemoveOnSuspended and nowhere
    // else.
    HandlerId OnSuspended(std::function<void()> h) override { return onSuspended.Add(std::move(h)); }
    void RemoveOnSuspended(HandlerId id) override { onSuspended.Remove(id); }
    HandlerId OnResumed(std::function<void()> h) override { return onResumed.Add(std::move(h)); }
    void RemoveOnResumed(HandlerId id) override { onResumed.Remove(id); }
    HandlerId OnConstrained(std::function<void()> h) override { return onConstrained.Add(std::move(h)); }
    void RemoveOnConstrained(HandlerId id) override { onConstrained.Remove(id); }
    HandlerId OnUnconstrained(std::function<void()> h) override { return onUnconstrained.Add(std::move(h)); }
    void RemoveOnUnconstrained(HandlerId id) override { onUnconstrained.Remove(id); }

    // Returns a reference to the field, which starts out null. Copy the pointer to keep the
    // settings beyond the back end's life, and test it before use where Init may not have run.
    const std::shared_ptr<const Settings::PlatformSettings>& GetSettings() const { return settings; }
    // Pure on purpose of the design: there is no default set, so every concrete back end has to
    // state its own features, even if that is None.
    virtual PlatformFeature supportedFeatures() const = 0;

protected:
    // The hook for the platform's own container type. Storage is implemented in the base and
    // promises one object per ID, so an override only has to build a container and need not keep
    // it.
    virtual std::shared_ptr<BaseStorageContainer> CreateContainer(const ContainerID& container) = 0;
    // Drops the map's references only. A container the game still holds lives on, but it is no
    // longer the one kept here for its ID.
    void ClearContainers() { storageContainers.clear(); }

    std::shared_ptr<const Settings::PlatformSettings> settings;

private:
    bool initialized = false;
    std::map<ContainerID, std::shared_ptr<BaseStorageContainer>> storageContainers;
    HandlerList<> onSuspended, onResumed, onConstrained, onUnconstrained;
    // Suspended and constrained are separate flags with separate handlers, so both can be true at
    // once and neither implies the other.
    bool isSuspended = false;
    bool isConstrained = false;
};

}  // namespace Internal

namespace Noop {

// The fallback back end: no user, no storage, every operation already failed.
class NoopPlatformSDK : public Internal::BasePlatformSDK {
public:
    // Written out by hand, so renaming the class or a namespace does not change this text.
    static constexpr const char* kClassName = "CorvaneStudios::CorvaneSDK::Noop::NoopPlatformSDK";
    // Registers this back end as the fallback.
    static void RegisterSelf();

    SystemIdentifier systemId() const override { return SystemIdentifier::Unknown; }
    PlatformIdentifier platformId() const override { return PlatformIdentifier::None; }
    PlatformFeature supportedFeatures() const override { return PlatformFeature::None; }
    // Null is the interface's normal answer for nobody signed in, so callers need no special case
    // for the fallback.
    std::shared_ptr<const IUser> User() const override { return nullptr; }
    bool IsUserSigningIn() const override { return false; }
    std::shared_ptr<IAsyncRequest> SignIn(SignInOptions options) override;
    std::shared_ptr<IAsyncRequest> SignOut() override;

protected:
    // Needed because the base leaves it pure. Storage itself is not overridden here, so requests
    // for a container still enter through the base.
    std::shared_ptr<Internal::BaseStorageContainer> CreateContainer(const ContainerID& container) override;
};

}  // namespace Noop

}  // namespace CorvaneStudios::CorvaneSDK
