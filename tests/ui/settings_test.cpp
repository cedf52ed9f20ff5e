// The settings switches and the master volume, the interface-size selector, the grid overlays,
// the pin toggle, the language selector with the system-language table, and the control legend
// and controls pages opening and closing over the side menu and the settings panel.
#include <algorithm>
#include <string>
#include <vector>

#include "core/layer_master.h"
#include "engine/audio_mixer.h"
#include "engine/camera.h"
#include "engine/shader.h"
#include "engine/ui/text.h"
#include "input/orbital_camera.h"
#include "platform/keys.h"
#include "tests/support/fakes/persistence_fakes.h"
#include "tests/support/fakes/ui_fakes.h"
#include "ui/controls_pages.h"
#include "ui/screen_layout.h"
#include "ui/settings_menu.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

// Drives the settings widgets through the hub against a fake save system, dim and side menu. SetUp
// wires the fakes into the hub, a test adds its widgets and then calls SetUpHub, and invoking
// onSettingsLoaded hands the stored settings to them. Changes travel the other way, from a widget
// into saves.settings, and the shared call log shows whether the save system was told. Key events
// wait in a queue until the runtime polls the platform, so they take effect only when a frame
// runs. The language and page fixtures build on this one, while the plain tests call static
// functions without it.
class SettingsTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The directory macro has to be a string literal, because it is joined to the path by
        // adjacent-literal concatenation. A failed load ends SetUp here, before the hub gets its
        // player and fakes.
        ASSERT_TRUE(engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
        // Queued events are handed over once per poll and then dropped; without the clear, the
        // same key press would be delivered again on the next frame.
        runtime->onPollPlatform = [this] {
            engine::input::ProcessFrame(pending);
            pending.clear();
        };
        hub->player = &engine::input::GetPlayer(0);
        engine::GameObject& worldObject = engine::GameObject::Create("World");
        world = &worldObject.AddComponent<WorldMaster>();
        world->SetEnabled(false);  // the hub only reads its save system; the pipeline stays off
        world->saveSystem = &saves;
        // The fake writes its calls into the fixture's log, which is what Dirty() counts. The log
        // and the fakes are members, so they keep their contents if a test runs TearDown and SetUp
        // again.
        saves.log = &calls;
        hub->worldMaster = world;
        hub->dim = &dim;
        hub->sideMenu = &side;
    }
    // A page with a canvas group under the canvas.
    template <class T>
    T& AddPage(const char* name) {
        // The rectangle and the canvas group go on before T, so they already exist when T is
        // created and can be found on its object.
        engine::GameObject& o = engine::GameObject::Create(name, &canvasObject->transform());
        o.AddComponent<engine::ui::RectTransform>();
        o.AddComponent<engine::ui::CanvasGroup>();
        return o.AddComponent<T>();
    }
    // A switch row: the toggle, its button and a tick with a canvas group.
    ToggleButton& AddToggle(ToggleButton::Function f) {
        engine::GameObject& o = engine::GameObject::Create("Toggle", &canvasObject->transform());
        o.AddComponent<engine::ui::RectTransform>();
        o.AddComponent<BaseButton>();
        ToggleButton& t = o.AddComponent<ToggleButton>();
        engine::GameObject& tick = engine::GameObject::Create("Tick", &o.transform());
        tick.AddComponent<engine::ui::CanvasGroup>();
        t.tick = &tick;
        t.function = f;
        // The two clips have the same name and samples, so a test can tell them apart only by
        // which object it was given.
        t.onClip = std::make_shared<engine::AudioClip>("clip", 48000, 1, std::vector<float>(8, 0.0f));
        t.offClip = std::make_shared<engine::AudioClip>("clip", 48000, 1, std::vector<float>(8, 0.0f));
        return t;
    }
    // Down and up go into separate frames, so the input sees a full press and release. Two frames
    // have passed on return and the key is up, ready for another press.
    void Press(engine::KeyCode key) {
        pending.push_back(engine::RawEvent::Key(key, true));
        Frame();
        pending.push_back(engine::RawEvent::Key(key, false));
        Frame();
    }
    // The count runs from the start of the fixture. A test that has already caused writes compares
    // against an earlier reading instead of expecting a small number.
    int Dirty() const { return calls.Count("SaveSystem.SetSettingsDirty"); }

    std::vector<engine::RawEvent> pending;
    Fakes::CallLog calls;
    Fakes::FakeSaveSystem saves;
    Fakes::FakeDim dim;
    Fakes::FakeSideMenu side;
    WorldMaster* world = nullptr;
};

// ---- Switches and volume ----

TEST_F(SettingsTest, AToggleAnnouncesTheValueItIsAboutToTakeAndAppliesIt) {
    ToggleButton& full = AddToggle(ToggleButton::Function::Fullscreen);
    // The stored value is set before the load event, since that event is when the toggle takes it
    // over.
    saves.settings.fullscreen = false;
    SetUpHub();
    hub->onSettingsLoaded.Invoke();
    Seconds(0.5f);
    ButtonAudio::AudioData sound;
    full.ModifyAudioData(sound, ButtonAudio::SoundType::click);
    EXPECT_EQ(sound.clip, full.onClip);  // off now: the click says "on"
    full.GetComponent<BaseButton>()->Click();
    EXPECT_TRUE(saves.settings.fullscreen);
    EXPECT_TRUE(engine::Screen::fullScreen);
    EXPECT_EQ(Dirty(), 1);
    // No frame has run since the click, so the clip has to follow the new target and not the
    // tick's progress.
    full.ModifyAudioData(sound, ButtonAudio::SoundType::click);
    EXPECT_EQ(sound.clip, full.offClip);
    // The setting and the screen mode change within the click itself, but the tick is read only
    // after it has had time to appear.
    Seconds(0.5f);
    EXPECT_TRUE(full.tick->activeSelf());
    full.GetComponent<BaseButton>()->Click();
    EXPECT_FALSE(saves.settings.fullscreen);
    EXPECT_FALSE(engine::Screen::fullScreen);
}

TEST_F(SettingsTest, TheVSyncSwitchSetsTheSwapCountAndTheMobileHideKeepsNoSetting) {
    ToggleButton& vsync = AddToggle(ToggleButton::Function::vSync);
    ToggleButton& hide = AddToggle(ToggleButton::Function::HideUIMobile);
    engine::GameObject& pinsObject = engine::GameObject::Create("Pins", &canvasObject->transform());
    hub->pinnedUiMobile = &pinsObject.AddComponent<PinnedUiMobile>();
    SetUpHub();
    // Hidden by hand after the hub is set up, so that the switch starts from off and its first
    // toggle has to show the object.
    pinsObject.SetActive(false);
    hub->onSettingsLoaded.Invoke();
    vsync.Toggle();
    EXPECT_TRUE(saves.settings.vSync);
    EXPECT_EQ(engine::QualitySettings::vSyncCount, 1);  // every blank
    vsync.Toggle();
    EXPECT_FALSE(saves.settings.vSync);
    EXPECT_EQ(engine::QualitySettings::vSyncCount, 0);  // none
    // Leaves vSync on, so the snapshot below differs from the settings at load and a reset by the
    // other switch would show up too.
    vsync.Toggle();
    const SettingsData before = saves.settings;
    const int dirty = Dirty();
    EXPECT_FALSE(hide.enabledState.targetBool());
    hide.Toggle();
    EXPECT_TRUE(pinsObject.activeSelf());
    EXPECT_TRUE(hide.enabledState.targetBool());
    EXPECT_EQ(saves.settings, before);
    EXPECT_EQ(Dirty(), dirty);
}

TEST_F(SettingsTest, VolumeLevelsRoundToEvenAndMapToDecibels) {
    EXPECT_EQ(SoundButton::LevelOf(0.5f), 64);  // 63.5
    // Input is clamped to 0..1 before scaling, so a level stays within 0..127 and can never spill
    // into bit 0x80, which says whether the sound is on.
    EXPECT_EQ(SoundButton::LevelOf(2.0f), 127);
    EXPECT_EQ(SoundButton::LevelOf(-1.0f), 0);
    // 255 is the on bit plus level 127: 127/127 * 0.9999 + 0.0001 = 1, whose logarithm is 0.
    EXPECT_FLOAT_EQ(SoundButton::DecibelsOf(255), 0.0f);
    // On at level 0 leaves only the 0.0001 offset, and 20 * log10(0.0001) = -80. The offset keeps
    // the logarithm finite.
    EXPECT_FLOAT_EQ(SoundButton::DecibelsOf(0x80), -80.0f);
    EXPECT_FLOAT_EQ(SoundButton::DecibelsOf(127), -80.0f);  // off, whatever the level
    // Level 64 gives about 0.504, so roughly -5.95 dB.
    EXPECT_NEAR(SoundButton::DecibelsOf(0x80 | 64), 20.0f * std::log10(64.0f / 127.0f * 0.9999f + 0.0001f), 1e-5f);
}

TEST_F(SettingsTest, SoundOffAndItsLevelSurviveARestartAndDriveTheMixer) {
    // Built by a lambda because the test needs the button twice: the second run starts from a
    // fresh scene. The slider is put under the button before SetUpHub.
    auto makeButton = [&] {
        engine::GameObject& o = engine::GameObject::Create("Sound", &canvasObject->transform());
        o.AddComponent<engine::ui::RectTransform>();
        SoundButton& b = o.AddComponent<SoundButton>();
        Widgets::MakeSlider(o, "Slider", {200, 30}, Style::sea);
        return &b;
    };
    SoundButton* sound = makeButton();
    SetUpHub();
    hub->onSettingsLoaded.Invoke();
    // 0.5 becomes level 64, and with the on bit the byte is 128 + 64 = 192.
    sound->slider()->SetValue(0.5f);
    EXPECT_EQ(saves.settings.audioVolume, 0x80 | 64);
    // Switching off clears just the top bit, 192 to 64, so the level survives in the lower seven
    // bits.
    sound->Button_Toggle();
    EXPECT_EQ(saves.settings.audioVolume, 64);
    float db = 0.0f;
    ASSERT_TRUE(engine::Runtime::Current().audio().GetFloat("MasterVolume", db));
    EXPECT_FLOAT_EQ(db, -80.0f);

    // A new run reads the stored byte: still off, the level where it was.
    const uint8_t stored = saves.settings.audioVolume;
    // The restart is played by tearing the fixture down and setting it up by hand. Pointers into
    // the first run must not be used afterwards, which is why the button is made again.
    TearDown();
    SetUp();
    saves.settings.audioVolume = stored;
    sound = makeButton();
    SetUpHub();
    hub->onSettingsLoaded.Invoke();
    EXPECT_FALSE(sound->soundState.targetBool());
    // The slider comes back at 64/127, about 0.5039, and not at the original 0.5, because only the
    // rounded level is stored.
    EXPECT_NEAR(sound->slider()->GetValue(), 64.0f / 127.0f, 1e-6f);
    sound->Button_Toggle();
    ASSERT_TRUE(engine::Runtime::Current().audio().GetFloat("MasterVolume", db));
    EXPECT_NEAR(db, SoundButton::DecibelsOf(0x80 | 64), 1e-5f);
}

// ---- Interface size ----

TEST_F(SettingsTest, TheFirstLoadShowsTheStoredSizeWithoutWritingIt) {
    ScaleUiButtons& scale = AddPage<ScaleUiButtons>("Scale");
    engine::GameObject& label = engine::GameObject::Create("Label", &scale.transform());
    label.AddComponent<engine::ui::RectTransform>();
    label.AddComponent<engine::ui::Text>();
    scale.localize = &label.AddComponent<engine::loc::Localize>();
    scale.localizationParamsManager = &label.AddComponent<engine::loc::LocalizationParamsManager>();
    int changes = 0;
    SetUpHub();
    // The event is static and the lambda refers to a local counter, so the connection has to end
    // with this scope.
    engine::ScopedConnection c = UiMaster::onScaleChange.AddScoped([&] { changes++; });
    hub->onSettingsLoaded.Invoke();
    // A size of 100 percent is split into the whole part 1 and the tenth 0, which the label's term
    // joins into the text checked below.
    EXPECT_EQ(scale.localizationParamsManager->parameters().at("STRING1"), "1");
    EXPECT_EQ(scale.localizationParamsManager->parameters().at("STRING2"), "0");
    EXPECT_EQ(label.GetComponent<engine::ui::Text>()->text(), "1.0×");
    // Loading announces the scale once so that listeners can apply it, yet leaves the save system
    // alone.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Dirty(), 0);

    // The ends do nothing; a stored size off the steps starts below the first.
    struct Case {
        uint8_t stored;
        bool left;
        uint8_t after;
        int writes;
    };
    // 70 and 150 are the ends. 75 is on no step: left has nowhere to go, and right lands on the
    // first step, 70, even though that is smaller. 120 is on a step, so right moves to the next,
    // 130.
    for (const Case& k : {Case{70, true, 70, 0}, Case{150, false, 150, 0}, Case{75, true, 75, 0},
                          Case{75, false, 70, 1}, Case{120, false, 130, 1}}) {
        saves.settings.uiSizePercentage = k.stored;
        // Each load announces the scale as well, so the change counter is reset after it and the
        // dirty count is taken as a difference.
        hub->onSettingsLoaded.Invoke();
        const int dirty = Dirty();
        changes = 0;
        scale.ChangeScale(k.left);
        // The cast makes the failure message print a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(saves.settings.uiSizePercentage, k.after) << int(k.stored);
        EXPECT_EQ(Dirty() - dirty, k.writes) << int(k.stored);
        EXPECT_EQ(changes, k.writes) << int(k.stored);
    }
}

TEST(InterfaceSize, AStoredByteOutsideTheStepsIsDrawnAtTheNearestEnd) {
    EXPECT_FLOAT_EQ(UiScaler::AppliedSizeFactor(0), 0.7f);  // would collapse the interface
    EXPECT_FLOAT_EQ(UiScaler::AppliedSizeFactor(255), 1.5f);
    // A size between the ends is used as it is, even when the selector has no step for it.
    EXPECT_FLOAT_EQ(UiScaler::AppliedSizeFactor(75), 0.75f);
}

// ---- Grid and pins ----

TEST_F(SettingsTest, TheGridLayerIsDrawnWhileEitherOverlayShows) {
    OrbitalCamera& orbit = engine::GameObject::Create("Orbit").AddComponent<OrbitalCamera>();
    orbit.cam = &engine::GameObject::Create("Camera").AddComponent<engine::Camera>();
    // All layers but the grid are on at the start, so the checks below see only what the overlays
    // do to the grid bits.
    orbit.cam->cullingMask = ~static_cast<uint32_t>(LayerMaster::gridMask);
    hub->orbitalCamera = &orbit;
    GridButtons& grid = AddPage<GridButtons>("Grid");
    grid.onClip = std::make_shared<engine::AudioClip>("clip", 48000, 1, std::vector<float>(8, 0.0f));
    grid.offClip = std::make_shared<engine::AudioClip>("clip", 48000, 1, std::vector<float>(8, 0.0f));
    SetUpHub();
    const uint32_t gridMask = static_cast<uint32_t>(LayerMaster::gridMask);
    EXPECT_EQ(orbit.cam->cullingMask & gridMask, 0u);
    EXPECT_EQ(engine::Shader::GetGlobalVector(GridButtons::showGrid), glm::vec4(0.0f));
    ButtonAudio::AudioData sound;
    grid.ModifyAudioData(sound, ButtonAudio::SoundType::click);
    EXPECT_EQ(sound.clip, grid.onClip);
    grid.Button_Toggle0();
    // Two frames start the fade without finishing it, so the shader value lies strictly between 0
    // and 1 while the layer is already drawn.
    Frames(2);
    const glm::vec4 v = engine::Shader::GetGlobalVector(GridButtons::showGrid);
    EXPECT_GT(v.x, 0.0f);
    EXPECT_LT(v.x, 1.0f);
    EXPECT_EQ(v.z, v.x);
    EXPECT_EQ(orbit.cam->cullingMask & gridMask, gridMask);
    grid.ModifyAudioData(sound, ButtonAudio::SoundType::click);
    EXPECT_EQ(sound.clip, grid.offClip);
    Seconds(1.0f);
    // Switching off must not drop the layer at once, or the overlay would vanish in the middle of
    // its fade. The mask is cleared only when the shader value has reached zero.
    grid.DisableGrid();
    Frames(2);
    EXPECT_EQ(orbit.cam->cullingMask & gridMask, gridMask);  // still fading out
    Seconds(1.0f);
    EXPECT_EQ(orbit.cam->cullingMask & gridMask, 0u);
    EXPECT_EQ(engine::Shader::GetGlobalVector(GridButtons::showGrid), glm::vec4(0.0f));
}

TEST_F(SettingsTest, UnpinningWhileTheSideMenuIsOpenKeepsItsTabUntilItCloses) {
    PinUiButton& pin = AddPage<PinUiButton>("Pin");
    pin.palettePinTarget = &engine::GameObject::Create("Palette", &canvasObject->transform());
    pin.sideMenuPinTarget = &engine::GameObject::Create("SideTab", &canvasObject->transform());
    SetUpHub();
    side.Open();
    // The pin starts on, so this toggle unpins. The palette lets go immediately, while the side
    // menu's tab waits for the menu.
    pin.Button_Toggle0();
    EXPECT_FALSE(pin.palettePin()->pinned);
    EXPECT_TRUE(pin.sideMenuPin()->pinned);
    // Closing is what releases the tab, within the call and without a frame. With the menu closed,
    // the next toggle moves both pins together.
    side.Close();
    EXPECT_FALSE(pin.sideMenuPin()->pinned);
    pin.Button_Toggle0();
    EXPECT_TRUE(pin.palettePin()->pinned);
    EXPECT_TRUE(pin.sideMenuPin()->pinned);
}

// ---- Languages ----

class LanguageTest : public SettingsTest {
protected:
    // Languages whose native names sort as listed; "English" is the table's first.
    void UseTable(const std::vector<std::string>& names) {
        // Builds a tab-separated table. For B and C the header row is Term, B, C and the second
        // row is the term, B native, C native. The shared suffix leaves the native names in the
        // same order as the language names.
        std::string table = "Term";
        for (const std::string& n : names) table += "\t" + n;
        table += "\nMenu/Language/Untranslated";
        for (const std::string& n : names) table += "\t" + n + " native";
        ASSERT_TRUE(engine::loc::LocalizationManager::LoadTableText(table + "\n"));
    }
    LanguageButtons& Make(const std::string& systemLanguage) {
        LanguageButtons& b = AddPage<LanguageButtons>("Languages");
        // Set before SetUpHub so that the test decides the device language and not the machine it
        // runs on. UseTable has to run before Make, because the selector's list is already filled
        // when Make returns.
        b.systemLanguage = systemLanguage;
        SetUpHub();
        return b;
    }
};

TEST_F(LanguageTest, TheSystemsOwnLanguageIsStoredAsEmpty) {
    UseTable({"English", "German", "French"});
    LanguageButtons& b = Make("German");
    // The empty string stands for the device's own language and is already stored, so nothing is
    // written. French and then German again are two real changes, hence two writes below.
    b.SetLanguage("German");
    EXPECT_EQ(saves.settings.language, "");
    EXPECT_EQ(Dirty(), 0);
    b.SetLanguage("French");
    EXPECT_EQ(saves.settings.language, "French");
    EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "French");
    b.SetLanguage("German");
    EXPECT_EQ(saves.settings.language, "");
    EXPECT_EQ(Dirty(), 2);
    b.SetLanguage("Klingon");  // not offered: ignored
    EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "German");
}

TEST_F(LanguageTest, OnAPortugueseDeviceBrazilsPortugueseIsTheDevicesOwn) {
    UseTable({"English", "Portuguese (Brazil)"});
    LanguageButtons& b = Make("Portuguese");
    // English is chosen first so that the later empty value is a visible change and not just the
    // default.
    b.SetLanguage("English");
    EXPECT_EQ(saves.settings.language, "English");
    b.SetLanguage("Portuguese (Brazil)");
    EXPECT_EQ(saves.settings.language, "");
}

TEST_F(LanguageTest, AStoredEnglishOnAnEnglishDeviceIsRewrittenAtLoad) {
    UseTable({"English", "German"});
    // Naming the device's own language outright is replaced at load by the empty form, and this
    // correction counts as one write.
    saves.settings.language = "English";
    Make("English");
    hub->onSettingsLoaded.Invoke();
    EXPECT_EQ(saves.settings.language, "");
    EXPECT_EQ(Dirty(), 1);
}

TEST_F(LanguageTest, TheArrowsWrapAndALanguageOutsideTheListStartsAtAnEnd) {
    UseTable({"B", "C", "A"});
    LanguageButtons& b = Make("Unknown");
    ASSERT_EQ(b.languages, (std::vector<std::string>{"A", "B", "C"}));
    b.SetLanguage("B");
    // Each step starts where the last one ended: B goes right to C, C wraps to A, and A wraps left
    // to C.
    const std::vector<std::pair<bool, std::string>> steps = {{false, "C"}, {false, "A"}, {true, "C"}};
    for (const auto& [left, expected] : steps) {
        b.ChangeLanguage(left);
        EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), expected);
    }
    // The current language is none of the list's: right gives the first, left the one before last.
    b.languages = {"A", "C"};
    engine::loc::LocalizationManager::SetCurrentLanguage("B");
    b.ChangeLanguage(false);
    EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "A");
    // A missing language counts as position -1. Left makes it -2, and adding the count of 3 gives
    // 1, which is C. Three entries are needed here: with two, left would land on position 0, the
    // same as right.
    b.languages = {"A", "C", "X"};
    engine::loc::LocalizationManager::SetCurrentLanguage("B");
    b.ChangeLanguage(true);
    EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "C");  // position count - 2
    b.languages.clear();
    b.ChangeLanguage(false);  // nothing to move to, and no division by zero
    EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "C");
}

TEST_F(LanguageTest, AStoredLanguageNoLongerShippedIsIgnored) {
    UseTable({"English", "German"});
    // The current language is set first, so the test can tell that the load left it alone. The
    // stored name also stays, so ignoring it does not overwrite the player's choice.
    engine::loc::LocalizationManager::SetCurrentLanguage("German");
    saves.settings.language = "Dutch";
    Make("German");
    hub->onSettingsLoaded.Invoke();
    EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "German");
    EXPECT_EQ(saves.settings.language, "Dutch");
}

TEST(LanguageSort, NativeNamesSortByLetterWithoutCaseOrAccentAndCyrillicAfterLatin) {
    std::vector<LanguageButtons::S> list = {{"ru", "Русский"},  {"pt", "Português (Brasil)"},
                                            {"fr", "Français"}, {"es", "Español"},
                                            {"en", "English"},  {"de", "Deutsch"},
                                            {"x", "éa"},        {"y", "Eb"}};
    // The accented é counts as e, so éa comes before Eb. Compared as raw UTF-8 bytes it would
    // follow the names that start with a plain Latin letter.
    LanguageButtons::SortByNativeName(list);
    std::vector<std::string> order;
    for (const auto& s : list) order.push_back(s.englishName);
    EXPECT_EQ(order, (std::vector<std::string>{"de", "x", "y", "en", "es", "fr", "pt", "ru"}));
}

TEST(SystemLanguages, TheTableMapsEveryLanguageTheSystemNamesAndItsExceptions) {
    const auto& table = Localization::systemToKestrowLanguages();
    EXPECT_EQ(table.size(), 43u);
    namespace sdk = CorvaneStudios::CorvaneSDK;
    // The locales mix underscores, hyphens, script tags and an encoding suffix. An unknown code
    // falls back to English. The table does not consider what is shipped, so pt_BR gives
    // Portugal's variety here and the choice between variants is left to ShippedLanguageFor.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"de_DE.UTF-8", "German"},
        {"pt_BR", "Portuguese (Portugal)"},
        {"af", "Afrikkans"},
        {"zh-Hans-CN", "Chinese (Simplified)"},
        {"zh_TW", "Chinese (Traditional)"},
        {"hr_HR", "Croatian"},
        {"xx", "English"},
        {"ru_RU", "Russian"},
    };
    for (const auto& [locale, language] : cases) {
        const auto it = table.find(std::string(sdk::SystemLanguageName(sdk::LanguageFromLocale(locale))));
        // Stops the test before the iterator is dereferenced when the name has no entry.
        ASSERT_NE(it, table.end()) << locale;
        EXPECT_EQ(it->second, language) << locale;
    }
    EXPECT_EQ(table.count("Spanish (Latin America)"), 0u);
}

TEST(SystemLanguages, ADeviceLanguageThatIsNotShippedGetsAShippedVariantOfIt) {
    namespace sdk = CorvaneStudios::CorvaneSDK;
    // The cases keep pointers to these two lists, so both must outlive them.
    const std::vector<std::string> shipped = {"English", "German", "French", "Spanish", "Portuguese (Brazil)",
                                              "Russian"};
    const std::vector<std::string> bothPortuguese = {"English", "Portuguese (Brazil)", "Portuguese (Portugal)"};
    struct Case {
        const char* locale;
        const std::vector<std::string>* table;
        const char* language;  // empty: none, the current language stays
    };
    const std::vector<Case> cases = {
        {"pt_PT.UTF-8", &shipped, "Portuguese (Brazil)"},  // Portugal's is not shipped: Brazil's before English
        {"pt_BR", &shipped, "Portuguese (Brazil)"},
        {"pt_PT", &bothPortuguese, "Portuguese (Portugal)"},  // the exact one wins over a variant listed first
        {"de_AT", &shipped, "German"},
        {"ru_RU", &shipped, "Russian"},
        {"xx", &shipped, "English"},
        {"it_IT", &shipped, ""},  // no Italian of any kind
    };
    const auto& table = Localization::systemToKestrowLanguages();
    for (const Case& c : cases) {
        const auto it = table.find(std::string(sdk::SystemLanguageName(sdk::LanguageFromLocale(c.locale))));
        ASSERT_NE(it, table.end()) << c.locale;
        // Two steps: the table names the language, then the shipped list decides. pt_PT gives
        // Portuguese (Portugal), which is absent from the first list, so the other Portuguese
        // entry is taken; Italian has no relative there and gives an empty result.
        EXPECT_EQ(Localization::ShippedLanguageFor(it->second, *c.table), c.language) << c.locale;
    }
    // An empty name must give no language, and not match some shipped entry by accident.
    EXPECT_EQ(Localization::ShippedLanguageFor("", shipped), "");
}

// ---- The legend and the controls pages ----

class PagesTest : public SettingsTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it provides the canvas and the wired hub. The
        // settings page is then given to the hub before SetUpHub, which these tests therefore do
        // not call themselves.
        SettingsTest::SetUp();
        settings = &AddPage<SettingsMenu>("Settings");
        hub->settingsMenu = settings;
        legend = &AddPage<ControlLegend>("Legend");
        page = &AddPage<GenericControlsMenu>("Page");
        SetUpHub();
        Frame();
    }
    SettingsMenu* settings = nullptr;
    ControlLegend* legend = nullptr;
    GenericControlsMenu* page = nullptr;
};

TEST_F(PagesTest, TheLegendReturnsToWhereItWasOpenedFrom) {
    struct Case {
        bool fromSideMenu;
        engine::KeyCode close;  // Escape cancels, Tab is the menu, F1 the legend
        bool settingsOpenAfter;
        IDim::State dimAfter;
    };
    // Returning to the side menu clears the dim, while returning to the settings panel leaves it
    // at Dim. Both F1 and Tab are tried from the settings, and both lead back there.
    for (const Case& k : {Case{true, engine::KeyCode::Escape, false, IDim::State::Clear},
                          Case{false, engine::KeyCode::F1, true, IDim::State::Dim},
                          Case{false, engine::KeyCode::Tab, true, IDim::State::Dim}}) {
        if (k.fromSideMenu) side.Open();
        else settings->Open();
        Seconds(0.5f);
        // Opening the legend closes the side menu and asks for the darkest dim within the call,
        // before a frame runs.
        legend->Open();
        EXPECT_FALSE(side.open.targetBool());
        EXPECT_EQ(dim.states.back(), IDim::State::Dark);
        Seconds(0.5f);
        Press(k.close);
        EXPECT_FALSE(legend->openState.targetBool());
        EXPECT_EQ(side.open.targetBool(), k.fromSideMenu);
        EXPECT_EQ(settings->openState.targetBool(), k.settingsOpenAfter);
        EXPECT_EQ(dim.states.back(), k.dimAfter);
        // Closes both places the legend can be opened from and lets them settle, so the next case
        // starts with nothing open.
        hub->CloseEverything();
        side.Close();
        Seconds(0.5f);
    }
}

TEST_F(PagesTest, AnotherBlockingLayerClosesTheLegend) {
    legend->Open();
    Seconds(0.5f);
    UpdateState dialog;
    hub->AddMenuStateState(dialog, MenuState::DialogWindow);
    // Raising another state in the hub is enough: the legend closes without a key press or a
    // frame.
    dialog.SetTargetBool(true);
    EXPECT_FALSE(legend->openState.targetBool());
}

TEST_F(PagesTest, CancelOnAControlsPageReturnsToSettingsUnlessAKeyIsListenedFor) {
    page->Open();
    EXPECT_FALSE(settings->openState.targetBool());
    Seconds(0.5f);
    UpdateState listening;
    hub->AddMenuStateState(listening, MenuState::ControlListening);
    // While a key is being listened for, Escape may be the key to bind, so the page must not treat
    // it as cancel. Once the state is lowered, the same key closes the page.
    listening.SetTargetBool(true);
    Press(engine::KeyCode::Escape);
    EXPECT_TRUE(page->openState.targetBool());
    listening.SetTargetBool(false);
    Press(engine::KeyCode::Escape);
    EXPECT_FALSE(page->openState.targetBool());
    EXPECT_TRUE(settings->openState.targetBool());
    EXPECT_EQ(dim.states.back(), IDim::State::Dim);
    Seconds(0.5f);
    // Cancel has just brought the settings back, so they are closed again to leave the page alone
    // for the second half.
    settings->Close(false);
    page->Open();
    Seconds(0.5f);
    // The menu key leaves altogether: unlike cancel, it does not bring the settings back, and the
    // dim is cleared. On the legend the same key returns to the settings.
    Press(engine::KeyCode::Tab);
    EXPECT_FALSE(page->openState.targetBool());
    EXPECT_FALSE(settings->openState.targetBool());
    EXPECT_EQ(dim.states.back(), IDim::State::Clear);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
