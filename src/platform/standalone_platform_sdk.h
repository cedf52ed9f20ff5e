#pragma once
// The desktop back end: a local user, and storage containers kept as local files under the
// standalone block's storage root (by default the per-user data folder). Sign-in and sign-out are
// queued like every other request, so storage requests wait behind a pending sign-in.
#include <memory>
#include <string>

#include "platform/platform_sdk.h"

namespace CorvaneStudios::CorvaneSDK::Standalone {

class StandaloneUser : public IUser {
public:
    StandaloneUser(int64_t id, std::string name) : id(id), name(std::move(name)) {}
    int64_t UserID() const override { return id; }
    std::string DisplayName() const override { return name; }
    bool Authenticated() const override { return true; }

    // A stable 32-bit hash of the login name, sign-extended, so the same person keeps the same id.
    static int64_t IdForLoginName(const std::string& loginName);

private:
    int64_t id;
    std::string name;
};

class StandalonePlatformSDK : public Internal::BasePlatformSDK {
public:
    static constexpr const char* kClassName = "CorvaneStudios::CorvaneSDK::Standalone::StandalonePlatformSDK";
    // Registers this back end as the one Platform::Init creates.
    static void RegisterSelf();

    SystemIdentifier systemId() const override { return SystemIdentifier::PC | SystemIdentifier::Linux; }
    PlatformIdentifier platformId() const override { return PlatformIdentifier::StandalonePC; }
    PlatformFeature supportedFeatures() const override {
        return PlatformFeature::UserManagment | PlatformFeature::OpenURL;
    }

    void Init(std::shared_ptr<const Settings::PlatformSettings> settings) override;
    void Update() override;
    void Shutdown() override;

    std::shared_ptr<const IUser> User() const override { return user; }
    bool IsUserSigningIn() const override { return isUserSigningIn; }
    std::shared_ptr<IAsyncRequest> SignIn(SignInOptions options) override;
    std::shared_ptr<IAsyncRequest> SignOut() override;

    // The folder the containers live under; empty when the system gave none.
    const std::string& RootPath() const { return rootPath; }
    AsyncRequestScheduler& Scheduler() { return *requestQueue; }

protected:
    std::shared_ptr<Internal::BaseStorageContainer> CreateContainer(const ContainerID& container) override;

private:
    std::shared_ptr<AsyncRequestScheduler> requestQueue = std::make_shared<AsyncRequestScheduler>();
    std::shared_ptr<const IUser> user;
    bool isUserSigningIn = false;
    std::string rootPath;
};

}  // namespace CorvaneStudios::CorvaneSDK::Standalone
