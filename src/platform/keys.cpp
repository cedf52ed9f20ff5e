/*
 * Turns a system locale into a Language and a Language into its English name. LanguageFromLocale
 * lowercases the text, cuts it at the first separator and looks the code up in kLanguages; Chinese
 * is handled apart, because script or region chooses among three values. SystemLanguageName
 * indexes a table that follows the order of the enum.
 */
#include "platform/keys.h"

#include <cctype>
#include <iterator>
#include <string>

namespace CorvaneStudios::CorvaneSDK {

namespace {

struct LocaleLanguage {
    // Lower case, because it is compared with lowered text.
    const char* code;
    Language language;
};

// Two- and three-letter codes, including the older codes some systems still report.
constexpr LocaleLanguage kLanguages[] = {
    {"af", Language::Afrikaans},     {"ar", Language::Arabic},        {"eu", Language::Basque},
    {"be", Language::Belarusian},    {"bg", Language::Bulgarian},     {"ca", Language::Catalan},
    {"cs", Language::Czech},         {"da", Language::Danish},        {"nl", Language::Dutch},
    {"en", Language::English},       {"et", Language::Estonian},      {"fo", Language::Faroese},
    {"fi", Language::Finnish},       {"fr", Language::French},        {"de", Language::German},
    {"el", Language::Greek},         {"he", Language::Hebrew},        {"iw", Language::Hebrew},
    {"hu", Language::Hungarian},     {"is", Language::Icelandic},     {"id", Language::Indonesian},
    {"in", Language::Indonesian},    {"it", Language::Italian},       {"ja", Language::Japanese},
    {"ko", Language::Korean},        {"lv", Language::Latvian},       {"lt", Language::Lithuanian},
    {"no", Language::Norwegian},     {"nb", Language::Norwegian},     {"nn", Language::Norwegian},
    {"pl", Language::Polish},        {"pt", Language::Portuguese},    {"ro", Language::Romanian},
    {"ru", Language::Russian},       {"sh", Language::SerboCroatian}, {"sr", Language::SerboCroatian},
    {"hr", Language::SerboCroatian}, {"bs", Language::SerboCroatian}, {"sk", Language::Slovak},
    {"sl", Language::Slovenian},     {"es", Language::Spanish},       {"sv", Language::Swedish},
    {"th", Language::Thai},          {"tr", Language::Turkish},       {"uk", Language::Ukrainian},
    {"vi", Language::Vietnamese},
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast matters: std::tolower is undefined for negative values other than EOF, and a
        // plain char above 0x7F may be negative.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

Language LanguageFromLocale(std::string_view locale) {
    const std::string text = Lower(locale);
    // "en_US.UTF-8" splits into "en" and "us.utf-8", "zh-Hant-TW" into "zh" and "hant-tw". Without
    // a separator the whole text is the code.
    const size_t end = text.find_first_of("_-.@");
    const std::string code = text.substr(0, end);
    // npos + 1 wraps to 0, which would make rest the whole text, hence the test.
    const std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);

    if (code == "zh") {
        // A script is searched for anywhere in rest, a region only at its start. "zh_TW" is
        // therefore traditional by region, while "zh-Hans-HK" passes this test by and is
        // simplified by script.
        if (rest.find("hant") != std::string::npos || rest.rfind("tw", 0) == 0 || rest.rfind("hk", 0) == 0 ||
            rest.rfind("mo", 0) == 0) {
            return Language::ChineseTraditional;
        }
        if (rest.find("hans") != std::string::npos || rest.rfind("cn", 0) == 0 || rest.rfind("sg", 0) == 0) {
            return Language::ChineseSimplified;
        }
        // Reached by a bare "zh" or a region not listed above.
        return Language::Chinese;
    }
    for (const LocaleLanguage& entry : kLanguages) {
        // The whole code must match, so "fil" is not taken for "fi" and ends as Unknown.
        if (code == entry.code) {
            return entry.language;
        }
    }
    return Language::Unknown;
}

std::string_view SystemLanguageName(Language language) {
    static constexpr std::string_view names[] = {
        "Afrikaans",
        "Arabic",
        "Basque",
        "Belarusian",
        "Bulgarian",
        "Catalan",
        "Chinese",
        "Czech",
        "Danish",
        "Dutch",
        "English",
        "Estonian",
        "Faroese",
        "Finnish",
        "French",
        "German",
        "Greek",
        "Hebrew",
        "Icelandic",
        "Indonesian",
        "Italian",
        "Japanese",
        "Korean",
        "Latvian",
        "Lithuanian",
        "Norwegian",
        "Polish",
        "Portuguese",
        "Brazilian Portuguese",
        "Romanian",
        "Russian",
        "Serbo-Croatian",
        "Slovak",
        "Slovenian",
        "Spanish",
        "Spanish (Latin America)",
        "Swedish",
        "Thai",
        "Turkish",
        "Ukrainian",
        "Vietnamese",
        "Chinese (simplified)",
        "Chinese (traditional)",
        "Hungarian",
        "Unknown",
    };
    // Unknown is 44, so 45 names are needed. A missing or extra name stops the build; two swapped
    // names do not.
    static_assert(std::size(names) == static_cast<size_t>(Language::Unknown) + 1);
    // A negative value becomes a huge size_t and, like anything above 44, gets the last name,
    // "Unknown".
    const auto i = static_cast<size_t>(language);
    return i < std::size(names) ? names[i] : names[std::size(names) - 1];
}

}  // namespace CorvaneStudios::CorvaneSDK
