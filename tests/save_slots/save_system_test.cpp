// The save system against real files: its boot outcomes, the slot list, autosaves, the settings
// file, and what it does when the disk fails.
#include <algorithm>
#include <atomic>
#include <string_view>

#include "engine/component.h"
#include "save_fixture.h"

namespace Kestrow::SaveTest {
namespace {

using Boot = ISaveSystem::BootState;
using Slot = MetaSave::State;

std::vector<int> States(std::initializer_list<Boot> states) {
    std::vector<int> out;
    for (Boot b : states) out.push_back(static_cast<int>(b));
    return out;
}

std::string Settings(const std::string& body) { return "<SettingsData>" + body + "</SettingsData>"; }

// The name of a new slot file: "Hamlo", sixteen letters or digits, ".binplenq".
bool IsNewSlotName(std::string_view name) {
    constexpr std::string_view prefix = "Hamlo", suffix = ".binplenq";
    if (name.size() != prefix.size() + 16 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return false;
    }
    const std::string_view middle = name.substr(prefix.size(), 16);
    return std::all_of(middle.begin(), middle.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

TEST_F(SaveSystemTest, FirstStartKeepsTheDefaultBuildAndItsFirstAutosaveMakesAFile) {
    fake.defaultSaveData.saveData = Record(3);
    EXPECT_EQ(Boot(), States({Boot::MoveAllCurrentToPool, Boot::BeginLoadSettings, Boot::CreateNewSettings,
                              Boot::LoadSaveList, Boot::NewFromDefaultSave}));
    EXPECT_EQ(saves->settingsData().version, 1);
    ASSERT_NE(saves->currentMetaSave(), nullptr);
    EXPECT_EQ(saves->currentMetaSave()->state, Slot::NotYetSaved);
    EXPECT_EQ(saves->currentMetaSave()->path, "no path");
    EXPECT_EQ(saves->validMetaSaveCount(), 1);
    EXPECT_EQ(saves->refreshState(), ISaveSystem::State::Done);
    EXPECT_TRUE(fake.master.anyChange);
    EXPECT_EQ(fake.master.state, WorldMaster::State::StartLoad);

    FinishWorldLoad();
    EXPECT_EQ(fake.graph.VoxelCount(), 3);
    EXPECT_TRUE(saves->MaybeSaveCurrent());
    EXPECT_FALSE(fake.master.anyChange);
    ASSERT_TRUE(Settle());
    const std::vector<std::string> files = SlotFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(IsNewSlotName(files[0])) << files[0];
    EXPECT_EQ(VoxelsIn(files[0]), 3u);
    EXPECT_EQ(saves->settingsData().lastSave, files[0]);
    EXPECT_EQ(saves->currentMetaSave()->state, Slot::UpToDate);
    EXPECT_EQ(saves->totalSaveGameCount(), 1);
    // Nothing changed since: the next autosave writes nothing.
    EXPECT_FALSE(saves->MaybeSaveCurrent());
}

TEST_F(SaveSystemTest, BootOutcomesFollowTheSettingsAndTheFiles) {
    struct Case {
        const char* name;
        std::string settings;  // empty: no settings file
        std::vector<std::string> slots;
        std::vector<int> states;
        bool current;
    };
    const Case cases[] = {
        {"last save loads",
         Settings("<version>1</version><lastSave>HamloAAAAAAAAAAAAAAAA.binplenq</lastSave>"),
         {"HamloAAAAAAAAAAAAAAAA.binplenq", "HamloBBBBBBBBBBBBBBBB.binplenq"},
         States({Boot::MoveAllCurrentToPool, Boot::BeginLoadSettings, Boot::LoadSettingsBytes, Boot::TryLoadLastSave,
                 Boot::IterateLastMetaSave, Boot::ValidLastSave}),
         true},
        {"last save gone",
         Settings("<version>1</version><lastSave>HamloGONEGONEGONEGONE.binplenq</lastSave>"),
         {"HamloBBBBBBBBBBBBBBBB.binplenq"},
         States({Boot::MoveAllCurrentToPool, Boot::BeginLoadSettings, Boot::LoadSettingsBytes, Boot::TryLoadLastSave,
                 Boot::LoadSaveList, Boot::IterateAllSaves, Boot::NoValidLastSave}),
         false},
        // A file written before any slot was loaded has no lastSave; the other settings count.
        {"no last save",
         Settings("<version>1</version><audioVolume>7</audioVolume>"),
         {"HamloBBBBBBBBBBBBBBBB.binplenq"},
         States({Boot::MoveAllCurrentToPool, Boot::BeginLoadSettings, Boot::LoadSettingsBytes, Boot::TryLoadLastSave,
                 Boot::LoadSaveList, Boot::IterateAllSaves, Boot::NoValidLastSave}),
         false},
        {"unreadable last save",
         Settings("<version>1</version><lastSave>HamloAAAAAAAAAAAAAAAA.binplenq</lastSave>"),
         {"HamloAAAAAAAAAAAAAAAA.binplenq"},
         States({Boot::MoveAllCurrentToPool, Boot::BeginLoadSettings, Boot::LoadSettingsBytes, Boot::TryLoadLastSave,
                 Boot::IterateLastMetaSave, Boot::LoadSaveList, Boot::IterateAllSaves, Boot::NoValidLastSave}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(data.Storage())) fs::remove(e.path());
        if (!c.settings.empty()) WriteFile("Sett.ings", c.settings);
        int n = 1;
        for (const std::string& slot : c.slots) WriteFile(slot, EncodeSaveBinary(Record(n++)));
        if (std::string(c.name) == "unreadable last save") WriteFile(c.slots[0], std::string("not a save"));
        EXPECT_EQ(Boot(), c.states);
        EXPECT_EQ(saves->currentMetaSave() != nullptr, c.current);
        if (c.current) {
            EXPECT_EQ(saves->currentMetaSave()->saveData.voxels.size(), 1u);
            EXPECT_EQ(saves->currentMetaSave()->state, Slot::UpToDate);
        }
        if (std::string(c.name) == "no last save") {
            EXPECT_EQ(saves->settingsData().audioVolume, 7);
        }
        // The slot list is whole once the refresh has run (in the orchestrator's pipeline).
        Refresh();
        EXPECT_EQ(saves->refreshState(), ISaveSystem::State::Done);
    }
}

// Broken files stay out of sight and untouched; the others are shown newest first.
TEST_F(SaveSystemTest, TheListShowsReadableSlotsNewestFirstAndKeepsBrokenOnesHidden) {
    WriteFile("HamloOLD0000000000000.binplenq", EncodeSaveBinary(Record(1, 100)));
    WriteFile("HamloNEW0000000000000.binplenq", EncodeSaveBinary(Record(2, 300)));
    WriteFile("HamloMID0000000000000.plenq", EncodeSaveXml(Record(3, 200)));
    WriteFile("HamloBAD0000000000000.binplenq", std::string("\x00\x01 not a stream", 15));
    WriteFile("HamloRECORD000000000.binplenq", EncodeSaveXml(Record(4, 400)));  // XML under a binary name
    WriteFile("notes.txt", std::string("not a slot"));
    const std::vector<uint8_t> broken = ReadFile("HamloBAD0000000000000.binplenq");

    EXPECT_EQ(static_cast<int>(Boot().back()), static_cast<int>(Boot::NoValidLastSave));
    EXPECT_EQ(saves->totalSaveGameCount(), 5);
    EXPECT_EQ(saves->validMetaSaveCount(), 3);
    std::vector<std::string> order;
    for (MetaSave* m : Shown()) order.push_back(m->path);
    EXPECT_EQ(order, (std::vector<std::string>{"HamloNEW0000000000000.binplenq", "HamloMID0000000000000.plenq",
                                               "HamloOLD0000000000000.binplenq"}));
    int hidden = 0;
    for (int i = 0; i < saves->GetMetaSaveCount(); i++) {
        MetaSave* m = saves->GetMetaSave(i);
        if (m->shouldBeVisible()) continue;
        hidden++;
        EXPECT_EQ(m->state, Slot::FailedToLoad) << m->path;
        EXPECT_FALSE(m->gameObject().activeSelf());
        EXPECT_FALSE(saves->LoadSave(*m)) << "a broken slot never becomes the build on screen";
        EXPECT_FALSE(saves->SaveMetaSaveToDisk(*m, false));
    }
    EXPECT_EQ(hidden, 2);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadFile("HamloBAD0000000000000.binplenq"), broken);

    // A file that went away takes its slot back to the pool at the next refresh.
    fs::remove(data.Storage() / "HamloOLD0000000000000.binplenq");
    saves->StartRefreshSaves();
    Refresh();
    EXPECT_EQ(saves->validMetaSaveCount(), 2);
    EXPECT_EQ(saves->totalSaveGameCount(), 4);
}

// A listing that fails says nothing about the files: no slot is taken for gone.
TEST_F(SaveSystemTest, AFailedListingKeepsEverySlot) {
    WriteFile("HamloAAAAAAAAAAAAAAAA.binplenq", EncodeSaveBinary(Record(1)));
    WriteFile("HamloBBBBBBBBBBBBBBBB.binplenq", EncodeSaveBinary(Record(2)));
    Boot();
    ASSERT_EQ(saves->validMetaSaveCount(), 2);
    flaky->failListing = true;
    saves->StartRefreshSaves();
    Refresh();
    EXPECT_EQ(saves->validMetaSaveCount(), 2);
    for (MetaSave* m : Shown()) EXPECT_FALSE(m->saveData.voxels.empty());
}

// While the listing is under way the refresh waits for the disk: more steps in the same frame
// change nothing, and the save menu stops stepping it until the next frame.
TEST_F(SaveSystemTest, ARefreshSaysWhenItOnlyWaitsForTheDisk) {
    WriteFile("HamloAAAAAAAAAAAAAAAA.binplenq", EncodeSaveBinary(Record(1)));
    WriteFile("HamloBBBBBBBBBBBBBBBB.binplenq", EncodeSaveBinary(Record(2)));
    Boot();
    ASSERT_EQ(saves->refreshState(), ISaveSystem::State::Done);
    EXPECT_FALSE(saves->refreshWaiting());
    saves->StartRefreshSaves();
    saves->IterateRefresh(nullptr);
    EXPECT_FALSE(saves->refreshWaiting()) << "nothing asked of the disk yet";
    saves->IterateRefresh(nullptr);
    ASSERT_EQ(saves->refreshState(), ISaveSystem::State::ListFiles);
    EXPECT_TRUE(saves->refreshWaiting());
    for (int i = 0; i < 5; i++) saves->IterateRefresh(nullptr);
    EXPECT_EQ(saves->refreshState(), ISaveSystem::State::ListFiles) << "only a frame moves it on";
    EXPECT_TRUE(saves->refreshWaiting());
    Refresh();
    EXPECT_EQ(saves->refreshState(), ISaveSystem::State::Done);
    EXPECT_FALSE(saves->refreshWaiting());
    EXPECT_EQ(saves->validMetaSaveCount(), 2);
}

TEST_F(SaveSystemTest, SettingsAreWrittenTenSecondsAfterTheFirstOfAChange) {
    Boot();
    saves->MaybeSaveSettings(0.0f);  // what the boot changed
    ASSERT_TRUE(Settle());
    fs::remove(data.Storage() / "Sett.ings");
    const auto written = [this] { return Exists("Sett.ings"); };
    Tick(1.0f);
    saves->SetSettingsDirty();
    Tick(5.0f);
    saves->SetSettingsDirty();  // a later change does not push the write back
    Tick(4.8f);
    EXPECT_FALSE(saves->MaybeSaveSettings(10.0f));
    Tick(0.4f);
    EXPECT_TRUE(saves->MaybeSaveSettings(10.0f));
    EXPECT_FALSE(saves->MaybeSaveSettings(10.0f));
    ASSERT_TRUE(TickUntil(written));
    SettingsData back;
    std::string error;
    ASSERT_TRUE(DecodeSettingsXml(ReadFile("Sett.ings"), back, error)) << error;
    EXPECT_EQ(back, saves->settingsData());
}

// Every boot that reads a settings file writes it again (a version 0 becomes 1); a file that is
// there but cannot be read is kept as it is, where one that is no settings record is replaced.
TEST_F(SaveSystemTest, TheSettingsFileIsRewrittenAfterBootUnlessItCouldNotBeRead) {
    struct Case {
        const char* name;
        std::string file;
        bool unreadable;
        bool replaced;
        bool gone = false;  // it went away between the look and the read
    };
    const std::string old = Settings("<version>0</version><audioVolume>9</audioVolume><language>Suomi</language>");
    const Case cases[] = {
        {"readable", old, false, true},
        {"not a settings record", "<SaveData/>", false, true},
        {"unreadable", old, true, false},
        {"gone", old, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("Sett.ings", c.file);
        flaky->failLoads.clear();
        flaky->missingLoads.clear();
        if (c.unreadable) flaky->failLoads.insert("Sett.ings");
        if (c.gone) flaky->missingLoads.insert("Sett.ings");
        Boot();
        saves->SetSettingsDirty();
        Tick(10.5f);
        saves->MaybeSaveSettings(10.0f);
        ASSERT_TRUE(Settle());
        const std::vector<uint8_t> now = ReadFile("Sett.ings");
        if (!c.replaced) {
            EXPECT_EQ(std::string(now.begin(), now.end()), c.file);
            EXPECT_FALSE(saves->settingsWritable());
            EXPECT_TRUE(log.Contains("the settings file could not be read"));
            continue;
        }
        SettingsData back;
        std::string error;
        ASSERT_TRUE(DecodeSettingsXml(now, back, error)) << error;
        EXPECT_EQ(back.version, 1);
        if (std::string(c.name) == "readable") {
            EXPECT_EQ(back.audioVolume, 9);
            EXPECT_EQ(back.language, "Suomi");
        }
    }
}

// The file layer fails a write at every chunk in turn: the slot file keeps the build before, the
// slot says nothing is saved, and the next autosave writes the new build.
TEST_F(SaveSystemTest, AWriteThatFailsAnywhereKeepsThePreviousFileAndIsDoneAgain) {
    thumbnails.picture = SolidJpeg({200, 40, 40, 255}, 200 * 1024);  // four chunks of the file layer
    Boot();
    FinishWorldLoad();
    Build(2);
    ASSERT_TRUE(saves->MaybeSaveCurrent());
    ASSERT_TRUE(Settle());
    MetaSave& slot = *saves->currentMetaSave();
    const std::string file = slot.path;
    ASSERT_EQ(VoxelsIn(file), 2u);
    for (size_t chunk = 0; chunk < 4; chunk++) {
        SCOPED_TRACE("failing at chunk " + std::to_string(chunk));
        const int voxels = 3 + static_cast<int>(chunk);
        Build(voxels);
        sdk::FileIo::SetWriteHookForTests([chunk](size_t written) { return written < chunk * 64 * 1024; });
        ASSERT_TRUE(saves->MaybeSaveCurrent());
        ASSERT_TRUE(Settle());
        EXPECT_EQ(VoxelsIn(file), static_cast<size_t>(voxels - 1)) << "the previous build is intact";
        EXPECT_EQ(slot.state, Slot::UpToDate);  // as it was: the slot keeps what it knew
        EXPECT_TRUE(slot.unsavedChanges);
        EXPECT_TRUE(fake.master.anyChange) << "the build is saved again";
        EXPECT_EQ(SlotFiles().size(), 1u);

        sdk::FileIo::ResetForTests();
        ASSERT_TRUE(saves->MaybeSaveCurrent());
        ASSERT_TRUE(Settle());
        EXPECT_EQ(VoxelsIn(file), static_cast<size_t>(voxels));
        EXPECT_FALSE(slot.unsavedChanges);
    }
    EXPECT_EQ(saves->totalSaveGameCount(), 1);
}

// The first write of a new build fails: it is not counted, not taken for gone by the refresh,
// and written under the same name once the disk works again.
TEST_F(SaveSystemTest, ANewBuildWhoseFirstWriteFailsStaysAndIsWrittenLater) {
    Boot();
    FinishWorldLoad();
    Build(4);
    sdk::FileIo::SetWriteHookForTests([](size_t) { return false; });
    ASSERT_TRUE(saves->MaybeSaveCurrent());
    ASSERT_TRUE(Settle());
    MetaSave& slot = *saves->currentMetaSave();
    EXPECT_EQ(slot.state, Slot::NotYetSaved);
    EXPECT_FALSE(slot.existsOnDisk);
    EXPECT_EQ(saves->totalSaveGameCount(), 0);
    EXPECT_TRUE(SlotFiles().empty());
    const std::string name = slot.path;
    saves->StartRefreshSaves();
    Refresh();
    EXPECT_EQ(saves->currentMetaSave(), &slot);
    EXPECT_EQ(slot.saveData.voxels.size(), 4u);

    sdk::FileIo::ResetForTests();
    Tick(11.0f);  // the autosave's rule comes round again
    ASSERT_TRUE(saves->MaybeSaveCurrent());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(SlotFiles(), std::vector<std::string>{name});
    EXPECT_EQ(VoxelsIn(name), 4u);
    EXPECT_EQ(saves->totalSaveGameCount(), 1);
    EXPECT_EQ(slot.state, Slot::UpToDate);
}

// The change flag is cleared only when a write will carry the edits. Edits made while a write is
// under way are written as soon as it is done.
TEST_F(SaveSystemTest, EditsDuringAWriteAreWrittenAfterIt) {
    Boot();
    FinishWorldLoad();
    Build(1);
    ASSERT_TRUE(saves->MaybeSaveCurrent());
    ASSERT_TRUE(Settle());
    MetaSave& slot = *saves->currentMetaSave();

    std::atomic<bool> hold{true};
    HoldWrites(hold);
    Build(2);
    ASSERT_TRUE(saves->MaybeSaveCurrent());
    ASSERT_TRUE(TickUntil([&] { return slot.isSaving(); }));
    Build(3);
    EXPECT_TRUE(saves->MaybeSaveCurrent());
    EXPECT_FALSE(fake.master.anyChange);
    EXPECT_TRUE(slot.unsavedChanges);
    hold = false;
    ASSERT_TRUE(TickUntil([&] { return !slot.unsavedChanges && !saves->HasPendingWrites(); }));
    EXPECT_EQ(VoxelsIn(slot.path), 3u);

    // While the slot is being read nothing can be written: the flag stays for the next try.
    fake.master.SetDirty();
    saves->LoadMetaSaveFromDisk(slot);
    ASSERT_TRUE(slot.isLoading());
    EXPECT_FALSE(saves->MaybeSaveCurrent());
    EXPECT_TRUE(fake.master.anyChange);
    ASSERT_TRUE(TickUntil([&] { return !slot.isLoading(); }));
    EXPECT_TRUE(saves->MaybeSaveCurrent());
}

// Quitting from the side menu waits for the new build's name and write before it calls back.
TEST_F(SaveSystemTest, SaveAndQuitCallsBackOnlyOnceANewBuildIsOnDisk) {
    Boot();
    FinishWorldLoad();
    Build(5);
    std::atomic<bool> hold{true};
    HoldWrites(hold);
    bool quit = false;
    saves->StartCoroutine(saves->SaveAndQuit([&] { quit = true; }));
    for (int i = 0; i < 30; i++) {
        Tick();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_FALSE(quit) << "the write is still under way";
    hold = false;
    ASSERT_TRUE(TickUntil([&] { return quit; }));
    ASSERT_EQ(SlotFiles().size(), 1u);
    EXPECT_EQ(VoxelsIn(SlotFiles()[0]), 5u);
    EXPECT_EQ(LastSaveOnDisk(), SlotFiles()[0]) << "the next start loads this build";
}

// Closing the program with no more frames to come: the build and the settings are written before
// the platform shuts down and drops its queue.
TEST_F(SaveSystemTest, QuittingWritesEverythingBeforeThePlatformStops) {
    Boot();
    FinishWorldLoad();
    Build(6);
    saves->SetSettingsDirty();
    runtime.SendApplicationQuit();
    ASSERT_EQ(SlotFiles().size(), 1u);
    EXPECT_EQ(VoxelsIn(SlotFiles()[0]), 6u);
    EXPECT_EQ(LastSaveOnDisk(), SlotFiles()[0]);
    EXPECT_FALSE(saves->HasPendingWrites());
}

TEST_F(SaveSystemTest, DuplicateAndDelete) {
    WriteFile("HamloAAAAAAAAAAAAAAAA.binplenq", EncodeSaveBinary(Record(2, 500)));
    WriteFile("HamloBBBBBBBBBBBBBBBB.binplenq", EncodeSaveBinary(Record(3, 400)));
    Boot();
    ASSERT_EQ(Shown().size(), 2u);
    MetaSave& first = *Shown()[0];
    saves->DuplicateSave(first);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(SlotFiles().size(), 3u);
    MetaSave& copy = *Shown()[1];
    EXPECT_EQ(copy.state, Slot::UpToDate);
    EXPECT_EQ(copy.saveData.voxels, first.saveData.voxels);
    EXPECT_EQ(copy.saveData.saveString, first.saveData.saveString);
    EXPECT_EQ(VoxelsIn(copy.path), 2u);
    EXPECT_EQ(saves->totalSaveGameCount(), 3);

    // A delete that the disk refuses keeps the count; the file stays for the next refresh.
    bool wasCurrent = true;
    flaky->failDeletes.insert(copy.path);
    const std::string copyPath = copy.path;
    EXPECT_TRUE(saves->DeleteMetaSaveFromDisk(copy, wasCurrent));
    EXPECT_FALSE(wasCurrent);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(saves->totalSaveGameCount(), 3);
    EXPECT_TRUE(Exists(copyPath));
    flaky->failDeletes.clear();

    // Deleting the build on screen leaves a new random world that is not saved yet.
    ASSERT_TRUE(saves->LoadSave(first));
    FinishWorldLoad();
    const std::string firstPath = first.path;
    EXPECT_TRUE(saves->DeleteMetaSaveFromDisk(first, wasCurrent));
    EXPECT_TRUE(wasCurrent);
    EXPECT_EQ(saves->currentMetaSave(), nullptr);
    EXPECT_EQ(fake.master.state, WorldMaster::State::StartLoad);
    EXPECT_EQ(fake.master.saveData.corners.size(), 1u);
    EXPECT_TRUE(fake.master.saveData.voxels.empty());
    EXPECT_FALSE(fake.master.anyChange);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Exists(firstPath));
    EXPECT_EQ(saves->totalSaveGameCount(), 2);
    EXPECT_EQ(first.state, Slot::Deleted);

    // A slot without a file cannot be deleted.
    MetaSave& fresh = saves->GetAndMaybeCreateCurrent();
    EXPECT_FALSE(saves->DeleteMetaSaveFromDisk(fresh, wasCurrent));
    EXPECT_TRUE(log.Contains("Trying to delete save that does not exist on disk no path"));
}

// Two new files named from the same seed: the second takes the next name, never the first's.
TEST_F(SaveSystemTest, NewFilesNamedAtTheSameMomentGetNamesOfTheirOwn) {
    WriteFile("HamloAAAAAAAAAAAAAAAA.binplenq", EncodeSaveBinary(Record(2)));
    Boot();
    saves->nameSeed = [] { return 12345u; };
    MetaSave& original = *Shown()[0];
    saves->DuplicateSave(original);
    saves->DuplicateSave(original);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(SlotFiles().size(), 3u);
    SlotNameGenerator names(12345u);
    const std::string firstName = names.Next();
    EXPECT_TRUE(Exists(firstName));
    EXPECT_TRUE(Exists(names.Next()));
}

// Switching builds pools a never-saved one, but not one whose file is still being named.
TEST_F(SaveSystemTest, UnloadingKeepsABuildWhoseFirstWriteIsUnderWay) {
    Boot();
    FinishWorldLoad();
    fake.master.anyChange = false;
    saves->MaybeSaveAndUnloadCurrent();  // the default build, never changed: back to the pool
    EXPECT_EQ(saves->validMetaSaveCount(), 0);

    Build(7);
    std::atomic<bool> hold{true};
    HoldWrites(hold);
    ASSERT_TRUE(saves->MaybeSaveCurrent());
    MetaSave& slot = *saves->currentMetaSave();
    saves->MaybeSaveAndUnloadCurrent();
    EXPECT_EQ(saves->currentMetaSave(), nullptr);
    EXPECT_FALSE(slot.shouldBeInPool());
    hold = false;
    ASSERT_TRUE(Settle());
    ASSERT_EQ(SlotFiles().size(), 1u);
    EXPECT_EQ(VoxelsIn(SlotFiles()[0]), 7u);
}

TEST_F(SaveSystemTest, ThumbnailsAreDecodedIntoTheSlotTextureAtTheirSize) {
    Boot();
    FinishWorldLoad();
    Build(1);
    thumbnails.picture = SolidJpeg(glm::u8vec4(30, 160, 90, 255));
    ASSERT_TRUE(saves->MaybeSaveCurrent());
    MetaSave& slot = *saves->currentMetaSave();
    ASSERT_TRUE(slot.texture);
    EXPECT_EQ(slot.texture->width(), 512);
    EXPECT_EQ(slot.texture->height(), 512);
    const glm::u8vec4 centre = engine::Texture2D::ToBytes(slot.texture->GetPixel(256, 256));
    EXPECT_NEAR(centre.r, 30, 4);
    EXPECT_NEAR(centre.g, 160, 4);
    EXPECT_NEAR(centre.b, 90, 4);
    // Read back from disk, the slot shows the same picture.
    ASSERT_TRUE(Settle());
    saves->StartRefreshSaves();
    saves->MaybeSaveAndUnloadCurrent();
    Refresh();
    ASSERT_EQ(Shown().size(), 1u);
    const glm::u8vec4 again = engine::Texture2D::ToBytes(Shown()[0]->texture->GetPixel(100, 400));
    EXPECT_NEAR(again.g, 160, 4);
}

}  // namespace
}  // namespace Kestrow::SaveTest
