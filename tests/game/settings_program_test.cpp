// The program's interface language at start: the device's, or a shipped variant of it, and a
// language the player chose over both in the next run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/loc/localization.h"
#include "persistence/settings_data.h"
#include "program_run.h"
#include "services/save/save_services.h"
#include "ui/settings_menu.h"

namespace Kestrow::GameTest {
namespace {

// The device's language for one scope; the test main's English comes back after it.
class DeviceLanguage {
public:
    explicit DeviceLanguage(const char* locale) { setenv("LANGUAGE", locale, 1); }
    ~DeviceLanguage() { setenv("LANGUAGE", "en_GB", 1); }
    DeviceLanguage(const DeviceLanguage&) = delete;
    DeviceLanguage& operator=(const DeviceLanguage&) = delete;
};

TEST(SettingsProgram, TheDevicesLanguageOrAShippedVariantOfItIsCurrentFromTheStart) {
    struct Case {
        const char* locale;
        const char* language;
    };
    const std::vector<Case> cases = {
        {"pt_PT", "Portuguese (Brazil)"},  // Portugal's is not shipped
        {"de_AT", "German"},
        {"ru_RU", "Russian"},
        {"it_IT", "English"},  // nothing Italian ships: the table's first stays
    };
    for (const Case& c : cases) {
        const DeviceLanguage device(c.locale);
        ProgramRun run(160, 90, false);
        ASSERT_TRUE(run.Boot()) << c.locale;
        EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), c.language) << c.locale;
        EXPECT_EQ(run.world().saveSystem->settingsData().language, "") << c.locale;
    }
}

TEST(SettingsProgram, ALanguageChosenOverTheDevicesIsKeptForTheNextRun) {
    const DeviceLanguage device("de_DE");
    kestrow_test::TempDataFolder home;
    {
        ProgramRun run(160, 90, false, &home);
        ASSERT_TRUE(run.Boot());
        ASSERT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "German");
        ASSERT_NE(run.hub().settingsMenu, nullptr);
        Ui::LanguageButtons* row = run.hub().settingsMenu->gameObject().GetComponentInChildren<Ui::LanguageButtons>(true);
        ASSERT_NE(row, nullptr);
        row->SetLanguage("French");
        EXPECT_EQ(run.world().saveSystem->settingsData().language, "French");
        engine::Application::Quit();  // the settings are written on the way out
        ASSERT_TRUE(run.RunUntilQuit(60));
    }
    ProgramRun again(160, 90, false, &home);
    ASSERT_TRUE(again.Boot());
    EXPECT_EQ(again.world().saveSystem->settingsData().language, "French");
    EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "French");
}

}  // namespace
}  // namespace Kestrow::GameTest
