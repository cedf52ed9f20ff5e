// The term table against the code: every term the code names has a text in every shipped
// language, every term of the table is named by the code, parameters survive translation, and the
// font draws every character the texts use.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/loc/localization.h"
#include "engine/ui/font.h"
#include "ui/control_binding.h"

namespace Kestrow::Ui::Testing {
namespace {

namespace fs = std::filesystem;
using engine::loc::LocalizationManager;

const std::vector<std::string> kShipped = {"English", "German", "French", "Spanish", "Portuguese (Brazil)", "Russian"};

// Terms the panels that are still being built will show (the save menu and the side menu); each
// leaves this list when its code names it.
const std::set<std::string> kForPanelsToCome = {
    "Menu/LoadingInProcess",     "Menu/SaveCountReached",      "Menu/SaveMenuSlotsUsed",
    "Menu/Clipboard/NotAString", "Menu/Clipboard/DoesNotWork",
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every "Menu/..." literal of a source text: a quote, Menu/, then letters, digits, slashes and
// underscores up to the closing quote. Scanned by hand rather than with std::regex, whose inlined
// automaton sets off a false uninitialised-use warning in GCC's sanitizer builds.
std::vector<std::string> MenuLiterals(const std::string& text) {
    std::vector<std::string> found;
    const auto termChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_'; };
    for (size_t at = text.find("\"Menu/"); at != std::string::npos; at = text.find("\"Menu/", at + 1)) {
        size_t end = at + 6;
        while (end < text.size() && termChar(text[end])) end++;
        if (end > at + 6 && end < text.size() && text[end] == '"') found.push_back(text.substr(at + 1, end - at - 1));
    }
    return found;
}

// Every {NAME} parameter of a text: capitals and digits between braces.
std::multiset<std::string> Parameters(const std::string& text) {
    std::multiset<std::string> found;
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                     std::isdigit(static_cast<unsigned char>(text[end]))))
            end++;
        if (end > at + 1 && end < text.size() && text[end] == '}') found.insert(text.substr(at, end - at + 1));
    }
    return found;
}

// Every "Menu/..." literal in the program's sources, and the rebinding labels the screens build
// from the action table's names.
std::set<std::string> TermsTheCodeUses() {
    std::set<std::string> used;
    for (const char* root : {"src", "engine", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KESTROW_SOURCE_DIR) / root)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string text = ReadFile(entry.path());
            for (const std::string& term : MenuLiterals(text)) used.insert(term);
        }
    }
    EXPECT_TRUE(engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
    for (const std::string_view name : ControlBinding::bindingActions) {
        const engine::input::InputAction* a = engine::input::GetConfiguration().FindAction(name);
        if (!a) continue;
        for (const std::string& label : {a->descriptiveName, a->positiveName, a->negativeName}) {
            if (!label.empty()) used.insert(std::string(BindingRow::kTermPrefix) + label);
        }
    }
    engine::input::ResetForTests();
    return used;
}

class TermsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocalizationManager::ResetForTests();
        std::string error;
        ASSERT_TRUE(LocalizationManager::LoadTable(KESTROW_SOURCE_DIR "/assets/localization/terms.tsv", &error))
            << error;
    }
    void TearDown() override { LocalizationManager::ResetForTests(); }

    // The table's own text of a term in a language, without the fallback to the first language.
    static std::string Raw(const std::string& term, const std::string& language) {
        const std::string text = LocalizationManager::GetTranslation(term, nullptr, language);
        return text == term ? std::string() : text;
    }
    static std::set<std::string> TableTerms() {
        std::set<std::string> terms;
        std::istringstream lines(ReadFile(KESTROW_SOURCE_DIR "/assets/localization/terms.tsv"));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#' || line.rfind("Term\t", 0) == 0) continue;
            terms.insert(line.substr(0, line.find('\t')));
        }
        return terms;
    }
};

TEST_F(TermsTest, TheTableShipsItsLanguagesAndTheCodesTermsInEachOfThem) {
    EXPECT_EQ(LocalizationManager::GetAllLanguages(), kShipped);
    const std::set<std::string> used = TermsTheCodeUses();
    const std::set<std::string> table = TableTerms();
    for (const std::string& term : used) {
        EXPECT_TRUE(table.count(term)) << "not in the table: " << term;
        for (const std::string& language : kShipped)
            EXPECT_FALSE(Raw(term, language).empty()) << term << " in " << language;
    }
    for (const std::string& term : table) {
        EXPECT_TRUE(used.count(term) || kForPanelsToCome.count(term)) << "no code uses " << term;
    }
}

TEST_F(TermsTest, TranslationsKeepTheirParametersAndAreNotTheEnglishCopied) {
    // Words that read the same in a language as in English.
    const std::set<std::pair<std::string, std::string>> same = {
        {"Menu/Dialogs/AffirmativeButtonAlternative", "German"},
        {"Menu/Dialogs/AffirmativeButtonAlternative", "French"},
        {"Menu/Dialogs/AffirmativeButtonAlternative", "Portuguese (Brazil)"},
        {"Menu/Dialogs/NegativeButton", "Spanish"},
        {"Menu/Controls/Gamepad", "German"},
        {"Menu/Controls/Status/Idle", "German"},
        {"Menu/Controls/Status/Idle", "French"},
        {"Menu/Controls/Status/Idle", "Spanish"},
        {"Menu/Controls/Status/Idle", "Portuguese (Brazil)"},
        {"Menu/Controls/Status/Idle", "Russian"},
        {"Input/Zoom", "French"},
        {"Input/Zoom", "Spanish"},
        {"Input/Zoom", "Portuguese (Brazil)"},
        {"Menu/Legend/Menu", "French"},
        {"Menu/Legend/Menu", "Portuguese (Brazil)"},
    };
    for (const std::string& term : TableTerms()) {
        const std::string english = Raw(term, "English");
        const std::multiset<std::string> wanted = Parameters(english);
        for (const std::string& language : kShipped) {
            const std::string text = Raw(term, language);
            EXPECT_EQ(Parameters(text), wanted) << term << " in " << language;
            if (language != "English" && !term.starts_with("Menu/UIScale") && term != "Menu/Language/Untranslated" &&
                !same.count({term, language})) {
                EXPECT_NE(text, english) << term << " in " << language << " is the English text";
            }
        }
    }
}

TEST_F(TermsTest, TheFontHasEveryCharacterTheTextsUse) {
    engine::ui::Font::SetAssetDir(KESTROW_ASSET_DIR);
    const std::shared_ptr<engine::ui::Font> font = engine::ui::Font::Default();
    ASSERT_NE(font, nullptr);
    // A character the font lacks is drawn as the replacement character.
    const unsigned replacement = font->Glyph(U'\uFFFD').index;
    std::set<char32_t> seen;
    for (const std::string& term : TableTerms()) {
        for (const std::string& language : kShipped) {
            for (char32_t c : engine::ui::DecodeUtf8(Raw(term, language))) {
                if (c == U' ' || !seen.insert(c).second) continue;
                const engine::ui::GlyphInfo& g = font->Glyph(c);
                EXPECT_NE(g.index, replacement) << "U+" << std::hex << static_cast<uint32_t>(c) << " in " << term;
                EXPECT_TRUE(g.drawable) << "U+" << std::hex << static_cast<uint32_t>(c) << " in " << term;
            }
        }
    }
    // The scripts that matter are all there.
    for (char32_t c : {U'ß', U'ä', U'ç', U'ã', U'é', U'ñ', U'¿', U'ё', U'Я', U'’', U'×', U'←', U'↑'})
        EXPECT_TRUE(seen.count(c));
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
