/*
 * Turns the XML document into a settings value and answers lookups in the key tables built along
 * the way. A small reader overwrites a field only when the attribute exists and can be used, so
 * everything else keeps the default from its struct, and unusable values are collected as problem
 * texts. The table readers append rows and then rebuild a map, and lookups see only that map, so
 * later changes to the rows need another rebuild. The file loader on top logs the problems and
 * returns usable settings even when the file cannot be parsed.
 */
#include "platform/platform_settings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <pugixml.hpp>

#include "engine/log.h"
#include "platform/os.h"

namespace CorvaneStudios::CorvaneSDK::Settings {

namespace FilePathRootExtensions {

// The suffix has to bring its own leading slash: with a root of "/data", "/Saves" gives
// "/data/Saves" but "Saves" gives "/dataSaves".
std::string Path(FilePathRoot root, const std::string& suffix) {
    std::string base;
    switch (root) {
    case FilePathRoot::None: return std::string();
    case FilePathRoot::DataPath: base = Os::DataPath(); break;
    case FilePathRoot::PersistentDataPath: base = Os::PersistentDataPath(); break;
    case FilePathRoot::StreamingAssetsPath: base = Os::StreamingAssetsPath(); break;
    // A number outside the enumeration can still be cast to FilePathRoot; it ends up like None, so
    // callers have one empty result to test for.
    default: return std::string();
    }
    // The suffix's "/" would become the platform's separator, which on this system is "/" already.
    return base + suffix;
}

}  // namespace FilePathRootExtensions

namespace {

// Empty text counts as blank, since the loop then never runs. The bytes are read as unsigned char
// because isspace is undefined for negative values, which bytes of non-ASCII text can be in a
// plain char.
bool IsBlank(const std::string& text) {
    for (unsigned char c : text) {
        if (!std::isspace(c)) {
            return false;
        }
    }
    return true;
}

// Clearing first lets rows removed from the vector disappear from the map too. It also destroys
// the old entries, so pointers obtained from Find before a rebuild must not be used after it.
template <class Info, class KeyT>
void RebuildMap(const std::vector<Info>& rows, std::map<KeyT, Info>& map) {
    map.clear();
    for (const Info& row : rows) {
        // Blankness is only tested, not trimmed: a key with spaces around it passes and goes to
        // the key type with those spaces.
        if (IsBlank(row.key)) {
            continue;
        }
        // Stores a copy, so the vector and the map do not follow each other's changes. If the
        // first and third of three rows have equal keys, the map ends with two entries and the
        // third row's values.
        map[KeyT(row.key)] = row;
    }
}

// The keys come out in the map's sort order, not in the order of the authored rows, and are copies
// that survive a rebuild.
template <class KeyT, class Info>
std::vector<KeyT> MapKeys(const std::map<KeyT, Info>& map) {
    std::vector<KeyT> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

// Returns a pointer into the map rather than a copy. It is valid until the next rebuild or the
// table's end, and null means that no row has the key.
template <class KeyT, class Info>
const Info* FindIn(const std::map<KeyT, Info>& map, const KeyT& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Picks one text column by member pointer, so each getter below only names its column. The result
// is a copy and does not depend on the map staying unchanged.
template <class Info>
std::optional<std::string> Field(const Info* info, std::string Info::*member) {
    if (!info) {
        return std::nullopt;
    }
    return info->*member;
}

}  // namespace

// Must run after any change to the public achievements vector; until then Find, Keys and the
// getters still answer from the old map.
void AchievementDatabase::Rebuild() { RebuildMap(achievements, database); }
std::vector<AchievementID> AchievementDatabase::Keys() const { return MapKeys(database); }
const AchievementInfo* AchievementDatabase::Find(const AchievementID& key) const { return FindIn(database, key); }
// Two kinds of "no ID" are possible here and in the other text getters: no value when the key has
// no row, and an empty string when the row exists but lacks the attribute. A caller should check
// both.
std::optional<std::string> AchievementDatabase::GetSteamAchivementID(const AchievementID& key) const {
    return Field(Find(key), &AchievementInfo::steamAPI);
}
std::optional<std::string> AchievementDatabase::GetGOGAchievementID(const AchievementID& key) const {
    return Field(Find(key), &AchievementInfo::gogAPI);
}
std::optional<std::string> AchievementDatabase::GetGDKAchievementID(const AchievementID& key) const {
    return Field(Find(key), &AchievementInfo::gamecoreAPI);
}
std::optional<std::string> AchievementDatabase::GetiOSAchievementID(const AchievementID& key) const {
    return Field(Find(key), &AchievementInfo::iosAPI);
}
std::optional<std::string> AchievementDatabase::GetAndroidAchivementID(const AchievementID& key) const {
    return Field(Find(key), &AchievementInfo::androidAPI);
}
std::optional<std::string> AchievementDatabase::GetEpicAchivementID(const AchievementID& key) const {
    return Field(Find(key), &AchievementInfo::epicAPI);
}
// An unknown key gives 0, but a row that does not set the number gives the struct's default of -1,
// so the two cases can be told apart.
int32_t AchievementDatabase::GetPS4AchievementID(const AchievementID& key) const {
    const AchievementInfo* info = Find(key);
    return info ? info->playstation4 : 0;
}
// An unknown key gives the same defaults as a row without extras: an empty stat name, the Int type
// and a range of 0 to 0. Use Find when that difference matters.
SteamAchievementInfo AchievementDatabase::GetSteamAchivementInfo(const AchievementID& key) const {
    const AchievementInfo* info = Find(key);
    return info ? info->steamExtras : SteamAchievementInfo{};
}

// This table is keyed by StatID, the same type that SetStat and GetLeaderboard take, so one ID
// serves for writing a stat and for reading its board.
void LeaderboardsDatabase::Rebuild() { RebuildMap(leaderboards, database); }
std::vector<StatID> LeaderboardsDatabase::Keys() const { return MapKeys(database); }
const LeaderboardInfo* LeaderboardsDatabase::Find(const StatID& key) const { return FindIn(database, key); }
std::optional<std::string> LeaderboardsDatabase::GetGDKID(const StatID& key) const {
    return Field(Find(key), &LeaderboardInfo::gdkAPI);
}
std::optional<std::string> LeaderboardsDatabase::GetEpicID(const StatID& key) const {
    return Field(Find(key), &LeaderboardInfo::epicAPI);
}
// Reads a different column from GetEpicID. The two are authored separately, so one may be empty
// while the other is set.
std::optional<std::string> LeaderboardsDatabase::GetEpicStatID(const StatID& key) const {
    return Field(Find(key), &LeaderboardInfo::epicStatAPI);
}
std::optional<std::string> LeaderboardsDatabase::GetiOSID(const StatID& key) const {
    return Field(Find(key), &LeaderboardInfo::iosAPI);
}
std::optional<std::string> LeaderboardsDatabase::GetAndroidID(const StatID& key) const {
    return Field(Find(key), &LeaderboardInfo::androidAPI);
}
// Unlike the achievement number, the default of a row is 0 as well, so 0 covers both an unknown
// key and a row without the attribute.
uint32_t LeaderboardsDatabase::GetPS4ID(const StatID& key) const {
    const LeaderboardInfo* info = Find(key);
    return info ? info->ps4API : 0u;
}

void RichPresenceDatabase::Rebuild() { RebuildMap(richPresences, database); }
std::vector<RichPresenceID> RichPresenceDatabase::Keys() const { return MapKeys(database); }
const RichPresenceInfo* RichPresenceDatabase::Find(const RichPresenceID& key) const { return FindIn(database, key); }
std::optional<std::string> RichPresenceDatabase::GetSteamRichPresenceID(const RichPresenceID& key) const {
    return Field(Find(key), &RichPresenceInfo::steamAPI);
}
std::optional<std::string> RichPresenceDatabase::GetGOGRichPresenceID(const RichPresenceID& key) const {
    return Field(Find(key), &RichPresenceInfo::gogAPI);
}
std::optional<std::string> RichPresenceDatabase::GetGDKRichPresenceID(const RichPresenceID& key) const {
    return Field(Find(key), &RichPresenceInfo::gdkAPI);
}
std::optional<std::string> RichPresenceDatabase::GetEpicRichPresenceID(const RichPresenceID& key) const {
    return Field(Find(key), &RichPresenceInfo::epicAPI);
}
std::optional<std::string> RichPresenceDatabase::GetAndroidRichPresenceID(const RichPresenceID& key) const {
    return Field(Find(key), &RichPresenceInfo::androidAPI);
}

// ---------------------------------------------------------------------------------------------
// Reading the authored file

namespace {

// Reads single attributes with one common rule: a missing attribute is silent and leaves the
// target alone, while a present but unusable one is reported and also leaves it alone. Callers
// pass fields already holding their defaults, which is how defaults survive.
class Reader {
public:
    explicit Reader(std::vector<std::string>* problems) : problems(problems) {}

    // With a null list the reports are dropped and reading goes on the same way. The list is only
    // pointed to, so it must outlive the reader.
    void Problem(const std::string& text) {
        if (problems) {
            problems->push_back(text);
        }
    }

    // An attribute that is present but empty does overwrite the default with empty text; only a
    // missing one keeps it. No text is rejected, so this never reports a problem.
    void Text(const pugi::xml_node& node, const char* name, std::string& out) {
        if (pugi::xml_attribute a = node.attribute(name)) {
            out = a.value();
        }
    }

    // The comparison is exact and case-sensitive: "true" and "1" are accepted, while "True" or
    // "yes" is reported and leaves the value unchanged.
    void Bool(const pugi::xml_node& node, const char* name, bool& out) {
        pugi::xml_attribute a = node.attribute(name);
        if (!a) {
            return;
        }
        const std::string v = a.value();
        if (v == "true" || v == "1") {
            out = true;
        } else if (v == "false" || v == "0") {
            out = false;
        } else {
            Problem(Where(node, name) + ": \"" + v + "\" is not true or false");
        }
    }

    // The target's own type sets the range, so the same text can be valid for one field and not
    // for another. The number is parsed into a local first, which keeps a failed parse from
    // touching the field.
    template <class Int>
    void Integer(const pugi::xml_node& node, const char* name, Int& out) {
        pugi::xml_attribute a = node.attribute(name);
        if (!a) {
            return;
        }
        const std::string v = a.value();
        Int value{};
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
        // The whole text must be used up: "12x" parses as 12 but stops before the x and is
        // rejected. Leading spaces and a plus sign fail too, as does "-5" for an unsigned field.
        if (ec != std::errc() || end != v.data() + v.size() || v.empty()) {
            Problem(Where(node, name) + ": \"" + v + "\" is not a whole number in range");
            return;
        }
        out = value;
    }

    void Float(const pugi::xml_node& node, const char* name, float& out) {
        pugi::xml_attribute a = node.attribute(name);
        if (!a) {
            return;
        }
        const std::string v = a.value();
        float value = 0.0f;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
        // from_chars accepts "inf" and "nan" as valid floats, so the finite check is what keeps
        // them out of the settings. Parsing ignores the locale, so the decimal mark is always a
        // point.
        if (ec != std::errc() || end != v.data() + v.size() || v.empty() || !std::isfinite(value)) {
            Problem(Where(node, name) + ": \"" + v + "\" is not a number");
            return;
        }
        out = value;
    }

    // Accepts a name or its number. The array is taken by reference so that its length N is
    // deduced, which ties the accepted range to the table of names.
    template <class E, size_t N>
    void Enum(const pugi::xml_node& node, const char* name, E& out, const char* const (&names)[N]) {
        pugi::xml_attribute a = node.attribute(name);
        if (!a) {
            return;
        }
        const std::string v = a.value();
        // The position of the name becomes the enumeration value: "PrefixFilename" is at index 1
        // of the behaviour names and so gives the value 1.
        for (size_t i = 0; i < N; i++) {
            if (v == names[i]) {
                out = static_cast<E>(i);
                return;
            }
        }
        int number = -1;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
        // A number must also fall inside the table: with the four root names, "3" gives
        // StreamingAssetsPath and "4" is reported. Text that is no number leaves -1 or an error
        // code and fails here as well.
        if (ec == std::errc() && end == v.data() + v.size() && number >= 0 && static_cast<size_t>(number) < N) {
            out = static_cast<E>(number);
            return;
        }
        Problem(Where(node, name) + ": \"" + v + "\" is not one of the allowed values");
    }

private:
    // Builds texts such as "Standalone.storageRoot". For table rows it gives the element and
    // attribute but not the row's key, so equal mistakes in two rows read alike.
    static std::string Where(const pugi::xml_node& node, const char* name) {
        return std::string(node.name()) + "." + name;
    }

    std::vector<std::string>* problems;
};

// These tables must keep the order of their enumerations, whose values start at 0 and have no
// gaps. A new enumerator needs its name at the matching index, or files would load as the wrong
// value without any report.
const char* const kFilePathRootNames[] = {"None", "DataPath", "PersistentDataPath", "StreamingAssetsPath"};
const char* const kBehaviourNames[] = {"Ignore", "PrefixFilename", "CreateSubdirectory"};
const char* const kConflictNames[] = {"UseLongestPlaytime", "UseOriginal",      "UseUnmerged",
                                      "UseManual",          "UseLastKnownGood", "UseMostRecentlySaved"};
const char* const kStatTypeNames[] = {"Int", "Float"};

// Only child elements called Achievement are read; others are skipped without a report. A row with
// a blank key stays in the vector but cannot be looked up.
std::shared_ptr<AchievementDatabase> ReadAchievements(Reader& r, const pugi::xml_node& node) {
    auto table = std::make_shared<AchievementDatabase>();
    for (pugi::xml_node row : node.children("Achievement")) {
        AchievementInfo info;
        r.Text(row, "key", info.key);
        r.Text(row, "steamAPI", info.steamAPI);
        r.Text(row, "gogAPI", info.gogAPI);
        r.Text(row, "epicAPI", info.epicAPI);
        r.Integer(row, "playstation4", info.playstation4);
        r.Text(row, "gamecoreAPI", info.gamecoreAPI);
        r.Text(row, "iosAPI", info.iosAPI);
        r.Text(row, "androidAPI", info.androidAPI);
        // Without this child the extras keep their defaults. With it, each of the four attributes
        // still falls back on its own.
        if (pugi::xml_node steam = row.child("SteamExtras")) {
            r.Text(steam, "statName", info.steamExtras.statName);
            r.Enum(steam, "statType", info.steamExtras.statType, kStatTypeNames);
            r.Float(steam, "minValue", info.steamExtras.minValue);
            r.Float(steam, "maxValue", info.steamExtras.maxValue);
        }
        table->achievements.push_back(std::move(info));
    }
    // Needed before the table is handed out, as the map is empty until now and each lookup would
    // find nothing.
    table->Rebuild();
    return table;
}

// The number here is unsigned, so a ps4API of "-1" is reported and stays 0, whereas the
// achievement table's signed number accepts it.
std::shared_ptr<LeaderboardsDatabase> ReadLeaderboards(Reader& r, const pugi::xml_node& node) {
    auto table = std::make_shared<LeaderboardsDatabase>();
    for (pugi::xml_node row : node.children("Leaderboard")) {
        LeaderboardInfo info;
        r.Text(row, "key", info.key);
        r.Integer(row, "ps4API", info.ps4API);
        r.Text(row, "gdkAPI", info.gdkAPI);
        r.Text(row, "iosAPI", info.iosAPI);
        r.Text(row, "androidAPI", info.androidAPI);
        r.Text(row, "epicAPI", info.epicAPI);
        r.Text(row, "epicStatAPI", info.epicStatAPI);
        table->leaderboards.push_back(std::move(info));
    }
    table->Rebuild();
    return table;
}

// All columns are text, so reading this table adds no problems of its own.
std::shared_ptr<RichPresenceDatabase> ReadRichPresence(Reader& r, const pugi::xml_node& node) {
    auto table = std::make_shared<RichPresenceDatabase>();
    for (pugi::xml_node row : node.children("RichPresence")) {
        RichPresenceInfo info;
        r.Text(row, "key", info.key);
        r.Text(row, "steamAPI", info.steamAPI);
        r.Text(row, "gdkAPI", info.gdkAPI);
        r.Text(row, "gogAPI", info.gogAPI);
        r.Text(row, "epicAPI", info.epicAPI);
        r.Text(row, "androidAPI", info.androidAPI);
        table->richPresences.push_back(std::move(info));
    }
    table->Rebuild();
    return table;
}

}  // namespace

// Starts from a fully defaulted value and overlays what the document supplies, so it can return at
// any point with usable settings. The problem list may be null.
PlatformSettings LoadPlatformSettings(const pugi::xml_document& document, std::vector<std::string>* problems) {
    PlatformSettings settings;
    Reader r(problems);
    pugi::xml_node root = document.child("PlatformSettings");
    if (!root) {
        r.Problem("the file has no PlatformSettings element");
        return settings;
    }

    if (pugi::xml_node shared = root.child("Shared")) {
        r.Text(shared, "localisationServiceType", settings.shared.localisationServiceType);
        r.Text(shared, "systemMessengerTemplate", settings.shared.systemMessengerTemplate);
        // A missing element leaves the table pointer null, while an empty one gives a table
        // without rows. Code using the shared settings must therefore test the pointer before a
        // lookup.
        if (pugi::xml_node n = shared.child("Achievements")) {
            settings.shared.achievements = ReadAchievements(r, n);
        }
        if (pugi::xml_node n = shared.child("RichPresences")) {
            settings.shared.richPresence = ReadRichPresence(r, n);
        }
        if (pugi::xml_node n = shared.child("Leaderboards")) {
            settings.shared.leaderboards = ReadLeaderboards(r, n);
        }
    } else {
        r.Problem("the Shared block is missing");
    }

    if (pugi::xml_node standalone = root.child("Standalone")) {
        // A reference, so the reads below write straight into the settings being returned; a copy
        // here would lose them.
        StandalonePlatformSettings& s = settings.standalone;
        r.Enum(standalone, "storageRoot", s.storageRoot, kFilePathRootNames);
        r.Text(standalone, "storageRootSuffixPc", s.storageRootSuffixPc);
        r.Text(standalone, "storageRootSuffixOsX", s.storageRootSuffixOsX);
        r.Text(standalone, "storageRootSuffixLinux", s.storageRootSuffixLinux);
        r.Enum(standalone, "storageContainerBehaviour", s.storageContainerBehaviour, kBehaviourNames);
    } else {
        r.Problem("the Standalone block is missing");
    }

    // This block is optional: when it is absent the defaults stay and nothing is reported, unlike
    // the Shared and Standalone blocks.
    if (pugi::xml_node android = root.child("Android")) {
        AndroidPlatformSettings& a = settings.android;
        r.Text(android, "storageSnapshotImage", a.storageSnapshotImage);
        r.Integer(android, "appId", a.appId);
        r.Text(android, "storageNameExtension", a.storageNameExtension);
        r.Enum(android, "storageConflictResolution", a.storageConflictResolution, kConflictNames);
        r.Enum(android, "storageRoot", a.storageRoot, kFilePathRootNames);
        r.Enum(android, "storageContainerBehaviour", a.storageContainerBehaviour, kBehaviourNames);
        r.Bool(android, "useCloudSaves", a.useCloudSaves);
        r.Bool(android, "syncCloudAndLocalData", a.syncCloudAndLocalData);
    }
    return settings;
}

// Never returns null, so callers can use the result without a check. A failure shows only in the
// log.
std::shared_ptr<const PlatformSettings> LoadPlatformSettingsFile(const std::string& path) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path.c_str());
    if (!parsed) {
        engine::Log::Error("Platform settings \"" + path + "\" could not be read (" + parsed.description() +
                           " at byte " + std::to_string(parsed.offset) + "); using the defaults");
        return std::make_shared<const PlatformSettings>();
    }
    std::vector<std::string> problems;
    // The problems are gathered while the settings are built, so they can be logged only after
    // this line. Each one becomes its own warning with the path in front.
    auto settings = std::make_shared<const PlatformSettings>(LoadPlatformSettings(document, &problems));
    for (const std::string& problem : problems) {
        engine::Log::Warning("Platform settings \"" + path + "\": " + problem + "; using the default");
    }
    return settings;
}

// The directory is joined with a slash, so it should come without one at the end. An empty
// directory gives a path that starts at the file system root, not at the working directory.
std::shared_ptr<const PlatformSettings> LoadMainPlatformSettings(const std::string& assetDir) {
    return LoadPlatformSettingsFile(assetDir + "/platform/" + PlatformSettings::MAIN_ASSET_NAME + ".xml");
}

}  // namespace CorvaneStudios::CorvaneSDK::Settings
