// Buttons: the state events and their order through the event system, clicks and their sounds, the
// sound chooser's modifiers, the press and disabled looks, and hold to confirm.
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/ui/text.h"
#include "services/presentation/presentation_services.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

// Records which sounds were asked for, without setting a clip.
struct SoundRequests : engine::Component, ButtonAudio::IButtonAudioModifier {
    // In the order of the requests, so a test can check both the kind and the sequence.
    std::vector<ButtonAudio::SoundType> types;
    void ModifyAudioData(ButtonAudio::AudioData&, ButtonAudio::SoundType type) override { types.push_back(type); }
};

// 441 samples at 44100 Hz make 10 ms of mono silence. The tests compare clips by pointer, so two
// clips with the same content still count as different.
std::shared_ptr<engine::AudioClip> Clip(const char* name) {
    return std::make_shared<engine::AudioClip>(name, 44100, 1, std::vector<float>(441, 0.0f));
}

class ButtonTest : public WidgetTest {
protected:
    // The colour matters beyond looks: the grey test works out its expected value from the same
    // coral.
    Widgets::Button Make(const char* name = "Button") {
        return Widgets::MakeButton(*canvasObject, name, "Go", Style::coral, {200, 60});
    }
    // The pointer moves before it presses so that the press lands on the given point, and the
    // frame lets the event system deliver it.
    void Press(glm::vec2 at) {
        pointer.MoveMouse(at);
        pointer.Press();
        Frame();
    }
    // Lets go wherever the pointer was last moved, so it relies on a Press before it.
    void Release() {
        pointer.Release();
        Frame();
    }
};

TEST_F(ButtonTest, PressAndReleaseRaiseTheStateEventsInOrder) {
    Widgets::Button b = Make();
    std::vector<std::string> seen;
    b.base->onButtonDownChange.Add([&](bool down) { seen.push_back(down ? "down" : "up"); });
    b.base->onStateChange.Add(
        [&](BaseButton::State s) { seen.push_back("state " + std::to_string(static_cast<int>(s))); });
    b.base->onClickAction.Add([&] { seen.push_back("action"); });
    b.base->onClick.Add([&] { seen.push_back("listeners"); });
    // The listeners are added before the set-up, so what the set-up raises is recorded too and has
    // to be cleared below.
    SetUpHub();
    Frame();
    seen.clear();  // the set-up pushes the state once
    const glm::vec2 centre = CentreOf(*b.object->GetComponent<engine::ui::RectTransform>());
    Press(centre);
    // The numbers are the values of the state enum: 2 after the press, and 0 after the release
    // while pointerInside is still false.
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "state 2"}));
    EXPECT_TRUE(b.base->buttonDown);
    seen.clear();
    Release();
    // The button is up and its state changed before either click event runs, so a click listener
    // that reads the button finds it already released.
    EXPECT_EQ(seen, (std::vector<std::string>{"up", "state 0", "action", "listeners"}));
    EXPECT_FALSE(b.base->buttonDown);
    EXPECT_EQ(b.base->eventData.pointerId, engine::ui::PointerEventData::kMouseLeft);

    // With pointerInside set the release leaves it hovered; after a drag it is never hovered.
    b.base->pointerInside = true;
    Press(centre);
    Release();
    EXPECT_EQ(b.base->state(), BaseButton::State::Hover);
    // The handlers are called directly so that the drag flag can be set without moving the
    // pointer. pointerInside is still true here, so it is the drag that turns Hover into None.
    engine::ui::PointerEventData dragged;
    dragged.dragging = true;
    b.base->OnPointerDown(dragged);
    b.base->OnPointerUp(dragged);
    EXPECT_EQ(b.base->state(), BaseButton::State::None);
}

TEST_F(ButtonTest, ADisabledClickStillRunsBothEventsWithTheDisabledSound) {
    Widgets::Button b = Make();
    // Placed on the button itself, where the sound chooser finds it among the control's modifiers.
    SoundRequests& sounds = b.object->AddComponent<SoundRequests>();
    int actions = 0, listeners = 0;
    b.base->onClickAction.Add([&] { actions++; });
    b.base->onClick.Add([&] { listeners++; });
    SetUpHub();
    b.base->Click();
    b.base->SetDisabled(true);
    b.base->Click();
    // One click before disabling and one after make 2. If a disabled button swallowed its click,
    // these counts would stay at 1.
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(listeners, 2);
    EXPECT_EQ(sounds.types,
              (std::vector<ButtonAudio::SoundType>{ButtonAudio::SoundType::click, ButtonAudio::SoundType::disabled}));
}

TEST_F(ButtonTest, TheControlsOwnModifiersActLast) {
    Widgets::Button b = Make();
    const auto own = Clip("own"), panel = Clip("panel");
    ButtonAudio_Clip& ownClip = b.object->AddComponent<ButtonAudio_Clip>();
    ownClip.clip = own;
    // The panel's clip answers for each sound type. The button's keeps its default type, which
    // covers the click but not buttonDown, as the second half of the test shows.
    ButtonAudio_Clip& panelClip = canvasObject->AddComponent<ButtonAudio_Clip>();
    panelClip.clip = panel;
    panelClip.soundType = ButtonAudio::SoundType::all;
    b.object->AddComponent<ButtonAudio_Pitch>().soundType = ButtonAudio::SoundType::click;
    canvasObject->AddComponent<ButtonAudio_Pitch>();

    // A copy, taken before Resolve draws, so it repeats the coming numbers without using up any of
    // the runtime's own.
    engine::Random expected = runtime->random();  // the same draws, in the same order
    UiMaster* found = nullptr;
    const ButtonAudio::AudioData click =
        ButtonAudio::Resolve(b.object->transform(), ButtonAudio::SoundType::click, 0.7f, &found);
    // Both clips fit a click, so getting the button's shows that it was applied after the panel's.
    EXPECT_EQ(click.clip, own);
    EXPECT_EQ(found, hub);
    EXPECT_FLOAT_EQ(click.volume, 0.7f);
    // The pitch starts at 1 and each of the two modifiers adds its own draw: 0.05 and -0.02 would
    // give 1.03. The last check makes sure that the two draws differ, so one draw used twice could
    // not pass.
    const float parentDraw = expected.Range(-0.1f, 0.1f), ownDraw = expected.Range(-0.1f, 0.1f);
    EXPECT_FLOAT_EQ(click.pitch, 1.0f + parentDraw + ownDraw);
    EXPECT_NE(parentDraw, ownDraw);

    // A sound the button has no clip for takes the panel's; Set mode replaces the pitch the panel
    // added to.
    ButtonAudio_Pitch& set = b.object->AddComponent<ButtonAudio_Pitch>();
    set.soundType = ButtonAudio::SoundType::buttonDown;
    set.mode = ButtonAudio_Pitch::Mode::Set;
    // Equal ends leave the draw no room, so the result is exactly 1.5. Had Set run before the
    // panel's modifier, the panel's draw would still be on top of it.
    set.min = set.max = 1.5f;
    const ButtonAudio::AudioData down =
        ButtonAudio::Resolve(b.object->transform(), ButtonAudio::SoundType::buttonDown, 1.0f);
    EXPECT_EQ(down.clip, panel);
    EXPECT_FLOAT_EQ(down.pitch, 1.5f);
}

TEST_F(ButtonTest, SoundsPlayOnTheHubsInterfaceSourcesAtTheSlowMotionPitch) {
    WorldMaster& world = engine::GameObject::Create("World").AddComponent<WorldMaster>();
    Fakes::FakeUiAudio pool(engine::GameObject::Create("Source").AddComponent<engine::AudioSource>());
    world.uiAudioSourcePool = &pool;
    hub->worldMaster = &world;
    Widgets::Button b = Make();
    const auto click = Clip("click"), disabled = Clip("disabled");
    // Both clips sit on the canvas, above the button: this one keeps the default type and serves
    // the click, the other serves the disabled sound.
    ButtonAudio_Clip& c = canvasObject->AddComponent<ButtonAudio_Clip>();
    c.clip = click;
    ButtonAudio_Clip& d = canvasObject->AddComponent<ButtonAudio_Clip>();
    d.clip = disabled;
    d.soundType = ButtonAudio::SoundType::disabled;
    SetUpHub();

    b.base->Click();
    // Switched on between the two sounds, so the pitch read below belongs to the second one. Play
    // is called directly there because it takes a volume.
    TimeManager::SetSlowmo(true);
    b.base->SetDisabled(true);
    ButtonAudio::Play(b.object->transform(), ButtonAudio::SoundType::disabled, 0.4f);
    EXPECT_EQ(pool.played, (std::vector<std::shared_ptr<engine::AudioClip>>{click, disabled}));
    EXPECT_EQ(pool.randomized, (std::vector<bool>{false, false}));  // the modifiers choose the pitch
    // Both sounds share one source, which shows the settings of the latest. No pitch modifier is
    // present, so 0.25 comes from slow motion alone, and 0.4 is the volume passed to Play.
    EXPECT_FLOAT_EQ(pool.source->pitch, 0.25f);
    EXPECT_FLOAT_EQ(pool.source->volume, 0.4f);

    // An inactive control, or one without a hub above it, plays nothing.
    b.object->SetActive(false);
    b.base->Click();
    // It has a clip of its own but no parent, so the silence comes from the missing hub and not
    // from a missing sound.
    engine::GameObject& loose = engine::GameObject::Create("Loose");
    loose.AddComponent<ButtonAudio_Clip>().clip = click;
    ButtonAudio::Play(loose.transform(), ButtonAudio::SoundType::click);
    EXPECT_EQ(pool.played.size(), 2u);
}

TEST_F(ButtonTest, PressAndHoverScaleTheButtonAndAClickDips) {
    Widgets::Button b = Make();
    StandardButton& scale = *b.object->GetComponent<StandardButton>();
    SetUpHub();
    struct Case {
        BaseButton::State state;
        bool disabled;
        float xy, z;
    };
    // Disabling multiplies the width and height by 0.94 and takes away the hover growth: a
    // disabled hover gives 0.94, not 1.02 * 0.94. A press still counts, so pressed and disabled
    // gives 0.98 * 0.94 = 0.9212. Depth takes nothing from being disabled beyond losing the
    // hover's 1.2.
    const Case cases[] = {
        {BaseButton::State::Pressed, false, 0.98f, 0.95f},
        {BaseButton::State::Hover, false, 1.02f, 1.2f},
        {BaseButton::State::None, false, 1.0f, 1.0f},
        {BaseButton::State::Hover, true, 0.94f, 1.0f},
        {BaseButton::State::Pressed, true, 0.98f * 0.94f, 0.95f},
    };
    for (const Case& c : cases) {
        b.base->SetDisabled(c.disabled);
        b.base->SetState(c.state);
        b.base->PushState();
        // The targets are compared, not the moving scale, so the cases need no frames between
        // them.
        EXPECT_FLOAT_EQ(scale.scaleXY.target(), c.xy) << static_cast<int>(c.state) << c.disabled;
        EXPECT_FLOAT_EQ(scale.scaleZ.target(), c.z) << static_cast<int>(c.state) << c.disabled;
    }
    b.base->SetDisabled(false);
    b.base->SetState(BaseButton::State::None);
    // Lets the scale settle at 1, so that the dip below comes from the click alone.
    Seconds(1.0f);
    EXPECT_FLOAT_EQ(b.object->transform().localScale().x, 1.0f);
    b.base->Click();
    // No frame has run since the click: the dip is written to the transform at once, and the
    // second that follows brings it back.
    EXPECT_FLOAT_EQ(b.object->transform().localScale().x, 0.98f);
    EXPECT_FLOAT_EQ(b.object->transform().localScale().z, 0.95f);
    Seconds(1.0f);
    EXPECT_FLOAT_EQ(b.object->transform().localScale().x, 1.0f);
}

TEST_F(ButtonTest, ADisabledButtonGreysItsBackgroundAndHalvesItsLabel) {
    Widgets::Button b = Make();
    // MakeButton gives no icon here, so the test adds one and connects it before the set-up.
    engine::GameObject& iconObject = Widgets::Anchored(*b.object, "Icon", glm::vec2(0.5f), glm::vec2(20.0f));
    iconObject.AddComponent<engine::ui::Image>();
    DistanceFieldSettings& icon = iconObject.AddComponent<DistanceFieldSettings>();
    DisableableButton& greys = *b.object->GetComponent<DisableableButton>();
    greys.icon = &icon;
    SetUpHub();
    const glm::vec4 c = Style::coral;
    // The weights add up to 1, so a grey input keeps its brightness; (1, 0.5, 0) would give 0.2 +
    // 0.35 = 0.55. The comparison below is exact, so this sum has to round just as the button's
    // own does.
    const float grey = 0.2f * c.r + 0.7f * c.g + 0.1f * c.b;
    EXPECT_EQ(greys.bgColor1, glm::vec4(grey, grey, grey, c.a));
    b.base->SetDisabled(true);
    // Long enough for the fades to end, so the final values can be compared.
    Seconds(2.0f);
    EXPECT_EQ(b.background->color(), greys.bgColor1);
    EXPECT_FLOAT_EQ(b.label->color().a, 0.5f);
    EXPECT_FLOAT_EQ(icon.fill(), 0.0f);
    EXPECT_FLOAT_EQ(icon.outline(), 0.3f);
    EXPECT_FLOAT_EQ(icon.shadow(), 0.0f);
    b.base->SetDisabled(false);
    Seconds(2.0f);
    EXPECT_EQ(b.background->color(), c);
    EXPECT_FLOAT_EQ(icon.fill(), 1.0f);
}

class HoldTest : public ButtonTest {
protected:
    // The bar and the listener are connected before SetUpHub, and the frame after it lets the new
    // button settle before a test presses it.
    void SetUp() override {
        ButtonTest::SetUp();
        button = Make("Delete");
        engine::GameObject& barObject = Widgets::Stretched(*button.object, "Bar");
        bar = &Widgets::Rounded(barObject, Style::sand, Style::radiusSmall, 0.0f);
        hold = &button.object->AddComponent<ProgressBarButton>();
        hold->bar = bar;
        hold->onFull.Add([this] { full++; });
        SetUpHub();
        Frame();
    }
    Widgets::Button button;
    CornerImage* bar = nullptr;
    ProgressBarButton* hold = nullptr;
    int full = 0;
};

TEST_F(HoldTest, AMouseHoldOfTheHoldTimeFiresOnce) {
    EXPECT_FALSE(hold->enabled());  // idle until pressed
    Press(CentreOf(*button.object->GetComponent<engine::ui::RectTransform>()));
    EXPECT_TRUE(hold->enabled());
    Frame();
    EXPECT_NEAR(bar->progress(), 0.2f, 0.01f);  // it starts one fifth full
    // The hold takes 5 seconds and fills the bar from 0.2 to 1. At about 4.8 seconds it stands
    // near 0.2 + 0.8 * 4.8 / 5 = 0.97, so it has not fired; the next 0.3 seconds carry it past 5.
    Seconds(4.8f);
    EXPECT_EQ(full, 0);
    EXPECT_LT(bar->progress(), 1.0f);
    Seconds(0.3f);
    EXPECT_EQ(full, 1);
    EXPECT_FLOAT_EQ(bar->progress(), 1.0f);
    Seconds(3.0f);  // held on: still once
    EXPECT_EQ(full, 1);
    Release();
    // The component needs frames after the release to notice it and switch itself off.
    Frames(2);
    EXPECT_FALSE(hold->enabled());
    EXPECT_FLOAT_EQ(hold->pressed.target(), 0.0f);
}

TEST_F(HoldTest, AGamepadHoldMissingAFrameStartsAgain) {
    // At 0.02 seconds a frame, 2 of the 5 seconds are done, so the bar should read 0.2 + 0.8 * 2 /
    // 5 = 0.52.
    for (int i = 0; i < 100; i++) {  // two seconds
        hold->GamepadPress();
        Frame();
    }
    // Each press is stamped before its frame's time step.
    EXPECT_NEAR(bar->progress(), 0.2f + 0.8f * (100.0f * kDt) / 5.0f, 1e-4f);
    Frame();  // a frame without the press
    // The two seconds gained before the gap are lost: one new frame gives 0.2 + 0.8 * 0.02 / 5 =
    // 0.2032, not a value above 0.52.
    hold->GamepadPress();
    Frame();
    EXPECT_NEAR(bar->progress(), 0.2f + 0.8f * kDt / 5.0f, 1e-4f);
    // With the frame just made this is 253 frames, or 5.06 seconds, a little over the hold time so
    // that rounding cannot leave it short.
    for (int i = 0; i < 252; i++) {
        hold->GamepadPress();
        Frame();
    }
    EXPECT_EQ(full, 1);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
