// The two bulk copies between local files and cloud saved games.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "android/fake_game_services.h"
#include "engine/log.h"
#include "platform/android/android_storage.h"
#include "test_support.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Android;
using android_test::FakeGameServices;
using platform_test::ReadFile;
using platform_test::WriteFile;
namespace fs = std::filesystem;

// Gives each test its own data folder, settings and fake client. A request sees the fake through
// AndroidServices, so a test moves it along in two ways: MoveNext steps the request, and the
// fake's RunOne or RunPending delivers an answer.
class AndroidSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake stamps created and committed games from this clock, so a fixed time keeps the
        // stamps the same on each run.
        WallClock::SetForTests([]() { return int64_t(1700000000000); });
        root = Os::PersistentDataPath();
        ASSERT_FALSE(root.empty());
        // rfind with position 0 is a prefix test. A fatal failure in SetUp keeps the test body
        // from running, so no test writes into a folder outside its own.
        ASSERT_EQ(root.rfind(home.Path().string(), 0), 0u) << "the data folder must lie in the test's folder";
        fake = std::make_shared<FakeGameServices>();
        settings = std::make_shared<Settings::PlatformSettings>();
        // Downloads are expected under root/storage because of this value; uploads also pick up
        // files from other folders below root.
        settings->android.storageNameExtension = "storage";
    }
    void TearDown() override {
        // Both hooks are process-wide, so one left in place would leak into the next test.
        // TearDown also runs after a failed assertion.
        WallClock::ResetForTests();
        FileIo::ResetForTests();
    }

    template <class R>
    std::shared_ptr<R> Make() {
        // Each request is new but shares the fake, so a second one in the same test meets the
        // statuses and games the first left behind.
        return std::make_shared<R>(settings, AndroidServices{fake, nullptr});
    }
    // Steps like the scheduler does, letting the client answer between steps.
    void RunUntilDone(Internal::AsyncRequest& r) {
        r.Start();
        // With a sleep of at least 1 ms per round, a stuck request gets about two seconds or more.
        // The loop then simply ends, and the caller's check of State() reports the failure instead
        // of the test hanging.
        for (int i = 0; i < 2000 && !r.IsCompleted(); i++) {
            r.MoveNext();
            fake->RunPending();
            if (!r.IsCompleted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Pass relative paths only: with an absolute right-hand side, the path operator would drop
    // root.
    fs::path Local(const std::string& relative) const { return fs::path(root) / relative; }

    // Declared first, so it exists before SetUp asks for the data path and is destroyed after the
    // other members.
    platform_test::DataHome home;
    std::string root;
    std::shared_ptr<FakeGameServices> fake;
    std::shared_ptr<Settings::PlatformSettings> settings;
};

// The files lie at different depths, and the one in other/deep must lose its folders just like the
// two in storage.
TEST_F(AndroidSyncTest, UploadSendsEveryLocalFileUnderItsBareName) {
    WriteFile(Local("storage/Sett.ings"), "settings");
    WriteFile(Local("storage/HamloAAAA.binplenq"), "slot a");
    WriteFile(Local("other/deep/HamloBBBB.plenq"), "slot b");
    auto upload = Make<AndroidCacheFilesCloud>();
    EXPECT_EQ(upload->RootPath(), root);
    upload->Start();
    upload->MoveNext();  // waits for the reads, then opens every game
    EXPECT_EQ(fake->CountCalls("OpenAuto"), 3);
    // The final 0 is the numeric conflict strategy, which the fake appends to its log entry.
    EXPECT_EQ(fake->CountCalls("OpenAuto Sett.ings 0"), 1);
    // Open answers, then commits: the upload succeeds only after the last commit answered.
    while (fake->PendingCount() > 1) fake->RunOne();
    // Three opens each queue a commit, six answers in all. The loop releases five and leaves the
    // last commit waiting, so the request may not report success yet.
    EXPECT_EQ(upload->State(), AsyncRequestState::Running);
    fake->RunOne();
    // No MoveNext comes between, so the answer to the last commit must itself complete the
    // request.
    EXPECT_EQ(upload->State(), AsyncRequestState::Success);
    EXPECT_EQ(fake->DataOf("Sett.ings"), "settings");
    EXPECT_EQ(fake->DataOf("HamloAAAA.binplenq"), "slot a");
    EXPECT_EQ(fake->DataOf("HamloBBBB.plenq"), "slot b");
    ASSERT_EQ(fake->commits.size(), 3u);
    EXPECT_EQ(fake->commits[0].update.description->rfind("Saved game at ", 0), 0u);
}

TEST_F(AndroidSyncTest, UploadWithNothingToSendSucceedsAtItsNextStep) {
    auto upload = Make<AndroidCacheFilesCloud>();
    upload->Start();
    // Even with no files, Start alone must not finish the request; completion belongs to the next
    // step.
    EXPECT_EQ(upload->State(), AsyncRequestState::Running);
    upload->MoveNext();
    EXPECT_EQ(upload->State(), AsyncRequestState::Success);
    EXPECT_TRUE(fake->calls.empty());

    fs::create_directories(root);  // an empty folder is the same
    auto again = Make<AndroidCacheFilesCloud>();
    again->Start();
    again->MoveNext();
    EXPECT_EQ(again->State(), AsyncRequestState::Success);
}

TEST_F(AndroidSyncTest, UploadNeverSendsAFileThatCouldNotBeRead) {
    // A file the system lists as regular but refuses to open for reading.
    const fs::path unreadable = "/proc/sys/vm/drop_caches";
    if (!fs::exists(unreadable)) GTEST_SKIP() << "needs " << unreadable;
    WriteFile(Local("storage/Sett.ings"), "settings");
    fs::create_directories(Local("storage"));
    // A file-type check that follows links sees a regular file here, while the name to upload is
    // that of the link.
    fs::create_symlink(unreadable, Local("storage/HamloBROKEN.binplenq"));
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    auto upload = Make<AndroidCacheFilesCloud>();
    RunUntilDone(*upload);
    // Echo comes back on before the first ASSERT, whose early return would otherwise leave it off
    // for later tests.
    engine::Log::SetEcho(true);
    ASSERT_EQ(upload->State(), AsyncRequestState::Fail);
    EXPECT_NE(upload->Error()->message.find("HamloBROKEN.binplenq"), std::string::npos);
    EXPECT_EQ(fake->CountCalls("OpenAuto HamloBROKEN"), 0);
    // A successful open creates a missing game in the fake, so a null result also rules out an
    // empty cloud entry under this name.
    EXPECT_EQ(fake->Find("HamloBROKEN.binplenq"), nullptr);
    EXPECT_EQ(fake->DataOf("Sett.ings"), "settings");  // the readable file still went up
}

TEST_F(AndroidSyncTest, UploadFailsOnAFailedOpenOrCommit) {
    WriteFile(Local("storage/Sett.ings"), "settings");
    fake->openStatus["Sett.ings"] = SavedGameStatus::TimedOut;
    auto upload = Make<AndroidCacheFilesCloud>();
    RunUntilDone(*upload);
    ASSERT_EQ(upload->State(), AsyncRequestState::Fail);
    EXPECT_EQ(upload->Error()->message, "Android save file failed with error - TimedOut");
    // The failed open must end the upload of this file before a commit is sent.
    EXPECT_TRUE(fake->commits.empty());

    // Statuses stay set until cleared. Without this the second upload would fail at the open again
    // and never reach the commit.
    fake->openStatus.clear();
    fake->commitStatus["Sett.ings"] = SavedGameStatus::NotAuthenticated;
    auto again = Make<AndroidCacheFilesCloud>();
    RunUntilDone(*again);
    EXPECT_EQ(again->Error()->message, "Android save file failed with error - NotAuthenticated");
}

TEST_F(AndroidSyncTest, BothCopiesNeedTheSavedGameService) {
    fake->savedGamesAvailable = false;
    auto upload = Make<AndroidCacheFilesCloud>();
    auto download = Make<AndroidCacheFilesLocal>();
    upload->Start();
    download->Start();
    // Both errors are present straight after Start, without a step or an answer.
    EXPECT_EQ(upload->Error()->message, kNoSavedGameServiceMessage);
    EXPECT_EQ(download->Error()->message, kNoSavedGameServiceMessage);
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(AndroidSyncTest, TrimFilenameKeepsTheTextAfterTheLastSeparator) {
    EXPECT_EQ(AndroidCacheFilesCloud::TrimFilename("/data/storage/Sett.ings"), "Sett.ings");
    EXPECT_EQ(AndroidCacheFilesCloud::TrimFilename("Sett.ings"), "Sett.ings");
    // The literal is /a/\b: the last separator is the backslash, and cutting at slashes alone
    // would leave \b.
    EXPECT_EQ(AndroidCacheFilesCloud::TrimFilename("/a/\\b"), "b");
}

TEST_F(AndroidSyncTest, DownloadOfThreeGamesWritesAllThreeAfterTheThirdAnswer) {
    fake->AddGame("Sett.ings", "cloud settings");
    fake->AddGame("HamloAAAA.binplenq", "slot a");
    fake->AddGame("HamloBBBB.binplenq", "slot b");
    WriteFile(Local("storage/Sett.ings"), "old local settings");
    auto download = Make<AndroidCacheFilesLocal>();
    download->Start();
    fake->RunOne();  // the listing: three opens go out at once
    EXPECT_EQ(fake->CountCalls("OpenAuto"), 3);
    EXPECT_EQ(fake->PendingCount(), 3u);
    // Answer out of order: the opens, then the reads, the last read held back.
    for (int i = 0; i < 5; i++) fake->RunOne();
    // The three opens queued their reads behind them, so five releases answer three opens and two
    // reads, and the third read still waits.
    ASSERT_EQ(fake->PendingCount(), 1u);
    download->MoveNext();
    EXPECT_EQ(download->State(), AsyncRequestState::Running);
    // Two of the three games have been read by now, yet nothing may reach the disk until the last
    // answer is in.
    EXPECT_FALSE(fs::exists(Local("storage/HamloAAAA.binplenq")));
    EXPECT_EQ(ReadFile(Local("storage/Sett.ings")), "old local settings");
    fake->RunOne();
    download->MoveNext();
    ASSERT_EQ(download->State(), AsyncRequestState::Success);
    EXPECT_EQ(ReadFile(Local("storage/Sett.ings")), "cloud settings");
    EXPECT_EQ(ReadFile(Local("storage/HamloAAAA.binplenq")), "slot a");
    EXPECT_EQ(ReadFile(Local("storage/HamloBBBB.binplenq")), "slot b");
    EXPECT_FALSE(fs::exists(Local("storage/Sett.ings.tmp")));
}

TEST_F(AndroidSyncTest, DownloadWithNothingToFetchSucceedsAndWritesNothing) {
    // An empty listing and a failed listing count alike: the fake hands over no games in either
    // case.
    for (SavedGameStatus listing : {SavedGameStatus::Success, SavedGameStatus::Failed}) {
        fake->fetchStatus = listing;
        engine::Log::SetEcho(false);
        auto download = Make<AndroidCacheFilesLocal>();
        RunUntilDone(*download);
        engine::Log::SetEcho(true);
        EXPECT_EQ(download->State(), AsyncRequestState::Success);
        EXPECT_FALSE(fs::exists(Local("storage")));
    }
}

TEST_F(AndroidSyncTest, DownloadSkipsGamesThatCannotBeOpenedOrRead) {
    fake->AddGame("a", "A");
    fake->AddGame("b", "B");
    fake->AddGame("c", "C");
    // Game a drops out at the open, b at the read, and c gets through. A skipped game must not
    // turn the whole download into a failure.
    fake->openStatus["a"] = SavedGameStatus::Failed;
    fake->readStatus["b"] = SavedGameStatus::TimedOut;
    engine::Log::SetEcho(false);
    auto download = Make<AndroidCacheFilesLocal>();
    RunUntilDone(*download);
    engine::Log::SetEcho(true);
    ASSERT_EQ(download->State(), AsyncRequestState::Success);
    EXPECT_FALSE(fs::exists(Local("storage/a")));
    EXPECT_FALSE(fs::exists(Local("storage/b")));
    EXPECT_EQ(ReadFile(Local("storage/c")), "C");
}

TEST_F(AndroidSyncTest, DownloadedNamesPassThePathGuard) {
    // From root/storage this climbs to the parent of root, which is where the check below looks
    // for it.
    fake->AddGame("../../escaped", "x");
    fake->AddGame("/tmp/kestrow-escaped-absolute", "x");
    // Starts in a harmless subfolder, then climbs two levels: storage/sub/../../escaped2 is
    // root/escaped2.
    fake->AddGame("sub/../../escaped2", "x");
    fake->AddGame("..", "x");
    // A subfolder in a name is allowed as long as the path stays inside, so the guard can't just
    // refuse separators.
    fake->AddGame("sub/HamloIN.binplenq", "inside");
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    auto download = Make<AndroidCacheFilesLocal>();
    RunUntilDone(*download);
    engine::Log::SetEcho(true);
    ASSERT_EQ(download->State(), AsyncRequestState::Success);
    EXPECT_EQ(ReadFile(Local("storage/sub/HamloIN.binplenq")), "inside");
    EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(fs::path(root) / "escaped"));
    EXPECT_FALSE(fs::exists(fs::path(root) / "escaped2"));
    EXPECT_FALSE(fs::exists("/tmp/kestrow-escaped-absolute"));
    // One warning for each of the four refused names, and none for the game in sub.
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 4);
}

TEST_F(AndroidSyncTest, DownloadWhoseWritesFailFailsAndKeepsThePreviousFile) {
    fake->AddGame("Sett.ings", "cloud settings");
    WriteFile(Local("storage/Sett.ings"), "local settings");
    // Makes writes report failure from here on; TearDown removes the hook.
    FileIo::SetWriteHookForTests([](size_t) { return false; });
    auto download = Make<AndroidCacheFilesLocal>();
    RunUntilDone(*download);
    ASSERT_EQ(download->State(), AsyncRequestState::Fail);
    EXPECT_EQ(download->Error()->kind, RequestErrorKind::FileSystem);
    // The old file must survive, so new content may replace it only after a complete write.
    EXPECT_EQ(ReadFile(Local("storage/Sett.ings")), "local settings");
    EXPECT_FALSE(fs::exists(Local("storage/Sett.ings.tmp")));
}

TEST_F(AndroidSyncTest, DownloadBrokenOffDiscardsItsHalfWrittenFiles) {
    fake->AddGame("Sett.ings", "cloud settings");
    WriteFile(Local("storage/Sett.ings"), "local settings");
    auto download = Make<AndroidCacheFilesLocal>();
    download->Start();
    // One call is enough because RunPending also releases the answers queued along the way. No
    // MoveNext follows, so the request has not finished when it is aborted.
    fake->RunPending();  // listing, open, read: the write is under way
    download->Abort();
    EXPECT_EQ(download->State(), AsyncRequestState::Fail);
    EXPECT_EQ(ReadFile(Local("storage/Sett.ings")), "local settings");
    EXPECT_FALSE(fs::exists(Local("storage/Sett.ings.tmp")));
}

}  // namespace
