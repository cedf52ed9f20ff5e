/*
 * Drives the platform facade through two back ends: a no-op one, whose requests come back already
 * failed, and a standalone one, which signs a user in and writes real files below the DataHome
 * folder. A back end has to be registered before Platform::Init, which picks one and keeps it.
 * After that, queued requests advance as Platform::Update runs, or as the runtime ticks with a
 * PlatformManager in the scene. The facade is process-wide, so the fixtures reset it on both sides
 * of a test; the tests without a fixture build back ends, keys and IDs directly.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "platform/platform_manager.h"
#include "platform/standalone_platform_sdk.h"
#include "test_support.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using platform_test::DataHome;
using platform_test::ReadFile;
using platform_test::ToBytes;
namespace fs = std::filesystem;

// Empties the process-wide facade before and after each test, so that a back end registered or
// initialized by one test cannot decide the outcome of the next.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::ResetForTests();
        engine::Log::SetEcho(false);
    }
    // Runs even when an ASSERT has ended the test body early, so the log echo comes back on and
    // the static state of PlatformManager is cleared along with the facade's.
    void TearDown() override {
        Platform::ResetForTests();
        PlatformManager::ResetForTests();
        engine::Log::SetEcho(true);
    }
    std::shared_ptr<const Settings::PlatformSettings> settings = std::make_shared<Settings::PlatformSettings>();
};

// The no-op back end registers as a fallback, so Init still warns that no PlatformSDK was
// registered and only then takes it. The warning may be anywhere in the log, but the "is
// initialized" line has to be the last entry.
TEST_F(PlatformTest, InitFallsBackToTheNoopBackEnd) {
    Noop::NoopPlatformSDK::RegisterSelf();
    engine::LogCapture log;
    Platform::Init(settings);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning,
                             "No PlatformSDK was registered before Platform.Init(), defaulting to fallback "
                             "(CorvaneStudios::CorvaneSDK::Noop::NoopPlatformSDK)!"));
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries().back().text, "Platform 'CorvaneStudios::CorvaneSDK::Noop::NoopPlatformSDK' is initialized");

    IPlatformSDK* sdk = Platform::SDK();
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->User(), nullptr);
    EXPECT_FALSE(sdk->IsUserSigningIn());
    // No Update is called from here on: the no-op back end returns requests that have already
    // failed and carry their message, so State and Error can be read straight away.
    auto save = sdk->Storage("storage")->SaveText("Sett.ings", "x");
    ASSERT_EQ(save->State(), AsyncRequestState::Fail);
    EXPECT_EQ(save->Error()->message, "Noop storage is not available");
    auto signIn = sdk->SignIn(SignInOptions::TrySilent | SignInOptions::AllowGuests);
    EXPECT_EQ(signIn->Error()->message, "Feature ChangeUsers is not supported");
    EXPECT_EQ(sdk->SetAchievementProgress("Blocks100", 1.0f)->State(), AsyncRequestState::Fail);
}

// With not even a fallback registered, Init logs an error and leaves SDK() null, so callers have
// to check the pointer. The test depends on the reset in SetUp also dropping back ends that
// earlier tests registered.
TEST_F(PlatformTest, InitWithoutAnyBackEndLeavesTheFacadeEmpty) {
    engine::LogCapture log;
    Platform::Init(settings);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "No PlatformSDK was provided!"));
    EXPECT_EQ(Platform::SDK(), nullptr);
}

TEST_F(PlatformTest, SecondInitKeepsTheFirstBackEnd) {
    Noop::NoopPlatformSDK::RegisterSelf();
    Platform::Init(settings);
    IPlatformSDK* first = Platform::SDK();
    // A back end registered after Init does not displace the one in use: the second Init logs an
    // error and the same pointer stays in place.
    Standalone::StandalonePlatformSDK::RegisterSelf();
    engine::LogCapture log;
    Platform::Init(settings);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Platform is already initialized!"));
    EXPECT_EQ(Platform::SDK(), first);
}

// Storage() hands out one container for each ID text. A ContainerID built from a std::string finds
// the object made from the literal, while a different text gives a different object, so two
// callers that name the same container share it.
TEST_F(PlatformTest, StorageIsCachedByItsText) {
    Noop::NoopPlatformSDK::RegisterSelf();
    Platform::Init(settings);
    IPlatformSDK* sdk = Platform::SDK();
    auto a = sdk->Storage("storage");
    EXPECT_EQ(sdk->Storage(ContainerID(std::string("storage"))), a);
    EXPECT_NE(sdk->Storage("SaveData"), a);
    EXPECT_EQ(a->ID(), ContainerID("storage"));
    EXPECT_EQ(a->ID().ToString(), "ContainerID(storage)");
}

TEST_F(PlatformTest, FeatureSupportIsAllOrNothing) {
    Noop::NoopPlatformSDK noop;
    // An empty mask asks for nothing, so it holds even for a back end that refuses OpenURL.
    EXPECT_TRUE(noop.AreFeaturesSupported(PlatformFeature::None));
    EXPECT_FALSE(noop.AreFeaturesSupported(PlatformFeature::Achievements | PlatformFeature::OpenURL));
    EXPECT_EQ(noop.OpenURL("https://example.org")->Error()->message, "Feature OpenURL is not supported");

    Standalone::StandalonePlatformSDK standalone;
    EXPECT_TRUE(standalone.AreFeaturesSupported(PlatformFeature::UserManagment));
    // UserManagment is supported on its own, yet adding Achievements turns the answer to false:
    // the whole mask must be covered, an overlap is not enough.
    EXPECT_FALSE(standalone.AreFeaturesSupported(PlatformFeature::UserManagment | PlatformFeature::Achievements));
    EXPECT_EQ(standalone.OpenURL("file:///etc/passwd")->State(), AsyncRequestState::Fail);
}

TEST_F(PlatformTest, SuspendAndConstrainEventsOnlyOnChange) {
    Noop::NoopPlatformSDK sdk;
    int suspended = 0, resumed = 0, constrained = 0, unconstrained = 0;
    sdk.OnSuspended([&] { suspended++; });
    sdk.OnResumed([&] { resumed++; });
    sdk.OnConstrained([&] { constrained++; });
    sdk.OnUnconstrained([&] { unconstrained++; });

    // A new back end counts as not suspended, so setting false changes nothing and neither
    // callback runs.
    sdk.SetIsSuspended(false);
    EXPECT_EQ(suspended + resumed, 0);
    sdk.SetIsConstrained(true);
    // Repeating the current value raises no event, which keeps constrained at 1. The suspend and
    // resume further down are both real changes and count once each.
    sdk.SetIsConstrained(true);
    EXPECT_EQ(constrained, 1);
    EXPECT_EQ(unconstrained, 0);
    sdk.SetIsSuspended(true);
    sdk.SetIsSuspended(false);
    EXPECT_EQ(suspended, 1);
    EXPECT_EQ(resumed, 1);
}

// Covers the ways a locale can be spelled: a bare code, a region after an underscore, an encoding
// suffix and hyphenated script tags. Among these cases region or script matters only for Chinese:
// zh_TW is traditional, zh-Hans-CN simplified and a bare zh neither, while pt_BR and es_MX drop
// their region. Both "und" and empty text give Unknown.
TEST(Language, SystemLocalesMapToLanguages) {
    struct Case {
        const char* locale;
        Language language;
        int value;
    };
    const Case cases[] = {
        {"hu", Language::Hungarian, 43},
        {"is_IS", Language::Icelandic, 18},
        {"und", Language::Unknown, 44},
        {"", Language::Unknown, 44},
        {"en_GB.UTF-8", Language::English, 10},
        {"pt_BR", Language::Portuguese, 27},
        {"es_MX", Language::Spanish, 34},
        {"zh_TW", Language::ChineseTraditional, 42},
        {"zh-Hans-CN", Language::ChineseSimplified, 41},
        {"zh", Language::Chinese, 6},
        {"nb_NO", Language::Norwegian, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageFromLocale(c.locale), c.language);
        // Pins the numeric value of the enumerators as well, so inserting or reordering a language
        // shows up here.
        EXPECT_EQ(static_cast<int>(c.language), c.value);
    }
}

TEST(Language, BackEndReadsTheSystemLocale) {
    const char* old = std::getenv("LANGUAGE");
    // getenv returns a pointer into the environment, which setenv may invalidate, so the text is
    // copied before the change. Afterwards a variable that was not set is removed again, not left
    // behind empty.
    const std::string saved = old ? old : "";
    // Set before the back end is built, so the test holds whether the locale is read in the
    // constructor or at the call.
    setenv("LANGUAGE", "hu_HU", 1);
    Noop::NoopPlatformSDK sdk;
    EXPECT_EQ(sdk.GetSystemLanguage(), Language::Hungarian);
    if (old) setenv("LANGUAGE", saved.c_str(), 1);
    else unsetenv("LANGUAGE");
}

// Keys compare by exact text, case included. ToString wraps the text in the name of the key's
// type, while the conversion to std::string gives the bare text.
TEST(Keys, ComparedByTextWithTheirOwnTextForms) {
    AchievementID a = "Blocks100";
    EXPECT_EQ(a, AchievementID(std::string("Blocks100")));
    EXPECT_NE(a, AchievementID("blocks100"));
    EXPECT_EQ(a.ToString(), "AchievementID(Blocks100)");
    EXPECT_EQ(StatID("s").ToString(), "StatID(s)");
    EXPECT_EQ(RichPresenceID("r").ToString(), "RichPresenceID(r)");
    EXPECT_EQ(static_cast<std::string>(ContainerID("storage")), "storage");
}

TEST(StandaloneUser, IdIsAStableHashOfTheLoginName) {
    EXPECT_EQ(Standalone::StandaloneUser::IdForLoginName("player"),
              Standalone::StandaloneUser::IdForLoginName("player"));
    EXPECT_NE(Standalone::StandaloneUser::IdForLoginName("player"),
              Standalone::StandaloneUser::IdForLoginName("other"));
    // FNV-1a of the empty text, sign-extended.
    EXPECT_EQ(Standalone::StandaloneUser::IdForLoginName(""), static_cast<int32_t>(2166136261u));
}

// Steps frames of the running program until the condition holds.
template <class Pred>
bool Frames(engine::Runtime& runtime, Pred done, int limit = 3000) {
    // The condition is tested before each tick, so one that already holds costs no frame, and once
    // more after the last. Each round passes 1/60 to Tick but sleeps only 200 microseconds, which
    // gives work on other threads some real time; 3000 rounds sleep for at least 0.6 seconds
    // before giving up.
    for (int i = 0; i < limit; i++) {
        if (done()) return true;
        runtime.Tick(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

// The member is built before SetUp and destroyed after TearDown, so the data folder is in place
// before a back end starts and outlasts its reset.
class StartUpTest : public PlatformTest {
protected:
    DataHome home;
};

TEST_F(StartUpTest, SignsInAndKeepsFilesInTheUsersDataFolder) {
    RegisterPlatformServices();
    auto assetSettings = Settings::LoadMainPlatformSettings(KESTROW_ASSET_DIR);
    engine::Runtime runtime;
    engine::GameObject& boot = engine::GameObject::Create("PlatformManager");
    // Adding the component is enough to start the platform: the test never calls Platform::Init,
    // and SDK() is already set before the first tick.
    boot.AddComponent<PlatformManager>(assetSettings);

    IPlatformSDK* sdk = Platform::SDK();
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(Platform::BackendName(), Standalone::StandalonePlatformSDK::kClassName);
    EXPECT_EQ(sdk->platformId(), PlatformIdentifier::StandalonePC);
    EXPECT_EQ(static_cast<uint32_t>(sdk->systemId()), 9u);
    ASSERT_NE(Platform::Messenger(), nullptr);
    ASSERT_NE(Platform::Localisation(), nullptr);
    ASSERT_NE(Platform::Preferences(), nullptr);
    // Created and then enabled without a user: two sign-ins are queued.
    auto* backend = dynamic_cast<Standalone::StandalonePlatformSDK*>(Platform::Backend());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->Scheduler().Count(), 2u);
    EXPECT_TRUE(sdk->IsUserSigningIn());

    // A user can be present while the second queued sign-in is still pending, so the wait asks for
    // both a user and no sign-in in progress.
    ASSERT_TRUE(Frames(runtime, [&] { return sdk->User() != nullptr && !sdk->IsUserSigningIn(); }));
    EXPECT_TRUE(sdk->User()->Authenticated());
    EXPECT_FALSE(sdk->User()->DisplayName().empty());

    auto storage = sdk->Storage("storage");
    const std::string slot = "HamloABCDEFGHIJKLMNOP.binplenq";
    auto save = storage->SaveBytes(slot, ToBytes("world bytes"));
    ASSERT_TRUE(Frames(runtime, [&] { return save->IsCompleted(); }));
    ASSERT_EQ(save->State(), AsyncRequestState::Success) << save->Error()->message;
    // The container name becomes a folder and the slot name is the file name unchanged, so the
    // bytes can be checked on disk without going through the SDK.
    const fs::path onDisk = home.Path() / "CorvaneStudios" / "Kestrow" / "storage" / slot;
    EXPECT_EQ(ReadFile(onDisk), "world bytes");

    auto list = storage->ListFiles();
    ASSERT_TRUE(Frames(runtime, [&] { return list->IsCompleted(); }));
    // Exactly one entry is expected, so a helper file left over from the save would fail the test
    // too.
    EXPECT_EQ(list->Result(), std::vector<std::string>{slot});

    auto load = storage->LoadBytes(slot);
    ASSERT_TRUE(Frames(runtime, [&] { return load->IsCompleted(); }));
    EXPECT_EQ(load->Result(), ToBytes("world bytes"));

    auto remove = storage->Delete(slot);
    ASSERT_TRUE(Frames(runtime, [&] { return remove->IsCompleted(); }));
    EXPECT_EQ(remove->State(), AsyncRequestState::Success);
    EXPECT_FALSE(fs::exists(onDisk));
}

TEST_F(StartUpTest, StorageWaitsBehindAPendingSignIn) {
    RegisterPlatformServices();
    Platform::Init(settings);
    IPlatformSDK* sdk = Platform::SDK();
    auto signIn = sdk->SignIn(SignInOptions::TrySilent | SignInOptions::AllowGuests);
    // Queued behind the sign-in, so the first Update leaves it Idle and the rounds after that
    // finish both. A file that is not there makes a successful request with the result false, not
    // a failed one.
    auto exists = sdk->Storage("storage")->FileExists("Sett.ings");
    Platform::Update();
    EXPECT_EQ(exists->State(), AsyncRequestState::Idle);
    for (int i = 0; i < 5 && !exists->IsCompleted(); i++) Platform::Update();
    EXPECT_EQ(signIn->State(), AsyncRequestState::Success);
    EXPECT_EQ(exists->State(), AsyncRequestState::Success);
    EXPECT_FALSE(exists->Result());
}

TEST_F(StartUpTest, SignOutForgetsTheUserAndItsContainers) {
    RegisterPlatformServices();
    Platform::Init(settings);
    IPlatformSDK* sdk = Platform::SDK();
    // Not waited for: the loop below has to bring the sign-in and the sign-out to an end, within
    // ten updates.
    sdk->SignIn(SignInOptions::AllowGuests);
    auto before = sdk->Storage("storage");
    auto signOut = sdk->SignOut();
    for (int i = 0; i < 10 && !signOut->IsCompleted(); i++) Platform::Update();
    EXPECT_EQ(signOut->State(), AsyncRequestState::Success);
    EXPECT_EQ(sdk->User(), nullptr);
    // After a sign-out the same ID gives a new container, so code that holds on to one across a
    // change of user is left with the old object.
    EXPECT_NE(sdk->Storage("storage"), before);
}

TEST_F(StartUpTest, ShuttingDownTheHostStartsNoQueuedSave) {
    RegisterPlatformServices();
    // Held by pointer so that the test can destroy it midway, and built before Init because the
    // platform's host object lives in its scenes.
    auto runtime = std::make_unique<engine::Runtime>();
    Platform::Init(settings);
    IPlatformSDK* sdk = Platform::SDK();
    auto save = sdk->Storage("storage")->SaveText("Sett.ings", "never written");
    runtime.reset();  // the host object goes with its scenes
    EXPECT_EQ(save->State(), AsyncRequestState::Fail);
    EXPECT_EQ(save->Error()->message, "Request manualy aborted");
    // Not even the container's folder exists, which shows that the save was aborted before it
    // began and not cut off partway.
    EXPECT_FALSE(fs::exists(home.Path() / "CorvaneStudios" / "Kestrow" / "storage"));
}

}  // namespace
