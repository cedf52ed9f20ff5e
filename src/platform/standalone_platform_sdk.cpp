/*
 * Binds the SDK to the local machine: a user derived from the system login name and containers
 * that are folders or files under one root path. Init works out that root before any container can
 * be built from it. Sign-in, sign-out and the containers' file requests share one queue, which
 * Update drives and Shutdown drains for a limited time before aborting the rest.
 */
#include "platform/standalone_platform_sdk.h"

#include "engine/log.h"
#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK::Standalone {

namespace {

using Internal::NoopAsyncRequest;
using Internal::NoopAsyncRequestT;

// Runs one piece of work on the main thread when the queue reaches it.
class ActionRequest : public Internal::AsyncRequest {
public:
    explicit ActionRequest(std::function<void()> action) : action(std::move(action)) {}

protected:
    void OnStarted() override {
        // Calling an empty std::function would throw, so it is skipped and the request still
        // succeeds. The action runs before Success, so its effect is in place when the request
        // completes.
        if (action) {
            action();
        }
        Success();
    }

private:
    std::function<void()> action;
};

// How long shutting down waits for a file operation that is under way.
constexpr double kShutdownWaitSeconds = 5.0;

}  // namespace

// This is 32-bit FNV-1a with unsigned wraparound. The cast through int32_t makes hashes from 2^31
// up negative: an empty name keeps the start value 2166136261 and returns -2128831035. Changing
// any step would give existing users new ids.
int64_t StandaloneUser::IdForLoginName(const std::string& loginName) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : loginName) {
        hash ^= c;
        hash *= 16777619u;
    }
    return static_cast<int64_t>(static_cast<int32_t>(hash));
}

void StandalonePlatformSDK::RegisterSelf() {
    Platform::RegisterPlatformSDK([]() { return std::make_unique<StandalonePlatformSDK>(); }, kClassName);
}

// The base runs first because settings is read straight after it. An empty root does not stop
// initialization; ResolveInside refuses each file later instead.
void StandalonePlatformSDK::Init(std::shared_ptr<const Settings::PlatformSettings> value) {
    BasePlatformSDK::Init(std::move(value));
    const Settings::StandalonePlatformSettings& standalone = settings->Standalone();
    rootPath = Settings::FilePathRootExtensions::Path(standalone.StorageRoot(), standalone.storageRootSuffixLinux);
    if (rootPath.empty()) {
        engine::Log::Error("No folder for local storage; nothing can be saved");
    }
    SetIsInitialized(true);
}

void StandalonePlatformSDK::Update() {
    BasePlatformSDK::Update();
    requestQueue->Update();
}

void StandalonePlatformSDK::Shutdown() {
    // Comes before AbortAll so that a write under way gets its chance to finish.
    requestQueue->FinishRunning(kShutdownWaitSeconds);
    requestQueue->AbortAll();
}

// The flag is raised at the call, so a sign-in still waiting in the queue already counts as
// signing in. The user appears when the action runs, and the continuation then lowers the flag.
std::shared_ptr<IAsyncRequest> StandalonePlatformSDK::SignIn(SignInOptions) {
    isUserSigningIn = true;
    auto signIn = std::make_shared<ActionRequest>([this]() {
        const std::string login = Os::LoginName();
        user = std::make_shared<StandaloneUser>(StandaloneUser::IdForLoginName(login), login);
    });
    auto chain = signIn->ContinueWith([this](IAsyncRequest&) { isUserSigningIn = false; });
    requestQueue->Schedule(chain);
    return chain;
}

// Drops the user first and the containers in the continuation, both when the queue gets there and
// not at the call.
std::shared_ptr<IAsyncRequest> StandalonePlatformSDK::SignOut() {
    auto signOut = std::make_shared<ActionRequest>([this]() { user.reset(); });
    auto chain = signOut->ContinueWith([this](IAsyncRequest&) { ClearContainers(); });
    requestQueue->Schedule(chain);
    return chain;
}

std::shared_ptr<Internal::BaseStorageContainer> StandalonePlatformSDK::CreateContainer(const ContainerID& container) {
    return std::make_shared<Internal::LocalStorageContainer>(container, settings, requestQueue, rootPath,
                                                             settings->Standalone().StorageContainerBehaviour());
}

}  // namespace CorvaneStudios::CorvaneSDK::Standalone
