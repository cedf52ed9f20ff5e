/*
 * Checks a float that eases toward a target and reports its moves as target, start, value and stop
 * events, and the static UiMaster::states list of registered values in motion. Many tests attach a
 * Recorder and compare its text log with the exact event sequence. Others tick values through
 * UiMaster::TickStates, or bind them to a transform, canvas group, graphic or audio source and
 * read the component back. The list is shared by all tests, so the fixture resets it before and
 * after each one.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace Kestrow {
namespace {

// Every event of one value, in order, as text.
struct Recorder {
    std::vector<std::string> log;
    // The callbacks capture this, so a Recorder must stay at its address while the value can still
    // raise events; a copy would not be the one that gets the entries.
    explicit Recorder(UpdateState& s) {
        s.onTargetChange.Add([this](float v) { log.push_back("target " + Num(v)); });
        s.onStart.Add([this] { log.push_back("start"); });
        s.onValueChanged.Add([this](float v) { log.push_back("value " + Num(v)); });
        s.onStop.Add([this] { log.push_back("stop"); });
    }
    // %g gives at most six significant digits and no trailing zeros, so 1.0f becomes "1" and 0.6f,
    // which is not exactly 0.6, still becomes "0.6". The expected logs depend on this.
    static std::string Num(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
};

class UpdateStateTest : public ::testing::Test {
protected:
    void SetUp() override { UiMaster::ResetForTests(); }
    void TearDown() override { UiMaster::ResetForTests(); }
    // Must stay above runtime: members are built in declaration order, and the runtime's
    // initializer uses the clock.
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
};

TEST_F(UpdateStateTest, EasesToTargetAndSettlesExactly) {
    UpdateState s(1.0f);
    Recorder r(s);
    s.SetTargetBool(false);
    // Setting a target does not move the value. The value event after start still carries the old
    // 1, and the first change comes with a tick.
    EXPECT_EQ(r.log, (std::vector<std::string>{"target 0", "start", "value 1"}));
    EXPECT_TRUE(s.isUpdating());

    // One tick follows the exponential rule exactly.
    const float dt = 1.0f / 60.0f;
    s.UpdateBy(dt);
    // The distance to the target shrinks by exp(-16 * dt): from 1 toward 0 in 1/60 s that gives
    // about 0.766. The comparison is exact, so even a differently rounded form of the formula can
    // fail here.
    EXPECT_EQ(s.current(), 0.0f + (1.0f - 0.0f) * std::exp(-16.0f * dt));

    int ticks = 1;
    // The cap keeps a value that never settles from hanging the test.
    while (s.isUpdating() && ticks < 1000) {
        s.UpdateBy(dt);
        ticks++;
    }
    EXPECT_FALSE(s.isUpdating());
    EXPECT_EQ(s.current(), 0.0f);
    ASSERT_GE(r.log.size(), 2u);
    // The settling tick reports the target itself, not a number near it, and does so before the
    // stop.
    EXPECT_EQ(r.log[r.log.size() - 2], "value 0");
    EXPECT_EQ(r.log.back(), "stop");
    // Settling takes about 0.6 s at the default speed (1e-4 = e^-9.2).
    EXPECT_NEAR(ticks * dt, 0.58, 0.05);
}

TEST_F(UpdateStateTest, WritesThatChangeNothingRaiseNothing) {
    UpdateState s(0.5f);
    Recorder r(s);
    s.SetTarget(0.5f);
    s.SetCurrent(0.5f);
    s.UpdateBy(0.1f);  // at rest: no tick
    EXPECT_TRUE(r.log.empty());

    // A move below the settle distance counts as no move: the value just reports itself.
    s.SetTarget(0.50005f);
    // The distance is 0.00005, under the 1e-4 at which a value settles, so the new target is
    // announced but neither start nor stop follows.
    EXPECT_EQ(r.log, (std::vector<std::string>{"target 0.50005", "value 0.5"}));
    EXPECT_FALSE(s.isUpdating());
}

TEST_F(UpdateStateTest, SnapToAndSnap) {
    UpdateState s;
    Recorder r(s);
    s.SetTarget(1.0f);
    r.log.clear();
    s.SnapTo(0.25f);
    // SnapTo changes the target from 1 to 0.25 without a target event; listeners hear only the
    // value and the stop.
    EXPECT_EQ(r.log, (std::vector<std::string>{"value 0.25", "stop"}));
    EXPECT_EQ(s.target(), 0.25f);
    EXPECT_FALSE(s.isUpdating());

    s.SetTarget(0.75f);
    r.log.clear();
    s.Snap();
    EXPECT_EQ(r.log, (std::vector<std::string>{"value 0.75", "stop"}));
    EXPECT_EQ(s.current(), 0.75f);
}

// A value told to move and snapped back onto its current value in the same frame must come to
// rest; it used to stay flagged as moving, ticked for ever without ever announcing its stop.
TEST_F(UpdateStateTest, SnapBackOntoCurrentValueStops) {
    UpdateState s;
    UiMaster::AddState(s);
    Recorder r(s);
    s.SetTarget(1.0f);
    ASSERT_EQ(UiMaster::states.size(), 1u);
    // No tick has run, so the current value is already 0. The stop therefore cannot depend on the
    // snap changing the value.
    s.SnapTo(0.0f);
    EXPECT_FALSE(s.isUpdating());
    EXPECT_EQ(r.log.back(), "stop");
    EXPECT_TRUE(UiMaster::states.empty());

    // The same through Snap: the target is put back by hand first.
    s.SetTarget(1.0f);
    s.SnapTo(0.0f);
    s.SetTarget(1.0f);
    s.SetCurrent(1.0f);  // settles at once
    EXPECT_FALSE(s.isUpdating());
    UpdateState t;
    UiMaster::AddState(t);
    t.SetTarget(1.0f);
    t.SetCurrent(0.5f);
    // The target is still 1, so going back to 0 by hand does not end the move; the snap to 0 has
    // to.
    t.SetCurrent(0.0f);
    t.SnapTo(0.0f);
    EXPECT_FALSE(t.isUpdating());
    EXPECT_TRUE(UiMaster::states.empty());
}

TEST_F(UpdateStateTest, FollowJumpsAtRestAndRetargetsWhileMoving) {
    UpdateState s;
    Recorder r(s);
    s.Follow(0.6f);
    // At rest Follow goes through the usual target and start events, then jumps to the target and
    // stops in the same call.
    EXPECT_EQ(r.log, (std::vector<std::string>{"target 0.6", "start", "value 0", "value 0.6", "stop"}));
    EXPECT_EQ(s.current(), 0.6f);

    s.SetTarget(1.0f);
    s.UpdateBy(0.01f);
    const float before = s.current();
    r.log.clear();
    s.Follow(0.0f);
    // While moving, Follow only changes the target: there is no second start, and the value stays
    // where the last tick left it.
    EXPECT_EQ(r.log, (std::vector<std::string>{"target 0", "value " + Recorder::Num(before)}));
    EXPECT_TRUE(s.isUpdating());
    EXPECT_EQ(s.current(), before);
}

TEST_F(UpdateStateTest, SetCurrentOrTargetAndPushValue) {
    UpdateState s;
    s.SetCurrentOrTarget(1.0f);  // at rest: only the target moves
    EXPECT_EQ(s.current(), 0.0f);
    EXPECT_TRUE(s.isUpdating());
    s.SetCurrentOrTarget(0.3f);  // moving: the current value jumps, then the target follows
    EXPECT_EQ(s.current(), 0.3f);
    EXPECT_EQ(s.target(), 0.3f);
    EXPECT_FALSE(s.isUpdating());

    Recorder r(s);
    s.PushValue();
    // PushValue repeats both numbers, value first, and raises no start or stop because nothing
    // moves.
    EXPECT_EQ(r.log, (std::vector<std::string>{"value 0.3", "target 0.3"}));
}

TEST_F(UpdateStateTest, SubscribeCallsAtOnce) {
    UpdateState s(0.4f);
    s.SetTarget(0.9f);
    std::vector<float> values, targets;
    s.Subscribe([&](float v) { values.push_back(v); });
    s.SubscribeToTarget([&](float t) { targets.push_back(t); });
    EXPECT_EQ(values, std::vector<float>{0.4f});
    EXPECT_EQ(targets, std::vector<float>{0.9f});
}

TEST_F(UpdateStateTest, BoolViews) {
    UpdateState s;
    s.SetCurrentBool(true);
    EXPECT_TRUE(s.currentBool());
    EXPECT_FALSE(s.targetBool());
    EXPECT_EQ(s.target(), 0.0f);  // no target event, no target change
    s.SetTargetBool(true);
    EXPECT_TRUE(s.targetBool());
}

TEST_F(UpdateStateTest, TickListHoldsExactlyTheMovingValues) {
    UpdateState a, b(1.0f);
    b.SetTarget(0.0f);  // already moving when registered
    UiMaster::AddState(a);
    UiMaster::AddState(b);
    // Registering a value at rest does not list it. Here b is listed at once because it already
    // moves, and a joins behind it when its target changes.
    EXPECT_EQ(UiMaster::states, (std::vector<UpdateState*>{&b}));
    a.SetTarget(1.0f);
    EXPECT_EQ(UiMaster::states, (std::vector<UpdateState*>{&b, &a}));

    // At speed 16 half a second leaves exp(-8), about 0.0003 of the distance. That is still above
    // 1e-4, so the loop needs more than one tick.
    engine::Time::BeginFrame(0.5f);
    for (int i = 0; i < 100 && !UiMaster::states.empty(); i++) UiMaster::TickStates();
    EXPECT_TRUE(UiMaster::states.empty());
    EXPECT_EQ(a.current(), 1.0f);
    EXPECT_EQ(b.current(), 0.0f);
}

TEST_F(UpdateStateTest, EntriesLeavingMidWalkAreSkipped) {
    // When the last entry settles it snaps the first one too; both leave during one walk.
    UpdateState first, second, third;
    for (UpdateState* s : {&first, &second, &third}) UiMaster::AddState(*s);
    first.SetTarget(1.0f);
    second.SetTarget(1.0f);
    third.SetTarget(1.0f);
    // This handler runs inside TickStates, so entries leave the list while it is being walked.
    third.onStop.Add([&] {
        first.Snap();
        second.Snap();
    });
    int firstTicks = 0;
    // Attached after the targets are set, because SetTarget raises a value event that would be
    // counted too.
    first.onValueChanged.Add([&](float) { firstTicks++; });

    engine::Time::BeginFrame(10.0f);  // one tick settles anything
    UiMaster::TickStates();
    EXPECT_TRUE(UiMaster::states.empty());
    EXPECT_EQ(firstTicks, 1);  // from the snap, not from a tick after it left
}

TEST_F(UpdateStateTest, DestroyedValueLeavesTheTickList) {
    auto s = std::make_unique<UpdateState>();
    UiMaster::AddState(*s);
    s->SetTarget(1.0f);
    ASSERT_EQ(UiMaster::states.size(), 1u);
    // The list holds plain pointers, so a value destroyed while moving has to take itself out, or
    // the next tick would use a dead object.
    s.reset();
    EXPECT_TRUE(UiMaster::states.empty());
    UiMaster::TickStates();
}

TEST_F(UpdateStateTest, CopyTakesNumbersOnly) {
    UpdateState s;
    UiMaster::AddState(s);
    int heard = 0;
    s.onValueChanged.Add([&](float) { heard++; });
    s.SetTarget(1.0f);
    // SetTarget has just raised a value event on s; from here on only a leak from the copy could
    // be heard.
    heard = 0;
    {
        // The copy gets the target but neither the listeners nor the registration, so its own
        // moves do not reach the list.
        UpdateState copy(s);
        EXPECT_EQ(copy.target(), 1.0f);
        copy.SetTarget(0.5f);
        EXPECT_EQ(heard, 0);
        EXPECT_EQ(UiMaster::states.size(), 1u);
    }
    // Destroying the copy must not remove the original's entry.
    EXPECT_EQ(UiMaster::states, (std::vector<UpdateState*>{&s}));
}

TEST_F(UpdateStateTest, ScaleBindingOvershootsOnNamedAxes) {
    engine::GameObject& o = engine::GameObject::Create("Scaled");
    o.transform().SetLocalScale(glm::vec3(7.0f, 7.0f, 7.0f));
    UpdateState s;
    s.SubscribeScale(o.transform(), UpdateState::Axis::XZ, 1.0f, 2.0f);
    // Subscribing writes the scale for the present value 0 at once, which is 1 on x and z; y is
    // not a named axis and keeps its 7.
    EXPECT_EQ(o.transform().localScale(), glm::vec3(1.0f, 7.0f, 1.0f));
    s.SnapTo(1.5f);
    // 1 + 1.5 * (2 - 1) = 2.5: values above 1 run past the end of the range.
    EXPECT_EQ(o.transform().localScale(), glm::vec3(2.5f, 7.0f, 2.5f));
}

TEST_F(UpdateStateTest, TickBindingDrivesTheFirstGroupBelow) {
    engine::GameObject& root = engine::GameObject::Create("Tick");
    engine::GameObject& mark = engine::GameObject::Create("Mark", &root.transform());
    mark.SetActive(false);
    engine::ui::CanvasGroup& group = mark.AddComponent<engine::ui::CanvasGroup>();
    mark.transform().SetLocalScale(glm::vec3(1.0f, 1.0f, 3.0f));

    UpdateState s;
    // The group sits on the child and is found even though that child is inactive.
    s.SubscribeTick(root);
    EXPECT_FALSE(mark.activeSelf());
    EXPECT_FALSE(group.interactable);
    s.SnapTo(0.5f);
    EXPECT_TRUE(mark.activeSelf());
    EXPECT_EQ(group.alpha, 0.5f);
    EXPECT_FLOAT_EQ(mark.transform().localScale().x, 0.9f);
    EXPECT_FLOAT_EQ(mark.transform().localScale().y, 0.9f);
    EXPECT_EQ(mark.transform().localScale().z, 3.0f);
    EXPECT_FALSE(group.interactable);
    s.SnapTo(1.0f);
    EXPECT_EQ(mark.transform().localScale(), glm::vec3(1.0f, 1.0f, 3.0f));
    s.SetTarget(1.5f);  // only exactly 1 counts as on
    EXPECT_FALSE(group.blocksRaycasts);
    // No tick runs between the two targets, so these flags follow the target and not the current
    // value.
    s.SetTarget(1.0f);
    EXPECT_TRUE(group.interactable);
    EXPECT_TRUE(group.blocksRaycasts);
    s.SnapTo(3.0f);  // scale is clamped, unlike SubscribeScale
    EXPECT_EQ(mark.transform().localScale().x, 1.0f);
}

TEST_F(UpdateStateTest, GroupGraphicSoundAndComponentBindings) {
    engine::GameObject& panel = engine::GameObject::Create("Panel");
    engine::ui::CanvasGroup& group = panel.AddComponent<engine::ui::CanvasGroup>();
    UpdateState s;
    s.Subscribe(group);
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_FALSE(group.blocksRaycasts);
    s.SetTarget(1.0f);
    EXPECT_TRUE(group.blocksRaycasts);  // rays are blocked as soon as it opens
    EXPECT_FALSE(panel.activeSelf());   // but the object waits for the value
    s.UpdateBy(0.01f);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_GT(group.alpha, 0.0f);

    engine::GameObject& icon = engine::GameObject::Create("Icon");
    engine::ui::Graphic& graphic = icon.AddComponent<engine::ui::Graphic>();
    graphic.SetColor(glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));
    UpdateState g(0.25f);
    g.Subscribe(graphic);
    // Only alpha takes the value; the colour's other three channels keep what was set.
    EXPECT_EQ(graphic.color(), glm::vec4(0.1f, 0.2f, 0.3f, 0.25f));
    g.SnapTo(0.0f);
    EXPECT_FALSE(icon.activeSelf());

    engine::GameObject& music = engine::GameObject::Create("Music");
    engine::AudioSource& source = music.AddComponent<engine::AudioSource>();
    source.loop = true;
    source.clip = std::make_shared<engine::AudioClip>("tone", 100, 1, std::vector<float>(100, 0.0f));
    UpdateState v;
    v.Subscribe(source);
    EXPECT_FALSE(source.isPlaying());
    // A value above 0 starts the source and becomes its volume; back at 0 the source stops.
    v.SnapTo(0.5f);
    EXPECT_TRUE(source.isPlaying());
    EXPECT_EQ(source.volume, 0.5f);
    v.SnapTo(0.0f);
    EXPECT_FALSE(source.isPlaying());

    UpdateState e;
    e.SubscribeToTarget(source);
    EXPECT_FALSE(source.enabled());
    // Bound to the target, the source is enabled before the value has moved at all.
    e.SetTarget(1.0f);
    EXPECT_TRUE(source.enabled());
}

}  // namespace
}  // namespace Kestrow
