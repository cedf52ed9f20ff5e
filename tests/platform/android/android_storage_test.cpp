/*
 * Checks how a storage container picks between local files and the cloud, and what it does at each
 * step of a cloud request. Loads, saves and deletes first show the selection screen, then open the
 * game under the caller's name with the conflict policy, and then read, commit or delete;
 * existence checks and listings fetch the games without a screen. Requests run in order through
 * one scheduler, and the fake client holds its answers until a test delivers them. The last tests
 * cover the cover image, which is taken from a configured file or a region of the screen.
 */
#include "platform/android/android_storage.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "android/fake_game_services.h"
#include "engine/log.h"
#include "platform/android/android_clock.h"
#include "test_support.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Android;
using android_test::FakeGameServices;
using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::ToBytes;
using platform_test::WriteFile;
using Settings::StandaloneStorageContainerBehaviour;
namespace fs = std::filesystem;

constexpr int64_t kNow = 1700000000000;  // the wall clock of every test here

// A screen of a known size filled with one colour.
class FakeCapture : public IScreenCapture {
public:
    // Tests overwrite this to try other screens; zero by zero stands for a screen that cannot be
    // captured.
    ScreenSize size{1920, 1080};
    // Records each rectangle asked for, which lets a test check the region itself and also that
    // the screen was not read at all.
    std::vector<std::array<int, 4>> reads;
    ScreenSize Size() const override { return size; }
    // Returns exactly the size requested, with all four channels at 200. A uniform picture keeps
    // its colour when scaled, so a single pixel is enough to check the finished cover.
    std::optional<Image> ReadPixels(int x, int y, int w, int h) override {
        reads.push_back({x, y, w, h});
        Image image;
        image.width = w;
        image.height = h;
        // Widening the width before multiplying keeps the whole byte count in size_t instead of
        // int.
        image.rgba.assign(static_cast<size_t>(w) * h * 4, 200);
        return image;
    }
};

// With false the result is a user object that exists but is not authenticated, which the container
// has to treat like no user.
std::shared_ptr<AndroidUser> SignedInUser(bool authenticated = true) {
    return std::make_shared<AndroidUser>(LocalPlayer{authenticated, "g-0042", "Player One"});
}

class AndroidStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Descriptions and play time are worked out from the current time, so a fixed clock lets
        // tests compare them exactly.
        WallClock::SetForTests([]() { return kNow; });
        fake = std::make_shared<FakeGameServices>();
        capture = std::make_shared<FakeCapture>();
        settings = std::make_shared<Settings::PlatformSettings>();
        settings->android.useCloudSaves = true;
        scheduler = std::make_shared<AsyncRequestScheduler>();
    }
    // The clock, the conflict handler and the file hooks are shared by the whole process, so
    // leaving one set would change the tests that follow.
    void TearDown() override {
        WallClock::ResetForTests();
        AndroidConflictResolution::ResetForTests();
        FileIo::ResetForTests();
    }

    // The container shares the user and the settings with the test, so changes made to them later
    // take effect on it. The root is moved to the temporary directory before any request is made.
    std::shared_ptr<AndroidStorageContainer> MakeContainer(std::shared_ptr<AndroidUser> user) {
        auto c = std::make_shared<AndroidStorageContainer>("storage", settings, scheduler, std::move(user),
                                                           AndroidServices{fake, capture});
        c->SetRootPath(dir.path.string());
        return c;
    }
    // Frames with the client answering everything asked so far.
    void RunUntilDone(const IAsyncRequest& r) {
        for (int i = 0; i < 2000 && !r.IsCompleted(); i++) {
            scheduler->Update();
            fake->RunPending();
            if (!r.IsCompleted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A finished request leaves the queue during an update, so one more frame clears it out of
        // the way of whatever the test starts next.
        scheduler->Update();
    }
    // Leaves the client's answers undelivered on purpose: an operation that wrongly went to the
    // cloud would not complete, and the caller's checks would catch it.
    void RunLocal(const IAsyncRequest& r) {
        for (int i = 0; i < 2000 && !r.IsCompleted(); i++) {
            scheduler->Update();
            if (!r.IsCompleted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    TempDir dir;
    std::shared_ptr<FakeGameServices> fake;
    std::shared_ptr<FakeCapture> capture;
    std::shared_ptr<Settings::PlatformSettings> settings;
    std::shared_ptr<AsyncRequestScheduler> scheduler;
};

// Cloud mode needs a user, an authenticated one, and the setting. Each case takes away exactly one
// of the three and then runs save, load, existence check, listing and deletion on local files.
TEST_F(AndroidStorageTest, WithoutACloudPlayerEveryOperationUsesLocalFiles) {
    struct Case {
        const char* name;
        std::shared_ptr<AndroidUser> user;
        bool cloud;
    } cases[] = {
        {"no user", nullptr, true},
        {"unauthenticated user", SignedInUser(false), true},
        {"cloud saves off", SignedInUser(true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->android.useCloudSaves = c.cloud;
        auto container = MakeContainer(c.user);
        EXPECT_FALSE(container->ShouldUseCloudSave());
        auto save = container->SaveText("Sett.ings", "local");
        RunLocal(*save);
        ASSERT_EQ(save->State(), AsyncRequestState::Success);
        EXPECT_EQ(ReadFile(dir.path / "storage" / "Sett.ings"), "local");
        auto load = container->LoadText("Sett.ings");
        RunLocal(*load);
        EXPECT_EQ(load->Result(), "local");
        auto exists = container->FileExists("Sett.ings");
        RunLocal(*exists);
        EXPECT_TRUE(exists->Result());
        auto list = container->ListFiles();
        RunLocal(*list);
        EXPECT_EQ(list->Result(), std::vector<std::string>{"Sett.ings"});
        auto del = container->Delete("Sett.ings");
        RunLocal(*del);
        // The cases share one directory, so this deletion also lets the next listing find exactly
        // one file again.
        EXPECT_FALSE(fs::exists(dir.path / "storage" / "Sett.ings"));
        // Checked at the end of the round, so it covers all five operations.
        EXPECT_TRUE(fake->calls.empty());
    }
}

TEST_F(AndroidStorageTest, LocalPathsFollowThePathRuleAndTheGuard) {
    using B = StandaloneStorageContainerBehaviour;
    struct Case {
        B behaviour;
        const char* relative;
    } cases[] = {
        {B::CreateSubdirectory, "storage/Sett.ings"},
        {B::PrefixFilename, "storage_Sett.ings"},
        {B::Ignore, "Sett.ings"},
    };
    // Path rules concern local files, so the cloud is switched off and no user is given.
    settings->android.useCloudSaves = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        auto container = MakeContainer(nullptr);
        container->SetStorageContainerBehaviour(c.behaviour);
        auto save = container->SaveText("Sett.ings", "x");
        RunLocal(*save);
        ASSERT_EQ(save->State(), AsyncRequestState::Success);
        EXPECT_TRUE(fs::exists(dir.path / c.relative));
        // Removes the file so that the next behaviour starts from an empty place.
        fs::remove(dir.path / c.relative);

        // The static function must give the same relative path as the real save above. With the
        // name "storage", a subdirectory gives "/root/storage/Sett.ings" and a prefix gives
        // "/root/storage_Sett.ings".
        ResolvedPath p = AndroidStorageContainer::GetFilePath("Sett.ings", c.behaviour, "/root", "storage");
        ASSERT_TRUE(p);
        EXPECT_EQ(p.path, std::string("/root/") + c.relative);
    }
    EXPECT_EQ(AndroidStorageContainer::GetDirPath(B::CreateSubdirectory, "/root", "storage").path, "/root/storage");
    // With a prefix the container name goes into the file name, so the directory to work in is the
    // root itself.
    EXPECT_EQ(AndroidStorageContainer::GetDirPath(B::PrefixFilename, "/root", "storage").path, "/root");
    auto container = MakeContainer(nullptr);
    // A name that climbs out of the container is refused when the request is created; no frame is
    // needed to see the failure.
    auto escape = container->SaveText("../outside", "x");
    EXPECT_EQ(escape->State(), AsyncRequestState::Fail);
    EXPECT_EQ(escape->Error()->kind, RequestErrorKind::Argument);
}

TEST_F(AndroidStorageTest, CloudSaveShowsTheSelectionThenCommitsUnderTheCallersName) {
    // The last change lies 90000 milliseconds before the fixed clock, and the game has 5 seconds
    // of play time. Both numbers matter for the play time checked below.
    fake->AddGame("Sett.ings", "old", 5.0, kNow - 90000);
    auto container = MakeContainer(SignedInUser());
    ASSERT_TRUE(container->ShouldUseCloudSave());
    auto save = container->SaveText("Sett.ings", "new settings");
    // A single frame gets as far as the selection screen. The open and the commit have to wait for
    // its answer.
    scheduler->Update();
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0], "ShowSelectUi Select saved game 5 create delete");
    RunUntilDone(*save);
    ASSERT_EQ(save->State(), AsyncRequestState::Success);
    ASSERT_EQ(fake->calls.size(), 3u);
    EXPECT_EQ(fake->calls[1], "OpenAuto Sett.ings 0");  // longest playtime, the default policy
    EXPECT_EQ(fake->calls[2], "Commit Sett.ings");
    EXPECT_EQ(fake->DataOf("Sett.ings"), "new settings");

    ASSERT_EQ(fake->commits.size(), 1u);
    const MetaUpdate& update = fake->commits[0].update;
    ASSERT_TRUE(update.playedSeconds);
    // 90000 milliseconds are 90 seconds. The value replaces the earlier 5 seconds; adding the two
    // would give 95.
    EXPECT_DOUBLE_EQ(*update.playedSeconds, 90.0);  // now minus the game's last change
    ASSERT_TRUE(update.description);
    EXPECT_EQ(*update.description, "Saved game at " + DateTimeText(kNow));
    ASSERT_TRUE(update.coverPng);
    // Decoding the stored bytes checks that they are a real PNG and that the cover has its fixed
    // size, whatever the size of the screen.
    std::optional<Image> cover = Png::Decode(*update.coverPng);
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->width, 1024);
    EXPECT_EQ(cover->height, 700);
    EXPECT_EQ(cover->rgba[0], 200);
    // The region read starts at the corner and is as wide as the screen.
    ASSERT_EQ(capture->reads.size(), 1u);
    // At the cover's proportion a width of 1920 would need about 1312 rows, more than the screen
    // has, so the height stops at 1080.
    EXPECT_EQ(capture->reads[0], (std::array<int, 4>{0, 0, 1920, 1080}));
    // A cloud save leaves no local copy behind.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

// The choice made on the selection screen only lets the request go on; the game opened is the one
// the caller named. "Other" is there as the wrong answer.
TEST_F(AndroidStorageTest, CloudLoadReadsTheNamedGameNotTheOneOnTheScreen) {
    fake->AddGame("Other", "other data");
    fake->AddGame("HamloABC.binplenq", "slot data");
    auto container = MakeContainer(SignedInUser());
    auto bytes = container->LoadBytes("HamloABC.binplenq");
    auto text = container->LoadText("HamloABC.binplenq");
    RunUntilDone(*bytes);
    RunUntilDone(*text);
    ASSERT_EQ(bytes->State(), AsyncRequestState::Success);
    EXPECT_EQ(bytes->Result(), ToBytes("slot data"));
    EXPECT_EQ(text->Result(), "slot data");
}

TEST_F(AndroidStorageTest, ClosedOrFailedSelectionFailsAndTouchesNothing) {
    fake->AddGame("Sett.ings", "kept");
    auto container = MakeContainer(SignedInUser());
    for (SelectUiStatus status : {SelectUiStatus::Closed, SelectUiStatus::Failed, SelectUiStatus::NotAuthenticated}) {
        fake->selectStatus = status;
        fake->calls.clear();
        // The client's status goes into the message by name, so the text is built for each case
        // from the same conversion.
        const std::string expected =
            std::string("Android save game selection failed with error - ") + to_string(status);
        // All three requests are queued before the first one runs. They do not share a selection:
        // each shows its own screen.
        std::shared_ptr<IAsyncRequest> requests[] = {
            container->LoadBytes("Sett.ings"),
            container->SaveText("Sett.ings", "overwritten"),
            container->Delete("Sett.ings"),
        };
        for (const auto& r : requests) {
            RunUntilDone(*r);
            ASSERT_EQ(r->State(), AsyncRequestState::Fail);
            EXPECT_EQ(r->Error()->message, expected);
        }
        EXPECT_EQ(fake->CountCalls("ShowSelectUi"), 3);
        // The total equals the number of selection screens, which rules out any further client
        // call without naming each kind.
        EXPECT_EQ(static_cast<int>(fake->calls.size()), 3);  // no open, read, commit or delete
        EXPECT_EQ(fake->DataOf("Sett.ings"), "kept");
    }
}

TEST_F(AndroidStorageTest, FailuresOfTheClientNameItsStatus) {
    auto container = MakeContainer(SignedInUser());
    fake->AddGame("a", "data");
    struct Case {
        const char* name;
        // Both steps are stored as functions so that the loop can clear old statuses, set the new
        // one and only then create the request.
        std::function<void()> arrange;
        std::function<std::shared_ptr<IAsyncRequest>()> act;
        const char* message;
    } cases[] = {
        {"load: open fails", [&] { fake->openStatus["a"] = SavedGameStatus::NotAuthenticated; },
         [&] { return container->LoadBytes("a"); }, "Android load file failed with error - NotAuthenticated"},
        {"load: read fails", [&] { fake->readStatus["a"] = SavedGameStatus::TimedOut; },
         [&] { return container->LoadBytes("a"); }, "Android load file failed with error - TimedOut"},
        {"save: open fails", [&] { fake->openStatus["a"] = SavedGameStatus::InvalidInput; },
         [&] { return container->SaveBytes("a", ToBytes("x")); }, "Android save file failed with error - InvalidInput"},
        {"save: commit fails", [&] { fake->commitStatus["a"] = SavedGameStatus::Failed; },
         [&] { return container->SaveBytes("a", ToBytes("x")); }, "Android save file failed with error - Failed"},
        {"delete: open fails", [&] { fake->openStatus["a"] = SavedGameStatus::TimedOut; },
         [&] { return container->Delete("a"); }, "Android delete file failed with error - TimedOut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Statuses stay in the fake until removed. A leftover open failure from the first case
        // would hide the read failure that the second is about.
        fake->openStatus.clear();
        fake->readStatus.clear();
        fake->commitStatus.clear();
        c.arrange();
        auto r = c.act();
        RunUntilDone(*r);
        ASSERT_EQ(r->State(), AsyncRequestState::Fail);
        EXPECT_EQ(r->Error()->message, c.message);
        // Holds after each failure, a failed commit included: the game still has its old content.
        EXPECT_EQ(fake->DataOf("a"), "data");
    }
}

// The request is complete once the delete call has been made. A caller therefore learns that the
// deletion was asked for, not that the client has carried it out.
TEST_F(AndroidStorageTest, CloudDeleteSucceedsWithoutWaitingForTheDeletion) {
    fake->AddGame("a", "data");
    auto container = MakeContainer(SignedInUser());
    auto del = container->Delete("a");
    scheduler->Update();
    // The answers are run one by one with no frame between them, so the selection's callback has
    // to make the open call itself.
    fake->RunOne();  // selection
    fake->RunOne();  // open
    EXPECT_EQ(del->State(), AsyncRequestState::Success);
    EXPECT_EQ(fake->deleted, std::vector<std::string>{"a"});
    // Nothing is left to answer, which shows that the success did not come from a reply to the
    // deletion.
    EXPECT_EQ(fake->PendingCount(), 0u);
}

// Both an empty name and one made of spaces are refused before any client call, and the error
// names the offending parameter.
TEST_F(AndroidStorageTest, BlankCloudNameFailsAtOnceWithAnArgumentError) {
    auto container = MakeContainer(SignedInUser());
    for (const char* name : {"", "   "}) {
        auto r = container->LoadBytes(name);
        ASSERT_EQ(r->State(), AsyncRequestState::Fail);
        EXPECT_EQ(r->Error()->kind, RequestErrorKind::Argument);
        EXPECT_EQ(r->Error()->message, "filename is a zero-length string or contains only white space.");
        EXPECT_EQ(r->Error()->paramName, "filename");
    }
    // This frame empties the scheduler and would also bring out a client call if one of the failed
    // requests could still make it.
    scheduler->Update();
    EXPECT_TRUE(scheduler->Empty());
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(AndroidStorageTest, CloudExistsAndListReportAFailedFetchAsAFailure) {
    fake->AddGame("sett.ings", "a");
    fake->AddGame("HamloB.binplenq", "b");
    auto container = MakeContainer(SignedInUser());
    auto lower = container->FileExists("sett.ings");
    auto upper = container->FileExists("Sett.ings");
    auto list = container->ListFiles();
    // Requests finish in the order they were made, so waiting for the last one covers the two
    // before it.
    RunUntilDone(*list);
    EXPECT_TRUE(lower->Result());
    ASSERT_EQ(upper->State(), AsyncRequestState::Success);
    // "Sett.ings" and "sett.ings" are different games. The fetch worked, so this is a successful
    // request with the answer false.
    EXPECT_FALSE(upper->Result());  // compared exactly
    EXPECT_EQ(list->Result(), (std::vector<std::string>{"sett.ings", "HamloB.binplenq"}));
    EXPECT_EQ(fake->CountCalls("ShowSelectUi"), 0);

    // A fetch that failed says nothing about the files: not "absent", not "empty".
    fake->fetchStatus = SavedGameStatus::TimedOut;
    auto exists = container->FileExists("Sett.ings");
    auto failedList = container->ListFiles();
    // The existence check is ahead in the queue and has finished by the time the listing has.
    RunUntilDone(*failedList);
    ASSERT_EQ(exists->State(), AsyncRequestState::Fail);
    EXPECT_EQ(exists->Error()->message, "Android file check failed with error - TimedOut");
    ASSERT_EQ(failedList->State(), AsyncRequestState::Fail);
    EXPECT_EQ(failedList->Error()->message, "Android list files failed with error - TimedOut");
}

TEST_F(AndroidStorageTest, ManualConflictPolicyKeepsTheOriginal) {
    settings->android.storageConflictResolution = Settings::StorageConflictResolution::UseManual;
    // The conflicting copy has far more play time, 999 seconds against 30, so a policy that
    // prefers the longest play time would choose it. Only keeping the original gives the result
    // expected here.
    fake->AddGame("slot", "original", 30.0);
    fake->AddConflict("slot", "unmerged", 999.0);
    auto container = MakeContainer(SignedInUser());
    auto load = container->LoadText("slot");
    RunUntilDone(*load);
    ASSERT_EQ(load->State(), AsyncRequestState::Success);
    EXPECT_EQ(load->Result(), "original");
    EXPECT_EQ(fake->CountCalls("OpenManual slot prefetch"), 1);
    EXPECT_EQ(fake->resolvedWith, std::vector<std::string>{"original"});
    // Resolving in favour of the original also leaves its play time alone.
    EXPECT_DOUBLE_EQ(fake->Find("slot")->meta.playedSeconds, 30.0);

    // A save in conflict resolves to the original, then writes the new data over it.
    fake->AddConflict("slot", "unmerged again", 999.0);
    auto save = container->SaveText("slot", "fresh");
    RunUntilDone(*save);
    ASSERT_EQ(save->State(), AsyncRequestState::Success);
    EXPECT_EQ(fake->resolvedWith.back(), "original");
    EXPECT_EQ(fake->DataOf("slot"), "fresh");
}

TEST_F(AndroidStorageTest, AppWideConflictHandlerIsUsedWhenInstalled) {
    // Does the opposite of the manual policy, so the loaded text shows which of the two made the
    // decision.
    struct TakeUnmerged : IAndroidConflictCallback {
        int calls = 0;
        void OnConflictCallback(IConflictResolver& resolver, const SavedGameMeta&, const Bytes&,
                                const SavedGameMeta& unmerged, const Bytes& unmergedData) override {
            calls++;
            // The chosen data is passed along with an empty update, so the resolution itself asks
            // for no change to the game's details.
            resolver.Choose(unmerged, MetaUpdate{}, unmergedData);
        }
    };
    auto handler = std::make_shared<TakeUnmerged>();
    // The handler is installed for the whole process, not for one container, and is taken out
    // again in TearDown.
    AndroidConflictResolution::Instance().ConflictCallbackResolution = handler;
    // The manual setting keeps the original when no handler is installed; with one in place the
    // handler decides instead.
    settings->android.storageConflictResolution = Settings::StorageConflictResolution::UseManual;
    fake->AddGame("slot", "original");
    fake->AddConflict("slot", "unmerged");
    auto container = MakeContainer(SignedInUser());
    auto load = container->LoadText("slot");
    RunUntilDone(*load);
    EXPECT_EQ(handler->calls, 1);
    EXPECT_EQ(load->Result(), "unmerged");
}

TEST_F(AndroidStorageTest, AnswersForAnAbortedRequestAreDropped) {
    fake->AddGame("a", "data");
    auto container = MakeContainer(SignedInUser());
    auto save = container->SaveText("a", "new");
    // Brings the request to the point where the selection's answer is pending; the abort then
    // happens between call and answer.
    scheduler->Update();
    scheduler->AbortAll();
    ASSERT_EQ(save->State(), AsyncRequestState::Fail);
    fake->RunPending();
    // The answer did arrive, but an aborted request must not carry on to the next step, or it
    // would overwrite data after reporting failure.
    EXPECT_EQ(fake->CountCalls("OpenAuto"), 0);
    EXPECT_EQ(fake->DataOf("a"), "data");
}

TEST_F(AndroidStorageTest, CloudModeIsDecidedAtEveryOperation) {
    // The test keeps the same user object as the container, which stands in for the player shared
    // with the SDK.
    auto user = SignedInUser();
    auto container = MakeContainer(user);
    auto cloud = container->SaveText("x", "cloud");
    RunUntilDone(*cloud);
    EXPECT_EQ(fake->DataOf("x"), "cloud");
    user->ClearUserData();  // what sign-out does to the shared player
    auto local = container->SaveText("x", "local");
    RunUntilDone(*local);
    // The second save goes to the local file while the cloud keeps the text of the first, so the
    // two copies are independent after the switch.
    EXPECT_EQ(ReadFile(dir.path / "storage" / "x"), "local");
    EXPECT_EQ(fake->DataOf("x"), "cloud");
}

TEST_F(AndroidStorageTest, NoSavedGameServiceFailsCloudRequests) {
    // The player is signed in and cloud saves are on, so the container stays in cloud mode. It
    // must report the missing service instead of quietly using local files.
    fake->savedGamesAvailable = false;
    auto container = MakeContainer(SignedInUser());
    auto load = container->LoadBytes("a");
    auto list = container->ListFiles();
    RunUntilDone(*list);
    EXPECT_EQ(load->Error()->message, kNoSavedGameServiceMessage);
    EXPECT_EQ(list->Error()->message, kNoSavedGameServiceMessage);
}

// The region takes the full width and a height of width times 700 / 1024, cut off at the bottom of
// the screen. A width of 720 gives 492.19, so 492 rows; 1920 would give 1312.5 and stops at 1080.
// The finished cover is 1024 by 700 in each case.
TEST(CoverImage, ScreenRegionKeepsTheCoverProportionWithinTheScreen) {
    struct Case {
        ScreenSize screen;
        std::array<int, 4> region;
    } cases[] = {
        {{1024, 2000}, {0, 0, 1024, 700}},
        {{720, 1600}, {0, 0, 720, 492}},
        {{1920, 1080}, {0, 0, 1920, 1080}},  // 1312 rows would leave the screen
    };
    for (const Case& c : cases) {
        FakeCapture capture;
        capture.size = c.screen;
        std::optional<Image> cover = GetScreenshot("", &capture);
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->width, 1024);
        EXPECT_EQ(cover->height, 700);
        ASSERT_EQ(capture.reads.size(), 1u);
        EXPECT_EQ(capture.reads[0], c.region);
    }
    FakeCapture none;
    // An empty screen and a missing capture object both give no cover rather than an empty image.
    none.size = {0, 0};
    EXPECT_FALSE(GetScreenshot("", &none));
    EXPECT_FALSE(GetScreenshot("", nullptr));
}

TEST(CoverImage, PngRoundTripAndBrokenInput) {
    Image image;
    image.width = 3;
    image.height = 2;
    // Six pixels whose first channel runs from 0 to 200 in steps of 40, so swapped rows or columns
    // would show after the round trip.
    for (int i = 0; i < 6; i++) image.rgba.insert(image.rgba.end(), {uint8_t(i * 40), 7, 9, 255});
    std::optional<Bytes> png = Png::Encode(image);
    ASSERT_TRUE(png);
    std::optional<Image> back = Png::Decode(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->rgba, image.rgba);
    EXPECT_FALSE(Png::Decode(ToBytes("not a png")));
    // A PNG opens with an 8-byte signature and a 25-byte header chunk, so 20 bytes end inside the
    // header.
    EXPECT_FALSE(Png::Decode(Bytes(png->begin(), png->begin() + 20)));
    Image broken = image;
    // A 3 by 2 image needs 24 bytes; with 23 the buffer no longer matches the size, and encoding
    // is refused.
    broken.rgba.pop_back();
    EXPECT_FALSE(Png::Encode(broken));
}

TEST(CoverImage, ConfiguredImageIsUsedBeforeTheScreen) {
    TempDir dir;
    Image image;
    image.width = 4;
    image.height = 4;
    // 4 by 4 pixels with four bytes each make 64.
    image.rgba.assign(64, 9);
    std::optional<Bytes> png = Png::Encode(image);
    ASSERT_TRUE(png);
    const fs::path file = dir.path / "cover.png";
    WriteFile(file, std::string(png->begin(), png->end()));
    FakeCapture capture;
    std::optional<Image> cover = GetScreenshot(file.string(), &capture);
    ASSERT_TRUE(cover);
    // The configured image keeps its own size and is not scaled to that of a screen cover.
    EXPECT_EQ(cover->width, 4);
    EXPECT_TRUE(capture.reads.empty());

    engine::LogCapture log;
    // The warning is expected, so it is kept out of the test output but still captured. Echo is
    // turned back on before the assertions, since a fatal one would leave the test early.
    engine::Log::SetEcho(false);
    std::optional<Image> fallback = GetScreenshot((dir.path / "missing.png").string(), &capture);
    engine::Log::SetEcho(true);
    ASSERT_TRUE(fallback);
    // The missing file is not an error for the caller: the screen supplies the cover instead, as
    // its width shows.
    EXPECT_EQ(fallback->width, 1024);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "could not be read"));
}

}  // namespace
