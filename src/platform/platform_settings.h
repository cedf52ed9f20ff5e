#pragma once
// The platform layer's settings asset: a block shared by every back end (key tables, the
// localisation service and the messenger to create) and one block per platform. On this desktop it
// is an authored XML file; only the shared, standalone and Android blocks are read from it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace pugi {
class xml_document;
}

namespace CorvaneStudios::CorvaneSDK::Settings {

enum class FilePathRoot : int32_t { None = 0, DataPath = 1, PersistentDataPath = 2, StreamingAssetsPath = 3 };

enum class StandaloneStorageContainerBehaviour : int32_t { Ignore = 0, PrefixFilename = 1, CreateSubdirectory = 2 };

enum class StorageConflictResolution : int32_t {
    UseLongestPlaytime = 0,
    UseOriginal = 1,
    UseUnmerged = 2,
    UseManual = 3,
    UseLastKnownGood = 4,
    UseMostRecentlySaved = 5,
};

namespace FilePathRootExtensions {
// The root's directory followed directly by the suffix, whose "/" become the platform's separator.
// No separator is put between the two; None gives the empty text.
std::string Path(FilePathRoot root, const std::string& suffix);
}  // namespace FilePathRootExtensions

struct SteamAchievementInfo {
    std::string statName;
    StatType statType = StatType::Int;
    float minValue = 0.0f;
    float maxValue = 0.0f;
};

struct AchievementInfo {
    std::string key;
    std::string steamAPI;
    SteamAchievementInfo steamExtras;
    std::string gogAPI;
    std::string epicAPI;
    int32_t playstation4 = -1;
    std::string gamecoreAPI;
    std::string iosAPI;
    std::string androidAPI;
};

struct LeaderboardInfo {
    std::string key;
    uint32_t ps4API = 0;
    std::string gdkAPI;
    std::string iosAPI;
    std::string androidAPI;
    std::string epicAPI;
    std::string epicStatAPI;
};

struct RichPresenceInfo {
    std::string key;
    std::string steamAPI;
    std::string gdkAPI;
    std::string gogAPI;
    std::string epicAPI;
    std::string androidAPI;
};

// Each table keeps its rows as authored and a map rebuilt from them after loading: rows with a
// blank key are skipped, and a later row with the same key replaces the earlier one.
class AchievementDatabase {
public:
    std::vector<AchievementInfo> achievements;
    void Rebuild();
    std::vector<AchievementID> Keys() const;
    std::optional<std::string> GetSteamAchivementID(const AchievementID& key) const;
    std::optional<std::string> GetGOGAchievementID(const AchievementID& key) const;
    std::optional<std::string> GetGDKAchievementID(const AchievementID& key) const;
    std::optional<std::string> GetiOSAchievementID(const AchievementID& key) const;
    std::optional<std::string> GetAndroidAchivementID(const AchievementID& key) const;
    std::optional<std::string> GetEpicAchivementID(const AchievementID& key) const;
    int32_t GetPS4AchievementID(const AchievementID& key) const;  // 0 when absent
    SteamAchievementInfo GetSteamAchivementInfo(const AchievementID& key) const;
    const AchievementInfo* Find(const AchievementID& key) const;

private:
    std::map<AchievementID, AchievementInfo> database;
};

class LeaderboardsDatabase {
public:
    std::vector<LeaderboardInfo> leaderboards;
    void Rebuild();
    std::vector<StatID> Keys() const;
    std::optional<std::string> GetGDKID(const StatID& key) const;
    std::optional<std::string> GetEpicID(const StatID& key) const;
    std::optional<std::string> GetEpicStatID(const StatID& key) const;
    std::optional<std::string> GetiOSID(const StatID& key) const;
    std::optional<std::string> GetAndroidID(const StatID& key) const;
    uint32_t GetPS4ID(const StatID& key) const;  // 0 when absent
    const LeaderboardInfo* Find(const StatID& key) const;

private:
    std::map<StatID, LeaderboardInfo> database;
};

class RichPresenceDatabase {
public:
    std::vector<RichPresenceInfo> richPresences;
    void Rebuild();
    std::vector<RichPresenceID> Keys() const;
    std::optional<std::string> GetSteamRichPresenceID(const RichPresenceID& key) const;
    std::optional<std::string> GetGOGRichPresenceID(const RichPresenceID& key) const;
    std::optional<std::string> GetGDKRichPresenceID(const RichPresenceID& key) const;
    std::optional<std::string> GetEpicRichPresenceID(const RichPresenceID& key) const;
    std::optional<std::string> GetAndroidRichPresenceID(const RichPresenceID& key) const;
    const RichPresenceInfo* Find(const RichPresenceID& key) const;

private:
    std::map<RichPresenceID, RichPresenceInfo> database;
};

struct SharedPlatformSettings {
    // Absent when the asset names no table.
    std::shared_ptr<AchievementDatabase> achievements;
    std::shared_ptr<RichPresenceDatabase> richPresence;
    std::shared_ptr<LeaderboardsDatabase> leaderboards;
    // Registered class names (see Platform::RegisterLocalisationServiceType and
    // Platform::RegisterSystemMessengerTemplate).
    std::string localisationServiceType;
    std::string systemMessengerTemplate;

    const AchievementDatabase* Achievements() const { return achievements.get(); }
    const RichPresenceDatabase* RichPresence() const { return richPresence.get(); }
    const LeaderboardsDatabase* Leaderboards() const { return leaderboards.get(); }
};

struct PlatformPreferencesSettings {
    std::string preferencesFileName = "UserData";  // not consulted by the preference store
};

struct StandalonePlatformSettings {
    FilePathRoot storageRoot = FilePathRoot::PersistentDataPath;
    std::string storageRootSuffixPc;
    std::string storageRootSuffixOsX;
    std::string storageRootSuffixLinux;
    StandaloneStorageContainerBehaviour storageContainerBehaviour =
        StandaloneStorageContainerBehaviour::CreateSubdirectory;

    FilePathRoot StorageRoot() const { return storageRoot; }
    const std::string& StorageRootSuffix() const { return storageRootSuffixPc; }
    StandaloneStorageContainerBehaviour StorageContainerBehaviour() const { return storageContainerBehaviour; }
};

struct AndroidPlatformSettings {
    std::string storageSnapshotImage;  // path of the cover image, empty for none
    uint32_t appId = 0;
    std::string storageNameExtension = "CorvaneStudios";
    StorageConflictResolution storageConflictResolution = StorageConflictResolution::UseLongestPlaytime;
    FilePathRoot storageRoot = FilePathRoot::PersistentDataPath;
    StandaloneStorageContainerBehaviour storageContainerBehaviour =
        StandaloneStorageContainerBehaviour::CreateSubdirectory;
    bool useCloudSaves = false;
    bool syncCloudAndLocalData = false;
};

// The other platforms' blocks are carried with their defaults; nothing on this system reads them.
struct NintendoSwitchPlatformSettings {
    std::string appId;
    std::string mountName = "SaveData";
    bool writeFrequencyLimit = true;
    int32_t writeFrequencyBudget = 32;
    bool writeAmountLimit = true;
    int32_t writeAmountBudget = 16;
};

struct Playstation4AgeRestriction {
    std::string country;
    int32_t ageRestriction = 0;
};

struct Playstation4PlatformSettings {
    std::string defaultSaveIconPath = "StreamingAssets/PS4SaveIcon.png";
    bool usesOnlineFeatures = false;
    int32_t defaultAgeRestriction = 0;
    std::vector<Playstation4AgeRestriction> ageRestrictions{{"en", 10}};
};

struct GameCorePlatformSettings {
    bool usesXBL = false;
    bool syncStorageOnDemand = false;
    std::string scidConsoles, msaAppIdConsoles, titleIdConsoles;
    uint32_t numericTitleIdConsoles = 0;
    std::string storeIdConsoles, wishlistStoreIdConsoles;
    std::string scidWin10, msaAppIdWin10, titleIdWin10;
    uint32_t numericTitleIdWin10 = 0;
    std::string storeIdWin10;
};

struct SteamPlatformSettings {
    uint32_t appId = 0;
    std::string wishlistURL;
};

struct GogPlatformSettings {
    std::string clientId, clientSecret, wishlistURL;
};

struct EpicPlatformSettings {
    std::string clientId, clientSecret, productName, productVersion, productId, sandboxId, deploymentId;
    int32_t devCredentialsPort = 1234;
    std::string devCredentialsToken = "qolp";
};

struct iOSPlatformSettings {
    std::string bundleId;
};

class PlatformSettings {
public:
    static constexpr const char* MAIN_ASSET_NAME = "MainGamePlatformSettings";

    SharedPlatformSettings shared;
    PlatformPreferencesSettings preferences;
    StandalonePlatformSettings standalone;
    NintendoSwitchPlatformSettings nintendoSwitch;
    Playstation4PlatformSettings playstation4;
    GameCorePlatformSettings gameCore;
    SteamPlatformSettings steam;
    GogPlatformSettings gog;
    EpicPlatformSettings epic;
    iOSPlatformSettings ios;
    AndroidPlatformSettings android;

    const SharedPlatformSettings& Shared() const { return shared; }
    const PlatformPreferencesSettings& Preferences() const { return preferences; }
    const StandalonePlatformSettings& Standalone() const { return standalone; }
    const AndroidPlatformSettings& Android() const { return android; }
};

// Reads the authored asset. Anything it cannot use (an unknown enumeration name, a number out of
// range, a missing block) is reported in `problems` and leaves that value at its default; the
// rest of the asset still loads.
PlatformSettings LoadPlatformSettings(const pugi::xml_document& document, std::vector<std::string>* problems = nullptr);

// Loads <assetDir>/platform/MainGamePlatformSettings.xml (or the given file). A missing or broken
// file is logged and gives the defaults, so the platform still starts.
std::shared_ptr<const PlatformSettings> LoadPlatformSettingsFile(const std::string& path);
std::shared_ptr<const PlatformSettings> LoadMainPlatformSettings(const std::string& assetDir);

}  // namespace CorvaneStudios::CorvaneSDK::Settings
