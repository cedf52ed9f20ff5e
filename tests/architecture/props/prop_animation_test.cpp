// Animated props: showing at once or growing in, shrinking away, adopting a vanishing copy, the
// hand-over to the combined meshes, and the clocks.
#include "architecture/big_mesh.h"
#include "core/layer_master.h"
#include "props_fixture.h"

namespace KestrowTest {
namespace {

// Adds an animator, a combined mesh group and a camera to the common props world. The tests read
// three signs of a part's state: its PropMeshReference is enabled while it grows, its bigMesh is
// set once it has joined the combined mesh, and a child under the prop is the moving copy.
class PropAnimation : public PropsTest {
protected:
    PropAnimation() {
        animator =
            &engine::GameObject::Create("PropMeshAnimator", &world->transform()).AddComponent<PropMeshAnimator>();
        // Animator and master have to know each other: the tests steer dimming and loading through
        // the master, and the animator is reached through it.
        animator->master = master;
        master->propMeshAnimator = animator;
        meshes = &engine::GameObject::Create("BigMeshes", &world->transform()).AddComponent<Kestrow::BigMeshMaster>();
        meshes->AddGroup("Props", material, 0, false);
        meshes->OnStart();
        master->bigMeshMaster = meshes;

        // Standing at z = -10, the camera has the props near z = 0 in view and leaves one at z =
        // -20 behind it. The fixed aspect keeps the view independent of any window size.
        engine::GameObject& cam = engine::GameObject::Create("Camera");
        cam.tag = "MainCamera";
        cam.transform().SetPosition(glm::vec3(0.0f, 1.0f, -10.0f));
        camera = &cam.AddComponent<engine::Camera>();
        camera->aspectOverride = 1.0f;
        // Uses the same step of 1/60 second that Frame ticks by, so smoothing and clock agree on
        // the length of a frame.
        WorldMaster::UpdateSmoothingFactors(1.0f / 60.0f);
    }

    // A template whose root carries one batched mesh part.
    Prop& MeshTemplate(const std::string& name) {
        Prop& p = Template(name, 1.0f);
        p.gameObject().AddComponent<engine::MeshFilter>().sharedMesh = mesh;
        p.gameObject().AddComponent<engine::MeshRenderer>().SetSharedMaterial(material);
        return p;
    }
    // Returns an instance that is switched off with no hides counted, so the Show that follows is
    // a real change from hidden to shown. The position is set here because whether a prop
    // animates, and which copy it adopts, depends on where it stands when shown.
    Prop& Instance(Prop& t, glm::vec3 at) {
        Prop& p = placer->GetProp(t, &world->transform());
        p.transform().SetPosition(at);
        PropNode& n = *p.GetComponent<PropNode>();
        n.turnedOn = false;
        n.hideCount = 0;
        p.gameObject().SetActive(false);
        return p;
    }
    // As the orchestrator frames it: the grow-ins first in the frame, the vanishing copies late.
    void Frame() {
        runtime.Tick(1.0f / 60.0f);
        // Null stands where the budget test passes a function that says whether there is time for
        // more hand-overs.
        animator->OnUpdate(nullptr);
        animator->OnLateUpdate();
    }
    static PropMeshReference& Ref(Prop& p) { return *p.GetComponent<PropMeshReference>(); }
    // Reads item 0 without a check, so it is meant for instances of MeshTemplate, whose root
    // carries one batched part.
    static Kestrow::BigMeshPart& Part(Prop& p) { return *Ref(p).items[0].bigMeshPart; }

    std::shared_ptr<engine::Mesh> mesh = [] {
        auto m = std::make_shared<engine::Mesh>("lamp");
        m->vertices = {glm::vec3(0.0f), glm::vec3(0.1f, 0.0f, 0.0f), glm::vec3(0.0f, 0.1f, 0.0f)};
        m->triangles = {0, 1, 2};
        return m;
    }();
    // Member initialisers run before the constructor body, which already needs this material for
    // the mesh group.
    std::shared_ptr<engine::Material> material = std::make_shared<engine::Material>("prop");
    PropMeshAnimator* animator = nullptr;
    Kestrow::BigMeshMaster* meshes = nullptr;
    engine::Camera* camera = nullptr;
};

// Two separate reasons to skip the animation are tried one after the other. In both, the part must
// be in the combined mesh straight after Show, without a single frame having run.
TEST_F(PropAnimation, DimmedOrOutOfViewShowsAtOnce) {
    Prop& lamp = MeshTemplate("Lamp");
    master->isDimmed = true;
    Prop& a = Instance(lamp, glm::vec3(0.0f));
    Show(*a.GetComponent<PropNode>());
    EXPECT_FALSE(Ref(a).enabled());
    EXPECT_NE(Part(a).bigMesh, nullptr);
    EXPECT_EQ(a.transform().childCount(), 0);

    // Dimming goes off first, so for the second prop only its place behind the camera can be the
    // reason.
    master->isDimmed = false;
    Prop& behind = Instance(lamp, glm::vec3(0.0f, 1.0f, -20.0f));
    Show(*behind.GetComponent<PropNode>());
    EXPECT_FALSE(Ref(behind).enabled());
    EXPECT_NE(Part(behind).bigMesh, nullptr);
}

TEST_F(PropAnimation, InViewAPropGrowsInThenJoinsTheCombinedMesh) {
    Prop& lamp = MeshTemplate("Lamp");
    Prop& a = Instance(lamp, glm::vec3(0.0f, 1.0f, 0.0f));
    Show(*a.GetComponent<PropNode>());
    ASSERT_TRUE(Ref(a).enabled());
    EXPECT_EQ(Part(a).bigMesh, nullptr);
    ASSERT_EQ(a.transform().childCount(), 1);
    engine::Transform& copy = a.transform().GetChild(0);
    // The copy starts at nothing and is a child of the prop, so it follows the prop while it
    // grows.
    EXPECT_EQ(copy.localScale(), glm::vec3(0.0f));
    EXPECT_EQ(copy.gameObject().layer, Kestrow::LayerMaster::noShadowsLayer);
    EXPECT_EQ(copy.gameObject().GetComponent<engine::MeshFilter>()->sharedMesh, mesh);
    // The prop's own renderer is off during the growth; otherwise the full-size mesh would be
    // drawn over the small copy.
    EXPECT_FALSE(a.GetComponent<engine::MeshRenderer>()->enabled());

    // Ten frames are a sixth of a second, enough to pass half size but not to finish. After 40
    // frames, two thirds of a second, the hand-over must be done.
    for (int i = 0; i < 10; i++) Frame();
    EXPECT_GT(copy.localScale().x, 0.5f);
    for (int i = 0; i < 30; i++) Frame();
    EXPECT_FALSE(Ref(a).enabled());
    EXPECT_NE(Part(a).bigMesh, nullptr);
    EXPECT_EQ(a.transform().childCount(), 0);
    // The used copy goes back to the pool for the next animation instead of being destroyed.
    EXPECT_EQ(animator->PooledCopyCount(), 1);
}

TEST_F(PropAnimation, HiddenWhileLoadingVanishesAtOnceOtherwiseItShrinksAway) {
    Prop& lamp = MeshTemplate("Lamp");
    // Shown while dimmed, both props join the combined mesh at once, so each Hide below starts
    // from a settled part and no leftover grow-in copy confuses the counts.
    master->isDimmed = true;
    Prop& a = Instance(lamp, glm::vec3(0.0f, 1.0f, 0.0f));
    Prop& b = Instance(lamp, glm::vec3(3.0f, 1.0f, 0.0f));
    Show(*a.GetComponent<PropNode>());
    Show(*b.GetComponent<PropNode>());
    master->isDimmed = false;

    // The state alone separates the two halves: the same kind of Hide leaves no copy during
    // LoadGraph and one copy in NormalStart.
    master->state = WorldMaster::State::LoadGraph;
    Hide(*a.GetComponent<PropNode>());
    EXPECT_EQ(Part(a).bigMesh, nullptr);
    EXPECT_EQ(animator->Copies().childCount(), 0);

    master->state = WorldMaster::State::NormalStart;
    Hide(*b.GetComponent<PropNode>());
    EXPECT_EQ(Part(b).bigMesh, nullptr);
    ASSERT_EQ(animator->Copies().childCount(), 1);
    engine::Transform& copy = animator->Copies().GetChild(0);
    // The copy now hangs under the animator's holder but must stay where the prop stood.
    EXPECT_EQ(copy.position(), glm::vec3(3.0f, 1.0f, 0.0f));
    int frames = 0;
    // The limit of 100 makes a copy that does not end fail the checks below instead of hanging the
    // test.
    while (animator->Copies().childCount() > 0 && frames < 100) {
        Frame();
        frames++;
    }
    // More than five frames proves a gradual shrink; a copy removed at once would also leave the
    // holder empty.
    EXPECT_GT(frames, 5);
    EXPECT_EQ(animator->Copies().childCount(), 0);
    EXPECT_EQ(animator->PooledCopyCount(), 1);
}

TEST_F(PropAnimation, APartShownNearAVanishingCopyOfTheSameKindAdoptsIt) {
    Prop& lamp = MeshTemplate("Lamp");
    master->isDimmed = true;
    Prop& old = Instance(lamp, glm::vec3(0.0f, 1.0f, 0.0f));
    Show(*old.GetComponent<PropNode>());
    master->isDimmed = false;
    Hide(*old.GetComponent<PropNode>());
    ASSERT_EQ(animator->Copies().childCount(), 1);
    // The address is kept to tell later whether a prop took over this very object or got another
    // one.
    engine::Transform* vanishing = &animator->Copies().GetChild(0);

    // Both distance and turn count. The first case is 0.75 away and unturned, which is too far.
    // The second is about 0.42 away but turned by 70 degrees. The third is farther than the
    // second, about 0.57, but turned by only 30 degrees, and adopts. It has to come last because
    // adoption uses up the only vanishing copy.
    struct Case {
        glm::vec3 at;
        float turn;
        bool adopts;
    } cases[] = {{glm::vec3(0.75f, 1.0f, 0.0f), 0.0f, false},
                 {glm::vec3(0.3f, 1.0f, 0.3f), 70.0f, false},
                 {glm::vec3(0.4f, 1.0f, 0.4f), 30.0f, true}};
    for (const Case& c : cases) {
        Prop& fresh = Instance(lamp, c.at);
        fresh.transform().SetRotation(engine::Euler(0.0f, c.turn, 0.0f));
        Show(*fresh.GetComponent<PropNode>());
        // Adopted or new, a growing prop has exactly one copy under it.
        ASSERT_EQ(fresh.transform().childCount(), 1);
        engine::Transform& copy = fresh.transform().GetChild(0);
        EXPECT_EQ(&copy == vanishing, c.adopts) << c.at.x << " " << c.turn;
        if (c.adopts) {
            // It glides from where it vanished.
            EXPECT_NEAR(glm::length(copy.position() - glm::vec3(0.0f, 1.0f, 0.0f)), 0.0f, 1e-5f);
            // Adoption moves the copy out of the holder rather than duplicating it, so nothing is
            // left there to shrink.
            EXPECT_EQ(animator->Copies().childCount(), 0);
        }
    }
}

TEST_F(PropAnimation, APropHiddenWhileGrowingHandsItsCopyToTheAnimator) {
    Prop& lamp = MeshTemplate("Lamp");
    Prop& a = Instance(lamp, glm::vec3(0.0f, 1.0f, 0.0f));
    Show(*a.GetComponent<PropNode>());
    ASSERT_TRUE(Ref(a).enabled());
    // One frame gives the copy some size, so the hide interrupts a growth that is already under
    // way.
    Frame();
    engine::Transform* copy = &a.transform().GetChild(0);
    Hide(*a.GetComponent<PropNode>());
    EXPECT_FALSE(Ref(a).enabled());
    ASSERT_EQ(animator->Copies().childCount(), 1);
    // The same object changes hands, so the shrink goes on from the size the growth had reached.
    EXPECT_EQ(&animator->Copies().GetChild(0), copy);
    EXPECT_EQ(Part(a).bigMesh, nullptr);

    // Shown again away from its vanishing copy, it grows a fresh one; the old copy keeps
    // shrinking where it stood and the grow-in moves only the new one.
    a.transform().SetPosition(glm::vec3(3.0f, 1.0f, 0.0f));
    // The prop now stands three units away, well past the 0.75 at which the adoption test finds no
    // match, so the old copy is not taken back.
    placer->ChangeHideCount(*a.GetComponent<PropNode>(), false);
    Show(*a.GetComponent<PropNode>());
    ASSERT_EQ(a.transform().childCount(), 1);
    engine::Transform* fresh = &a.transform().GetChild(0);
    ASSERT_NE(fresh, copy);
    // Read after the second Show, so the two frames below must shrink the old copy further even
    // though its former prop is growing again.
    const float vanishingScale = copy->localScale().x;
    Frame();
    Frame();
    EXPECT_LT(copy->localScale().x, vanishingScale);
    EXPECT_GT(fresh->localScale().x, 0.0f);
    for (int i = 0; i < 60 && Ref(a).enabled(); i++) Frame();
    EXPECT_FALSE(Ref(a).enabled());
    EXPECT_EQ(a.transform().childCount(), 0);
    EXPECT_NE(Part(a).bigMesh, nullptr);
}

// A town's props come due together: the hand-overs of one frame stop when the budget is spent
// (the first always goes), the others wait grown and follow, and one on an object switched off
// waits until it is on again.
TEST_F(PropAnimation, GrownPartsAreHandedOverWithinTheBudget) {
    Prop& lamp = MeshTemplate("Lamp");
    std::vector<Prop*> props;
    for (int i = 0; i < 4; i++) {
        // The props stand at x = -2, -0.5, 1 and 2.5, all in view, so each of them starts a
        // grow-in in the same frame.
        props.push_back(&Instance(lamp, glm::vec3(1.5f * static_cast<float>(i) - 2.0f, 1.0f, 0.0f)));
        Show(*props.back()->GetComponent<PropNode>());
    }
    ASSERT_EQ(animator->GrowingCount(), 4);
    EXPECT_TRUE(animator->AnyShownGrowing());
    engine::GameObject& off = engine::GameObject::Create("Off", &world->transform());
    // Hanging the prop under a separate object lets the test switch it off from above, without a
    // Hide that would end its growth.
    props[3]->transform().SetParent(&off.transform(), true);
    off.SetActive(false);
    const float copyScale = props[3]->transform().GetChild(0).localScale().x;
    // Frames with no budget left, until the first is due.
    const auto frameWithoutBudget = [&] {
        runtime.Tick(1.0f / 60.0f);
        animator->OnUpdate([] { return false; });
    };
    // The four began together, so when the first is due the next two are due as well and only the
    // spent budget can hold them back.
    for (int i = 0; i < 40 && Ref(*props[0]).enabled(); i++) frameWithoutBudget();
    ASSERT_FALSE(Ref(*props[0]).enabled());
    EXPECT_EQ(props[0]->transform().childCount(), 0);
    EXPECT_NE(Part(*props[0]).bigMesh, nullptr);
    // One hand-over a frame, in the order they began.
    EXPECT_TRUE(Ref(*props[1]).enabled());
    EXPECT_TRUE(Ref(*props[2]).enabled());
    // A part waiting for its hand-over stands at practically full size, so the delay is not
    // visible as a half-grown prop.
    EXPECT_GT(props[1]->transform().GetChild(0).localScale().x, 0.99f);
    frameWithoutBudget();
    EXPECT_FALSE(Ref(*props[1]).enabled());
    EXPECT_TRUE(Ref(*props[2]).enabled());
    // The switched-off one neither grew nor was handed over.
    EXPECT_EQ(props[3]->transform().GetChild(0).localScale().x, copyScale);
    EXPECT_TRUE(Ref(*props[3]).enabled());

    // With budget left, props[2] is handed over in this frame. The loop also covers the two that
    // went before, and only the switched-off one still counts as growing.
    runtime.Tick(1.0f / 60.0f);
    animator->OnUpdate([] { return true; });
    for (int i = 0; i < 3; i++) EXPECT_FALSE(Ref(*props[static_cast<size_t>(i)]).enabled()) << i;
    EXPECT_EQ(animator->GrowingCount(), 1);
    // What waits switched off shows nothing: a build is settled without it.
    EXPECT_FALSE(animator->AnyShownGrowing());
    off.SetActive(true);
    EXPECT_TRUE(animator->AnyShownGrowing());
    // A single frame is enough for the last one, even though its copy did not grow while it was
    // off.
    Frame();
    EXPECT_FALSE(Ref(*props[3]).enabled());
    EXPECT_EQ(animator->GrowingCount(), 0);
}

// Grow-ins that end early leave their places to the others: those still growing keep moving
// their own copies, and only theirs, until they are handed over.
TEST_F(PropAnimation, GrowInsLeftAfterOthersEndedKeepTheirOwnCopies) {
    Prop& lamp = MeshTemplate("Lamp");
    std::vector<Prop*> props;
    for (int i = 0; i < 6; i++) {
        props.push_back(&Instance(lamp, glm::vec3(1.5f * static_cast<float>(i) - 4.0f, 1.0f, 0.0f)));
        Show(*props.back()->GetComponent<PropNode>());
    }
    // All six copies need some size before four of them are hidden, or there would be nothing to
    // see shrinking.
    Frame();
    std::vector<engine::Transform*> copies;
    for (Prop* p : props) copies.push_back(&p->transform().GetChild(0));
    // Takes out the first, two neighbours in the middle and the last, so the survivors 1 and 4
    // both have ended entries before and after them.
    for (const int hidden : {0, 2, 3, 5}) Hide(*props[static_cast<size_t>(hidden)]->GetComponent<PropNode>());
    ASSERT_EQ(animator->GrowingCount(), 2);
    ASSERT_EQ(animator->Copies().childCount(), 4);
    // Reference sizes from the moment of the split: the survivors must end up above theirs and the
    // hidden ones below.
    const float growing = copies[1]->localScale().x;
    const float vanishing = copies[0]->localScale().x;
    for (int frame = 0; frame < 3; frame++) {
        // A survivor stepped twice in a frame, or skipped, would differ in size from the other
        // one.
        Frame();
        // Begun together, they grow alike, one step a frame each.
        EXPECT_EQ(copies[1]->localScale(), copies[4]->localScale()) << frame;
    }
    for (const int left : {1, 4}) {
        EXPECT_GT(copies[static_cast<size_t>(left)]->localScale().x, growing) << left;
        EXPECT_EQ(copies[static_cast<size_t>(left)]->parent(), &props[static_cast<size_t>(left)]->transform());
    }
    // The vanishing ones only shrink.
    for (const int hidden : {0, 2, 3, 5}) EXPECT_LT(copies[static_cast<size_t>(hidden)]->localScale().x, vanishing);
    // One shown later joins behind them and ends last.
    Prop& late = Instance(lamp, glm::vec3(0.0f, 1.0f, 3.0f));
    Show(*late.GetComponent<PropNode>());
    // Props 1 and 4 had four frames of growth before the late one was shown. When they finish, the
    // late one is therefore still growing but nearly full size, and the ten frames allowed below
    // cover its gap.
    for (int i = 0; i < 60 && Ref(*props[4]).enabled(); i++) Frame();
    for (const int left : {1, 4}) {
        EXPECT_FALSE(Ref(*props[static_cast<size_t>(left)]).enabled()) << left;
        EXPECT_NE(Part(*props[static_cast<size_t>(left)]).bigMesh, nullptr) << left;
    }
    EXPECT_TRUE(Ref(late).enabled());
    EXPECT_GT(late.transform().GetChild(0).localScale().x, 0.9f);
    for (int i = 0; i < 10 && Ref(late).enabled(); i++) Frame();
    EXPECT_FALSE(Ref(late).enabled());
    EXPECT_EQ(animator->GrowingCount(), 0);
}

TEST_F(PropAnimation, ResetReturnsEveryVanishingCopy) {
    Prop& lamp = MeshTemplate("Lamp");
    master->isDimmed = true;
    std::vector<Prop*> props;
    for (int i = 0; i < 3; i++) {
        // Placed at x = 2, 1 and 0, against the sorted order, so copies merely appended as they
        // come would fail the check below.
        props.push_back(&Instance(lamp, glm::vec3(2.0f - i, 1.0f, 0.0f)));
        Show(*props.back()->GetComponent<PropNode>());
    }
    master->isDimmed = false;
    for (Prop* p : props) Hide(*p->GetComponent<PropNode>());
    ASSERT_EQ(animator->Copies().childCount(), 3);
    // Kept in order of x.
    for (int i = 1; i < 3; i++) {
        EXPECT_LT(animator->Copies().GetChild(i - 1).localPosition().x,
                  animator->Copies().GetChild(i).localPosition().x);
    }
    // The reset needs no frames: copies still at full size go to the pool at once.
    animator->OnReset();
    EXPECT_EQ(animator->Copies().childCount(), 0);
    EXPECT_EQ(animator->PooledCopyCount(), 3);
}

TEST_F(PropAnimation, AnAnimatorSharingItsObjectLeavesTheOtherChildrenAlone) {
    // On the placer's own object, whose children are the pool, wire and parking holders.
    PropMeshAnimator& shared = placer->gameObject().AddComponent<PropMeshAnimator>();
    shared.master = master;
    // Counted before any update, so a holder taken away or an extra child added by the updates
    // would show up as a changed count.
    const int holders = placer->transform().childCount();
    ASSERT_GE(holders, 3);
    // A holder mistaken for a vanishing copy would be scaled down or pooled somewhere in these
    // updates.
    for (int i = 0; i < 100; i++) shared.OnLateUpdate();
    shared.OnReset();
    EXPECT_EQ(placer->transform().childCount(), holders);
    EXPECT_EQ(placer->secondaryPropsContainer->parent(), &placer->transform());
    EXPECT_EQ(placer->secondaryPropsContainer->localScale(), glm::vec3(1.0f));
    EXPECT_EQ(shared.Copies().position(), glm::vec3(0.0f));
}

TEST_F(PropAnimation, ClocksShareOneReadingPerFrame) {
    double now = 3.0 * 3600.0 + 15.0 * 60.0;  // 03:15
    // The time source is static and reads now by reference, so changing the variable is enough to
    // change what the next tick sees.
    PropClock::timeOfDay = [&now] { return now; };
    std::vector<PropClock*> clocks;
    for (int i = 0; i < 2; i++) {
        engine::GameObject& o = engine::GameObject::Create("clock", &world->transform());
        PropClock& c = o.AddComponent<PropClock>();
        c.hour = &engine::GameObject::Create("hour", &o.transform()).transform();
        c.minute = &engine::GameObject::Create("minute", &o.transform()).transform();
        clocks.push_back(&c);
    }
    runtime.Tick(1.0f / 60.0f);
    // The counter is static as well and has to stand at 0 when the test begins. One computation
    // for two clocks shows that they share the reading.
    EXPECT_EQ(PropClock::computations, 1);
    EXPECT_EQ(clocks[0]->hour->localRotation(), clocks[1]->hour->localRotation());
    // 3.25 hours: -97.5 degrees about x; 195 minutes: -90 degrees (mod 360).
    const glm::vec3 hourUp = clocks[0]->hour->localRotation() * glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 minuteUp = clocks[0]->minute->localRotation() * glm::vec3(0.0f, 1.0f, 0.0f);
    // The y part of a turned up vector is the cosine of the angle: cos(-97.5 degrees) is about
    // -0.13 for the hour hand. The minute hand turns 195 * -6 = -1170 degrees, which is -90 after
    // three full turns, so its y is 0.
    EXPECT_NEAR(hourUp.y, std::cos(glm::radians(-97.5f)), 1e-5f);
    EXPECT_NEAR(minuteUp.y, 0.0f, 1e-5f);
    now += 60.0;
    runtime.Tick(1.0f / 60.0f);
    // The new frame brings one more computation, again for both clocks together.
    EXPECT_EQ(PropClock::computations, 2);
}

}  // namespace
}  // namespace KestrowTest
