/*
 * Covers the settings from the lookup tables up: the achievement and leaderboard databases, the
 * joining of storage paths, and the XML reader that fills PlatformSettings. A database answers
 * from what Rebuild made of its row list, so it has to be rebuilt after the rows change. The
 * reader is lenient: a bad value is reported and leaves the default, and a broken or missing file
 * gives a default object, not null. The last test reads the shipped asset itself, so editing that
 * asset can make it fail.
 */
#include "platform/platform_settings.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "engine/log.h"
#include "platform/os.h"
#include "test_support.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Settings;

// The other fields keep their defaults, which is where the -1 for the PS4 ID comes from further
// down.
AchievementInfo Row(const char* key, const char* android) {
    AchievementInfo info;
    info.key = key;
    info.androidAPI = android;
    return info;
}

TEST(AchievementDatabase, BlankKeysAreSkippedAndTheLastDuplicateWins) {
    AchievementDatabase db;
    // Three rows give one key: the row with only spaces is dropped, and the two Blocks100 rows
    // share an entry in which "third" replaces "first".
    db.achievements = {Row("Blocks100", "first"), Row("  ", "blank"), Row("Blocks100", "third")};
    db.Rebuild();
    ASSERT_EQ(db.Keys().size(), 1u);
    EXPECT_EQ(db.GetAndroidAchivementID("Blocks100"), std::optional<std::string>("third"));

    db.achievements = {Row("MaxHeight", "")};
    db.Rebuild();
    EXPECT_EQ(db.GetAndroidAchivementID("Blocks100"), std::nullopt);  // rebuilt, not added to
    // A known key without an ID gives empty text, while an unknown key gives nullopt, so callers
    // can tell the two apart. The next check shows that the case of a key matters.
    EXPECT_EQ(db.GetAndroidAchivementID("MaxHeight"), std::optional<std::string>(""));
    EXPECT_EQ(db.GetAndroidAchivementID("maxheight"), std::nullopt);
}

TEST(AchievementDatabase, AbsentPs4IdIsZeroWhileANewRowHasMinusOne) {
    AchievementDatabase db;
    db.achievements = {Row("Garden", "g")};
    db.Rebuild();
    // The row exists but sets no PS4 ID, so its default of -1 comes back, while an unknown key
    // gives 0. Code that tests for a missing ID has to allow for both values.
    EXPECT_EQ(db.GetPS4AchievementID("Garden"), -1);
    EXPECT_EQ(db.GetPS4AchievementID("Nope"), 0);
    // An unknown key gives an info object with default values, so there is no null to check for.
    EXPECT_EQ(db.GetSteamAchivementInfo("Nope").maxValue, 0.0f);
}

TEST(LeaderboardsDatabase, LooksUpByKey) {
    LeaderboardsDatabase db;
    LeaderboardInfo info;
    info.key = "Height";
    info.androidAPI = "CgkI";
    info.ps4API = 4;
    db.leaderboards = {info};
    db.Rebuild();
    EXPECT_EQ(db.GetAndroidID("Height"), std::optional<std::string>("CgkI"));
    EXPECT_EQ(db.GetPS4ID("Height"), 4u);
    // The PS4 getter returns a plain number, so only the value 0 marks an unknown key, unlike the
    // Android getter with its optional.
    EXPECT_EQ(db.GetPS4ID("Other"), 0u);
}

// Puts the data folder in place before the test body runs, because PersistentDataPath is derived
// from it.
class DataHomeTest : public ::testing::Test {
protected:
    platform_test::DataHome home;
};

TEST_F(DataHomeTest, PathJoinsRootAndSuffixWithoutAddingASeparator) {
    const std::string data = Os::PersistentDataPath();
    EXPECT_EQ(data, (home.Path() / "CorvaneStudios" / "Kestrow").string());
    // The root None gives an empty path and drops the suffix as well.
    EXPECT_EQ(FilePathRootExtensions::Path(FilePathRoot::None, "/ignored"), "");
    EXPECT_EQ(FilePathRootExtensions::Path(FilePathRoot::PersistentDataPath, ""), data);
    EXPECT_EQ(FilePathRootExtensions::Path(FilePathRoot::PersistentDataPath, "/Saves"), data + "/Saves");
    // The two texts are simply joined, so without a leading slash the result ends in
    // "KestrowSaves", beside the data folder and not inside it. A suffix has to bring its own
    // separator.
    EXPECT_EQ(FilePathRootExtensions::Path(FilePathRoot::PersistentDataPath, "Saves"), data + "Saves");
}

// Uses EXPECT because ASSERT works only in functions that return void; a parse error is recorded
// and the test goes on with what was read. The document cannot be copied, so returning it depends
// on a move.
pugi::xml_document Parse(const char* text) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text));
    return doc;
}

TEST(LoadPlatformSettings, ReadsTheBlocksItUses) {
    // The sample mixes the accepted spellings: storageContainerBehaviour is the number 1 in one
    // block and a name in the other, and the two booleans are written as "true" and "1".
    pugi::xml_document doc = Parse(R"(
      <PlatformSettings>
        <Shared localisationServiceType="L" systemMessengerTemplate="M">
          <Achievements>
            <Achievement key="Blocks100" androidAPI="CgkIa" playstation4="7">
              <SteamExtras statName="blocks" statType="Float" minValue="0" maxValue="100.5"/>
            </Achievement>
            <Achievement key="MaxHeight"/>
          </Achievements>
          <Leaderboards><Leaderboard key="Height" androidAPI="CgkIb" ps4API="3"/></Leaderboards>
        </Shared>
        <Standalone storageRoot="StreamingAssetsPath" storageRootSuffixLinux="/local" storageContainerBehaviour="1"/>
        <Android appId="42" storageNameExtension="Ext" storageConflictResolution="UseManual"
                 useCloudSaves="true" syncCloudAndLocalData="1" storageContainerBehaviour="Ignore"/>
      </PlatformSettings>)");
    std::vector<std::string> problems;
    PlatformSettings s = LoadPlatformSettings(doc, &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(s.Shared().localisationServiceType, "L");
    EXPECT_EQ(s.Shared().systemMessengerTemplate, "M");
    ASSERT_NE(s.Shared().Achievements(), nullptr);
    EXPECT_EQ(s.Shared().Achievements()->GetAndroidAchivementID("Blocks100"), std::optional<std::string>("CgkIa"));
    // This element has no androidAPI attribute, yet its key is known and gives empty text. That
    // lookups work at once shows that the loader has already rebuilt the databases.
    EXPECT_EQ(s.Shared().Achievements()->GetAndroidAchivementID("MaxHeight"), std::optional<std::string>(""));
    EXPECT_EQ(s.Shared().Achievements()->GetPS4AchievementID("Blocks100"), 7);
    EXPECT_EQ(s.Shared().Achievements()->GetSteamAchivementInfo("Blocks100").statType, StatType::Float);
    EXPECT_FLOAT_EQ(s.Shared().Achievements()->GetSteamAchivementInfo("Blocks100").maxValue, 100.5f);
    ASSERT_NE(s.Shared().Leaderboards(), nullptr);
    EXPECT_EQ(s.Shared().Leaderboards()->GetAndroidID("Height"), std::optional<std::string>("CgkIb"));
    // A block missing from the XML leaves its pointer null, so callers have to test it before use.
    EXPECT_EQ(s.Shared().RichPresence(), nullptr);
    EXPECT_EQ(s.Standalone().StorageRoot(), FilePathRoot::StreamingAssetsPath);
    EXPECT_EQ(s.Standalone().storageRootSuffixLinux, "/local");
    EXPECT_EQ(s.Standalone().StorageContainerBehaviour(), StandaloneStorageContainerBehaviour::PrefixFilename);
    EXPECT_EQ(s.Android().appId, 42u);
    EXPECT_EQ(s.Android().storageNameExtension, "Ext");
    EXPECT_EQ(s.Android().storageConflictResolution, StorageConflictResolution::UseManual);
    EXPECT_TRUE(s.Android().useCloudSaves);
    EXPECT_TRUE(s.Android().syncCloudAndLocalData);
    EXPECT_EQ(s.Android().storageContainerBehaviour, StandaloneStorageContainerBehaviour::Ignore);
}

TEST(LoadPlatformSettings, BadValuesAreReportedAndKeepTheirDefaults) {
    pugi::xml_document doc = Parse(R"(
      <PlatformSettings>
        <Shared/>
        <Standalone storageRoot="Desktop" storageContainerBehaviour="7"/>
        <Android appId="-1" useCloudSaves="maybe" storageConflictResolution="UseOriginal"/>
      </PlatformSettings>)");
    std::vector<std::string> problems;
    PlatformSettings s = LoadPlatformSettings(doc, &problems);
    // The four are "Desktop", "7", "-1" and "maybe". UseOriginal is valid and still applied below,
    // so a bad attribute does not discard the others in its element.
    EXPECT_EQ(problems.size(), 4u);
    EXPECT_EQ(s.Standalone().StorageRoot(), FilePathRoot::PersistentDataPath);
    EXPECT_EQ(s.Standalone().StorageContainerBehaviour(), StandaloneStorageContainerBehaviour::CreateSubdirectory);
    // The -1 is rejected and not wrapped round to a huge unsigned number.
    EXPECT_EQ(s.Android().appId, 0u);
    EXPECT_FALSE(s.Android().useCloudSaves);
    EXPECT_EQ(s.Android().storageConflictResolution, StorageConflictResolution::UseOriginal);
}

// No XML is involved: these values come from constructing the object, and they are what the loader
// leaves in place when it rejects an attribute.
TEST(LoadPlatformSettings, DefaultsOfANewAsset) {
    PlatformSettings s;
    EXPECT_STREQ(PlatformSettings::MAIN_ASSET_NAME, "MainGamePlatformSettings");
    EXPECT_EQ(s.Preferences().preferencesFileName, "UserData");
    EXPECT_EQ(s.Android().storageNameExtension, "CorvaneStudios");
    EXPECT_EQ(s.Android().storageConflictResolution, StorageConflictResolution::UseLongestPlaytime);
    EXPECT_EQ(s.Android().storageRoot, FilePathRoot::PersistentDataPath);
    EXPECT_FALSE(s.Android().useCloudSaves);
    EXPECT_EQ(s.epic.devCredentialsToken, "qolp");
    // This list does not start out empty: a new object already has one entry, with the age 10.
    ASSERT_EQ(s.playstation4.ageRestrictions.size(), 1u);
    EXPECT_EQ(s.playstation4.ageRestrictions[0].ageRestriction, 10);
}

TEST(LoadPlatformSettings, BrokenOrMissingFilesGiveTheDefaults) {
    engine::Log::SetEcho(false);
    platform_test::TempDir dir;
    const auto broken = dir.path / "broken.xml";
    // Neither element is closed, so the parser rejects the text. The loader then logs an error and
    // returns an object with default values, which callers can use without a null check.
    platform_test::WriteFile(broken, "<PlatformSettings><Shared>");
    engine::LogCapture log;
    auto fromBroken = LoadPlatformSettingsFile(broken.string());
    ASSERT_NE(fromBroken, nullptr);
    EXPECT_EQ(fromBroken->Standalone().StorageRoot(), FilePathRoot::PersistentDataPath);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "could not be read"));
    auto fromMissing = LoadPlatformSettingsFile((dir.path / "absent.xml").string());
    ASSERT_NE(fromMissing, nullptr);
    engine::Log::SetEcho(true);
}

TEST(LoadPlatformSettings, TheShippedAssetLoadsCleanly) {
    engine::LogCapture log;
    auto s = LoadMainPlatformSettings(KESTROW_ASSET_DIR);
    // The counts are added, so a single warning is enough to fail the test, not just an error.
    EXPECT_EQ(log.Count(engine::LogLevel::Warning) + log.Count(engine::LogLevel::Error), 0);
    ASSERT_NE(s->Shared().Achievements(), nullptr);
    for (const char* key : {"Blocks100", "Blocks1000", "MaxHeight", "Garden", "Propeller", "Lighthouse", "Spire",
                            "GardenSculpture", "Hook", "ChurchDoor"}) {
        // Find returns a pointer that is null for an unknown key; the key is printed on failure
        // because the loop shares one check.
        EXPECT_NE(s->Shared().Achievements()->Find(key), nullptr) << key;
    }
    // With this setting a container becomes a folder of its own. The start-up test loads the same
    // asset and expects its slot file inside a "storage" folder.
    EXPECT_EQ(s->Standalone().StorageContainerBehaviour(), StandaloneStorageContainerBehaviour::CreateSubdirectory);
    EXPECT_EQ(s->Shared().systemMessengerTemplate, "CorvaneStudios::CorvaneSDK::CorvaneSystemMessenger");
    // Cloud downloads land where the save system's container reads its files.
    EXPECT_EQ(s->Android().storageNameExtension, "storage");
}

}  // namespace
