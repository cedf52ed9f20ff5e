// Rectangles and layout, without GL.
#include <vector>

#include "ui_fixture.h"

namespace kestrow_test {
namespace {

using namespace engine::ui;

// World rectangles come out in screen pixels with y growing upward from the bottom-left corner,
// which is why a 40 high box hung 10 below the top edge has y = 600 - 10 - 40 = 550.
TEST_F(UiTest, RectanglesResolveFromAnchorsPivotAndSize) {
    // The canvas is 800 x 600 with its pivot in the middle, so its rectangle is -400..400, -300..300.
    struct Case {
        const char* what;
        // On a stretched axis the size delta is added to the anchor span: 800 - 20 = 780 wide and
        // 600 - 40 = 560 high, and the centred pivot splits those insets evenly into 10 and 20.
        glm::vec2 anchorMin, anchorMax, pivot, sizeDelta, anchored;
        Rect world;  // bounding box in screen pixels
    } cases[] = {
        {"centred box", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {0, 0}, {350, 275, 100, 50}},
        {"top-left corner", {0, 1}, {0, 1}, {0, 1}, {120, 40}, {10, -10}, {10, 550, 120, 40}},
        {"pivot at the right edge", {1, 0}, {1, 0}, {1, 0}, {60, 60}, {-5, 5}, {735, 5, 60, 60}},
        {"stretched with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {0, 0}, {10, 20, 780, 560}},
        {"stretched across the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, 80}, {0, 0}, {0, 520, 800, 80}},
    };
    for (const Case& c : cases) {
        // The 1 x 1 box is a placeholder; the four setters below replace all that Box chose, so a
        // case depends on its table row alone.
        RectTransform& rt = Box(c.what, glm::vec2(1.0f));
        rt.SetAnchors(c.anchorMin, c.anchorMax);
        rt.SetPivot(c.pivot);
        rt.SetSizeDelta(c.sizeDelta);
        rt.SetAnchoredPosition(c.anchored);
        const Rect w = rt.WorldBounds();
        EXPECT_NEAR(w.x, c.world.x, 1e-3f) << c.what;
        EXPECT_NEAR(w.y, c.world.y, 1e-3f) << c.what;
        EXPECT_NEAR(w.width, c.world.width, 1e-3f) << c.what;
        EXPECT_NEAR(w.height, c.world.height, 1e-3f) << c.what;
        // Exact comparison, unlike the bounds above: the anchored position must read back
        // unchanged, whatever anchors and pivot were set before it.
        EXPECT_EQ(rt.anchoredPosition(), c.anchored) << c.what;
    }
}

TEST_F(UiTest, OffsetsAndSizeDeltaDescribeTheSameRectangle) {
    RectTransform& rt = Box("Panel", {100, 100});
    rt.Stretch({10, 20}, {-30, -40});
    EXPECT_EQ(rt.offsetMin(), glm::vec2(10, 20));
    EXPECT_EQ(rt.offsetMax(), glm::vec2(-30, -40));
    // The size delta is offsetMax - offsetMin, here (-30 - 10, -40 - 20), and the 800 x 600 parent
    // plus that delta gives the 760 x 540 checked next.
    EXPECT_EQ(rt.sizeDelta(), glm::vec2(-40, -60));
    EXPECT_EQ(rt.size(), glm::vec2(760, 540));
    // Moving one corner leaves the other where it was.
    rt.SetOffsetMin({0, 0});
    EXPECT_EQ(rt.offsetMax(), glm::vec2(-30, -40));
    // With the lower-left inset gone, the far corner stays at (800 - 30, 600 - 40), so the
    // rectangle grows to 770 x 560.
    EXPECT_EQ(rt.WorldBounds(), (Rect{0, 0, 770, 560}));
}

TEST_F(UiTest, ChildrenFollowTheirParentAndAnnounceNewSizesOnce) {
    RectTransform& panel = Box("Panel", {200, 100});
    RectTransform& fill = Box(panel.gameObject(), "Fill", {0, 0});
    fill.Stretch();
    RectTransform& pinned = Box(panel.gameObject(), "Pinned", {20, 20}, {1, 1}, {-5, -5});
    int fillChanges = 0, pinnedChanges = 0;
    // Subscribed after both children are set up, so the counters see the changes caused by the
    // resize below and none from construction.
    engine::ScopedConnection a = fill.onDimensionsChanged.AddScoped([&] { fillChanges++; });
    engine::ScopedConnection b = pinned.onDimensionsChanged.AddScoped([&] { pinnedChanges++; });

    panel.SetSizeDelta({300, 150});
    EXPECT_EQ(fill.size(), glm::vec2(300, 150));
    EXPECT_EQ(fillChanges, 1);
    EXPECT_EQ(pinnedChanges, 0) << "a fixed-size child only moves";
    // The resized panel has its top-right corner at (550, 375). The child's pivot sits 5 inside
    // it, and its 20 units extend left and down from there, hence 25 in total and a corner at
    // (525, 350).
    EXPECT_EQ(pinned.WorldBounds(), (Rect{400 + 150 - 25, 300 + 75 - 25, 20, 20}));
    EXPECT_EQ(pinned.anchoredPosition(), glm::vec2(-5, -5));

    // A pivot change keeps the anchored position, so the rectangle moves; children move with it.
    panel.SetPivot({0, 0});
    // The pivot point stays on the canvas centre at (400, 300). It is now the panel's lower-left
    // corner, where before it was the middle of a rectangle starting at (250, 225).
    EXPECT_EQ(panel.WorldBounds(), (Rect{400, 300, 300, 150}));
    EXPECT_EQ(fill.WorldBounds(), panel.WorldBounds());
}

TEST_F(UiTest, ReparentingKeepsTheWorldPlacementOrTheAnchoredOne) {
    RectTransform& left = Box("Left", {200, 200}, {0, 0}, {0, 0});
    RectTransform& right = Box("Right", {200, 200}, {1, 1}, {0, 0});
    RectTransform& item = Box(left.gameObject(), "Item", {50, 50}, {0.5f, 0.5f}, {10, 10});
    const Rect before = item.WorldBounds();
    // Passing true keeps the world placement, so the anchored position has to change: the item's
    // centre at (110, 110), measured from the new parent's centre at (700, 500), becomes (-590,
    // -390).
    item.transform().SetParent(&right.transform(), true);
    EXPECT_EQ(item.WorldBounds(), before);
    // Puts back a known anchored position, so that the next move, with false, has to carry (10,
    // 10) over and land exactly on the first rectangle again.
    item.SetAnchoredPosition({10, 10});
    item.transform().SetParent(&left.transform(), false);
    EXPECT_EQ(item.anchoredPosition(), glm::vec2(10, 10));
    EXPECT_EQ(item.WorldBounds(), before);
    item.transform().SetParent(&right.transform(), false);
    EXPECT_EQ(item.WorldBounds(), (Rect{600 + 100 + 10 - 25, 400 + 100 + 10 - 25, 50, 50}));
}

TEST_F(UiTest, ScreenPointsMapIntoScaledAndTurnedRectangles) {
    canvas->scaleFactor = 2.0f;
    // The canvas takes up the new scale during its update, so this must run before its size is
    // read: 800 x 600 pixels at scale 2 are 400 x 300 units.
    Frame();
    EXPECT_EQ(canvasObject->GetComponent<RectTransform>()->size(), glm::vec2(400, 300));
    RectTransform& rt = Box("Turned", {100, 40});
    rt.transform().SetLocalRotation(engine::Euler(0, 0, 90));
    // 100 x 40 units at scale 2, turned a quarter: 80 pixels wide and 200 high around the middle.
    EXPECT_TRUE(rt.ContainsScreenPoint({400 + 35, 300 + 95}));
    // This point and the one above tell the turned box from an unturned one, which would span
    // 300..500 by 260..340 and give the opposite answer for both.
    EXPECT_FALSE(rt.ContainsScreenPoint({400 + 45, 300}));
    glm::vec2 local;
    // 40 pixels above the pivot are 20 units at scale 2, and undoing the quarter turn brings
    // screen up onto the rectangle's own x axis.
    ASSERT_TRUE(rt.ScreenPointToLocal({400, 300 + 40}, local));
    EXPECT_NEAR(local.x, 20.0f, 1e-4f);
    EXPECT_NEAR(local.y, 0.0f, 1e-4f);
}

// ---- Layout ----

class LayoutTest : public UiTest {
protected:
    // The rectangle and the preferred size get the same numbers, so an item has the same natural
    // size whether its group controls that axis or leaves the child's own size alone.
    RectTransform& Item(RectTransform& parent, float w, float h) {
        RectTransform& rt = Box(parent.gameObject(), "Item", {w, h});
        auto& e = rt.gameObject().AddComponent<LayoutElement>();
        e.preferredWidthValue = w;
        e.preferredHeightValue = h;
        return rt;
    }
    // Results follow child order and include inactive and ignored children, so an index here is
    // the child index. Each child must have a RectTransform, as the pointer is used unchecked.
    static std::vector<Rect> Placed(const RectTransform& parent) {
        std::vector<Rect> out;
        for (int i = 0; i < parent.transform().childCount(); i++) {
            out.push_back(parent.transform().GetChild(i).gameObject().GetComponent<RectTransform>()->WorldBounds());
        }
        return out;
    }
};

// Children stack downward from the top. With sizes kept, the first spans 175..195 and the second
// starts 10 lower, at 125. Centred, the 20 + 10 + 40 = 70 of content runs from 135 down to 65.
// With heights expanded, 200 - 10 padding - 10 spacing - 60 preferred leaves 120, so each child
// gains 60 and they become 80 and 100 high.
TEST_F(LayoutTest, VerticalGroupsPlaceChildrenByTheirSettings) {
    struct Case {
        const char* what;
        bool controlWidth, controlHeight, expandWidth, expandHeight;
        TextAnchor alignment;
        std::vector<Rect> expected;  // children of heights 20 and 40 in a 100 x 200 group at (0, 0)
    } cases[] = {
        {"sizes kept, upper left",
         false,
         false,
         false,
         false,
         TextAnchor::UpperLeft,
         {{5, 200 - 5 - 20, 30, 20}, {5, 200 - 5 - 20 - 10 - 40, 30, 40}}},
        {"centred",
         false,
         false,
         false,
         false,
         TextAnchor::MiddleCenter,
         {{35, 100 + 35 - 20, 30, 20}, {35, 100 + 35 - 70, 30, 40}}},
        {"width controlled and expanded",
         true,
         false,
         true,
         false,
         TextAnchor::UpperLeft,
         {{5, 175, 90, 20}, {5, 125, 90, 40}}},
        {"heights expanded into the free space",
         false,
         true,
         false,
         true,
         TextAnchor::UpperLeft,
         {{5, 200 - 5 - 80, 30, 80}, {5, 5, 30, 100}}},
    };
    for (const Case& c : cases) {
        RectTransform& group = Box(c.what, {100, 200}, {0, 0});
        auto& g = group.gameObject().AddComponent<VerticalLayoutGroup>();
        g.padding = {5, 5, 5, 5};
        g.spacing = 10;
        g.childControlWidth = c.controlWidth;
        g.childControlHeight = c.controlHeight;
        g.childForceExpandWidth = c.expandWidth;
        g.childForceExpandHeight = c.expandHeight;
        g.childAlignment = c.alignment;
        Item(group, 30, 20);
        Item(group, 30, 40);
        Frame();
        const std::vector<Rect> got = Placed(group);
        // Fatal on a mismatch, because the loop below indexes the expected list by the number of
        // children found.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], c.expected[i]) << c.what << " child " << i;
        // Takes the finished group out of the frames run for the later cases.
        group.gameObject().SetActive(false);
    }
}

TEST_F(LayoutTest, HorizontalGroupSkipsInactiveAndIgnoredChildren) {
    RectTransform& row = Box("Row", {300, 50}, {0, 0});
    auto& g = row.gameObject().AddComponent<HorizontalLayoutGroup>();
    g.spacing = 4;
    // Expansion off, so that the free width of the row does not enter into the positions checked
    // below.
    g.childForceExpandWidth = false;
    g.childForceExpandHeight = false;
    Item(row, 40, 50);
    Item(row, 60, 50).gameObject().SetActive(false);
    Item(row, 50, 50).gameObject().GetComponent<LayoutElement>()->ignoreLayout = true;
    Item(row, 30, 50);
    Frame();
    const std::vector<Rect> got = Placed(row);
    EXPECT_EQ(got[0].x, 0.0f);
    // The last item follows the first directly: 40 wide plus one spacing of 4. Had the inactive or
    // the ignored child taken room, its width and a further spacing would be added.
    EXPECT_EQ(got[3].x, 44.0f);
}

TEST_F(LayoutTest, GridWithFixedColumnsFillsRowsFromTheUpperLeft) {
    RectTransform& grid = Box("Grid", {400, 400}, {0, 0});
    auto& g = grid.gameObject().AddComponent<GridLayoutGroup>();
    g.cellSize = {100, 50};
    g.spacing = {10, 5};
    g.constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    g.constraintCount = 3;
    // The items' own 1 x 1 size differs from the cell, so the rectangles below show that the grid
    // imposes its cell size.
    for (int i = 0; i < 5; i++) Item(grid, 1, 1);
    Frame();
    const std::vector<Rect> got = Placed(grid);
    EXPECT_EQ(got[0], (Rect{0, 350, 100, 50}));
    EXPECT_EQ(got[2], (Rect{220, 350, 100, 50}));
    // The fourth item wraps to the second row, one cell and one spacing lower: 350 - 50 - 5 = 295.
    EXPECT_EQ(got[3], (Rect{0, 295, 100, 50}));
    EXPECT_EQ(got[4], (Rect{110, 295, 100, 50}));
    // Axis 1 is the height: five items in three columns need two rows, 2 * 50 + 5 = 105.
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(grid, 1), 105.0f);
}

TEST_F(LayoutTest, ContentSizeFitterGrowsWithItsRowsAndIdleFramesLayNothingOut) {
    RectTransform& content = Box("Content", {200, 0}, {0.5f, 1.0f});
    auto& g = content.gameObject().AddComponent<VerticalLayoutGroup>();
    g.spacing = 2;
    g.childControlHeight = true;
    g.childForceExpandHeight = false;
    content.gameObject().AddComponent<ContentSizeFitter>().verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    for (int i = 0; i < 3; i++) Item(content, 200, 30);
    Frame();
    // Three rows and two gaps: 3 * 30 + 2 * 2 = 94, starting from a height of 0.
    EXPECT_EQ(content.height(), 94.0f);
    // Both counters are read after the first layout has settled, so any increase during the idle
    // frames is unwanted work.
    const uint64_t passes = LayoutRebuilder::passCount();
    const uint64_t rebuilds = Graphic::rebuildCount();
    for (int i = 0; i < 3; i++) Frame();
    EXPECT_EQ(LayoutRebuilder::passCount(), passes) << "an idle frame laid something out";
    EXPECT_EQ(Graphic::rebuildCount(), rebuilds);

    Item(content, 200, 30);
    Frame();
    EXPECT_EQ(content.height(), 126.0f);
    content.transform().GetChild(0).gameObject().SetActive(false);
    Frame();
    // The hidden row gives up its gap as well as its height: 126 - 30 - 2 = 94.
    EXPECT_EQ(content.height(), 94.0f);
    // One pass for the added row and one for the hidden one, even though adding a row sets several
    // properties before the frame runs.
    EXPECT_EQ(LayoutRebuilder::passCount(), passes + 2);
}

}  // namespace
}  // namespace kestrow_test
