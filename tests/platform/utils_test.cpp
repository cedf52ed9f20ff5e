/*
 * Tests three helpers: the queue of on-screen messages, the conditions that ask about the running
 * platform, and the component that fits a panel to the safe area. Nothing waits for real time;
 * messages and safe areas move on only when a test calls LateStep or Step with a chosen number.
 * Conditions are answered by a fake back end registered with the static Platform, and scene tests
 * add an engine runtime and a screen size on top. Platform and Screen keep their state between
 * tests, so the fixtures reset them, in the reverse order of setting up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "platform/components.h"
#include "platform/conditions.h"
#include "platform/messenger.h"
#include "platform/platform.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Utils;

// Reads the rectangle through the component's own pointer, so the tests see the one the component
// really changes.
const engine::ui::RectTransform& Rect(const SafeArea& area) { return *area.rectTransform; }

// A messenger that records what it was asked to show and is ready when told.
class RecordingMessenger : public PlatformSystemMessengerBase {
public:
    // Turned off to act as a screen that can't show anything yet.
    bool ready = true;
    // One list for all kinds, each with its kind in front, so a test can check the order across
    // overlays, confirms and prompts.
    std::vector<std::string> shown;
    int overlaysDiscarded = 0;
    // The callbacks handed over with the latest dialog. Calling one plays the part of the player's
    // click.
    std::function<void()> yes, no, ok;

    bool IsShowingMessage() const override { return ActiveMessage().has_value(); }
    bool IsReadyToShowMessage() const override { return ready; }

protected:
    void OnShowOverlay(const std::string& m) override { shown.push_back("overlay:" + m); }
    void OnDiscardOverlay() override { overlaysDiscarded++; }
    void OnShowConfirm(const std::string& m, const std::string&, std::function<void()> okCallback) override {
        shown.push_back("confirm:" + m);
        ok = std::move(okCallback);
    }
    void OnShowPrompt(const std::string& m, const std::string&, const std::string&, std::function<void()> yesCallback,
                      std::function<void()> noCallback) override {
        shown.push_back("prompt:" + m);
        yes = std::move(yesCallback);
        no = std::move(noCallback);
    }
    void OnDiscardMessage(const std::string&) override {}
};

TEST(Messenger, SameOverlayOnScreenRestartsItsTime) {
    RecordingMessenger m;
    m.ShowOverlay("Saved", 1.0f);
    // The first step takes the message off the queue and shows it.
    m.LateStep(0.1f);
    ASSERT_EQ(m.shown.size(), 1u);
    // The same text is already on screen, so its time starts again with the new length and nothing
    // is queued or shown twice.
    m.ShowOverlay("Saved", 2.0f);
    EXPECT_EQ(m.QueuedCount(), 0u);
    EXPECT_FLOAT_EQ(m.ActiveMessage()->duration, 2.0f);
    // Three steps of 0.5 use 1.5 of the 2.0 seconds. The old length of 1.0 would have run out by
    // now.
    for (int i = 0; i < 3; i++) m.LateStep(0.5f);
    EXPECT_EQ(m.overlaysDiscarded, 0);
    m.LateStep(0.5f);  // the time is used up now
    m.LateStep(0.0f);  // ended on the frame after
    EXPECT_EQ(m.overlaysDiscarded, 1);
    EXPECT_EQ(m.shown.size(), 1u);
}

TEST(Messenger, QueuedDuplicateOverlayIsShownAgain) {
    RecordingMessenger m;
    m.ShowOverlay("Saved", 0.0f);
    // The restart applies only to a message on screen. Here neither has been shown, so both are
    // kept.
    m.ShowOverlay("Saved", 0.0f);  // the first is still queued
    EXPECT_EQ(m.QueuedCount(), 2u);
    m.LateStep(0.1f);
    m.LateStep(0.1f);  // first ends, second appears in the same frame
    EXPECT_EQ(m.shown, (std::vector<std::string>{"overlay:Saved", "overlay:Saved"}));
}

TEST(Messenger, PromptAnsweredNoCallsBackOnceThenTheNextAppears) {
    RecordingMessenger m;
    std::vector<bool> answers;
    // The prompt turns its two buttons into one answer, true for yes and false for no.
    m.ShowPrompt("Quit?", "Yes", "No", [&](bool a) { answers.push_back(a); });
    m.ShowConfirm("Done", "OK", nullptr);
    m.LateStep(0.1f);
    // Only the prompt is up; the confirm behind it has to wait.
    ASSERT_EQ(m.shown.size(), 1u);
    m.LateStep(0.1f);  // a prompt waits for its answer
    EXPECT_EQ(m.shown.size(), 1u);
    m.no();
    // The stored callback can still be called after the message has closed, so it has to cope with
    // that and not answer twice.
    m.no();  // a second click finds no message
    EXPECT_EQ(answers, std::vector<bool>{false});
    m.LateStep(0.1f);
    EXPECT_EQ(m.shown.back(), "confirm:Done");
    m.ok();  // no callback: nothing to call, the message still closes
    EXPECT_FALSE(m.ActiveMessage().has_value());
}

TEST(Messenger, NotReadyKeepsEverythingQueued) {
    RecordingMessenger m;
    m.ready = false;
    m.ShowOverlay("a", 1.0f);
    m.ShowConfirm("b", "OK", [] {});
    // Five seconds pass, far more than the overlay's one, but a queued message doesn't use up its
    // time.
    for (int i = 0; i < 5; i++) m.LateStep(1.0f);
    EXPECT_TRUE(m.shown.empty());
    EXPECT_EQ(m.QueuedCount(), 2u);
}

TEST(Messenger, DiscardOnlyTouchesTheActiveMessage) {
    RecordingMessenger m;
    m.ShowConfirm("x", "OK", [] {});
    // Same text on purpose: discarding "x" has to close the one on screen and leave its twin in
    // the queue.
    m.ShowConfirm("x", "OK", [] {});
    // A step of zero length is enough to show the first one, which leaves one queued.
    m.LateStep(0.0f);
    m.Discard("y");
    EXPECT_TRUE(m.ActiveMessage().has_value());
    m.Discard("x");
    EXPECT_FALSE(m.ActiveMessage().has_value());
    EXPECT_EQ(m.QueuedCount(), 1u);
}

// A back end that looks like the Android one, for the condition tables.
class FakeBackend : public Noop::NoopPlatformSDK {
public:
    SystemIdentifier systemId() const override { return SystemIdentifier::Mobile | SystemIdentifier::Android; }
    PlatformIdentifier platformId() const override { return PlatformIdentifier::Android; }
    // The feature rows of the table rest on this set: they expect Achievements and OpenURL to be
    // in it and RichPresence not.
    PlatformFeature supportedFeatures() const override { return static_cast<PlatformFeature>(10839); }
};

class ConditionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears whatever an earlier test left behind. Registering then comes before Init, so that
        // the fake is there to be chosen.
        Platform::ResetForTests();
        engine::Log::SetEcho(false);
        Platform::RegisterPlatformSDK([] { return std::make_unique<FakeBackend>(); }, "FakeBackend");
        Platform::Init(std::make_shared<Settings::PlatformSettings>());
    }
    void TearDown() override {
        Platform::ResetForTests();
        engine::Log::SetEcho(true);
    }
};

TEST_F(ConditionTest, Table) {
    using F = PlatformFeature;
    using S = SystemIdentifier;
    auto always = std::make_shared<AlwaysCondition>();
    auto never = std::make_shared<NeverCondition>();
    struct Case {
        const char* name;
        ConditionPtr condition;
        bool expected;
    };
    // Any needs one of the named flags and Exact needs all of them, though the back end may have
    // more. With no flags named, Any has nothing to find and is false, while Exact has nothing
    // missing and is true. Empty groups follow the same logic: an empty "and" holds, an empty "or"
    // doesn't. A null child counts as unsatisfied, so it fails an "and" but can't spoil an "or"
    // that has a true child.
    const Case cases[] = {
        {"features any of two", std::make_shared<FeatureMatch>(F::RichPresence | F::Achievements, MatchMode::Any),
         true},
        {"feature any unsupported", std::make_shared<FeatureMatch>(F::RichPresence, MatchMode::Any), false},
        {"features exact of two", std::make_shared<FeatureMatch>(F::RichPresence | F::Achievements, MatchMode::Exact),
         false},
        {"features exact supported", std::make_shared<FeatureMatch>(F::Achievements | F::OpenURL, MatchMode::Exact),
         true},
        {"features any of none", std::make_shared<FeatureMatch>(F::None, MatchMode::Any), false},
        {"features exact of none", std::make_shared<FeatureMatch>(F::None, MatchMode::Exact), true},
        {"system mobile any", std::make_shared<SystemMatch>(S::Mobile, MatchMode::Any), true},
        {"system mobile|ios exact", std::make_shared<SystemMatch>(S::Mobile | S::IOS, MatchMode::Exact), false},
        {"system mobile|ios any", std::make_shared<SystemMatch>(S::Mobile | S::IOS, MatchMode::Any), true},
        {"platform android", std::make_shared<PlatformMatch>(PlatformIdentifier::Android), true},
        {"platform steam", std::make_shared<PlatformMatch>(PlatformIdentifier::Steam), false},
        {"not never", std::make_shared<NotCondition>(never), true},
        {"empty and", std::make_shared<AndConditions>(), true},
        {"empty or", std::make_shared<OrConditions>(), false},
        {"or skips a missing child", std::make_shared<OrConditions>(std::vector<ConditionPtr>{nullptr, always}), true},
        {"and stops at a missing child", std::make_shared<AndConditions>(std::vector<ConditionPtr>{always, nullptr}),
         false},
        {"and of always and never", std::make_shared<AndConditions>(std::vector<ConditionPtr>{always, never}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.condition->IsSatisfied(), c.expected);
    }
}

TEST_F(ConditionTest, UnansweredConditionsLogAndAnswerFalse) {
    engine::LogCapture log;
    // Without a child there is nothing to negate, so the answer is false and not the opposite of a
    // missing value.
    NotCondition orphan;
    EXPECT_FALSE(orphan.IsSatisfied());
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "Child condition is null!"));

    // A cast can put a number into the enum that no case handles, for example from stored data.
    // The condition then logs the number and answers false.
    SystemMatch odd(SystemIdentifier::Android, static_cast<MatchMode>(5));
    EXPECT_FALSE(odd.IsSatisfied());
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Unhandled MatchMode 5"));

    Platform::ResetForTests();
    // Asking for None must not come out true merely because there is no platform.
    EXPECT_FALSE(PlatformMatch(PlatformIdentifier::None).IsSatisfied());
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "Platform is not initialized!"));
}

class SceneTest : public ConditionTest {
protected:
    void SetUp() override {
        // The platform has to be ready before the runtime, since components made in it ask the
        // platform.
        ConditionTest::SetUp();
        runtime = std::make_unique<engine::Runtime>();
    }
    void TearDown() override {
        // The runtime goes first, while the screen and platform its objects use are still in
        // place.
        runtime.reset();
        engine::Screen::ResetForTests();
        ConditionTest::TearDown();
    }
    std::unique_ptr<engine::Runtime> runtime;
};

TEST_F(SceneTest, ConditionalActivationSwitchesTheListsForTheOutcome) {
    engine::GameObject& on = engine::GameObject::Create("on");
    engine::GameObject& off = engine::GameObject::Create("off");
    engine::GameObject& untouched = engine::GameObject::Create("untouched");
    on.SetActive(false);
    engine::GameObject& holder = engine::GameObject::Create("holder");
    // Kept inactive while the component is added and filled in, so that it can't trigger with its
    // condition and lists still empty.
    holder.SetActive(false);
    auto& activation = holder.AddComponent<ConditionalObjectActivation>();
    activation.condition = std::make_shared<PlatformMatch>(PlatformIdentifier::Android);
    // A null entry in the list is skipped, and the other entries still take effect.
    activation.objectsToActiveIfSatisfied = {&on, nullptr};
    activation.objectsToDeactiveIfSatisfied = {&off};
    // Belongs to the other outcome, so this object has to stay active when the condition holds.
    activation.objectsToDeactiveIfNotSatisfied = {&untouched};
    std::vector<bool> heard;
    activation.AddListener([&](bool s) { heard.push_back(s); });
    holder.SetActive(true);  // created in the scene: triggers once
    EXPECT_TRUE(on.activeSelf());
    EXPECT_FALSE(off.activeSelf());
    EXPECT_TRUE(untouched.activeSelf());
    EXPECT_EQ(heard, std::vector<bool>{true});

    // Without a condition there is no outcome to report: Trigger only warns, and the listener's
    // count stays at one.
    activation.condition.reset();
    engine::LogCapture log;
    activation.Trigger();
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "Condition is null!"));
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(SceneTest, DebugAreasAndFittedAnchors) {
    engine::Screen::SetSize(1920, 1080);
    const ScreenSize screen{1920, 1080};
    // Area 2 trims 5% from each side: 96 of 1920 and 54 of 1080, which leaves 1728 by 972. Area 3
    // is the middle half in both directions, and area 4 runs from a quarter of the width to the
    // right edge with half the height.
    EXPECT_EQ(SafeArea::GetDebugSafeArea(2, screen), (ScreenRect{96, 54, 1728, 972}));
    EXPECT_EQ(SafeArea::GetDebugSafeArea(1, screen), (ScreenRect{0, 0, 1920, 1080}));
    EXPECT_EQ(SafeArea::GetDebugSafeArea(3, screen), (ScreenRect{480, 270, 960, 540}));
    EXPECT_EQ(SafeArea::GetDebugSafeArea(4, screen), (ScreenRect{480, 0, 1440, 540}));
    // Index 0 stands for no debug area, so the platform's real one is returned.
    EXPECT_EQ(SafeArea::GetDebugSafeArea(0, screen), Platform::SDK()->SafeArea());

    engine::GameObject& panel = engine::GameObject::Create("panel");
    auto& area = panel.AddComponent<SafeArea>();
    area.testing = true;
    int changes = 0;
    area.onChange.Add([&] { changes++; });
    area.Step(0.5, true);  // first press: area 1, the whole screen
    EXPECT_EQ(area.DebugAreaIndex(), 1);
    EXPECT_EQ(changes, 1);
    // The second press moves on to area 2. Anchors are fractions of the screen: 96 / 1920 = 0.05
    // on the low side and (96 + 1728) / 1920 = 0.95 on the high side.
    area.Step(0.6, true);
    EXPECT_EQ(area.DebugAreaIndex(), 2);
    EXPECT_NEAR(Rect(area).anchorMin().x, 0.05f, 1e-6f);
    EXPECT_NEAR(Rect(area).anchorMin().y, 0.05f, 1e-6f);
    EXPECT_NEAR(Rect(area).anchorMax().x, 0.95f, 1e-6f);
    EXPECT_NEAR(Rect(area).anchorMax().y, 0.95f, 1e-6f);
    EXPECT_EQ(changes, 2);
    area.Step(5.0, false);  // debug mode: the periodic refresh has stopped
    EXPECT_EQ(area.CurrentSafeArea(), (ScreenRect{96, 54, 1728, 972}));
}

TEST_F(SceneTest, PeriodicRefreshRaisesOnlyOnChange) {
    engine::Screen::SetSize(800, 600);
    engine::GameObject& panel = engine::GameObject::Create("panel");
    auto& area = panel.AddComponent<SafeArea>();
    int changes = 0;
    area.onChange.Add([&] { changes++; });
    area.Step(0.5, false);  // not a second since the start yet
    EXPECT_EQ(changes, 0);
    // The first refresh counts as a change, because no area had been applied before.
    area.Step(1.5, false);
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(Rect(area).anchorMax().x, 1.0f, 1e-6f);
    // Another refresh is due, but the area is the same, so listeners are not called.
    area.Step(3.0, false);
    EXPECT_EQ(changes, 1);
    // A strip of 40 pixels is cut from both the bottom and the top of the 600, since 40 + 520 =
    // 560.
    engine::Screen::safeArea = glm::vec4(0, 40, 800, 520);
    area.Step(4.5, false);
    EXPECT_EQ(changes, 2);
    EXPECT_NEAR(Rect(area).anchorMin().y, 40.0f / 600.0f, 1e-6f);
}

TEST_F(SceneTest, NoScreenMeansNoRefresh) {
    engine::Screen::SetSize(0, 0);
    engine::GameObject& panel = engine::GameObject::Create("panel");
    auto& area = panel.AddComponent<SafeArea>();
    // Set so that the area is not empty while the screen is. Working out anchors would divide 0
    // and 10 by zero, giving a NaN or infinity that would spoil the layout.
    engine::Screen::safeArea = glm::vec4(0, 0, 10, 10);
    int changes = 0;
    area.onChange.Add([&] { changes++; });
    area.Step(2.0, false);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(std::isnan(Rect(area).anchorMin().x));
    // The anchor is still at its starting value, so the refresh stopped before touching the
    // rectangle.
    EXPECT_EQ(Rect(area).anchorMin().x, 0.5f);
}

TEST_F(SceneTest, TheFittedRectangleCoversTheSafeAreaOfItsCanvas) {
    engine::Screen::SetSize(1920, 1080);
    engine::GameObject& canvas = engine::GameObject::Create("Canvas");
    canvas.AddComponent<engine::ui::RectTransform>();
    // With a scale of 2 the canvas is half as many units wide as the screen has pixels. The fitted
    // bounds must still come out in screen pixels, the same as with no scaling.
    canvas.AddComponent<engine::ui::Canvas>().scaleFactor = 2.0f;
    // Sizes the canvas before the panel is measured against it.
    engine::ui::Canvas::UpdateAll();
    engine::GameObject& panel = engine::GameObject::Create("panel", &canvas.transform());
    auto& area = panel.AddComponent<SafeArea>();
    // The component finds the canvas above it by itself as it is added, so the panel must already
    // be its child.
    EXPECT_EQ(area.parentCanvas, canvas.GetComponent<engine::ui::Canvas>());
    area.testing = true;
    area.Step(0.5, true);
    area.Step(0.6, true);  // debug area 2
    const engine::ui::Rect r = Rect(area).WorldBounds();
    EXPECT_NEAR(r.x, 96.0f, 1e-3f);
    EXPECT_NEAR(r.y, 54.0f, 1e-3f);
    EXPECT_NEAR(r.width, 1728.0f, 1e-3f);
    EXPECT_NEAR(r.height, 972.0f, 1e-3f);
    EXPECT_EQ(Rect(area).pivot(), glm::vec2(0.5f));
}

TEST(SafeAreaDebugQuads, BandsAroundTheSafeArea) {
    const ScreenSize screen{1000, 500};
    // A safe area that fills the screen leaves nothing to shade.
    EXPECT_TRUE(SafeArea::DebugQuads(ScreenRect{0, 0, 1000, 500}, screen).empty());
    // The area runs from 100 to 900 of 1000, so the bands meet it at 0.1 and 0.9. It has the full
    // height, so there are no bands above or below.
    auto quads = SafeArea::DebugQuads(ScreenRect{100, 0, 800, 500}, screen);
    ASSERT_EQ(quads.size(), 2u);  // left and right bands only
    EXPECT_NEAR(quads[0].to.x, 0.1f, 1e-6f);
    EXPECT_NEAR(quads[1].to.x, 0.9f, 1e-6f);
    // A screen without size gives no bands, since fractions of it can't be worked out.
    EXPECT_TRUE(SafeArea::DebugQuads(ScreenRect{0, 0, 10, 10}, ScreenSize{0, 0}).empty());
}

}  // namespace
