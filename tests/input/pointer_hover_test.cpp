// The hover data follows the mouse once per frame while the mouse builds, and lets go of the
// target when the mouse leaves the window or another input mode takes over.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/raw_input.h"
#include "input/pointer_hover.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {
namespace {

// Counts the picks; every pick finds something to add to.
class CountingTargeting : public IHoverTargeting {
public:
    int picks = 0;
    glm::vec2 at = glm::vec2(-1.0f);
    int32_t actionId = -1;
    void SetHover(HoverData& hover, glm::vec2 screenPos, int32_t id) override {
        picks++;
        at = screenPos;
        actionId = id;
        hover.validAdd = true;
    }
    void GamepadAddMove(HoverData&, glm::vec2, glm::vec2, float) override {}
    void JumpForwardOnAdd(HoverData&) override {}
    Quads::Vert TryGetVert(glm::vec2) override { return Quads::Vert(); }
    bool IsOccupied(glm::ivec2, int32_t) const override { return false; }
};

class PointerHoverTest : public ::testing::Test {
protected:
    PointerHoverTest() : runtime(clock) {
        engine::Screen::SetSize(320, 180);
        world.maker = &maker;
        maker.actionId = 5;
        world.hoverData.targeting = &picks;
        hub.worldMaster = &world;
        pointer = &engine::GameObject::Create("PointerHover").AddComponent<PointerHover>();
        pointer->OnStart(hub);
        pointer->OnSetup(hub);
    }
    void SetMenuState(MenuState state) {
        const MenuState old = hub.menuState;
        hub.menuState = state;
        hub.onMenuStateChange.Invoke(old, state);
    }
    void Frame() { runtime.Tick(1.0f / 60.0f); }
    HoverData& hover() { return world.hoverData; }

    engine::ManualClock clock;
    engine::Runtime runtime;
    CountingTargeting picks;
    Maker maker;
    WorldMaster world;
    UiMaster hub;
    PointerHover* pointer = nullptr;
};

TEST_F(PointerHoverTest, OnePickPerFrameWhileTheMouseBuilds) {
    engine::RawInput::Push(engine::RawEvent::MouseMoveTo(glm::vec2(100.0f, 50.0f)));
    Frame();
    EXPECT_EQ(picks.picks, 0) << "not in a mouse mode yet";

    for (const MenuState live : {MenuState::MouseAndTouch, MenuState::MouseAndTouch | MenuState::SideMenu}) {
        SetMenuState(live);
        const int before = picks.picks;
        Frame();
        Frame();
        EXPECT_EQ(picks.picks, before + 2);
        EXPECT_EQ(picks.at, glm::vec2(100.0f, 50.0f));
        EXPECT_EQ(picks.actionId, 5);
    }
    // A press later in the same frame asks again: the pick already made stands.
    hover().MaybeUpdateHover(glm::vec2(1.0f), 5, engine::Time::frameCount());
    EXPECT_EQ(picks.picks, 4);

    // A held button keeps the target of its press.
    engine::RawInput::Push(engine::RawEvent::Mouse(0, true, glm::vec2(100.0f, 50.0f)));
    Frame();
    EXPECT_EQ(picks.picks, 4);
    engine::RawInput::Push(engine::RawEvent::Mouse(0, false, glm::vec2(100.0f, 50.0f)));
    Frame();
    EXPECT_EQ(picks.picks, 5);
}

// A headless run has no mouse: nothing is picked where it would be if there were one.
TEST_F(PointerHoverTest, NoPickBeforeTheMouseSaysWhereItIs) {
    SetMenuState(MenuState::MouseAndTouch);
    hover().validAdd = true;  // as someone filled it
    Frame();
    Frame();
    EXPECT_EQ(picks.picks, 0);
    EXPECT_TRUE(hover().validAdd);
    engine::RawInput::Push(engine::RawEvent::MouseMoveTo(glm::vec2(0.0f, 0.0f)));
    Frame();
    EXPECT_EQ(picks.picks, 1);
}

TEST_F(PointerHoverTest, LeavingTheWindowOrTheModeClearsTheTarget) {
    SetMenuState(MenuState::MouseAndTouch);
    engine::RawInput::Push(engine::RawEvent::MouseMoveTo(glm::vec2(10.0f, 10.0f)));
    Frame();
    ASSERT_TRUE(hover().validAdd);

    engine::RawInput::Push(engine::RawEvent::MouseMoveTo(glm::vec2(320.0f, 10.0f)));
    Frame();
    EXPECT_FALSE(hover().validAdd);
    EXPECT_EQ(picks.picks, 1);

    engine::RawInput::Push(engine::RawEvent::MouseMoveTo(glm::vec2(10.0f, 10.0f)));
    Frame();
    ASSERT_TRUE(hover().validAdd);
    engine::RawInput::Push(engine::RawEvent::FocusChange(false));
    Frame();
    EXPECT_FALSE(hover().validAdd);

    engine::RawInput::Push(engine::RawEvent::FocusChange(true));
    Frame();
    ASSERT_TRUE(hover().validAdd);
    for (const MenuState other : {MenuState::Gamepad, MenuState::MouseAndTouch | MenuState::SaveMenu}) {
        SetMenuState(other);
        EXPECT_FALSE(hover().validAdd);
        const int before = picks.picks;
        Frame();
        EXPECT_EQ(picks.picks, before);
        SetMenuState(MenuState::MouseAndTouch);
        Frame();
    }
}

}  // namespace
}  // namespace Kestrow
