/*
 * Checks how SDL input reaches the engine, at two depths. The first tests call SdlInputSource
 * directly, with hand-built events or plain values, and need no window. The last runs the whole
 * path: a virtual pad is attached to SDL, the platform is ticked, and the result is read from
 * player 0's actions. That test depends on order, because pad changes become visible to the player
 * only after a tick.
 */
#include <SDL2/SDL.h>

#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/sdl/sdl_input.h"
#include "engine/sdl/sdl_platform.h"
#include "tests/support/virtual_pad.h"

namespace engine::sdl {
namespace {

using T = RawEvent::Type;

std::vector<RawEvent> Translated(SdlInputSource& source, const SDL_Event& e) {
    std::vector<RawEvent> out;
    source.Translate(e, out);
    return out;
}

TEST(SdlInput, PointerPositionsArePixelsFromTheBottomLeftOnAHighDpiWindow) {
    // A 400 x 300 window drawn at twice the pixels: the top-left point is over pixel (0, 599).
    EXPECT_EQ(SdlInputSource::WindowToPixels({0, 0}, {400, 300}, {800, 600}), glm::vec2(1, 599));
    // The point's centre is scaled and y is flipped: (399 + 0.5) * 2 = 799 and 600 - (299 + 0.5) *
    // 2 = 1.
    EXPECT_EQ(SdlInputSource::WindowToPixels({399, 299}, {400, 300}, {800, 600}), glm::vec2(799, 1));
    // At equal sizes the half-point offset remains: 10 + 0.5 across, 300 - 20.5 up.
    EXPECT_EQ(SdlInputSource::WindowToPixels({10, 20}, {400, 300}, {400, 300}), glm::vec2(10.5f, 279.5f));
}

TEST(SdlInput, KeysAreNamedByWhatTheLayoutTypes) {
    struct Case {
        SDL_Keycode sdl;
        KeyCode key;
    };
    // Covers typed characters, function keys, keypad, arrows and modifiers; the last two rows
    // check that a key without a counterpart gives None.
    const Case cases[] = {
        {SDLK_a, KeyCode::A},
        {SDLK_z, KeyCode::Z},
        {SDLK_1, KeyCode::Alpha1},
        {SDLK_EXCLAIM, KeyCode::Exclaim},
        {SDLK_TAB, KeyCode::Tab},
        {SDLK_ESCAPE, KeyCode::Escape},
        {SDLK_RETURN, KeyCode::Return},
        {SDLK_F1, KeyCode::F1},
        {SDLK_F12, KeyCode::F12},
        {SDLK_KP_0, KeyCode::Keypad0},
        {SDLK_KP_5, KeyCode::Keypad5},
        {SDLK_KP_ENTER, KeyCode::KeypadEnter},
        {SDLK_LEFT, KeyCode::LeftArrow},
        {SDLK_LSHIFT, KeyCode::LeftShift},
        {SDLK_RCTRL, KeyCode::RightControl},
        {SDLK_DELETE, KeyCode::Delete},
        {0xE4 /* a-umlaut on a German layout */, KeyCode::None},
        {SDLK_VOLUMEUP, KeyCode::None},
    };
    for (const Case& c : cases) EXPECT_EQ(SdlInputSource::KeyFromSdl(c.sdl), c.key) << c.sdl;
}

TEST(SdlInput, TouchesNeverClickAsAMouseAndKeepTheirOwnIds) {
    SdlInputSource source;
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.which = SDL_TOUCH_MOUSEID;  // what SDL makes of a finger
    e.button.button = SDL_BUTTON_LEFT;
    EXPECT_TRUE(Translated(source, e).empty());
    // The same event from a real mouse must pass, which shows that the device id alone caused the
    // rejection above.
    e.button.which = 0;
    e.button.button = SDL_BUTTON_MIDDLE;
    const std::vector<RawEvent> click = Translated(source, e);
    ASSERT_EQ(click.size(), 1u);
    EXPECT_EQ(click[0].type, T::MouseDown);
    EXPECT_EQ(click[0].button, 2);

    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.fingerId = 123456789012345;
    f.tfinger.x = 0.25f;
    f.tfinger.y = 0.25f;
    const std::vector<RawEvent> touch = Translated(source, f);
    ASSERT_EQ(touch.size(), 1u);
    EXPECT_EQ(touch[0].type, T::TouchDown);
    // SDL gives finger positions as fractions from the top left, so x is 0.25 * 1280 = 320 and y
    // is (1 - 0.25) * 720 = 540.
    EXPECT_EQ(touch[0].position, glm::vec2(320, 540));  // of the 1280 x 720 it assumes without a window
}

// SDL's virtual joystick stands in for a real pad: it must come through the game-controller API,
// through the platform's poll, as player 0's joystick driving the pad's default actions.
TEST(SdlInput, AVirtualPadIsAGameControllerThatDrivesActions) {
    ManualClock clock;
    Runtime runtime(clock);
    input::ResetForTests();
    ASSERT_TRUE(input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
    // An offscreen window never has focus, and SDL holds pad events back from unfocused programs.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    Platform platform;
    PlatformOptions options;
    options.headless = true;
    options.width = 64;
    options.height = 48;
    ASSERT_TRUE(platform.Open(options));
    platform.Attach(runtime);
    std::vector<int> connected, disconnected;
    // Both handlers are added before the pad exists, so its connection cannot be missed. They
    // write to local vectors and must not run after this test's scope ends.
    input::ControllerConnected().Add([&](int id) { connected.push_back(id); });
    input::ControllerDisconnected().Add([&](int id) { disconnected.push_back(id); });

    const int device = kestrow_test::AttachVirtualPad();
    ASSERT_GE(device, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(device));
    // The virtual setters below take an open joystick, not a device index, so the test holds its
    // own handle.
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr);

    for (int i = 0; i < 3; i++) runtime.Tick(1.0f / 60.0f);
    input::Player& player = input::GetPlayer(0);
    // Comparing the whole list also catches a second notification for the same pad.
    ASSERT_EQ(connected, (std::vector<int>{0}));
    ASSERT_EQ(player.joystickCount(), 1);
    // An SDL GUID has 16 bytes, written as 32 hex digits.
    EXPECT_EQ(player.Joysticks()[0]->guid.size(), 32u);

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    // SDL's stick axes are negative upward while the action expects up as positive, so -32767 must
    // arrive as +1.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, -32767);  // pushed up
    runtime.Tick(1.0f / 60.0f);
    EXPECT_TRUE(player.GetButtonDown("Add"));
    EXPECT_FLOAT_EQ(player.GetAxis("Right Stick Y"), 1.0f);
    EXPECT_EQ(player.LastActiveControllerType(), input::ControllerType::Joystick);
    // Nothing changes on the pad before this tick: the button still counts as held, but its press
    // belongs to the previous tick only.
    runtime.Tick(1.0f / 60.0f);
    EXPECT_TRUE(player.GetButton("Add"));
    EXPECT_FALSE(player.GetButtonDown("Add"));

    SDL_JoystickClose(joystick);
    // The button is never released, so the final GetButton check shows that losing the pad also
    // ends the held action.
    SDL_JoystickDetachVirtual(device);
    for (int i = 0; i < 3; i++) runtime.Tick(1.0f / 60.0f);
    EXPECT_EQ(disconnected, (std::vector<int>{0}));
    EXPECT_EQ(player.joystickCount(), 0);
    EXPECT_FALSE(player.GetButton("Add"));
    platform.Close();
    input::ResetForTests();
}

}  // namespace
}  // namespace engine::sdl
