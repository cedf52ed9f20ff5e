// The prop graph: overlaps by priority, the order in which a ripple releases and re-checks,
// motivation, parents, first showings, sounds and the relation segments.
#include "platform/platform.h"
#include "props_fixture.h"

namespace KestrowTest {
namespace {

using Layer = PropCollider::Layer;
using SoundType = IManySoundsManager::SoundType;

using PropGraph = PropsTest;

// Showing high gives low one reason to hide, so low's hideCount goes from 0 to 1 and its object is
// switched off. Hiding high takes that reason back and low returns by itself: Show is not called
// on it a second time.
TEST_F(PropGraph, HigherPriorityWinsAnOverlapAndReleasesItWhenHidden) {
    PropNode& low = Node("low", 1.0f);
    PropNode& high = Node("high", 2.0f);
    Relate(low, high);
    // The tie test below leaves inDict alone and lets showing do the registering. Here the overlap
    // is made by hand, so the flag is set by hand too.
    low.inDict = high.inDict = true;

    EXPECT_TRUE(Show(low));
    EXPECT_TRUE(Show(high));
    EXPECT_FALSE(low.turnedOn);
    EXPECT_EQ(low.hideCount, 1);
    EXPECT_FALSE(low.gameObject().activeSelf());

    Hide(high);
    EXPECT_FALSE(high.turnedOn);
    EXPECT_TRUE(low.turnedOn);
    EXPECT_EQ(low.hideCount, 0);
}

TEST_F(PropGraph, OnATieTheNodeShownFirstStays) {
    PropNode& first = Node("first", 1.0f);
    PropNode& second = Node("second", 1.0f);
    Collider(first, Layer::Object, glm::vec3(0.5f), glm::vec3(0.25f));
    Collider(second, Layer::Object, glm::vec3(0.5f), glm::vec3(0.25f));

    EXPECT_TRUE(Show(first));
    // Registering the second finds the shown first of equal priority: it starts hidden.
    EXPECT_FALSE(Show(second));
    EXPECT_TRUE(first.turnedOn);
    EXPECT_FALSE(second.turnedOn);
    EXPECT_EQ(second.hideCount, 1);
    // The overlap found while registering is entered on both nodes, so either one can reach the
    // other later.
    EXPECT_EQ(first.overlapCount, 1);
    EXPECT_EQ(second.overlapCount, 1);
}

// The lower nodes have priorities 0, 1 and 2 and are related to top but not to one another, so the
// journal is what reveals the order. Going down from the highest on release gives the stronger
// node the first chance to come back.
TEST_F(PropGraph, HidingReleasesLowerOverlapsFromTheHighestDownShowingHidesThemFromTheLowestUp) {
    std::vector<std::string> journal;
    PropNode& top = Node("top", 10.0f);
    std::vector<PropNode*> lower;
    for (int i = 0; i < 3; i++) {
        PropNode& n = Node("l" + std::to_string(i), static_cast<float>(i));
        n.gameObject().AddComponent<EnableJournal>(&journal);
        n.inDict = true;
        Relate(top, n);
        lower.push_back(&n);
    }
    // An overlap of higher priority is neither hidden nor released by top.
    PropNode& above = Node("above", 20.0f);
    // This node is never shown. With priority 20 against top's 10 it would otherwise hide top, and
    // the assertion on Show(top) would fail.
    above.inDict = true;
    Relate(top, above);
    top.inDict = true;
    for (PropNode* n : lower) ASSERT_TRUE(Show(*n));
    // The comparisons below match the whole journal, so the entries of the first showings have to
    // go.
    journal.clear();

    ASSERT_TRUE(Show(top));
    EXPECT_EQ(journal, (std::vector<std::string>{"l0.Off", "l1.Off", "l2.Off"}));
    journal.clear();

    Hide(top);
    EXPECT_EQ(journal, (std::vector<std::string>{"l2.On", "l1.On", "l0.On"}));
    EXPECT_EQ(above.hideCount, 0);
}

// Each shown wire is one motivation: the connector's count runs 0, 1, 2, 1, 0, and the connector
// is on while it is above 0. After the refused Show the test leaves the connector alone, and the
// wires turn it on and off.
TEST_F(PropGraph, AConnectorWithoutMotivationFollowsItsWires) {
    PropNode& connector = Node("connector", 0.0f);
    connector.motivations = 0;
    PropNode& wire0 = Node("wire0", 0.0f);
    PropNode& wire1 = Node("wire1", 0.0f);
    for (PropNode* n : {&connector, &wire0, &wire1}) n->inDict = true;
    wire0.AddMotevee(&connector);
    wire1.AddMotevee(&connector);

    EXPECT_FALSE(Show(connector));
    ASSERT_TRUE(Show(wire0));
    EXPECT_TRUE(connector.turnedOn);
    ASSERT_TRUE(Show(wire1));
    EXPECT_EQ(connector.motivations, 2);
    Hide(wire0);
    EXPECT_TRUE(connector.turnedOn);
    Hide(wire1);
    EXPECT_FALSE(connector.turnedOn);
    EXPECT_EQ(connector.motivations, 0);
}

// The child starts with two reasons to hide, one per parent. Showing a brings its count to 1,
// showing b brings it to 0 and the child appears; hiding a puts it back to 1.
TEST_F(PropGraph, AChildStaysHiddenWhileAnyParentIsHidden) {
    PropNode& a = Node("a", 1.0f);
    PropNode& b = Node("b", 1.0f);
    PropNode& child = Node("child", 0.5f);
    for (PropNode* n : {&a, &b, &child}) n->inDict = true;
    for (PropNode* parent : {&a, &b}) {
        parent->AddChild(&child);
        child.AddParent(parent);
        placer->ChangeHideCount(child, true);  // each hidden parent is one reason
    }
    Show(a);
    EXPECT_FALSE(child.turnedOn);
    Show(b);
    EXPECT_TRUE(child.turnedOn);
    Hide(a);
    EXPECT_FALSE(child.turnedOn);
    EXPECT_EQ(child.hideCount, 1);
}

TEST_F(PropGraph, FirstShowingSortsChildrenOnceThenCallsFirstEnableAndEnable) {
    std::vector<std::string> journal;
    PropNode& parent = Node("parent", 5.0f);
    parent.gameObject().AddComponent<EnableJournal>(&journal);
    parent.inDict = true;
    // In ascending order these are 1, 1, 2, 3, which puts the children as c1, c3, c2, c0. The
    // equal pair c1 and c3 shows that the sort is stable.
    const float priorities[] = {3.0f, 1.0f, 2.0f, 1.0f};
    std::vector<PropNode*> children;
    for (int i = 0; i < 4; i++) {
        PropNode& c = Node("c" + std::to_string(i), priorities[i]);
        c.inDict = true;
        parent.AddChild(&c);
        c.AddParent(&parent);
        children.push_back(&c);
    }
    Show(parent);
    EXPECT_EQ(journal, (std::vector<std::string>{"parent.First", "parent.On"}));
    // Ascending; the two equal ones keep their order.
    EXPECT_EQ(parent.Child(0), children[1]);
    EXPECT_EQ(parent.Child(1), children[3]);
    EXPECT_EQ(parent.Child(2), children[2]);
    EXPECT_EQ(parent.Child(3), children[0]);
    EXPECT_TRUE(parent.hasBeenTurnedOn);

    // Later showings neither sort again nor call OnFirstEnable.
    Hide(parent);
    // A second sort would move this child from the last place to the first, so finding it still at
    // index 3 proves that none took place.
    children[0]->priority = -1.0f;
    journal.clear();
    // The reason left by Hide is taken back before the node is shown again. The other tests that
    // show a node twice do the same.
    placer->ChangeHideCount(parent, false);
    Show(parent);
    EXPECT_EQ(journal, (std::vector<std::string>{"parent.On"}));
    EXPECT_EQ(parent.Child(3), children[0]);
}

TEST_F(PropGraph, HideSoundPlaysEvenWhenInactiveShowSoundOnlyWhenActive) {
    engine::GameObject& off = engine::GameObject::Create("off", &world->transform());
    off.SetActive(false);
    // The node hangs under an inactive object, so it can be turned on in the graph while its
    // object stays inactive in the scene. That separates the two conditions the sounds depend on.
    PropNode& n = Node("n", 1.0f, &off.transform());
    n.appearanceSound = SoundType::Plant;
    n.inDict = true;

    Show(n);
    EXPECT_TRUE(n.turnedOn);
    EXPECT_TRUE(sounds.requests.empty());
    Hide(n);
    ASSERT_EQ(sounds.requests.size(), 1u);
    EXPECT_EQ(sounds.requests[0].type, SoundType::Plant);
    EXPECT_FLOAT_EQ(sounds.requests[0].pitch, 0.4f);
    EXPECT_FLOAT_EQ(sounds.requests[0].volume, 1.0f);

    off.SetActive(true);
    placer->ChangeHideCount(n, false);
    Show(n);
    EXPECT_EQ(sounds.requests.size(), 2u);
}

TEST_F(PropGraph, RemovalsTakeTheFirstOccurrenceAnywhere) {
    PropNode& n = Node("n", 0.0f);
    PropNode& x = Node("x", 1.0f);
    PropNode& y = Node("y", 2.0f);
    // All relations share one vector in segments: parents, then children, then overlaps. Entering
    // x as both parent and overlap puts it in twice, at index 0 and index 2.
    n.AddParent(&x);
    n.AddChild(&y);
    n.AddOverlap(&x);
    ASSERT_EQ(n.relations, (std::vector<PropNode*>{&x, &y, &x}));

    // The parent entry goes, and the overlap segment is the one that shrinks.
    EXPECT_TRUE(n.RemoveOverlap(&x));
    EXPECT_EQ(n.relations, (std::vector<PropNode*>{&y, &x}));
    // The counts set the borders of the segments, so with parentCount still 1 the parent segment
    // now covers y, which has moved to index 0.
    EXPECT_EQ(n.parentCount, 1);
    EXPECT_EQ(n.overlapCount, 0);
    EXPECT_FALSE(n.RemoveAnchor(&n));
    EXPECT_EQ(n.anchorCount, 0);
}

TEST_F(PropGraph, InsertedOverlapsStaySortedAndNaNSortsFirst) {
    PropNode& n = Node("n", 0.0f);
    PropNode& a = Node("a", 3.0f);
    PropNode& b = Node("b", 1.0f);
    PropNode& c = Node("c", 2.0f);
    PropNode& nan = Node("nan", std::nanf(""));
    PropNode& parent = Node("parent", 0.0f);
    n.AddParent(&parent);
    // The overlaps arrive with priorities 3, 1, 2 and NaN, so neither the sorted order nor the NaN
    // at the front can come from the order of insertion.
    for (PropNode* o : {&a, &b, &c, &nan}) n.InserOverlap(o);
    EXPECT_EQ(n.relations, (std::vector<PropNode*>{&parent, &nan, &b, &c, &a}));
    // One parent and no children put the first overlap at index 1; the four overlaps put the
    // motevees at 1 + 4 = 5.
    EXPECT_EQ(n.overlapIndex(), 1);
    EXPECT_EQ(n.moteveeIndex(), 5);
}

TEST_F(PropGraph, HideCountErrorsAreLoggedAndTheValueKept) {
    PropNode& n = Node("sorry", 0.0f);
    engine::LogCapture log;
    // Lowering a count of 0 is logged but not clamped, so the node keeps -1.
    placer->ChangeHideCount(n, false);
    EXPECT_EQ(n.hideCount, -1);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "node.hideCount < 0 sorry"));
    // One step below 32767, the largest signed 16-bit value. Reaching that value is already
    // logged, before a further step could overflow.
    n.hideCount = 32766;
    placer->ChangeHideCount(n, true);
    EXPECT_EQ(n.hideCount, 32767);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "node.hideCount = max sorry"));
}

// --- Achievements ----------------------------------------------------------------------------

class RecordingSdk : public CorvaneStudios::CorvaneSDK::Noop::NoopPlatformSDK {
public:
    // Static because the platform creates the SDK through a factory and the tests hold no instance
    // to ask. It outlives a test, so SetUp has to clear it.
    static inline std::vector<std::pair<std::string, float>> reports;
    std::shared_ptr<CorvaneStudios::CorvaneSDK::IAsyncRequest> SetAchievementProgress(
        const CorvaneStudios::CorvaneSDK::AchievementID& achievement, float progress) override {
        reports.emplace_back(achievement.id, progress);
        return NoopPlatformSDK::SetAchievementProgress(achievement, progress);
    }
};

class PropAchievementsTest : public PropsTest {
protected:
    void SetUp() override {
        using namespace CorvaneStudios::CorvaneSDK;
        Platform::ResetForTests();
        RecordingSdk::reports.clear();
        // The factory is registered before Init, so that the platform which Init brings up reports
        // to the recorder.
        Platform::RegisterPlatformSDK([] { return std::make_unique<RecordingSdk>(); }, "RecordingSdk");
        Platform::Init(std::make_shared<Settings::PlatformSettings>());
    }
    void TearDown() override { CorvaneStudios::CorvaneSDK::Platform::ResetForTests(); }
    PropNode& Kind(const std::string& name, PropAchievements::Achievement kind) {
        PropNode& n = Node(name, 1.0f);
        n.achievement = kind;
        n.inDict = true;
        return n;
    }
};

TEST_F(PropAchievementsTest, AShownKindIsReportedOncePerRun) {
    PropNode& garden = Kind("garden", PropAchievements::Achievement::Garden);
    Show(garden);
    engine::LogCapture log;
    achievements->TriggerAchievements();
    EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "Achievement: Garden"));
    ASSERT_EQ(RecordingSdk::reports.size(), 1u);
    EXPECT_EQ(RecordingSdk::reports[0].first, "Garden");
    EXPECT_FLOAT_EQ(RecordingSdk::reports[0].second, 1.0f);

    Hide(garden);
    placer->ChangeHideCount(garden, false);
    Show(garden);
    achievements->TriggerAchievements();
    EXPECT_EQ(RecordingSdk::reports.size(), 1u);
    // Slot 1 is Garden. Its count was 1 when reported, and reportedOffset was then taken off;
    // hiding and showing again cancel out. The offset keeps the count below the range that
    // triggers a report, so no separate flag is needed.
    EXPECT_EQ(achievements->propCounts[1], 1 - PropAchievements::reportedOffset);
}

// None and Count are shown and still not reported, while the door is back at a count of 0 when the
// trigger runs. The nine slots run from None at 0 to Count at 8, and slot 8 does count its prop.
TEST_F(PropAchievementsTest, NoneCountAndKindsHiddenAgainAreNeverReported) {
    Show(Kind("none", PropAchievements::Achievement::None));
    Show(Kind("count", PropAchievements::Achievement::Count));
    PropNode& door = Kind("door", PropAchievements::Achievement::ChurchDoor);
    Show(door);
    Hide(door);
    achievements->TriggerAchievements();
    EXPECT_TRUE(RecordingSdk::reports.empty());
    EXPECT_EQ(achievements->propCounts.size(), 9u);
    EXPECT_EQ(achievements->propCounts[8], 1);
}

TEST_F(PropAchievementsTest, EveryKindHasItsKeyAndCountingBeforeStartIsSafe) {
    PropAchievements fresh;
    // This call comes before OnStart on purpose: a prop may be shown before the counter has
    // started.
    fresh.PropEnabled(PropAchievements::Achievement::Hook);
    fresh.OnStart();
    EXPECT_EQ(fresh.propCounts.size(), 9u);
    // Values 1 to 7 leave out None and Count. The reports follow the order of the enum, and Hook
    // appears once although it was enabled twice.
    for (int k = 1; k <= 7; k++) fresh.PropEnabled(static_cast<PropAchievements::Achievement>(k));
    fresh.TriggerAchievements();
    std::vector<std::string> keys;
    for (const auto& r : RecordingSdk::reports) keys.push_back(r.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"Garden", "Propeller", "Lighthouse", "Spire", "GardenSculpture", "Hook",
                                              "ChurchDoor"}));
}

}  // namespace
}  // namespace KestrowTest
