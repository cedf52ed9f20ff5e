// The slider's value, clicks and relative drags; the scroll view's drag, flick, wheel, spring-back
// and stick, and content that fits.
#include <cmath>

#include "engine/time.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

class SliderTest : public WidgetTest {
protected:
    Widgets::SliderParts Make(float handle) {
        Widgets::SliderParts parts = Widgets::MakeSlider(*canvasObject, "Slider", {400, handle}, Style::sea);
        parts.slider->onValueChange.Add([this](float v) { reported.push_back(v); });
        SetUpHub();
        return parts;
    }
    // A screen point on the track's line at local x.
    glm::vec2 TrackPoint(const Slider& s, float x) const {
        const engine::ui::Rect r = s.sliderContainer->WorldBounds();
        return {r.center().x + x, r.center().y};
    }
    std::vector<float> reported;
};

TEST_F(SliderTest, AValueOutOfRangeIsStoredAndReportedClamped) {
    Widgets::SliderParts parts = Make(36);
    parts.slider->SetValue(1.7f);
    EXPECT_FLOAT_EQ(parts.slider->GetValue(), 1.0f);
    ASSERT_FALSE(reported.empty());
    EXPECT_FLOAT_EQ(reported.back(), 1.0f);
    // The handle's pivot stops half a handle before the end: fraction (200 - 18 + 200) / 400.
    EXPECT_FLOAT_EQ(parts.slider->sliderHandle->anchorMin().x, 382.0f / 400.0f);
    EXPECT_FLOAT_EQ(parts.slider->sliderBackground0->anchorMax().x, 382.0f / 400.0f);
    EXPECT_FLOAT_EQ(parts.slider->sliderBackground1->anchorMin().x, 382.0f / 400.0f);
    parts.slider->SetValue(-3.0f);
    EXPECT_FLOAT_EQ(parts.slider->GetValue(), 0.0f);
}

TEST_F(SliderTest, ClicksAtTheEndsGiveZeroAndOneWhateverTheHandle) {
    for (const float handle : {10.0f, 36.0f, 120.0f}) {
        Widgets::SliderParts parts = Make(handle);
        for (const auto& [x, expected] : {std::pair{-500.0f, 0.0f}, std::pair{-199.0f, 0.0f}, std::pair{0.0f, 0.5f},
                                          std::pair{199.0f, 1.0f}, std::pair{900.0f, 1.0f}}) {
            engine::ui::PointerEventData click;
            click.position = TrackPoint(*parts.slider, x);
            parts.slider->OnPointerClick(click);
            EXPECT_TRUE(click.used());
            EXPECT_FLOAT_EQ(parts.slider->GetValue(), expected) << "handle " << handle << " at " << x;
        }
        parts.slider->gameObject().Destroy();
        Frame();
    }
}

TEST_F(SliderTest, ADragMovesFromTheValueAtItsStartAndStopsAtTheEnds) {
    Widgets::SliderParts parts = Make(36);
    parts.slider->SetValue(0.5f);
    const Slider::Travel t = parts.slider->travel();
    engine::ui::PointerEventData drag;
    drag.pressPosition = TrackPoint(*parts.slider, 150.0f);  // the press need not be on the handle
    parts.slider->OnBeginDrag(drag);
    drag.position = drag.pressPosition + glm::vec2(73.0f, 40.0f);
    parts.slider->OnDrag(drag);
    EXPECT_NEAR(reported.back(), 0.5f + 73.0f / (t.hi - t.lo), 1e-5f);
    EXPECT_FLOAT_EQ(parts.slider->GetValue(), 0.5f);  // committed only at the end
    // A click during the drag is not a jump.
    parts.slider->OnPointerClick(drag);
    EXPECT_NEAR(reported.back(), 0.5f + 73.0f / (t.hi - t.lo), 1e-5f);
    drag.position = drag.pressPosition + glm::vec2(1000.0f, 0.0f);
    parts.slider->OnDrag(drag);
    EXPECT_FLOAT_EQ(reported.back(), 1.0f);
    parts.slider->OnEndDrag(drag);
    EXPECT_FLOAT_EQ(parts.slider->GetValue(), 1.0f);
    EXPECT_FALSE(parts.slider->dragging);
}

TEST_F(SliderTest, ANewTrackSizePlacesTheHandleAgain) {
    Widgets::SliderParts parts = Make(36);
    parts.slider->SetValue(1.0f);
    reported.clear();
    parts.slider->GetComponent<engine::ui::RectTransform>()->SetSizeDelta({236, 36});
    Frame();
    ASSERT_FALSE(reported.empty());
    EXPECT_FLOAT_EQ(parts.slider->sliderHandle->anchorMin().x, (118.0f - 18.0f + 118.0f) / 236.0f);
}

class ScrollTest : public WidgetTest {
protected:
    // A viewport of 300 x 200 in the middle of the screen, its content `height` tall.
    BetterScrollRect& Make(float height) {
        engine::GameObject& viewport = Widgets::Anchored(*canvasObject, "Viewport", glm::vec2(0.5f), {300, 200});
        engine::GameObject& content = Widgets::Anchored(viewport, "Content", {0.5f, 1.0f}, {300, height});
        BetterScrollRect& scroll = content.AddComponent<BetterScrollRect>();
        SetUpHub();
        scroll.normPosCurrent = scroll.normPosTarget = glm::vec2(0.5f, 1.0f);
        Frames(2);
        return scroll;
    }
    static float Top(const BetterScrollRect& s) {
        return s.GetComponent<engine::ui::RectTransform>()->WorldBounds().yMax();
    }
    static float Bottom(const BetterScrollRect& s) {
        return s.GetComponent<engine::ui::RectTransform>()->WorldBounds().yMin();
    }
    // The viewport's top and bottom on the screen.
    static constexpr float kTop = 270.0f + 100.0f, kBottom = 270.0f - 100.0f;

    // A drag of `frames` frames moving `perFrame` pixels up each.
    void Drag(BetterScrollRect& s, int frames, float perFrame, int pauseFrames = 0) {
        engine::ui::PointerEventData e;
        e.position = glm::vec2(480, 270);
        s.OnBeginDrag(e);
        for (int i = 0; i < frames; i++) {
            Frame();
            e.position.y += perFrame;
            s.OnDrag(e);
        }
        Frames(pauseFrames);
        s.OnEndDrag(e);
    }
};

TEST_F(ScrollTest, ContentThatFitsNeverMoves) {
    BetterScrollRect& s = Make(120);
    const glm::vec3 at = s.transform().position();
    // It sits in the middle (the unclamped anchor), whatever the target says.
    EXPECT_FLOAT_EQ(Top(s), 270.0f + 60.0f);
    Drag(s, 10, 12.0f);
    s.hovered = true;
    s.Step({0.0f, 3.0f}, kDt, kDt);
    s.StepGamepad({0.0f, 1.0f}, kDt);
    Frames(20);
    EXPECT_EQ(s.transform().position(), at);
    EXPECT_EQ(s.velocity, glm::vec2(0.0f));
}

TEST_F(ScrollTest, AFlickLeavesTheVelocityOfItsLastFifthOfASecond) {
    BetterScrollRect& s = Make(600);
    EXPECT_FLOAT_EQ(Top(s), kTop);  // target 1 shows the top
    Drag(s, 30, 10.0f);
    // 10 pixels a frame, 50 frames a second.
    EXPECT_NEAR(s.velocity.y, 500.0f, 1.0f);
    EXPECT_EQ(s.velocity.x, 0.0f);  // the axis that does not scroll
    EXPECT_NEAR(Top(s), kTop + 300.0f, 1e-3f);
    // It carries on and slows down.
    const float before = Top(s);
    Frame();
    EXPECT_GT(Top(s), before);
    EXPECT_LT(s.velocity.y, 500.0f);

    // A drag that rested longer than that before the release keeps the velocity it had.
    s.velocity = glm::vec2(0.0f, 123.0f);
    Drag(s, 5, 10.0f, 12);
    EXPECT_FLOAT_EQ(s.velocity.y, 123.0f);
}

TEST_F(ScrollTest, OneWheelNotchMovesTheTargetATenthOfTheScreen) {
    BetterScrollRect& s = Make(600);
    s.normPosCurrent = s.normPosTarget = glm::vec2(0.5f, 0.5f);
    WorldMaster::expTSlow = 1.0f;  // no decay: the step shows whole
    s.hovered = true;
    s.Step({0.0f, 1.0f}, 0.0f, 0.0f);
    // 54 pixels down over a scroll span of 400.
    EXPECT_FLOAT_EQ(s.velocity.y, -54.0f);
    EXPECT_NEAR(s.normPosTarget.y, 0.5f + 54.0f / 400.0f, 1e-5f);
    EXPECT_FLOAT_EQ(s.normPosCurrent.y, 0.5f);
    // Not hovered, the wheel does nothing.
    s.hovered = false;
    s.Step({0.0f, 1.0f}, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(s.velocity.y, -54.0f);
}

TEST_F(ScrollTest, ADragPastTheEndSpringsBack) {
    BetterScrollRect& s = Make(600);
    Drag(s, 10, -15.0f, 15);  // pulled down past the top, then held still
    EXPECT_GT(s.normPosCurrent.y, 1.0f);
    EXPECT_FLOAT_EQ(s.normPosTarget.y, 1.0f);
    EXPECT_LT(Top(s), kTop);
    Seconds(1.5f);
    EXPECT_NEAR(Top(s), kTop, 0.01f);
}

TEST_F(ScrollTest, TheStickMovesTheTargetAndEmptyContentStaysPut) {
    BetterScrollRect& s = Make(600);
    s.StepGamepad({0.0f, 0.5f}, 0.1f);
    // r = 1.3 * 200 / 600.
    EXPECT_NEAR(s.normPosTarget.y, 1.0f - 1.3f * 200.0f / 600.0f * 0.5f * 0.1f, 1e-6f);
    s.GetComponent<engine::ui::RectTransform>()->SetSizeDelta({300, 0});
    s.StepGamepad({0.0f, 0.5f}, 0.1f);
    EXPECT_TRUE(std::isfinite(s.normPosTarget.y));
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
