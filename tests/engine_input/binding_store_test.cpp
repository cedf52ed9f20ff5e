/*
 * Saves, loads and damages the player's bindings file and checks which bindings end up in the live
 * maps. The fixture gives each test a new temporary folder as the data folder and points the store
 * at the path derived from it. Tests change a binding in memory, save or write a file, then reset
 * or disturb the maps before loading, so that the result can only have come from the file or from
 * the defaults. Pads add one more step, since their bindings must find the right joystick again
 * after its id has changed.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input/binding_store.h"
#include "input_fixture.h"

namespace engine::input::testing {
namespace {

namespace fs = std::filesystem;

class Store : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // mkdtemp writes the folder's real name over the X characters, so it needs a string it can
        // change, and dir is taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "kestrow-bindings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        Application::persistentDataPath = dir.string();
        path = (dir / "input" / "bindings.xml").string();
        // The default path is built from persistentDataPath, so that has to be set first. The
        // "input" folder inside it does not exist yet; Save creates it.
        UserBindings().SetPath(DefaultBindingsPath());
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form does not throw, so a failed clean-up cannot break off the rest of
        // the teardown.
        fs::remove_all(dir, ec);
        InputTest::TearDown();
    }

    ControllerMap* Keys() const { return player().GetMap(ControllerType::Keyboard, 0, "Default", "Default"); }
    ControllerMap* PadMap() const { return player().GetMap(ControllerType::Joystick, 0, "Default", "Default"); }
    // The names come in the order of the map's bindings, and the tests compare that order too.
    static std::vector<std::string> Elements(const ControllerMap* map, const char* action) {
        std::vector<std::string> names;
        for (const Binding* b : map->BindingsOf(GetConfiguration().FindAction(action)->id))
            names.push_back(b->ElementName());
        return names;
    }
    // BindingsOf gives read-only bindings, so the change goes through GetBinding with the same id.
    // Only the element changes, while id, side and position stay. The new name must be one that
    // exists for the map's controller type, and nothing happens if the old one is not bound.
    static void Rebind(ControllerMap* map, const char* action, const char* from, const char* to) {
        for (const Binding* b : map->BindingsOf(GetConfiguration().FindAction(action)->id)) {
            if (b->ElementName() == from) map->GetBinding(b->id)->element = *ElementFromName(map->type, to);
        }
    }
    void Write(const std::string& text) const {
        fs::create_directories(fs::path(path).parent_path());
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before a test loads it.
        std::ofstream(path) << text;
    }
    std::string Read() const {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
    std::string path;
};

TEST_F(Store, BindingsSurviveASaveAndALoadUnderTheDataFolder) {
    EXPECT_EQ(UserBindings().Path(), path);
    Rebind(Keys(), "Horizontal", "D", "L");
    ASSERT_TRUE(UserBindings().Save(player()));
    EXPECT_TRUE(fs::exists(path));
    // No temporary file is left beside the finished one.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_NE(Read().find("<inputBindings version=\"1\">"), std::string::npos);
    EXPECT_NE(Read().find("element=\"L\""), std::string::npos);

    // Brings D back in memory, so an L seen after the load must come from the file.
    player().LoadDefaultMaps(ControllerType::Keyboard);
    EXPECT_EQ(Elements(Keys(), "Horizontal"), (std::vector<std::string>{"D", "A", "RightArrow", "LeftArrow"}));
    player().SetMapsEnabled(false, "UI");
    ASSERT_TRUE(UserBindings().Load(player()));
    EXPECT_EQ(Elements(Keys(), "Horizontal"), (std::vector<std::string>{"L", "A", "RightArrow", "LeftArrow"}));
    // Which maps are on is the program's business, not the file's.
    EXPECT_FALSE(player().GetMap(ControllerType::Keyboard, 0, "UI", "Default")->enabled);
    Frame({Press(KeyCode::L)});
    EXPECT_FLOAT_EQ(player().GetAxis("Horizontal"), 1.0f);
}

// A file that cannot be read leaves the defaults, says so once, and is kept for the player.
TEST_F(Store, AnUnreadableFileGivesTheDefaultsAndIsKeptAside) {
    // Four ways to be unreadable: XML that breaks off, something that is no XML, a different root
    // element, and a version other than the 1 that Save writes.
    const char* files[] = {
        "<inputBindings version=\"1\"><controller",
        "\x89PNG not xml at all",
        "<settings/>",
        "<inputBindings version=\"7\"><controller type=\"Keyboard\" guid=\"\"/></inputBindings>",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        Write(text);
        Rebind(Keys(), "Horizontal", "D", "L");  // an unsaved change the load must undo
        LogCapture log;
        Log::SetEcho(false);
        EXPECT_FALSE(UserBindings().Load(player()));
        Log::SetEcho(true);
        EXPECT_EQ(log.Count(LogLevel::Warning), 1);
        EXPECT_TRUE(log.Contains("using the default bindings"));
        EXPECT_EQ(Elements(Keys(), "Horizontal")[0], "D");
        // The file is moved aside, not copied, so the next load does not stumble over it again.
        // Each round also replaces the file kept by the round before, as the comparison with the
        // current text shows.
        EXPECT_FALSE(fs::exists(path));
        std::ifstream kept(path + ".unreadable");
        std::stringstream s;
        s << kept.rdbuf();
        EXPECT_EQ(s.str(), text);
    }
}

TEST_F(Store, EntriesNamingWhatDoesNotExistAreSkippedAndTheRestIsLoaded) {
    Write(R"(<inputBindings version="1">
  <controller type="Keyboard" guid="">
    <map category="Default" layout="Default">
      <binding action="Zoom" element="T" contribution="Positive"/>
      <binding action="Fly" element="G"/>
      <binding action="Zoom" element="NoSuchKey" contribution="Negative"/>
    </map>
    <map category="Cheats" layout="Default"/>
  </controller>
  <controller type="Trackball" guid=""/>
</inputBindings>)");
    LogCapture log;
    Log::SetEcho(false);
    EXPECT_TRUE(UserBindings().Load(player()));
    Log::SetEcho(true);
    EXPECT_EQ(Elements(Keys(), "Zoom"), (std::vector<std::string>{"T"}));
    EXPECT_EQ(Elements(Keys(), "Horizontal"), (std::vector<std::string>{}));  // the file's map is the whole map
    EXPECT_EQ(log.Count(LogLevel::Warning), 1);
    // The four are the action "Fly", the key "NoSuchKey", the category "Cheats" and the controller
    // "Trackball". They share one warning.
    EXPECT_TRUE(log.Contains("skipped 4 entries"));
    EXPECT_TRUE(log.Contains("unknown action \"Fly\""));
}

// A pad is known by its model: unplugged and plugged in again, even under another id, it gets its
// own bindings back; saving while it is away keeps them.
TEST_F(Store, APadPluggedInAgainGetsItsBindingsBack) {
    Frame({PlugPad()});
    Rebind(PadMap(), "Add", "A", "Right Shoulder");
    ASSERT_TRUE(UserBindings().Save(player()));
    Frame({RawEvent::PadRemove(kPad)});
    // A change to the keyboard gives the second save something new to write while the pad is away.
    Rebind(Keys(), "Zoom", "R", "T");
    ASSERT_TRUE(UserBindings().Save(player()));  // the pad is not there
    EXPECT_NE(Read().find(kPadGuid), std::string::npos);

    Frame({PlugPad(kPad + 1, "03000000aaaaaaaaaaaaaaaaaaaaaaaa")});  // another model first, taking id 0
    Frame({PlugPad(kPad + 2)});
    // The first model took id 0, so the known pad now has id 1 and must be matched by its guid
    // alone.
    const ControllerMap* pad = player().GetMap(ControllerType::Joystick, 1, "Default", "Default");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(Elements(pad, "Add"), (std::vector<std::string>{"Right Shoulder"}));
    // The other model under id 0 keeps the default, although the changed pad had that id when it
    // was saved.
    EXPECT_EQ(Elements(PadMap(), "Add"), (std::vector<std::string>{"A"}));
    // Raw events name the pad by its device number, kPad + 2, not by the joystick id 1 used for
    // the map.
    Frame({PadButton(GamepadButton::RightShoulder, true, kPad + 2)});
    EXPECT_TRUE(player().GetButtonDown("Add"));
}

TEST_F(Store, WithoutAFileNothingIsWrittenAndTheDefaultsStay) {
    // With no data folder the path is empty, and both Save and Load refuse. The test's own folder
    // is still there, so it can be checked for stray files.
    Application::persistentDataPath.clear();
    EXPECT_EQ(DefaultBindingsPath(), "");
    UserBindings().SetPath(DefaultBindingsPath());
    LogCapture log;
    Log::SetEcho(false);
    EXPECT_FALSE(UserBindings().Save(player()));
    EXPECT_FALSE(UserBindings().Load(player()));
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "no bindings file"));
    EXPECT_EQ(Elements(Keys(), "Zoom"), (std::vector<std::string>{"R", "F"}));
    EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace engine::input::testing
