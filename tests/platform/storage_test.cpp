/*
 * Exercises the storage layer against a real temporary folder, from turning names into paths up to
 * whole save, load, list and delete requests. Requests go into a shared scheduler queue, and the
 * tests step that queue by hand, so they decide when a request starts and can look at it halfway.
 * Faults come in through two static hooks: a write hook on FileIo, which can hold or break a
 * write, and a step hook in engine::files, which can make a single disk step return an error code.
 * Both outlive the call that sets them, so they have to be taken off before another test runs.
 * Outcomes are checked twice where possible, in the request's state and in what is left on disk.
 */
#include "platform/storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/files.h"

#include "test_support.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Internal;
using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::ToBytes;
using platform_test::WriteFile;
using Settings::StandaloneStorageContainerBehaviour;
namespace fs = std::filesystem;

// Steps the queue like frames until the request is done (background file work takes a moment).
void RunUntilDone(AsyncRequestScheduler& scheduler, const IAsyncRequest& request) {
    // With a pause of a millisecond or more between steps this waits at least about five seconds,
    // then returns without a complaint, so the caller has to check the state itself. A request
    // that is already complete gets no Update at all and stays in the queue.
    for (int frame = 0; frame < 5000 && !request.IsCompleted(); frame++) {
        scheduler.Update();
        // Asking again after Update skips the pause on the step that finishes the request.
        if (!request.IsCompleted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One row of the path table: the inputs to ResolveInside and the path it should give.
struct ResolveCase {
    const char* name;
    const char* filename;
    const char* containerId;
    StandaloneStorageContainerBehaviour behaviour;
    const char* expected;  // relative to the root; nullptr when refused
};

// Backslashes count as separators on every platform, so "sub\name" becomes "storage/sub/name" and
// "..\x" is refused just like "../x".
TEST(ResolveInside, RefusesEveryNameThatLeavesTheContainer) {
    using B = StandaloneStorageContainerBehaviour;
    // Odd names are refused rather than tidied up. "a/./x" and "a//x" would stay inside the
    // container, yet they fail too, so two spellings can't mean the same file. The container id is
    // held to the same standard, and under the prefix rule as well, where it is only the front
    // part of a file name.
    const ResolveCase cases[] = {
        {"plain name", "Sett.ings", "storage", B::CreateSubdirectory, "storage/Sett.ings"},
        {"subfolder", "sub/name", "storage", B::CreateSubdirectory, "storage/sub/name"},
        {"backslash subfolder", "sub\\name", "storage", B::CreateSubdirectory, "storage/sub/name"},
        {"prefix rule", "Sett.ings", "storage", B::PrefixFilename, "storage_Sett.ings"},
        {"ignore rule", "Sett.ings", "storage", B::Ignore, "Sett.ings"},
        {"parent", "../x", "storage", B::CreateSubdirectory, nullptr},
        {"parent by backslash", "..\\x", "storage", B::CreateSubdirectory, nullptr},
        {"parent alone", "..", "storage", B::Ignore, nullptr},
        {"absolute", "/etc/x", "storage", B::CreateSubdirectory, nullptr},
        {"rooted by backslash", "\\etc\\x", "storage", B::CreateSubdirectory, nullptr},
        {"drive", "C:/x", "storage", B::CreateSubdirectory, nullptr},
        {"climbs out midway", "a/../../x", "storage", B::CreateSubdirectory, nullptr},
        {"dot component", "a/./x", "storage", B::CreateSubdirectory, nullptr},
        {"empty component", "a//x", "storage", B::CreateSubdirectory, nullptr},
        {"trailing separator", "sub/", "storage", B::CreateSubdirectory, nullptr},
        {"blank", "   ", "storage", B::CreateSubdirectory, nullptr},
        {"empty", "", "storage", B::CreateSubdirectory, nullptr},
        {"prefix then parent", "../x", "storage", B::PrefixFilename, nullptr},
        {"container id parent", "x", "..", B::CreateSubdirectory, nullptr},
        {"container id dot", "x", ".", B::CreateSubdirectory, nullptr},
        {"container id empty", "x", "", B::CreateSubdirectory, nullptr},
        {"container id with separator", "x", "a/b", B::CreateSubdirectory, nullptr},
        {"container id with backslash", "x", "a\\b", B::PrefixFilename, nullptr},
    };
    // The test never creates this folder; the comparison is between path strings.
    const std::string root = "/data/kestrow";
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResolvedPath r = ResolveInside(root, c.containerId, c.filename, c.behaviour);
        if (c.expected) {
            // The assertion ends the whole test at the first bad row, which also keeps the path
            // below from being read out of a failed result.
            ASSERT_TRUE(r) << r.error->message;
            EXPECT_EQ(r.path, root + "/" + c.expected);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error->kind, RequestErrorKind::Argument);
        }
    }
    // The explicit length of 3 keeps the zero byte in the name. Built from the bare literal, the
    // string would stop at "a", which is an acceptable name.
    ResolvedPath nul = ResolveInside(root, "storage", std::string("a\0b", 3), B::CreateSubdirectory);
    EXPECT_FALSE(nul);
    // The whole sentence is compared, so changing the wording in the resolver breaks this test.
    EXPECT_EQ(ResolveInside(root, "storage", " ", B::CreateSubdirectory).error->message,
              "filename is a zero-length string or contains only white space.");
    EXPECT_EQ(ResolveInside(root, "storage", " ", B::CreateSubdirectory).error->paramName, "filename");
}

// Names in the folder (and below) that are temporaries of `target`.
std::vector<std::string> TemporariesOf(const fs::path& target) {
    std::vector<std::string> found;
    std::error_code ec;
    // A save that was refused or never started may not have made the folder, and iterating over a
    // missing folder would throw. No folder counts as no temporaries.
    if (!fs::is_directory(target.parent_path(), ec)) return found;
    // The iterator does not descend, so only the target's own folder is looked at.
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        const std::string name = entry.path().filename().string();
        // The match is on the front of the name: for "slot" both "slot.tmp" and "slot.tmpAb12Cd"
        // are found.
        if (name.starts_with(target.filename().string() + ".tmp")) found.push_back(name);
    }
    return found;
}

// Gives each test its own folder, queue and container. Tests that need a second container call
// Make, which shares the same three parts.
class LocalContainerTest : public ::testing::Test {
protected:
    void SetUp() override { container = Make("storage", StandaloneStorageContainerBehaviour::CreateSubdirectory); }
    // Write hooks set by a test may point at its local variables, which are gone by now, so they
    // must not be left for the next test.
    void TearDown() override { FileIo::ResetForTests(); }

    // Containers made here share one root, so two of them with the same id and rule work on the
    // same files. Making one also clears out leftover temporaries, which some tests rely on.
    std::shared_ptr<LocalStorageContainer> Make(const char* id, StandaloneStorageContainerBehaviour behaviour) {
        return std::make_shared<LocalStorageContainer>(ContainerID(id), settings, scheduler, dir.path.string(),
                                                       behaviour);
    }
    // Fits the subdirectory rule only. Under the prefix rule the same file would be "storage_"
    // plus the name, directly in the root.
    fs::path InContainer(const std::string& name) const { return dir.path / "storage" / name; }

    // A save whose write is held open until release is set; it is writing when this returns.
    struct Hold {
        // Atomic because the hook that reads and sets these can run on another thread than the
        // test.
        std::atomic<bool> release{false};
        std::atomic<bool> inWrite{false};
    };
    // The hook keeps a reference to hold, so hold must outlive the write. The caller has to set
    // release before anything waits for the save, or that wait never ends.
    std::shared_ptr<IAsyncRequest> StartHeldSave(Hold& hold, const std::string& name, const std::string& text) {
        FileIo::SetWriteHookForTests([&hold](size_t) {
            // Set before the waiting loop, because this is the signal that lets StartHeldSave
            // return.
            hold.inWrite = true;
            while (!hold.release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // True lets the write carry on; false breaks it off, as
            // FailedWriteKeepsThePreviousFile does.
            return true;
        });
        auto r = container->SaveText(name, text);
        // One step has to be enough to start the save, so the queue should be empty beforehand.
        // The wait that follows has no time limit and would hang if the write never began.
        scheduler->Update();
        while (!hold.inWrite) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return r;
    }

    // Hands back the same request type it was given, so a test can chain Result() onto the call,
    // which the plain IAsyncRequest type would not allow.
    template <class R>
    std::shared_ptr<R> Run(std::shared_ptr<R> request) {
        RunUntilDone(*scheduler, *request);
        return request;
    }

    // Declared first and so destroyed last: the container and the scheduler are gone before the
    // folder is removed.
    TempDir dir;
    std::shared_ptr<const Settings::PlatformSettings> settings = std::make_shared<Settings::PlatformSettings>();
    std::shared_ptr<AsyncRequestScheduler> scheduler = std::make_shared<AsyncRequestScheduler>();
    std::shared_ptr<LocalStorageContainer> container;
};

TEST_F(LocalContainerTest, SaveLoadExistsDeleteRoundTrip) {
    auto save = Run(container->SaveText("Sett.ings", "<settings/>"));
    ASSERT_EQ(save->State(), AsyncRequestState::Success);
    EXPECT_EQ(ReadFile(InContainer("Sett.ings")), "<settings/>");
    // A finished save leaves only the real file behind, with no temporary next to it.
    EXPECT_TRUE(TemporariesOf(InContainer("Sett.ings")).empty());

    auto text = Run(container->LoadText("Sett.ings"));
    ASSERT_EQ(text->State(), AsyncRequestState::Success);
    EXPECT_EQ(text->Result(), "<settings/>");
    auto bytes = Run(container->LoadBytes("Sett.ings"));
    // Both loaders read the same file, so the text must come back byte for byte.
    EXPECT_EQ(bytes->Result(), ToBytes("<settings/>"));

    EXPECT_TRUE(Run(container->FileExists("Sett.ings"))->Result());
    ASSERT_EQ(Run(container->Delete("Sett.ings"))->State(), AsyncRequestState::Success);
    EXPECT_FALSE(Run(container->FileExists("Sett.ings"))->Result());
    // Deleting a file that is already gone counts as success, so callers need not ask FileExists
    // first.
    EXPECT_EQ(Run(container->Delete("Sett.ings"))->State(), AsyncRequestState::Success);
}

TEST_F(LocalContainerTest, ZeroByteFileLoadsAsEmpty) {
    // An empty file is a valid save and must not be mistaken for a missing one, so the load
    // succeeds with nothing in it.
    WriteFile(InContainer("empty"), "");
    auto r = Run(container->LoadText("empty"));
    ASSERT_EQ(r->State(), AsyncRequestState::Success);
    EXPECT_EQ(r->Result(), "");
    auto b = Run(container->LoadBytes("empty"));
    EXPECT_TRUE(b->Result().empty());
}

TEST_F(LocalContainerTest, MissingFileFailsWhenStarted) {
    auto r = container->LoadBytes("nothing-here");
    // A single step without any waiting: the missing file has to be noticed as the request starts,
    // not later in background work.
    scheduler->Update();
    ASSERT_EQ(r->State(), AsyncRequestState::Fail);
    EXPECT_NE(r->Error()->message.find("Could not find file"), std::string::npos);
}

TEST_F(LocalContainerTest, SaveCreatesMissingFolders) {
    // Neither the container's folder nor "one/two" exists yet, so the save has to create three
    // levels.
    auto r = Run(container->SaveBytes("one/two/deep.bin", ToBytes("xyz")));
    ASSERT_EQ(r->State(), AsyncRequestState::Success);
    EXPECT_EQ(ReadFile(InContainer("one/two/deep.bin")), "xyz");
}

TEST_F(LocalContainerTest, ListingIsRelativeToTheContainer) {
    WriteFile(InContainer("a.binplenq"), "1");
    WriteFile(InContainer("sub/b.plenq"), "2");
    auto r = Run(container->ListFiles());
    ASSERT_EQ(r->State(), AsyncRequestState::Success);
    std::vector<std::string> names = r->Result();
    // Directory order is unspecified, so both sides are compared sorted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.binplenq", "sub/b.plenq"}));

    // Listed names go straight back into the container.
    EXPECT_EQ(Run(container->LoadText(names[1]))->Result(), "2");

    // A folder given with a trailing separator must not shift where the relative names begin. No
    // scheduler is involved here: the result is read right after Start, so the listing has to be
    // complete by then.
    auto trailing = std::make_shared<LocalListFiles>((dir.path / "storage").string() + "/");
    trailing->Start();
    std::vector<std::string> again = trailing->Result();
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, names);
}

TEST_F(LocalContainerTest, ListingAMissingFolderIsEmpty) {
    // Making a container does not create its folder, so a first run lists nothing and still
    // succeeds.
    auto r = Run(container->ListFiles());
    ASSERT_EQ(r->State(), AsyncRequestState::Success);
    EXPECT_TRUE(r->Result().empty());
}

TEST_F(LocalContainerTest, PrefixRuleListsEveryContainersFiles) {
    auto prefixed = Make("storage", StandaloneStorageContainerBehaviour::PrefixFilename);
    auto other = Make("SaveData", StandaloneStorageContainerBehaviour::PrefixFilename);
    Run(prefixed->SaveText("Sett.ings", "s"));
    Run(other->SaveText("UserData", "u"));
    EXPECT_TRUE(fs::exists(dir.path / "storage_Sett.ings"));
    // All containers under the prefix rule share the root folder, so the listing shows the other
    // container's file too, and names keep their prefix. Such a name can't be passed back to this
    // container as it stands, since the prefix would be added again.
    std::vector<std::string> names = Run(prefixed->ListFiles())->Result();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SaveData_UserData", "storage_Sett.ings"}));
}

TEST_F(LocalContainerTest, RefusedNamesAreFailedAndScheduledButNeverTouchTheDisk) {
    const char* names[] = {"   ", "../x", "/etc/x", "a/../../x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto r = container->SaveText(name, "escape");
        // The failure is there before any step of the queue, so a caller can see it straight away.
        ASSERT_EQ(r->State(), AsyncRequestState::Fail);
        EXPECT_EQ(r->Error()->kind, RequestErrorKind::Argument);
        EXPECT_EQ(r->Error()->paramName, "filename");
        // The failed request still takes a place in the queue, and the next Update clears it out.
        EXPECT_EQ(scheduler->Count(), 1u);
        scheduler->Update();
        EXPECT_TRUE(scheduler->Empty());
    }
    // From the container's folder, "../x" and "a/../../x" would both land here. The parent of the
    // root is checked as well, where "../x" would end up if it were resolved from the root.
    EXPECT_FALSE(fs::exists(dir.path / "x"));
    EXPECT_FALSE(fs::exists(dir.path.parent_path() / "x"));
    // Even the container's own folder is absent, so the refusal came before any folder was made.
    EXPECT_FALSE(fs::exists(dir.path / "storage"));
}

TEST_F(LocalContainerTest, FailedWriteKeepsThePreviousFile) {
    ASSERT_EQ(Run(container->SaveText("slot", "previous save"))->State(), AsyncRequestState::Success);

    // The hook is told how much has been written: the call at 0 passes and the first one after
    // that stops the write.
    FileIo::SetWriteHookForTests([](size_t written) { return written == 0 ? true : false; });
    std::string big(300 * 1024, 'n');  // several chunks, so the write breaks off midway
    auto r = Run(container->SaveText("slot", big));
    ASSERT_EQ(r->State(), AsyncRequestState::Fail);
    EXPECT_NE(r->Error()->message.find("interrupted"), std::string::npos);
    // The new bytes went to a temporary that never took the place of the old file, so half of a
    // save can't replace a whole one.
    EXPECT_EQ(ReadFile(InContainer("slot")), "previous save");
    EXPECT_TRUE(TemporariesOf(InContainer("slot")).empty());
}

TEST_F(LocalContainerTest, AbortedSaveWaitsForItsWriteAndKeepsThePreviousFile) {
    ASSERT_EQ(Run(container->SaveText("slot", "previous save"))->State(), AsyncRequestState::Success);

    Hold hold;
    auto r = StartHeldSave(hold, "slot", "new save");
    ASSERT_EQ(r->State(), AsyncRequestState::Running);
    // Release comes before the abort because the abort waits for the held write; the other way
    // round, this thread would wait for a flag that only it can set.
    hold.release = true;
    scheduler->AbortAll();
    // The write itself was allowed to go on, yet an aborted save reports failure and must not
    // replace the old file.
    ASSERT_EQ(r->State(), AsyncRequestState::Fail);
    EXPECT_EQ(ReadFile(InContainer("slot")), "previous save");
    EXPECT_TRUE(TemporariesOf(InContainer("slot")).empty());
}

TEST_F(LocalContainerTest, ShuttingDownFinishesTheRunningSaveAndStartsNoOther) {
    ASSERT_EQ(Run(container->SaveText("first", "old"))->State(), AsyncRequestState::Success);
    // The hook sleeps for the values 3, 2 and 1, about 6 ms in all, and afterwards the counter
    // only goes further below zero. That keeps the save running long enough to be seen as Running
    // after one step.
    std::atomic<int> holds{3};
    FileIo::SetWriteHookForTests([&](size_t) {
        while (holds-- > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });
    auto running = container->SaveText("first", "new");
    // Queued behind the first save, so the single Update below does not reach it.
    auto queued = container->SaveText("second", "never");
    scheduler->Update();
    ASSERT_EQ(running->State(), AsyncRequestState::Running);

    // The order matters: FinishRunning lets the save on disk complete, then AbortAll fails what is
    // still queued. An abort alone would give up the running save too, as the test before this one
    // shows.
    scheduler->FinishRunning(5.0);
    scheduler->AbortAll();
    EXPECT_EQ(running->State(), AsyncRequestState::Success);
    EXPECT_EQ(ReadFile(InContainer("first")), "new");
    EXPECT_EQ(queued->State(), AsyncRequestState::Fail);
    EXPECT_FALSE(fs::exists(InContainer("second")));
    EXPECT_TRUE(TemporariesOf(InContainer("second")).empty());
}

// A link planted where a fixed temporary name would be must not send the save anywhere else.
TEST_F(LocalContainerTest, ALinkPlantedAtATemporaryNameIsNeverFollowed) {
    ASSERT_EQ(Run(container->SaveText("slot", "previous save"))->State(), AsyncRequestState::Success);
    const fs::path victim = dir.path / "elsewhere";
    WriteFile(victim, "not the game's");
    // Opening "slot.tmp" for writing would follow the link and overwrite the victim, and renaming
    // the link into place would turn the save itself into a link. The checks below cover both.
    fs::create_symlink(victim, InContainer("slot.tmp"));
    auto r = Run(container->SaveText("slot", "new save"));
    ASSERT_EQ(r->State(), AsyncRequestState::Success) << r->Error()->message;
    EXPECT_EQ(ReadFile(victim), "not the game's");
    EXPECT_FALSE(fs::is_symlink(InContainer("slot")));
    EXPECT_EQ(ReadFile(InContainer("slot")), "new save");
}

TEST_F(LocalContainerTest, TemporariesLeftByABrokenSaveGoWhenTheContainerIsMade) {
    // The forms that count as leftovers: a bare ".tmp", and ".tmp" followed by six letters or
    // digits, in subfolders as well.
    const char* stale[] = {"HamloA.binplenq.tmp", "Sett.ings.tmpAb12Cd", "sub/deep.plenq.tmpZZZZZZ"};
    // Near misses that must survive: ".tmpl" has one extra character and ".tmp-x" has two, one of
    // them a dash.
    const char* kept[] = {"HamloA.binplenq", "notes.tmpl", "Sett.ings.tmp-x", "sub/deep.plenq"};
    for (const char* name : stale) WriteFile(InContainer(name), "half a save");
    for (const char* name : kept) WriteFile(InContainer(name), "whole");
    // Under the shared root of the prefix rule another container's temporaries are not ours.
    WriteFile(dir.path / "other_x.tmp", "theirs");
    WriteFile(dir.path / "storage_y.tmpQQQQQQ", "ours");
    // The fixture's container was made before these files existed, so new ones are needed to set
    // off the clean-up. The first clears the subfolder, the second only names in the root that
    // begin with "storage_".
    Make("storage", StandaloneStorageContainerBehaviour::CreateSubdirectory);
    Make("storage", StandaloneStorageContainerBehaviour::PrefixFilename);
    for (const char* name : stale) EXPECT_FALSE(fs::exists(InContainer(name))) << name;
    for (const char* name : kept) EXPECT_EQ(ReadFile(InContainer(name)), "whole") << name;
    EXPECT_TRUE(fs::exists(dir.path / "other_x.tmp"));
    EXPECT_FALSE(fs::exists(dir.path / "storage_y.tmpQQQQQQ"));
}

TEST_F(LocalContainerTest, ASaveInProgressKeepsItsTemporaryWhenAnotherContainerIsMade) {
    Hold hold;
    auto r = StartHeldSave(hold, "slot", "new save");
    ASSERT_EQ(TemporariesOf(InContainer("slot")).size(), 1u);
    // The clean-up must tell a temporary in use from an abandoned one. Removing this one would
    // leave the held save with nothing to put in place when it finishes.
    Make("storage", StandaloneStorageContainerBehaviour::CreateSubdirectory);
    EXPECT_EQ(TemporariesOf(InContainer("slot")).size(), 1u);
    hold.release = true;
    RunUntilDone(*scheduler, *r);
    EXPECT_EQ(r->State(), AsyncRequestState::Success);
    EXPECT_EQ(ReadFile(InContainer("slot")), "new save");
}

// Which folders the system was asked to flush, and a step to fail with an error.
struct DiskWatch {
    // Paths are stored in normal form, so different spellings of a folder compare equal in Synced.
    std::vector<std::string> synced;
    engine::files::Step failStep = engine::files::Step::Open;
    std::string failPath;
    // Zero means no fault, so a watch only records until a test sets this.
    int failWith = 0;
    DiskWatch() {
        // The hook holds this object's address, so the watch has to stay where it was made and
        // outlive the requests it observes.
        engine::files::SetFaultForTests([this](engine::files::Step step, const std::string& path) {
            // Noted before the fault is decided, so a flush that is made to fail is listed too.
            if (step == engine::files::Step::SyncFolder) synced.push_back(fs::path(path).lexically_normal().string());
            // The error code goes back only when both the step and the path match; zero lets the
            // step go ahead as usual.
            return failWith != 0 && step == failStep &&
                           fs::path(path).lexically_normal() == fs::path(failPath).lexically_normal()
                       ? failWith
                       : 0;
        });
    }
    ~DiskWatch() { engine::files::SetFaultForTests(nullptr); }
    bool Synced(const fs::path& folder) const {
        return std::count(synced.begin(), synced.end(), folder.lexically_normal().string()) > 0;
    }
};

TEST_F(LocalContainerTest, FoldersMadeForASaveAndTheSaveItselfAreFlushed) {
    DiskWatch watch;
    // The container's folder is new here as well, which is why the root is among the folders that
    // must be flushed.
    auto r = Run(container->SaveBytes("one/two/deep.bin", ToBytes("xyz")));
    ASSERT_EQ(r->State(), AsyncRequestState::Success);
    // Each new folder is recorded in its parent, and the file's rename in its own folder.
    EXPECT_TRUE(watch.Synced(dir.path));
    EXPECT_TRUE(watch.Synced(dir.path / "storage"));
    EXPECT_TRUE(watch.Synced(dir.path / "storage" / "one"));
    EXPECT_TRUE(watch.Synced(dir.path / "storage" / "one" / "two"));
}

TEST_F(LocalContainerTest, ADeleteIsFlushed) {
    ASSERT_EQ(Run(container->SaveText("slot", "a save"))->State(), AsyncRequestState::Success);
    // Put in place after the save, so a flush of the folder seen below can only come from the
    // delete.
    DiskWatch watch;
    ASSERT_EQ(Run(container->Delete("slot"))->State(), AsyncRequestState::Success);
    EXPECT_FALSE(fs::exists(InContainer("slot")));
    EXPECT_TRUE(watch.Synced(dir.path / "storage"));
}

TEST_F(LocalContainerTest, AFolderThatCannotBeFlushedFailsTheWriteOrDelete) {
    using engine::files::Step;
    ASSERT_EQ(Run(container->SaveText("slot", "first"))->State(), AsyncRequestState::Success);
    struct Case {
        const char* what;
        Step step;
        const char* folder;  // relative to the root
        bool save;           // else a delete
        const char* message;
    };
    const Case cases[] = {
        {"the folder will not open", Step::OpenFolder, "storage", true, "may not survive a power cut"},
        {"the folder will not flush", Step::SyncFolder, "storage", true, "may not survive a power cut"},
        {"a new folder will not flush into its parent", Step::SyncFolder, "storage/new", true, "Could not sync"},
        {"a delete will not flush", Step::SyncFolder, "storage", false, "may come back after a power cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.save) {
            // The delete needs a file to remove. It is saved before the watch exists, so the
            // planned fault can't hit this save.
            ASSERT_EQ(Run(container->SaveText("slot", "again"))->State(), AsyncRequestState::Success);
        }
        // Lives for one row: its destructor takes the fault away before the next row starts.
        DiskWatch watch;
        watch.failStep = c.step;
        watch.failPath = (dir.path / c.folder).string();
        watch.failWith = EIO;
        // Two new levels are needed for this row. "inner" has to be recorded in "storage/new", and
        // flushing that folder is the step that fails.
        const std::string name = std::string(c.folder) == "storage/new" ? "new/inner/slot" : "slot";
        auto r = Run(c.save ? container->SaveText(name, "second") : container->Delete("slot"));
        ASSERT_EQ(r->State(), AsyncRequestState::Fail);
        EXPECT_NE(r->Error()->message.find(c.message), std::string::npos) << r->Error()->message;
        // The system's own text for EIO has to be in the message, next to the explanation of what
        // it means for the save.
        EXPECT_NE(r->Error()->message.find("Input/output error"), std::string::npos) << r->Error()->message;
    }
}

TEST_F(LocalContainerTest, AFileLargerThanAnyTheGameKeepsIsRefusedBeforeItIsRead) {
    WriteFile(InContainer("huge"), "");
    // One byte over the limit, the smallest size that has to be refused.
    fs::resize_file(InContainer("huge"), FileIo::kLargestFile + 1);  // sparse: no disk is used
    auto r = container->LoadBytes("huge");
    // One step and no waiting, so the size is checked when the request starts.
    scheduler->Update();
    ASSERT_EQ(r->State(), AsyncRequestState::Fail);
    EXPECT_NE(r->Error()->message.find("larger than any file the game keeps"), std::string::npos)
        << r->Error()->message;
    // The file exists, so a caller must not take this for a missing save and start afresh.
    EXPECT_EQ(OutcomeOfRead(*r), ReadOutcome::Unreadable);
}

TEST_F(LocalContainerTest, AReadTellsAMissingFileFromOneThatCouldNotBeRead) {
    using engine::files::Step;
    WriteFile(InContainer("there"), "bytes");
    EXPECT_EQ(OutcomeOfRead(*Run(container->LoadBytes("there"))), ReadOutcome::Read);
    EXPECT_EQ(OutcomeOfRead(*Run(container->LoadBytes("not-there"))), ReadOutcome::Missing);
    // Access can be denied on opening or only on reading; either way the outcome is Unreadable,
    // not Missing.
    for (Step step : {Step::Open, Step::Read}) {
        engine::files::SetFaultForTests([step](Step s, const std::string&) { return s == step ? EACCES : 0; });
        auto r = Run(container->LoadBytes("there"));
        EXPECT_EQ(OutcomeOfRead(*r), ReadOutcome::Unreadable);
        ASSERT_NE(r->Error(), nullptr);
        EXPECT_NE(r->Error()->message.find("Permission denied"), std::string::npos) << r->Error()->message;
    }
    engine::files::SetFaultForTests(nullptr);
    // A refused name is Unreadable too, although no file of that name was looked for. The request
    // has failed before Run sees it, so the queue isn't stepped.
    EXPECT_EQ(OutcomeOfRead(*Run(container->LoadBytes("../escape"))), ReadOutcome::Unreadable);
}

TEST(FileIo, ReadFailsWhenTheFileIsShorterThanItsLength) {
    TempDir dir;
    const fs::path path = dir.path / "shrinks";
    WriteFile(path, std::string(1000, 'a'));
    std::string error;
    // The expected length, 1000, belongs to the open file from here on; the resize below happens
    // behind its back.
    auto file = FileIo::OpenForRead(path.string(), &error);
    ASSERT_NE(file, nullptr) << error;
    fs::resize_file(path, 10);
    FileIo::IoResult result = FileIo::ReadAllAsync(file).get();
    EXPECT_FALSE(result.ok);
    // The 10 bytes that could be read are not handed out, so nobody can take part of a file for
    // all of it.
    EXPECT_TRUE(result.data.empty());
    EXPECT_NE(result.error.find("ended after 10 of its 1000 bytes"), std::string::npos);
}

TEST(NoopStorageContainer, FailsEverything) {
    Noop::NoopStorageContainer c(ContainerID("storage"), nullptr);
    // There is no scheduler here, so each request must be failed from the moment it is returned;
    // waiting for one would never help.
    std::vector<std::shared_ptr<IAsyncRequest>> all = {c.LoadBytes("a"),    c.LoadText("a"), c.SaveBytes("a", {}),
                                                       c.SaveText("a", ""), c.Delete("a"),   c.FileExists("a"),
                                                       c.ListFiles()};
    for (const auto& r : all) {
        ASSERT_EQ(r->State(), AsyncRequestState::Fail);
        EXPECT_EQ(r->Error()->message, "Noop storage is not available");
    }
}

}  // namespace
