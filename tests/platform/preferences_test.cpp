/*
 * Checks preferences at two levels: the byte layout of PreferencesSaveData, and the store that
 * loads and saves such data through a storage container. The layout is a 12-byte header with the
 * counts of ints, floats and strings, then entries with length-prefixed keys. A load has to end,
 * even in failure, before the store takes values, and its requests advance as Platform::Update
 * runs, or the store's own Update when it stands alone. Builds without the address sanitizer also
 * replace the global operator new, which affects the whole test program.
 */
#include "platform/preferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "engine/files.h"

#include "engine/log.h"
#include "platform/platform.h"
#include "platform/platform_manager.h"
#include "test_support.h"

// Counts the allocations of at least largeAllocation bytes, to see how often a file's contents
// are copied on their way in. The address sanitizer has its own operator new, so there the count
// is not taken. (GCC takes the malloc behind the replaced operator new for a mismatch with the
// free behind delete.)
std::atomic<size_t> largeAllocation{SIZE_MAX};
// Atomic because allocations can come from more than one thread. Both atomics are
// constant-initialized, so they hold their values before any static constructor calls the replaced
// operator new, and the SIZE_MAX threshold keeps the count still until a test lowers it.
std::atomic<int> largeAllocations{0};
#if defined(__SANITIZE_ADDRESS__)
constexpr bool countingAllocations = false;
#else
constexpr bool countingAllocations = true;
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Also serves array new, whose default form forwards here. A size of 0 is raised to 1 because
// malloc(0) may return null, which would look like exhausted memory; a real null has to become
// bad_alloc, since callers of plain new do not test for it. Nothing in here may itself use new, or
// it would call itself.
void* operator new(size_t size) {
    if (size >= largeAllocation) largeAllocations++;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The memory came from malloc, so the plain and the sized form both have to give it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Internal;

// Takes ints so that values such as 0xC0 and characters such as 'k' fit in one braced list without
// narrowing errors; each is then cut to its low eight bits.
Bytes Hex(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(PreferencesSaveData, EncodesExactly) {
    PreferencesSaveData empty;
    // Without entries only the three zero counts remain: 3 * 4 = 12 bytes.
    EXPECT_EQ(empty.Serialize(), Bytes(12, 0));

    PreferencesSaveData one;
    one.savedInt["a"] = 1;
    // An int count of 1 and two zero counts, then the key length 1, 'a' as 0x61, and the value 1
    // in four bytes, lowest first: 12 + 1 + 1 + 4 = 18 bytes.
    EXPECT_EQ(one.Serialize(), Hex({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x61, 0x01, 0, 0, 0}));

    PreferencesSaveData text;
    text.savedString["k"] = std::string(200, 'x');
    const Bytes encoded = text.Serialize();
    // header, key "k", then the value's length as C8 01
    ASSERT_GE(encoded.size(), 17u);
    // Offset 14 follows the 12 header bytes and two for the key. Lengths are written seven bits at
    // a time, low bits first, with the top bit set while more follow: 200 = 1 * 128 + 72, so the
    // first byte is 72 + 128 = 0xC8 and the second is 1.
    EXPECT_EQ(encoded[14], 0xC8);
    EXPECT_EQ(encoded[15], 0x01);
    EXPECT_EQ(encoded.size(), 12u + 2u + 2u + 200u);

    PreferencesSaveData f;
    f.savedFloat["f"] = 1.5f;
    // The second count is the one for floats. 1.5f has the bits 0x3FC00000, stored lowest byte
    // first as 00 00 C0 3F.
    EXPECT_EQ(f.Serialize(), Hex({0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x66, 0x00, 0x00, 0xC0, 0x3F}));
}

TEST(PreferencesSaveData, RoundTrips) {
    PreferencesSaveData data;
    data.savedInt["volume"] = -3;
    data.savedFloat["scale"] = 0.75f;
    // In UTF-8 this text has more bytes than characters, which would expose a length counted in
    // characters. The 300 bytes below need a two-byte length.
    data.savedString["name"] = "Ünnep";
    data.savedString["k"] = std::string(300, 'y');
    std::string error;
    auto back = PreferencesSaveData::Deserialize(data.Serialize(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->savedInt, data.savedInt);
    EXPECT_EQ(back->savedFloat, data.savedFloat);
    EXPECT_EQ(back->savedString, data.savedString);
}

TEST(PreferencesSaveData, UntrustedCountsAndLengthsAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each case breaks one bound that has to be checked before a number from the file is used. The
    // second claims 0x7FFFFFFF ints with nothing after the header, the third a key of 16 bytes
    // with one byte left. A length may take at most five bytes, and the fifth may not carry bits
    // beyond the 32nd. The last case has two of the four bytes of its int.
    const Case bad[] = {
        {"shorter than the header", Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"huge count, no entries", Hex({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"text longer than the data", Hex({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x10, 'k'})},
        {"length of six bytes", Hex({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
        {"length beyond 32 bits", Hex({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"value cut short", Hex({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 'a', 0x01, 0x00})},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PreferencesSaveData::Deserialize(c.bytes, &error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // Counts are signed: all bits set is -1, which reads as no entries and is not an error.
    auto negative = PreferencesSaveData::Deserialize(Hex({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), &error);
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->savedInt.empty());
    // A key that occurs twice is accepted too. Entries are applied in file order, so the later 2
    // replaces the 1.
    auto last = PreferencesSaveData::Deserialize(
        Hex({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 1, 0, 0, 0, 1, 'a', 2, 0, 0, 0}), &error);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->savedInt.at("a"), 2);
}

// Runs the store against real files below the DataHome folder. The prefs pointer is borrowed from
// the platform, so it must not be used after the reset in TearDown.
class PreferencesStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::ResetForTests();
        engine::Log::SetEcho(false);
        RegisterPlatformServices();
        Platform::Init(std::make_shared<Settings::PlatformSettings>());
        prefs = Platform::Preferences();
        ASSERT_NE(prefs, nullptr);
    }
    void TearDown() override {
        Platform::ResetForTests();
        engine::Log::SetEcho(true);
    }
    // Updates until the request completes or 5000 rounds have passed. A timeout is not reported,
    // so callers that care have to check the state. A temporary such as *prefs->Load() stays alive
    // for the whole call, because it lasts until the end of the full expression.
    void RunUntil(const IAsyncRequest& r) {
        for (int i = 0; i < 5000 && !r.IsCompleted(); i++) {
            Platform::Update();
            if (!r.IsCompleted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Spells out where the store's container and file land on disk, so tests can plant, damage and
    // inspect the file without going through the store.
    std::filesystem::path File() const { return home.Path() / "CorvaneStudios" / "Kestrow" / "SaveData" / "UserData"; }

    platform_test::DataHome home;
    IPlatformPreferences* prefs = nullptr;
};

TEST_F(PreferencesStoreTest, MissingFileGivesAnEmptyStoreWithAWarning) {
    engine::LogCapture log;
    auto load = prefs->Load();
    RunUntil(*load);
    EXPECT_EQ(load->State(), AsyncRequestState::Fail);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "Loading player prefs failed, using default data"));
    EXPECT_FALSE(prefs->HasKey("anything"));
    // The failed load still leaves a usable, empty store, so the value is taken here, whereas
    // before any load it would be refused.
    prefs->SetInt("k", 1);
    EXPECT_EQ(prefs->GetInt("k", 0), 1);
}

TEST_F(PreferencesStoreTest, DamagedFileGivesAnEmptyStore) {
    // Three bytes are fewer than the 12-byte header, so decoding fails. The explicit length keeps
    // the zero bytes, at which a plain C string would end.
    platform_test::WriteFile(File(), std::string("\x01\x00\x00", 3));
    engine::LogCapture log;
    auto load = prefs->Load();
    RunUntil(*load);
    EXPECT_EQ(load->State(), AsyncRequestState::Fail);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "Loading player prefs failed"));
    EXPECT_EQ(prefs->GetString("x", "default"), "default");
    auto save = prefs->Save();
    RunUntil(*save);
    EXPECT_EQ(save->State(), AsyncRequestState::Success);
}

// Were this save accepted, a store that has not yet seen the file could replace its contents with
// an empty set.
TEST_F(PreferencesStoreTest, SaveBeforeAnyLoadFails) {
    auto save = prefs->Save();
    RunUntil(*save);
    ASSERT_EQ(save->State(), AsyncRequestState::Fail);
    EXPECT_EQ(save->Error()->message, "Data was never loaded!");
    prefs->SetInt("early", 1);  // refused, not silently kept for a later overwrite
    EXPECT_FALSE(prefs->HasKey("early"));
}

TEST_F(PreferencesStoreTest, SavesAndLoadsThroughTheStorageContainer) {
    RunUntil(*prefs->Load());
    prefs->SetInt("k", 1);
    prefs->SetString("k", "x");
    prefs->SetFloat("f", 2.5f);
    // Each kind of value is looked up on its own, so "k" holds both 1 and "x" while GetFloat still
    // falls back to its default.
    EXPECT_EQ(prefs->GetFloat("k", -1.0f), -1.0f);
    auto save = prefs->Save();
    RunUntil(*save);
    ASSERT_EQ(save->State(), AsyncRequestState::Success);
    EXPECT_TRUE(std::filesystem::exists(File()));

    // Removes "k" as an int and as a string, but only in memory. The file keeps both, so the
    // reload brings them back.
    prefs->DeleteKey("k");
    EXPECT_FALSE(prefs->HasKey("k"));
    auto reload = prefs->Load();
    RunUntil(*reload);
    EXPECT_EQ(prefs->GetInt("k", 0), 1);
    EXPECT_EQ(prefs->GetString("k", ""), "x");
    EXPECT_EQ(prefs->GetFloat("f", 0.0f), 2.5f);

    RunUntil(*prefs->DeleteAll());
    // DeleteAll writes an empty set, so the file stays and holds just the 12 zero bytes of the
    // header.
    EXPECT_EQ(platform_test::ReadFile(File()), std::string(12, '\0'));
}

TEST_F(PreferencesStoreTest, ALaterLoadAbortsWhatIsStillQueued) {
    RunUntil(*prefs->Load());
    prefs->SetInt("kept", 5);
    auto save = prefs->Save();
    // No update has run since Save, so Load finds it still queued and aborts it at once. The value
    // 5 never reaches the disk, which is why it is gone after the reload.
    auto reload = prefs->Load();
    EXPECT_EQ(save->State(), AsyncRequestState::Fail);
    EXPECT_EQ(save->Error()->message, "Request manualy aborted");
    EXPECT_EQ(prefs->GetInt("kept", 0), 5);  // the previous data stays until the load finishes
    RunUntil(*reload);
    EXPECT_FALSE(prefs->HasKey("kept"));
}

// Only a file that is not there, or does not decode, gives way to the defaults; one that failed
// to read for another reason keeps the player's values.
TEST_F(PreferencesStoreTest, AFileThatCouldNotBeReadIsNeverWrittenOver) {
    using engine::files::Step;
    PreferencesSaveData stored;
    stored.savedInt["volume"] = 7;
    const Bytes original = stored.Serialize();
    struct Case {
        const char* what;
        bool present;  // the file is there before the load
        Bytes contents;
        Step step;  // which step fails, with errorNumber
        int errorNumber;
        bool overwritten;
    };
    // An errorNumber of 0 injects no fault, so the first two cases fail because of the file itself
    // and the Step given for them has no effect.
    const Case cases[] = {
        {"missing", false, {}, Step::Open, 0, true},
        {"undecodable", true, Hex({1, 0, 0}), Step::Open, 0, true},
        {"no access", true, original, Step::Open, EACCES, false},
        {"a disk error", true, original, Step::Read, EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(File());
        if (c.present) platform_test::WriteFile(File(), std::string(c.contents.begin(), c.contents.end()));
        const std::string file = File().string();
        // Fails only the chosen step and only on this path, so other files stay readable. The case
        // is captured by reference, so the hook must not outlast this round of the loop.
        engine::files::SetFaultForTests([&c, file](Step step, const std::string& path) {
            return step == c.step && path == file ? c.errorNumber : 0;
        });
        engine::LogCapture log;
        auto load = prefs->Load();
        RunUntil(*load);
        // Taken off before the save, so that a refused save comes from what the store remembers of
        // the failed load and not from the injected fault.
        engine::files::SetFaultForTests(nullptr);
        EXPECT_EQ(load->State(), AsyncRequestState::Fail);
        EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "Loading player prefs failed, using default data"));
        EXPECT_FALSE(prefs->HasKey("volume"));

        prefs->SetInt("volume", 1);
        auto save = prefs->Save();
        RunUntil(*save);
        EXPECT_EQ(save->State(), c.overwritten ? AsyncRequestState::Success : AsyncRequestState::Fail);
        const std::string now = platform_test::ReadFile(File());
        if (c.overwritten) {
            // 12 header bytes, 1 for the key length, 6 for "volume" and 4 for the value make 23.
            EXPECT_EQ(now.size(), 12u + 1u + 6u + 4u);  // the one value just set
        } else {
            EXPECT_EQ(Bytes(now.begin(), now.end()), original);
            ASSERT_NE(save->Error(), nullptr);
            EXPECT_NE(save->Error()->message.find("could not be read and is kept"), std::string::npos);
            EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "could not be read and is kept"));
        }
    }
    // Once the file reads again the store takes its values and may write it.
    auto load = prefs->Load();
    RunUntil(*load);
    // The 7 comes from the original bytes, which the last case left on disk.
    EXPECT_EQ(prefs->GetInt("volume", 0), 7);
    prefs->SetInt("volume", 8);
    auto save = prefs->Save();
    RunUntil(*save);
    EXPECT_EQ(save->State(), AsyncRequestState::Success);
}

// A loaded file's bytes are read into memory once and handed along, never copied again.
TEST_F(PreferencesStoreTest, ALoadHoldsTheFileOnceAndItsValueOnce) {
    if (!countingAllocations) GTEST_SKIP() << "allocations are the sanitizer's to count";
    PreferencesSaveData big;
    // 4 << 20 is 4194304 bytes, the same as the threshold set below, so this text and the slightly
    // longer file both count while ordinary small allocations do not.
    big.savedString["map"] = std::string(4 << 20, 'm');
    const Bytes bytes = big.Serialize();
    platform_test::WriteFile(File(), std::string(bytes.begin(), bytes.end()));
    // Zeroed and armed only now, after the test has built its own large buffers, so that those
    // stay out of the count.
    largeAllocations = 0;
    largeAllocation = 4 << 20;
    auto load = prefs->Load();
    RunUntil(*load);
    // Disarmed before the checks, since GetString may make a large copy that is not part of the
    // load.
    largeAllocation = SIZE_MAX;
    ASSERT_EQ(load->State(), AsyncRequestState::Success);
    EXPECT_EQ(prefs->GetString("map", "").size(), size_t(4 << 20));
    EXPECT_EQ(largeAllocations.load(), 2) << "the file's bytes and the decoded text, nothing more";
}

TEST(PreferencesWithoutPlatform, LoadFailsWithNotInitialized) {
    Platform::ResetForTests();
    engine::Log::SetEcho(false);
    // Built by hand with no platform behind it, so nothing else drives it and the test has to call
    // Update itself. After the failed load, reads still answer with the caller's default.
    PlatformPreferences prefs;
    auto load = prefs.Load(ContainerID("SaveData"), "UserData");
    prefs.Update();
    prefs.Update();
    prefs.Update();
    EXPECT_EQ(load->State(), AsyncRequestState::Fail);
    EXPECT_EQ(load->Error()->message, "Platform is not initialized!");
    EXPECT_EQ(prefs.GetInt("x", 4), 4);
    engine::Log::SetEcho(true);
}

}  // namespace
