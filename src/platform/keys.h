#pragma once
// Platform-neutral keys and the enumerations every back end shares.
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace CorvaneStudios::CorvaneSDK {

// A key made implicitly from its text and compared by that text exactly.
template <class Tag>
struct Key {
    std::string id;

    Key() = default;
    Key(std::string text) : id(std::move(text)) {}   // NOLINT: implicit on purpose
    Key(const char* text) : id(text ? text : "") {}  // NOLINT
    explicit operator std::string() const { return id; }

    std::string ToString() const {
        if constexpr (Tag::name[0] == '\0') {
            return id;
        } else {
            return std::string(Tag::name) + "(" + id + ")";
        }
    }

    friend bool operator==(const Key& a, const Key& b) { return a.id == b.id; }
    friend std::strong_ordering operator<=>(const Key& a, const Key& b) { return a.id <=> b.id; }
};

struct ContainerIDTag {
    static constexpr char name[] = "ContainerID";
};
struct AchievementIDTag {
    static constexpr char name[] = "AchievementID";
};
struct StatIDTag {
    static constexpr char name[] = "StatID";
};
struct RichPresenceIDTag {
    static constexpr char name[] = "RichPresenceID";
};
struct TextIDTag {
    static constexpr char name[] = "";
};

using ContainerID = Key<ContainerIDTag>;
using AchievementID = Key<AchievementIDTag>;
using StatID = Key<StatIDTag>;
using RichPresenceID = Key<RichPresenceIDTag>;
using TextID = Key<TextIDTag>;

enum class SignInOptions : uint32_t { None = 0, TrySilent = 1, AllowGuests = 2 };
constexpr SignInOptions operator|(SignInOptions a, SignInOptions b) {
    return static_cast<SignInOptions>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasFlag(SignInOptions set, SignInOptions flag) {
    return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) == static_cast<uint32_t>(flag);
}

enum class StatType : int32_t { Int = 0, Float = 1 };

enum class SystemIdentifier : uint32_t {
    Unknown = 0,
    PC = 1,
    Windows = 2,
    MacOS = 4,
    Linux = 8,
    Mobile = 16,
    Android = 32,
    IOS = 64,
    Console = 128,
    XboxOneFamily = 256,
    XboxSeriesFamily = 512,
    PS4 = 1024,
    PS5 = 2048,
    Switch = 4096,
    XboxOne = 8192,
    XboxOneS = 16384,
    XboxOneX = 32768,
    XboxSeriesS = 65536,
    XboxSeriesX = 131072,
};
constexpr SystemIdentifier operator|(SystemIdentifier a, SystemIdentifier b) {
    return static_cast<SystemIdentifier>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

enum class PlatformIdentifier : int32_t {
    None = 0,
    StandalonePC = 1,
    Steam = 2,
    GOG = 3,
    GDK = 4,
    PS4 = 5,
    PS5 = 6,
    Switch = 7,
    Android = 8,
    IOS = 9,
    Epic = 10,
};

enum class Language : int32_t {
    Afrikaans,
    Arabic,
    Basque,
    Belarusian,
    Bulgarian,
    Catalan,
    Chinese,
    Czech,
    Danish,
    Dutch,
    English,
    Estonian,
    Faroese,
    Finnish,
    French,
    German,
    Greek,
    Hebrew,
    Icelandic,
    Indonesian,
    Italian,
    Japanese,
    Korean,
    Latvian,
    Lithuanian,
    Norwegian,
    Polish,
    Portuguese,
    BrazilianPortuguese,
    Romanian,
    Russian,
    SerboCroatian,
    Slovak,
    Slovenian,
    Spanish,
    SpanishLA,
    Swedish,
    Thai,
    Turkish,
    Ukrainian,
    Vietnamese,
    ChineseSimplified,
    ChineseTraditional,
    Hungarian,  // 43
    Unknown,    // 44
};

// The language of a system locale ("hu", "is_IS", "zh-Hant-TW", "en_US.UTF-8"). Locales this
// list has no entry for, and the undetermined locale, give Unknown. Regional variants map to
// the base language, so BrazilianPortuguese and SpanishLA never come out of it.
Language LanguageFromLocale(std::string_view locale);
// The language's name in English as the system reports it: "German", "Chinese (simplified)",
// "Serbo-Croatian", "Unknown".
std::string_view SystemLanguageName(Language language);

}  // namespace CorvaneStudios::CorvaneSDK

template <class Tag>
struct std::hash<CorvaneStudios::CorvaneSDK::Key<Tag>> {
    size_t operator()(const CorvaneStudios::CorvaneSDK::Key<Tag>& k) const noexcept {
        return std::hash<std::string>()(k.id);
    }
};
