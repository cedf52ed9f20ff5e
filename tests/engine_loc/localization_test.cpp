// The term table, translation with parameters and the localised label.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/loc/localization.h"
#include "engine/ui/font.h"
#include "engine/ui/text.h"

namespace kestrow_test {
namespace {

using engine::loc::LocalizationManager;
using engine::loc::Parameters;

class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = std::make_unique<engine::Runtime>(clock);
        LocalizationManager::ResetForTests();
        engine::ui::Font::SetAssetDir(KESTROW_ASSET_DIR);
        // The rows differ on purpose: OnlyEnglish has no German cell, and the # row is not a term.
        // In Lines the table itself holds a backslash and an n, which load as a line break, while
        // a doubled backslash loads as one backslash, so the second n stays a plain letter.
        ASSERT_TRUE(
            LocalizationManager::LoadTableText("Term\tEnglish\tGerman\n"
                                               "# a comment\n"
                                               "Greeting\tHello {NAME}\tHallo {NAME}\n"
                                               "OnlyEnglish\tPlain\n"
                                               "Lines\tone\\ntwo\\\\n\tEins\n"));
    }
    void TearDown() override { LocalizationManager::ResetForTests(); }
    // Declared before runtime, so it is destroyed after it; the runtime is built from this clock.
    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> runtime;
};

// A term without a cell in the asked language falls back to English, and an unknown term comes
// back as its own name. Null parameters leave the placeholders in the text as they are.
TEST_F(LocalizationTest, TranslationsFallBackAndFillParameters) {
    const Parameters name{{"NAME", "Ada"}};
    struct Case {
        const char* language;
        const char* term;
        const Parameters* params;
        std::string expected;
    } cases[] = {
        {"English", "Greeting", &name, "Hello Ada"},          {"German", "Greeting", &name, "Hallo Ada"},
        {"German", "Greeting", nullptr, "Hallo {NAME}"},      {"German", "OnlyEnglish", nullptr, "Plain"},
        {"English", "Missing/Term", nullptr, "Missing/Term"}, {"English", "Lines", nullptr, "one\ntwo\\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalizationManager::GetTranslation(c.term, c.params, c.language), c.expected)
            << c.language << " " << c.term;
    }
    // Inserted values are not scanned again: {B} becomes the text {A}, which stays although A has
    // a value. The unclosed {C is copied unchanged.
    EXPECT_EQ(LocalizationManager::ApplyParameters("{A}{B} {C", {{"A", "1"}, {"B", "{A}"}}), "1{A} {C");
}

// The label is never told to refresh by the test. Setting a term, a parameter or the language must
// each update the Text on the same object at once.
TEST_F(LocalizationTest, LanguageChangesReRenderLocalisedLabels) {
    EXPECT_EQ(LocalizationManager::CurrentLanguage(), "English");
    engine::GameObject& o = engine::GameObject::Create("Label");
    auto& text = o.AddComponent<engine::ui::Text>();
    auto& params = o.AddComponent<engine::loc::LocalizationParamsManager>();
    auto& localize = o.AddComponent<engine::loc::Localize>();
    params.SetParameterValue("NAME", "Bo");
    localize.SetTerm("Greeting");
    EXPECT_EQ(text.text(), "Hello Bo");
    int events = 0;
    // Connected after SetTerm, so the first rendering cannot be part of the count. The connection
    // ends with the scope, before the captured counter goes away.
    engine::ScopedConnection c = LocalizationManager::onLocalize().AddScoped([&] { events++; });
    EXPECT_TRUE(LocalizationManager::SetCurrentLanguage("German"));
    EXPECT_EQ(text.text(), "Hallo Bo");
    // Choosing the current language again succeeds without an event, and an unknown one fails and
    // leaves German in place, which the later "Hallo Cy" also shows.
    EXPECT_TRUE(LocalizationManager::SetCurrentLanguage("German"));
    EXPECT_FALSE(LocalizationManager::SetCurrentLanguage("Klingon"));
    EXPECT_EQ(events, 1) << "only a real change is announced";
    params.SetParameterValue("NAME", "Cy");
    EXPECT_EQ(text.text(), "Hallo Cy");
}

TEST_F(LocalizationTest, MalformedTablesAreRefusedAndTheOldOneStays) {
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {"Key\tEnglish\nA\tb\n", "first line"},
        {"Term\tEnglish\nA\tb\tc\n", "line 2"},
        {"Term\tEnglish\n\tnameless\n", "line 2"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(LocalizationManager::LoadTableText(c.text, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // Read after all four refusals: the term is in the table from SetUp and in none of the refused
    // ones, so finding it proves that no attempt cleared the old table.
    EXPECT_EQ(LocalizationManager::GetTranslation("OnlyEnglish"), "Plain");
}

TEST_F(LocalizationTest, TheShippedTableHoldsTheTermsTheInterfaceUses) {
    std::string error;
    ASSERT_TRUE(LocalizationManager::LoadTable(std::string(KESTROW_ASSET_DIR) + "/localization/terms.tsv", &error))
        << error;
    EXPECT_EQ(LocalizationManager::GetAllLanguages().front(), "English");
    for (const char* term :
         {"Menu/UIScale", "Menu/SaveCountReached", "Menu/Clipboard/DoesNotWork", "Menu/Language/Untranslated",
          "Menu/Dialogs/AffirmativeButton", "Menu/LoadingInProcess", "Menu/SaveMenuSlotsUsed"}) {
        EXPECT_TRUE(LocalizationManager::HasTerm(term)) << term;
    }
    // Without parameters the raw pattern comes back. The decimal sign belongs to the pattern, so 1
    // and 2 give 1.2 in English and 1,2 in German.
    EXPECT_EQ(LocalizationManager::GetTranslation("Menu/UIScale", nullptr), "{STRING1}.{STRING2}×");
    const Parameters p{{"STRING1", "1"}, {"STRING2", "2"}};
    EXPECT_EQ(LocalizationManager::GetTranslation("Menu/UIScale", &p), "1.2×");
    EXPECT_EQ(LocalizationManager::GetTranslation("Menu/UIScale", &p, "German"), "1,2×");
}

}  // namespace
}  // namespace kestrow_test
