/*
 * Runs an AndroidPlatformSDK against a scripted FakeGameServices and checks sign-in, achievements,
 * scores, storage, sign-out and shutdown without a device. A request is created on the SDK, Update
 * moves it through the scheduler to the fake client, and RunOne or RunPending then delivers an
 * answer the fake has held back, so a test picks the moment of a reply. An answer can therefore be
 * run only after a frame has made the call. The fixture shares the fake and the settings with the
 * SDK, so changing either in mid-test affects later requests. A second fixture turns on syncing,
 * where sign-in uploads local files and sign-out downloads cloud ones.
 */
#include "platform/android/android_platform_sdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "android/fake_game_services.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "platform/platform.h"
#include "platform/standalone_platform_sdk.h"
#include "test_support.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Android;
using android_test::FakeGameServices;
using platform_test::ReadFile;
using platform_test::TempDir;
namespace fs = std::filesystem;

// Keys and client ids differ on purpose ("Blocks100" against "CgkBlocks100"), so a test can tell
// which of the two reached the client or an error message. Each list is filled before its Rebuild
// call and attached to the settings afterwards.
std::shared_ptr<Settings::PlatformSettings> MakeSettings() {
    auto s = std::make_shared<Settings::PlatformSettings>();
    auto achievements = std::make_shared<Settings::AchievementDatabase>();
    Settings::AchievementInfo blocks;
    blocks.key = "Blocks100";
    blocks.androidAPI = "CgkBlocks100";
    // This entry is in the table but cannot be reported to the client; requests for it must fail
    // in the same way as those for a key that is not in the table at all.
    Settings::AchievementInfo height;
    height.key = "MaxHeight";  // no Android id
    Settings::AchievementInfo garden;
    garden.key = "Garden";
    garden.androidAPI = "CgkGarden";
    achievements->achievements = {blocks, height, garden};
    achievements->Rebuild();
    s->shared.achievements = achievements;
    auto boards = std::make_shared<Settings::LeaderboardsDatabase>();
    Settings::LeaderboardInfo best;
    best.key = "Best";
    best.androidAPI = "CgkBest";
    boards->leaderboards = {best};
    boards->Rebuild();
    s->shared.leaderboards = boards;
    return s;
}

class AndroidSdkTest : public ::testing::Test {
protected:
    // Init already talks to the client, so the fake's call list is not empty when a test body
    // starts. Tests that look at exact positions or sizes clear the list first or allow for those
    // calls.
    void SetUp() override {
        fake = std::make_shared<FakeGameServices>();
        settings = MakeSettings();
        sdk = std::make_unique<AndroidPlatformSDK>(fake);
        sdk->Init(settings);
    }
    // The test clock and the Platform state outlive a fixture. One test installs a clock that
    // lives on its own stack and another registers a back end, and neither may leak into the next
    // test.
    void TearDown() override {
        RealClock::SetClockForTests(nullptr);
        Platform::ResetForTests();
    }

    // Runs updates and nothing else: client answers stay pending until the test delivers them. The
    // default of four gives a request with several steps enough frames to get through them once
    // its answer is in.
    void Frames(int n = 4) {
        for (int i = 0; i < n; i++) sdk->Update();
    }
    // Signs in and lets the achievement list arrive.
    void SignInFully() {
        // Each round lets the SDK make its next call and then answers it. The limit of ten rounds
        // turns a sign-in that hangs into a failed assertion instead of an endless loop.
        auto r = sdk->SignIn(SignInOptions::TrySilent | SignInOptions::AllowGuests);
        for (int i = 0; i < 10 && !r->IsCompleted(); i++) {
            Frames(1);
            fake->RunPending();
        }
        ASSERT_EQ(r->State(), AsyncRequestState::Success);
        // The achievement list is requested as a result of the sign-in, so its answer needs a
        // separate run. Until it is delivered there is no achievement storage, and achievement
        // requests would fail at creation.
        fake->RunPending();
        ASSERT_NE(sdk->AchievementStorage(), nullptr);
    }

    std::shared_ptr<FakeGameServices> fake;
    // The SDK holds the same object, which is why a test can drop a table or switch an option
    // after Init and see the next request react.
    std::shared_ptr<Settings::PlatformSettings> settings;
    // Declared last and so destroyed first, while the fixture's own references to the fake and the
    // settings are still held.
    std::unique_ptr<AndroidPlatformSDK> sdk;
};

TEST_F(AndroidSdkTest, IdentityAndClientSetUp) {
    // Identity and features are compared as plain numbers, so renumbering an enumerator or
    // changing the feature set fails here even when the names stay the same.
    EXPECT_EQ(static_cast<uint32_t>(sdk->systemId()), 48u);
    EXPECT_EQ(sdk->platformId(), PlatformIdentifier::Android);
    EXPECT_EQ(static_cast<uint32_t>(sdk->supportedFeatures()), 10839u);
    EXPECT_TRUE(sdk->IsInitialized());
    // Both calls come from Init alone, with no frame and no sign-in. Their order is part of the
    // check: the client is configured before it is activated.
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0], "Configure savedGames");
    EXPECT_EQ(fake->calls[1], "ActivateAsSocial");
}

// TrySilent alone decides the prompt mode. The four combinations show that adding or leaving out
// AllowGuests does not change the call.
TEST_F(AndroidSdkTest, SignInOptionsChooseTheInteractivity) {
    struct Case {
        SignInOptions options;
        const char* expected;
    } cases[] = {
        {SignInOptions::TrySilent | SignInOptions::AllowGuests, "Authenticate PromptAtMostOnce"},
        {SignInOptions::TrySilent, "Authenticate PromptAtMostOnce"},
        {SignInOptions::AllowGuests, "Authenticate PromptWhenNeeded"},
        {SignInOptions::None, "Authenticate PromptWhenNeeded"},
    };
    for (const Case& c : cases) {
        fake->calls.clear();
        sdk->SignIn(c.options);
        Frames(1);
        ASSERT_FALSE(fake->calls.empty());
        EXPECT_EQ(fake->calls.back(), c.expected);
        // Finishes the case completely: the first run answers the sign-in, the frames let the SDK
        // ask for the achievement list, and the second run answers that. Otherwise the next case
        // would start behind unfinished work.
        fake->RunPending();
        Frames();
        fake->RunPending();
    }
}

TEST_F(AndroidSdkTest, SuccessfulSignInSetsTheUserThenLoadsAchievements) {
    // Values are percentages. The entry at 100 must come out as completed and the one at 40 as not
    // completed.
    fake->achievements = {{"CgkBlocks100", 100.0}, {"CgkGarden", 40.0}};
    auto request = sdk->SignIn(SignInOptions::TrySilent);
    EXPECT_TRUE(sdk->IsUserSigningIn());
    // Four frames make one Authenticate call, not four, and without an answer there is still no
    // user.
    Frames();
    EXPECT_EQ(sdk->User(), nullptr);
    EXPECT_EQ(fake->CountCalls("Authenticate"), 1);
    fake->RunOne();  // the sign-in answer
    Frames();
    ASSERT_EQ(request->State(), AsyncRequestState::Success);
    EXPECT_FALSE(sdk->IsUserSigningIn());
    std::shared_ptr<const IUser> user = sdk->User();
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->Authenticated());
    EXPECT_EQ(user->DisplayName(), "Player One");
    // The numeric id is derived from the Google id by the same function the standalone back end
    // uses, while the original text id stays readable on the Android user type.
    EXPECT_EQ(user->UserID(), Standalone::StandaloneUser::IdForLoginName("g-0042"));
    EXPECT_EQ(dynamic_cast<const AndroidUser*>(user.get())->GoogleUserID(), "g-0042");

    EXPECT_EQ(fake->CountCalls("LoadAchievements"), 1);
    EXPECT_EQ(sdk->AchievementStorage(), nullptr);  // not before the list arrives
    // No frame runs between this answer and the checks, so the storage has to be put in place by
    // the callback itself.
    fake->RunOne();
    ASSERT_NE(sdk->AchievementStorage(), nullptr);
    EXPECT_TRUE(sdk->AchievementStorage()->IsCompleted("CgkBlocks100"));
    EXPECT_FALSE(sdk->AchievementStorage()->IsCompleted("CgkGarden"));
}

TEST_F(AndroidSdkTest, FailedSignInLeavesNoUser) {
    struct Case {
        SignInStatus status;
        const char* message;
    } cases[] = {
        {SignInStatus::ConfigurationError, "Authentication failed - developer error."},
        {SignInStatus::Cancelled, "Authentication canceled."},
        {SignInStatus::Failed, "Authentication failed."},
    };
    // The same SDK serves all three cases, which also shows that a failed sign-in does not block
    // the next attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fake->signInStatus = c.status;
        fake->calls.clear();
        auto request = sdk->SignIn(SignInOptions::None);
        Frames(1);
        fake->RunPending();
        Frames();
        ASSERT_EQ(request->State(), AsyncRequestState::Fail);
        EXPECT_EQ(request->Error()->message, c.message);
        EXPECT_EQ(sdk->User(), nullptr);
        EXPECT_FALSE(sdk->IsUserSigningIn());
        // The list request depends on a successful sign-in, so a failure must neither ask for it
        // nor leave a storage behind.
        EXPECT_EQ(fake->CountCalls("LoadAchievements"), 0);
        EXPECT_EQ(sdk->AchievementStorage(), nullptr);
    }
}

// The fraction is multiplied by 100, rounded and kept within 0 to 100. 0.125 gives 12.5, which
// goes to the even 12, and 0.375 gives 37.5, which goes to 38. Both fractions are exact in binary,
// so they really hit the halfway case. 1.7 and infinity end at 100, -0.2 at 0.
TEST_F(AndroidSdkTest, ProgressIsAWholePercentRoundedHalfToEvenAndClamped) {
    struct Case {
        float progress;
        double percent;
    } cases[] = {{0.125f, 12.0}, {0.375f, 38.0}, {1.7f, 100.0}, {-0.2f, 0.0},
                 {1.0f, 100.0},  {0.5f, 50.0},   {0.0f, 0.0},   {std::numeric_limits<float>::infinity(), 100.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(AndroidSetAchievementProgress::PercentFromProgress(c.progress), c.percent) << c.progress;
    }

    SignInFully();
    // Drops the calls made by Init and the sign-in, so that the size check below counts the report
    // alone.
    fake->calls.clear();
    auto r = sdk->SetAchievementProgress("Blocks100", 0.125f);
    Frames(1);
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0], "ReportProgress CgkBlocks100 12");
    fake->RunOne();
    Frames(1);
    EXPECT_EQ(r->State(), AsyncRequestState::Success);
}

// An accepted report of 100 percent is written to the local achievement storage, and later unlock
// checks are answered from there.
TEST_F(AndroidSdkTest, ReportedCompletionIsKnownWithoutAskingTheClient) {
    SignInFully();
    auto report = sdk->SetAchievementProgress("Blocks100", 1.0f);
    Frames(1);
    EXPECT_EQ(fake->calls.back(), "ReportProgress CgkBlocks100 100");
    fake->RunOne();
    Frames(1);
    ASSERT_EQ(report->State(), AsyncRequestState::Success);

    // Taken after the report is finished; an unchanged count afterwards proves that the check made
    // no client call.
    const size_t callsBefore = fake->calls.size();
    auto check = sdk->IsAchievementUnlocked("Blocks100");
    Frames(1);
    ASSERT_EQ(check->State(), AsyncRequestState::Success);
    EXPECT_TRUE(check->Result());
    EXPECT_EQ(fake->calls.size(), callsBefore);

    // Asking for several keys gives true only if each one is complete. Blocks100 is and Garden is
    // not, so the request succeeds with the answer false.
    auto both = sdk->AreAchievementsUnlocked({"Blocks100", "Garden"});
    Frames(1);
    ASSERT_EQ(both->State(), AsyncRequestState::Success);
    EXPECT_FALSE(both->Result());
}

TEST_F(AndroidSdkTest, AchievementRequestsThatCannotRunFailAtCreationButPassThroughTheQueue) {
    // Before the list has arrived there is no storage.
    auto early = sdk->SetAchievementProgress("Blocks100", 1.0f);
    auto earlyCheck = sdk->IsAchievementUnlocked("Blocks100");
    ASSERT_EQ(early->State(), AsyncRequestState::Fail);
    EXPECT_EQ(early->Error()->message, "Achievement storage missing.");
    EXPECT_EQ(earlyCheck->Error()->message, "Achievement storage missing.");
    // Both requests have failed already, yet they stay in the scheduler until an update removes
    // them. Code that waits for an empty queue has to run a frame even then.
    EXPECT_EQ(sdk->Scheduler().Count(), 2u);
    Frames(1);
    EXPECT_TRUE(sdk->Scheduler().Empty());
    EXPECT_EQ(fake->CountCalls("ReportProgress"), 0);

    SignInFully();
    // An entry without a client id and a key missing from the table give the same wording. The
    // error carries the caller's key, since there is no client id to name.
    auto invalid = sdk->SetAchievementProgress("MaxHeight", 1.0f);
    EXPECT_EQ(invalid->Error()->message, "Achievement key invalid (AchievementID(MaxHeight)).");
    auto unknown = sdk->SetAchievementProgress("NoSuchKey", 1.0f);
    EXPECT_EQ(unknown->Error()->message, "Achievement key invalid (AchievementID(NoSuchKey)).");
    auto notFound = sdk->AreAchievementsUnlocked({"MaxHeight", "NoSuchKey"});
    EXPECT_EQ(notFound->Error()->message, "Requested achievements not found in achievement database.");
    // NaN has no percentage and cannot be clamped, so it is refused as an argument error when the
    // request is made.
    auto nan = sdk->SetAchievementProgress("Blocks100", std::nanf(""));
    ASSERT_EQ(nan->State(), AsyncRequestState::Fail);
    EXPECT_EQ(nan->Error()->kind, RequestErrorKind::Argument);
    Frames(1);
    EXPECT_EQ(fake->CountCalls("ReportProgress"), 0);

    // Without a table the two requests word the failure differently.
    settings->shared.achievements.reset();
    // The table is looked up through the shared settings when a request is created, so removing it
    // after Init and sign-in takes effect at once.
    EXPECT_EQ(sdk->SetAchievementProgress("Blocks100", 1.0f)->Error()->message, "Achievement Database missing.");
    EXPECT_EQ(sdk->IsAchievementUnlocked("Blocks100")->Error()->message, "Achievement database missing.");
}

// The state of the request and the stored progress are separate results. A time-out settles the
// request for good, but the client did accept the report, so the completion must still be stored.
TEST_F(AndroidSdkTest, LateSuccessAfterTimeOutStillRecordsTheProgress) {
    SignInFully();
    engine::ManualClock clock;
    // Installed after the sign-in, so the manual time applies to the report and not to the
    // requests before it.
    RealClock::SetClockForTests(&clock);
    auto report = sdk->SetAchievementProgress("Garden", 1.0f);
    Frames(1);
    // The call has to be under way before the clock moves; a request that had not reached the
    // client could not receive a late answer.
    ASSERT_EQ(fake->PendingCount(), 1u);
    // A jump of 10.5 seconds is past the time the request may take, and the next frame notices it.
    // No real time is spent waiting.
    clock.AdvanceMs(10500.0);
    Frames(1);
    ASSERT_EQ(report->State(), AsyncRequestState::Fail);
    EXPECT_EQ(report->Error()->message, "Request timed out");
    EXPECT_FALSE(sdk->AchievementStorage()->IsCompleted("CgkGarden"));

    fake->RunOne();  // the client's success, after the time-out
    EXPECT_EQ(report->State(), AsyncRequestState::Fail);
    EXPECT_TRUE(sdk->AchievementStorage()->IsCompleted("CgkGarden"));
}

// The counterpart of the late success: what gets stored depends on the client's yes, not on the
// fact that a report was sent. The message names the client id rather than the key.
TEST_F(AndroidSdkTest, RefusedProgressReportFailsAndRecordsNothing) {
    SignInFully();
    fake->reportProgressOk = false;
    auto report = sdk->SetAchievementProgress("Garden", 1.0f);
    Frames(1);
    fake->RunOne();
    ASSERT_EQ(report->State(), AsyncRequestState::Fail);
    EXPECT_EQ(report->Error()->message, "Failed to report achievement (CgkGarden).");
    EXPECT_FALSE(sdk->AchievementStorage()->IsCompleted("CgkGarden"));
}

// These requests come back failed and do not enter the scheduler at all, unlike achievement
// requests that fail at creation and pass through it. The error carries the missing feature, so a
// caller can tell which one it was.
TEST_F(AndroidSdkTest, UnsupportedOperationsAreFailedAndNeverQueued) {
    struct Case {
        std::shared_ptr<IAsyncRequest> request;
        PlatformFeature feature;
    } cases[] = {
        {sdk->SetRichPresence("Building", {}), PlatformFeature::RichPresence},
        {sdk->ShowWishlistUI(), PlatformFeature::Wishlist},
        {sdk->LockAchievement("Blocks100"), PlatformFeature::LockAchievements},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.request->State(), AsyncRequestState::Fail);
        EXPECT_EQ(c.request->Error()->kind, RequestErrorKind::FeatureNotSupported);
        EXPECT_EQ(c.request->Error()->unsupportedFeature, c.feature);
    }
    // Even a refused request has the bool result type of a working one, so a caller can handle
    // both through the same interface.
    EXPECT_NE(dynamic_cast<IAsyncRequestT<bool>*>(cases[0].request.get()), nullptr);
    EXPECT_TRUE(sdk->Scheduler().Empty());
}

// Creating the request makes no client call; the next frame does. No answer is awaited, so the
// request is complete within that same frame.
TEST_F(AndroidSdkTest, ShowAchievementsUiGoesThroughTheQueue) {
    auto r = sdk->ShowAchievementsUI();
    EXPECT_EQ(fake->CountCalls("ShowAchievementsUi"), 0);
    Frames(1);
    EXPECT_EQ(fake->CountCalls("ShowAchievementsUi"), 1);
    EXPECT_EQ(r->State(), AsyncRequestState::Success);
}

// Scores are whole numbers, so 2.5 becomes 2, 3.5 becomes 4 and -1.5 becomes -2. NaN and infinity
// have no integer value, and 1e19 lies beyond the signed 64-bit limit of about 9.22e18, in either
// direction.
TEST_F(AndroidSdkTest, StatValuesAreRoundedHalfToEvenAndUnrepresentableOnesFail) {
    SignInFully();
    struct Case {
        float value;
        const char* call;  // nullptr: the request fails at creation
    } cases[] = {
        {2.5f, "ReportScore 2 CgkBest"},
        {3.5f, "ReportScore 4 CgkBest"},
        {-1.5f, "ReportScore -2 CgkBest"},
        {std::nanf(""), nullptr},
        {std::numeric_limits<float>::infinity(), nullptr},
        {1e19f, nullptr},
        {-1e19f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        fake->calls.clear();
        auto r = sdk->SetStat("Best", c.value, {});
        Frames(1);
        if (!c.call) {
            // A frame has run by now, so the empty call list shows that the failed request did not
            // reach the client later either.
            ASSERT_EQ(r->State(), AsyncRequestState::Fail);
            EXPECT_EQ(r->Error()->kind, RequestErrorKind::Argument);
            EXPECT_TRUE(fake->calls.empty());
            continue;
        }
        ASSERT_EQ(fake->calls.size(), 1u);
        EXPECT_EQ(fake->calls[0], c.call);
        fake->RunOne();
        EXPECT_EQ(r->State(), AsyncRequestState::Success);
    }
    // A refusal by the client is a different failure from a bad value: the call is made, and the
    // error names the leaderboard's client id.
    fake->reportScoreOk = false;
    auto refused = sdk->SetStat("Best", 1.0f, {});
    Frames(1);
    fake->RunOne();
    EXPECT_EQ(refused->Error()->message, "Failed to update leaderboard with id CgkBest.");
}

// The user is checked before the board, and a later check does not replace an earlier failure.
// That is why an unknown board without a user still reports the missing user.
TEST_F(AndroidSdkTest, LeaderboardRequestsNeedAUserAndAKnownBoard) {
    auto noUser = sdk->GetLeaderboard("Best");
    EXPECT_EQ(noUser->Error()->message, "User not logged in.");
    auto noUserNoBoard = sdk->SetStat("Nope", 1.0f, {});
    EXPECT_EQ(noUserNoBoard->Error()->message, "User not logged in.");  // the first failure is kept
    SignInFully();
    EXPECT_EQ(sdk->GetLeaderboard("Nope")->Error()->message,
              "Leaderboard StatID(Nope) not found in leaderboards database");
    // A missing table is treated like a table without the board: "Best" now fails with the wording
    // used for an unknown id. The achievement requests report a missing table separately.
    settings->shared.leaderboards.reset();
    EXPECT_EQ(sdk->SetStat("Best", 1.0f, {})->Error()->message,
              "Leaderboard StatID(Best) not found in leaderboards database");
}

TEST_F(AndroidSdkTest, LeaderboardRowsFollowTheScoresInOrder) {
    SignInFully();
    // Each entry holds the score, the time in milliseconds, the player id and the rank. The second
    // has a negative score and a time of exactly one day, so sign and date both have to survive
    // the conversion.
    fake->scores = {{900, 0, "p-1", 1}, {-5, 86400000, "p-2", 2}};
    auto r = sdk->GetLeaderboard("Best");
    Frames(1);
    EXPECT_EQ(fake->calls.back(), "LoadScores CgkBest");
    fake->RunOne();
    ASSERT_EQ(r->State(), AsyncRequestState::Success);
    LeaderboardResult board = r->Result();
    // The result carries the client's board id, not the key that was passed in.
    EXPECT_EQ(board->id(), StatID("CgkBest"));
    ASSERT_EQ(board->Columns().size(), 2u);
    EXPECT_EQ(board->Columns()[0].Name(), "Score");
    EXPECT_EQ(board->Columns()[0].Type(), Internal::LeaderboardColumnType::Integer);
    EXPECT_EQ(board->Columns()[1].Name(), "Date");
    EXPECT_EQ(board->Columns()[1].Type(), Internal::LeaderboardColumnType::DateTime);
    ASSERT_EQ(board->Rows().size(), 2u);
    // The row shows the player id as the display name, and the cells are text in the order of the
    // columns: score first, then date.
    EXPECT_EQ(board->Rows()[0].DisplayName(), "p-1");
    EXPECT_EQ(board->Rows()[0].Rank(), 1u);
    EXPECT_EQ(board->Rows()[0].Columns()[0], "900");
    EXPECT_EQ(board->Rows()[1].Columns()[0], "-5");
    EXPECT_EQ(board->Rows()[1].Columns()[1], DateTimeText(86400000));

    fake->loadScoresOk = false;
    auto failed = sdk->GetLeaderboard("Best");
    Frames(1);
    fake->RunOne();
    EXPECT_EQ(failed->Error()->message, "Could not get leaderboard with ID: CgkBest");
}

// Requests run one after another, so a purely local save made during a sign-in cannot start until
// the client has answered it.
TEST_F(AndroidSdkTest, StorageRequestWaitsBehindAPendingSignIn) {
    TempDir dir;
    auto signIn = sdk->SignIn(SignInOptions::TrySilent);
    auto container = std::dynamic_pointer_cast<AndroidStorageContainer>(sdk->Storage("storage"));
    ASSERT_NE(container, nullptr);
    container->SetRootPath(dir.path.string());
    auto save = container->SaveText("Sett.ings", "settings");
    const fs::path file = dir.path / "storage" / "Sett.ings";
    // Real time passes along with the frames, so a save that had wrongly started would have had
    // the chance to finish and leave its file.
    for (int i = 0; i < 20; i++) {
        sdk->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(save->State(), AsyncRequestState::Idle);
    EXPECT_FALSE(fs::exists(file));

    fake->RunOne();  // the sign-in answer
    // Bounded at 2000 rounds of about a millisecond, so a save that gets stuck ends in the
    // assertion below.
    for (int i = 0; i < 2000 && !save->IsCompleted(); i++) {
        sdk->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(signIn->State(), AsyncRequestState::Success);
    ASSERT_EQ(save->State(), AsyncRequestState::Success);
    EXPECT_EQ(ReadFile(file), "settings");
    // Made before the sign-in finished, the container never saw a user: it stays local.
    EXPECT_FALSE(container->ShouldUseCloudSave());
}

TEST_F(AndroidSdkTest, SignOutClearsThePlayerEverywhere) {
    settings->android.useCloudSaves = true;
    SignInFully();
    auto container = std::dynamic_pointer_cast<AndroidStorageContainer>(sdk->Storage("storage"));
    ASSERT_TRUE(container->ShouldUseCloudSave());
    // Held across the sign-out to show that the user object itself is emptied, not just released
    // by the SDK. Holders of the pointer, containers among them, see the player disappear.
    std::shared_ptr<const IUser> heldUser = sdk->User();

    auto signOut = sdk->SignOut();
    Frames();
    ASSERT_EQ(signOut->State(), AsyncRequestState::Success);
    EXPECT_EQ(fake->CountCalls("SignOut"), 1);
    EXPECT_EQ(sdk->User(), nullptr);
    EXPECT_EQ(sdk->AchievementStorage(), nullptr);
    EXPECT_FALSE(heldUser->Authenticated());
    EXPECT_EQ(heldUser->UserID(), 0);
    EXPECT_EQ(heldUser->DisplayName(), "");
    EXPECT_FALSE(container->ShouldUseCloudSave());  // a held container falls back to local files
    EXPECT_NE(sdk->Storage("storage"), container);  // and the cache was let go
}

TEST_F(AndroidSdkTest, AchievementListArrivingAfterSignOutIsDropped) {
    auto signIn = sdk->SignIn(SignInOptions::TrySilent);
    Frames(1);
    fake->RunOne();  // sign-in answer; the list is now asked for
    // These frames complete the sign-in and send the list request, whose answer is deliberately
    // left pending.
    Frames();
    ASSERT_EQ(signIn->State(), AsyncRequestState::Success);
    auto signOut = sdk->SignOut();
    Frames();
    ASSERT_EQ(signOut->State(), AsyncRequestState::Success);
    fake->RunPending();  // the list, too late
    // Accepting the late list would bring back achievement storage for a player who is no longer
    // signed in.
    EXPECT_EQ(sdk->AchievementStorage(), nullptr);
}

// Covers both kinds of open request: the sign-in is waiting for the client, and the screen request
// is still queued behind it. Shutdown fails both, and the second does not reach the client.
TEST_F(AndroidSdkTest, ShutdownAbortsEverythingQueued) {
    auto signIn = sdk->SignIn(SignInOptions::TrySilent);
    Frames(1);
    auto show = sdk->ShowAchievementsUI();
    sdk->Shutdown();
    ASSERT_EQ(signIn->State(), AsyncRequestState::Fail);
    EXPECT_EQ(signIn->Error()->message, "Request manualy aborted");
    EXPECT_EQ(show->State(), AsyncRequestState::Fail);
    EXPECT_EQ(fake->CountCalls("ShowAchievementsUi"), 0);
    fake->RunPending();  // the sign-in answer finds its request gone by
    EXPECT_EQ(sdk->User(), nullptr);
}

// Registration comes before Platform::Init, which then picks this back end and creates its own SDK
// on the fixture's fake. Frames go through Platform::Update here, since the fixture's sdk is a
// different object.
TEST_F(AndroidSdkTest, RegisteredBackEndIsWhatThePlatformPublishes) {
    Platform::ResetForTests();
    AndroidPlatformSDK::RegisterSelf(fake);
    Platform::Init(settings);
    EXPECT_EQ(Platform::BackendName(), AndroidPlatformSDK::kClassName);
    ASSERT_NE(Platform::SDK(), nullptr);
    EXPECT_EQ(Platform::SDK()->platformId(), PlatformIdentifier::Android);
    auto r = Platform::SDK()->SignIn(SignInOptions::TrySilent);
    Platform::Update();
    fake->RunOne();
    for (int i = 0; i < 4; i++) Platform::Update();
    EXPECT_EQ(r->State(), AsyncRequestState::Success);
    EXPECT_NE(Platform::SDK()->User(), nullptr);
}

// --- keeping cloud and local data in step ------------------------------------------------------

class AndroidSyncSdkTest : public AndroidSdkTest {
protected:
    // The base SetUp creates the settings and has to run first. The sync options are set after
    // Init, so they must be read when a sign-in or sign-out takes place.
    void SetUp() override {
        AndroidSdkTest::SetUp();
        settings->android.useCloudSaves = true;
        settings->android.syncCloudAndLocalData = true;
        settings->android.storageNameExtension = "storage";
        root = Os::PersistentDataPath();
        ASSERT_FALSE(root.empty());
    }
    // Each round runs a frame, answers the client calls and leaves a moment for file work. It
    // returns quietly when the limit is reached, so callers have to assert the state themselves.
    void RunUntilDone(const IAsyncRequest& r) {
        for (int i = 0; i < 2000 && !r.IsCompleted(); i++) {
            sdk->Update();
            fake->RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    platform_test::DataHome home;
    std::string root;
};

TEST_F(AndroidSyncSdkTest, SignInUploadsLocalFilesAfterTheSignIn) {
    platform_test::WriteFile(fs::path(root) / "storage" / "Sett.ings", "local settings");
    auto signIn = sdk->SignIn(SignInOptions::TrySilent);
    RunUntilDone(*signIn);
    ASSERT_EQ(signIn->State(), AsyncRequestState::Success);
    EXPECT_EQ(fake->DataOf("Sett.ings"), "local settings");
    // The upload came after the sign-in answer, not before.
    auto at = [&](const std::string& call) {
        // Gives the position of a call in the list, or the size of the list when the call was not
        // made.
        return std::find(fake->calls.begin(), fake->calls.end(), call) - fake->calls.begin();
    };
    EXPECT_LT(at("Authenticate PromptAtMostOnce"), at("OpenAuto Sett.ings 0"));
    // A missing upload would have the list size as its position and still pass the comparison
    // above, so this line proves that the upload took place.
    EXPECT_LT(at("OpenAuto Sett.ings 0"), static_cast<std::ptrdiff_t>(fake->calls.size()));
}

// The sync belongs to the sign-in request. The player is set before the upload starts, so a failed
// upload fails the request with the upload's message while the user stays available.
TEST_F(AndroidSyncSdkTest, FailedUploadFailsTheSignInButKeepsTheUser) {
    platform_test::WriteFile(fs::path(root) / "storage" / "Sett.ings", "local settings");
    fake->openStatus["Sett.ings"] = SavedGameStatus::NotAuthenticated;
    auto signIn = sdk->SignIn(SignInOptions::TrySilent);
    RunUntilDone(*signIn);
    ASSERT_EQ(signIn->State(), AsyncRequestState::Fail);
    EXPECT_EQ(signIn->Error()->message, "Android save file failed with error - NotAuthenticated");
    EXPECT_NE(sdk->User(), nullptr);
}

TEST_F(AndroidSyncSdkTest, SignOutDownloadsFirstAndStaysSignedInWhenTheDownloadFails) {
    SignInFully();
    fake->savedGamesAvailable = true;
    // Added after the sign-in, so its sync cannot have brought this file down already; the
    // sign-out has to fetch it.
    fake->AddGame("HamloAAAA.binplenq", "cloud slot");
    auto container = sdk->Storage("storage");

    // Makes local writes fail, so the download breaks off. The hook is removed right after the
    // attempt to let the second sign-out write its file.
    FileIo::SetWriteHookForTests([](size_t) { return false; });
    auto failed = sdk->SignOut();
    RunUntilDone(*failed);
    FileIo::ResetForTests();
    ASSERT_EQ(failed->State(), AsyncRequestState::Fail);
    // The order is download, client sign-out, then clearing the player. A failure in the first
    // step must leave the others undone: the user stays authenticated and the same container is
    // still cached.
    EXPECT_EQ(fake->CountCalls("SignOut"), 0);
    EXPECT_NE(sdk->User(), nullptr);
    EXPECT_TRUE(sdk->User()->Authenticated());
    EXPECT_EQ(sdk->Storage("storage"), container);

    auto signOut = sdk->SignOut();
    RunUntilDone(*signOut);
    ASSERT_EQ(signOut->State(), AsyncRequestState::Success);
    EXPECT_EQ(ReadFile(fs::path(root) / "storage" / "HamloAAAA.binplenq"), "cloud slot");
    EXPECT_EQ(fake->CountCalls("SignOut"), 1);
    EXPECT_EQ(sdk->User(), nullptr);
}

}  // namespace
