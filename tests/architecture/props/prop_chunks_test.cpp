// The collision chunks: the layer table, chunk ranges, overlap and anchor pairing, removal and
// the radius query.
#include <set>
#include <tuple>

#include "props_fixture.h"
#include "util/intersections.h"

namespace KestrowTest {
namespace {

using Layer = PropCollider::Layer;

using PropChunks = PropsTest;

TEST(PropColliderLayers, CollisionTable) {
    // Rows and columns Object, Door, Path, Anchor, InWall, Step, Unclear6, Self.
    const bool expected[8][8] = {
        {1, 0, 1, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (int a = 0; a < 8; a++) {
        for (int b = 0; b < 8; b++) {
            EXPECT_EQ(PropCollider::Collides(static_cast<Layer>(a), static_cast<Layer>(b)), expected[a][b])
                << a << " " << b;
        }
    }
}

TEST(PropColliderList, BoxQueryFollowsInsertionsAndRemovals) {
    // Stand-in colliders: the list only keeps and compares their addresses.
    PropCollider* ids[5];
    // The addresses 16, 32 and so on are distinct and not null, but nothing lives there, so no
    // call in this test may dereference them.
    for (int i = 0; i < 5; i++) ids[i] = reinterpret_cast<PropCollider*>(std::uintptr_t{16} * (i + 1));
    auto box = [](glm::vec3 lo, glm::vec3 hi) { return PropPlacer::ColliderList::Filed{lo, hi, 0.0f, nullptr}; };
    PropPlacer::ColliderList list;
    list.Insert(0, ids[0], box(glm::vec3(0.0f), glm::vec3(1.0f)));
    list.Insert(1, ids[1], box(glm::vec3(2.0f), glm::vec3(3.0f)));
    // Into the middle and the front: the boxes must move with their colliders.
    list.Insert(1, ids[2], box(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(2.0f, 1.0f, 1.0f)));
    list.Insert(0, ids[3], box(glm::vec3(-1.0f), glm::vec3(-0.5f)));
    list.Insert(4, ids[4], box(glm::vec3(0.5f, 5.0f, 0.5f), glm::vec3(0.6f, 6.0f, 0.6f)));
    // By collider number the list grows as 0; 0 1; 0 2 1; 3 0 2 1; 3 0 2 1 4. After this removal
    // it is 3 2 1 4, the order the last case expects.
    ASSERT_TRUE(list.Remove(ids[0]));

    struct Case {
        glm::vec3 lo, hi;
        std::vector<PropCollider*> meets;
    };
    // The first query lies wholly inside the removed collider's box, so a box left behind by
    // Remove would show up as a hit.
    const Case cases[] = {
        {glm::vec3(0.2f), glm::vec3(0.8f), {}},
        // Touching faces count, on each side.
        {glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(2.0f, 0.5f, 0.5f), {ids[2]}},
        {glm::vec3(3.0f), glm::vec3(4.0f), {ids[1]}},
        {glm::vec3(-2.0f), glm::vec3(-1.0f), {ids[3]}},
        // Overlapping on two axes is not enough.
        {glm::vec3(0.5f, 4.0f, 0.5f), glm::vec3(0.6f, 4.9f, 0.6f), {}},
        // Several at once come in list order.
        {glm::vec3(-1.0f), glm::vec3(6.0f), {ids[3], ids[2], ids[1], ids[4]}},
    };
    // Shared by all queries on purpose: Meeting has to replace the old contents, not add to them.
    // It returns positions in the list, which are turned into colliders before comparing.
    std::vector<uint32_t> hits;
    for (const Case& c : cases) {
        list.Meeting(c.lo, c.hi, hits);
        std::vector<PropCollider*> got;
        for (uint32_t j : hits) got.push_back(list[j]);
        EXPECT_EQ(got, c.meets) << c.lo.x << " " << c.hi.x;
    }
    list.Clear();
    // The vector still holds the four hits of the last case, so an empty result also shows that it
    // is cleared when nothing is found.
    list.Meeting(glm::vec3(-10.0f), glm::vec3(10.0f), hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(PropChunks, ABoxEndingOnAChunkBorderStaysOutOfTheNextChunk) {
    PropNode& n = Node("n", 0.0f);
    // x from 0 to 2 exactly, y and z inside chunk 0.
    Collider(n, Layer::Object, glm::vec3(1.0f, 0.5f, 0.5f), glm::vec3(1.0f, 0.25f, 0.25f));
    placer->AddColliderToDict(n);
    ASSERT_EQ(placer->colliderDict.size(), 1u);
    EXPECT_TRUE(placer->colliderDict.count(glm::ivec3(0, 0, 0)));

    // A little wider reaches chunks -1 and 1 as well.
    PropNode& wide = Node("wide", 0.0f);
    // Now x runs from -0.01 to 2.01. Chunk 0 is already in the dictionary from the first node, so
    // only two entries are added.
    Collider(wide, Layer::Object, glm::vec3(1.0f, 0.5f, 0.5f), glm::vec3(1.01f, 0.25f, 0.25f));
    placer->AddColliderToDict(wide);
    EXPECT_EQ(placer->colliderDict.size(), 3u);
    EXPECT_TRUE(placer->colliderDict.count(glm::ivec3(-1, 0, 0)));
    EXPECT_TRUE(placer->colliderDict.count(glm::ivec3(1, 0, 0)));
}

TEST_F(PropChunks, ABoxIsFiledInExactlyTheChunksItsOrientedBoxMeets) {
    struct Case {
        const char* what;
        glm::vec3 position, degrees, extents;
    };
    // The turned cases are those where the half size along an axis is larger than the extent. Near
    // the corner, 0.1 turned by 45 degrees becomes about 0.141, so the box ends at 1.991 and just
    // stays in chunk 0.
    const Case cases[] = {
        {"well inside one chunk", glm::vec3(0.5f), glm::vec3(0.0f), glm::vec3(0.2f)},
        {"inside but a hair from the border", glm::vec3(1.79f, 1.0f, 1.0f), glm::vec3(0.0f), glm::vec3(0.2f)},
        {"across a border", glm::vec3(2.0f, 1.0f, 1.0f), glm::vec3(0.0f), glm::vec3(0.3f)},
        {"turned, still inside", glm::vec3(1.0f), glm::vec3(0.0f, 45.0f, 0.0f), glm::vec3(0.5f, 0.2f, 0.5f)},
        {"turned near a corner", glm::vec3(1.85f, 1.85f, 1.0f), glm::vec3(0.0f, 0.0f, 45.0f), glm::vec3(0.1f)},
        {"below the origin", glm::vec3(-0.5f, 0.3f, -1.5f), glm::vec3(30.0f, 10.0f, 0.0f), glm::vec3(0.25f)},
    };
    for (const Case& k : cases) {
        PropNode& n = Node(k.what, 1.0f);
        n.transform().SetPositionAndRotation(k.position, engine::Euler(k.degrees));
        PropCollider& c = Collider(n, Layer::Object, glm::vec3(0.0f), k.extents);
        placer->AddColliderToDict(n);

        // What the separating-axis test says of every chunk the box's bounds reach.
        std::set<std::tuple<int, int, int>> expected, filed;
        // Set up once per box against chunk 0 and then asked about each chunk by its matrix.
        const Veln::Utils::OrientedBoxAgainstCells test(c.GetMatrix(), PropPlacer::GetChunkMatrix(glm::ivec3(0)));
        glm::ivec3 mn, mx;
        // The upper end of the range is exclusive, which is why the loops below use a plain
        // less-than.
        PropPlacer::GetChunkRange(c.worldBounds, mn, mx);
        for (int z = mn.z; z < mx.z; z++) {
            for (int y = mn.y; y < mx.y; y++) {
                for (int x = mn.x; x < mx.x; x++) {
                    if (test.Overlaps(PropPlacer::GetChunkMatrix(glm::ivec3(x, y, z)))) expected.emplace(x, y, z);
                }
            }
        }
        // The whole dictionary can be read as this box's chunks only because each case empties it
        // again at its end.
        for (const auto& [key, list] : placer->colliderDict) filed.emplace(key.x, key.y, key.z);
        // Without this check, two empty sets would count as a match.
        EXPECT_FALSE(expected.empty()) << k.what;
        EXPECT_EQ(filed, expected) << k.what;
        // Taken out as a returned prop is, hidden first: a shown node would be filed again.
        placer->ChangeHideCount(n, true);
        placer->RemoveColliderFromDict(n);
        EXPECT_TRUE(placer->colliderDict.empty()) << k.what;
    }
}

TEST_F(PropChunks, LayersDecideWhoOverlapsAndEachPairIsRelatedOnce) {
    struct Case {
        Layer a, b;
        bool related;
    } cases[] = {
        {Layer::Path, Layer::Path, false},       {Layer::Object, Layer::Path, true},
        {Layer::Object, Layer::Step, true},      {Layer::Object, Layer::Object, true},
        {Layer::Door, Layer::InWall, false},     {Layer::Self, Layer::Self, false},
        {Layer::Unclear6, Layer::Object, false},
    };
    // Each pair is built, filed and taken out again, so the next case starts with no colliders to
    // meet.
    for (const Case& c : cases) {
        PropNode& a = Node("a", 1.0f);
        PropNode& b = Node("b", 2.0f);
        // Large boxes over several chunks: still one relation per pair.
        Collider(a, c.a, glm::vec3(10.0f, 0.5f, 0.0f), glm::vec3(3.0f, 0.5f, 3.0f));
        // The two boxes share x from 7.5 to 13 and z from -3 to 3, which is four chunks by four.
        // They meet in 16 chunk lists, yet the count must be 1.
        Collider(b, c.b, glm::vec3(10.5f, 0.5f, 0.0f), glm::vec3(3.0f, 0.5f, 3.0f));
        placer->AddColliderToDict(a);
        placer->AddColliderToDict(b);
        EXPECT_EQ(a.overlapCount, c.related ? 1 : 0) << static_cast<int>(c.a) << " " << static_cast<int>(c.b);
        EXPECT_EQ(b.overlapCount, c.related ? 1 : 0);
        Unregister(b);
        Unregister(a);
        // Checked after both are gone: taking a node out must also clear what its partners
        // remember of it, or they would keep pointers to a node that is no longer filed.
        EXPECT_EQ(a.overlapCount, 0);
        EXPECT_TRUE(a.relations.empty());
    }
    EXPECT_TRUE(placer->colliderDict.empty());
}

TEST_F(PropChunks, ChunkListsStandInPriorityOrder) {
    const float priorities[] = {2.0f, 0.5f, 3.0f, 1.0f};
    for (float p : priorities) {
        PropNode& n = Node("n", p);
        // Layer Self relates to nothing, so the four boxes can lie on the same spot without
        // affecting each other.
        Collider(n, Layer::Self, glm::vec3(0.5f), glm::vec3(0.1f));
        placer->AddColliderToDict(n);
    }
    const auto& list = *placer->colliderDict.at(glm::ivec3(0));
    ASSERT_EQ(list.size(), 4u);
    // Filed as 2, 0.5, 3, 1, the list must read 0.5, 1, 2, 3. Equal priorities would be allowed to
    // stand side by side.
    for (size_t i = 1; i < list.size(); i++) {
        EXPECT_LE(list[i - 1]->GetComponent<PropNode>()->priority, list[i]->GetComponent<PropNode>()->priority);
    }
}

TEST_F(PropChunks, ACopyOfAFiledPropFilesUnderItsOwnNode) {
    // Copies of filed colliders carry their source's bookkeeping; a later newcomer must still
    // meet the copy itself, not its source twice.
    PropNode& a = Node("a", 1.0f);
    Collider(a, Layer::Object, glm::vec3(0.5f), glm::vec3(0.4f));
    placer->AddColliderToDict(a);
    PropNode& b = *engine::Instantiate(a, &world->transform());
    // Only the node's own bookkeeping is reset. What the copied collider carries over from its
    // source stays as it is, because that is what the filing has to cope with.
    b.inDict = false;
    b.relations.clear();
    b.overlapCount = 0;
    placer->AddColliderToDict(b);
    PropNode& c = Node("c", 3.0f);
    Collider(c, Layer::Object, glm::vec3(0.5f), glm::vec3(0.4f));
    placer->AddColliderToDict(c);

    // The copy lies exactly on its source, so the newcomer meets both. Had the copy been filed
    // under its source's node, b would be missing from c's relations.
    ASSERT_EQ(c.overlapCount, 2);
    EXPECT_TRUE(c.Contains(&a));
    EXPECT_TRUE(c.Contains(&b));
    EXPECT_TRUE(b.Contains(&c));
    const auto& list = *placer->colliderDict.at(glm::ivec3(0));
    ASSERT_EQ(list.size(), 3u);
    // Both a and b have priority 1 and c has 3, so c stands behind the two.
    EXPECT_EQ(list[0]->GetComponent<PropNode>(), &a);
    EXPECT_EQ(list[2]->GetComponent<PropNode>(), &c);
}

TEST_F(PropChunks, NextToAHiddenHigherNodeANewcomerStaysVisibleUntilThatOneShows) {
    PropNode& high = Node("high", 5.0f);
    PropNode& newcomer = Node("newcomer", 1.0f);
    Collider(high, Layer::Object, glm::vec3(0.5f), glm::vec3(0.3f));
    Collider(newcomer, Layer::Object, glm::vec3(0.6f), glm::vec3(0.3f));
    placer->AddColliderToDict(high);
    placer->ChangeHideCount(high, true);  // hidden for a reason of its own
    // The boxes overlap, from 0.3 to 0.8 on each shared axis, and the other node has the higher
    // priority. The newcomer may show all the same, because a hidden node does not displace
    // others.
    EXPECT_TRUE(Show(newcomer));
    placer->ChangeHideCount(high, false);
    EXPECT_TRUE(Show(high));
    // Showing the higher node is what hides the lower one, without a further call on the newcomer.
    EXPECT_FALSE(newcomer.turnedOn);
}

// Two anchors 2 apart on x; rotations turn each one's right axis.
struct AnchorPair {
    PropNode* a;
    PropNode* b;
};

class PropAnchors : public PropsTest {
protected:
    // Sets up the whole street for one case: positions, turns, boxes and wires first, and the
    // filing last, because pairing happens while the second anchor is filed.
    AnchorPair Pair(float rightA, float rightB, PropWire* wireA, PropWire* wireB) {
        PropNode& a = Node("a", 1.0f);
        PropNode& b = Node("b", 1.0f);
        a.transform().SetPosition(glm::vec3(0.0f, 0.5f, 0.5f));
        b.transform().SetPosition(glm::vec3(2.0f, 0.5f, 0.5f));
        a.transform().SetRotation(engine::Euler(0.0f, rightA, 0.0f));
        b.transform().SetRotation(engine::Euler(0.0f, rightB, 0.0f));
        // On x the boxes reach from -1.5 to 1.5 and from 0.5 to 3.5, so they overlap. Being as
        // deep as they are wide, they still do after quarter turns, which leaves axes and wires to
        // decide.
        for (PropNode* n : {&a, &b}) {
            // A long box reaching across the street.
            Collider(*n, Layer::Anchor, glm::vec3(0.0f), glm::vec3(1.5f, 0.2f, 1.5f));
        }
        a.gameObject().AddComponent<PropWireAnchor>().srcWire = wireA;
        b.gameObject().AddComponent<PropWireAnchor>().srcWire = wireB;
        placer->AddColliderToDict(a);
        placer->AddColliderToDict(b);
        return {&a, &b};
    }
    // The prefab is kept in the fixture's list, so the returned reference stays valid for the rest
    // of the test.
    PropWire& Wire() {
        prefabs.push_back(engine::GameObject::CreatePrefab("wire"));
        return prefabs.back()->AddComponent<PropWire>();
    }
};

TEST_F(PropAnchors, FacingAnchorsOfOneWirePair) {
    PropWire& wire = Wire();
    // a's right axis points to -x (away from b), b's to +x (away from a).
    const AnchorPair p = Pair(180.0f, 0.0f, &wire, &wire);
    EXPECT_EQ(p.a->anchorCount, 1);
    EXPECT_EQ(p.b->anchorCount, 1);
    // Anchors that pair are counted apart from overlaps, so pairing does not make one of them hide
    // the other.
    EXPECT_EQ(p.a->overlapCount, 0);
    EXPECT_EQ(p.a->Anchor(0), p.b);
}

TEST_F(PropAnchors, AnchorsOfDifferentWiresNeverPair) {
    PropWire& w0 = Wire();
    PropWire& w1 = Wire();
    // The turns are those of the test above that does pair, so only the different wires can
    // prevent it here.
    const AnchorPair p = Pair(180.0f, 0.0f, &w0, &w1);
    EXPECT_EQ(p.a->anchorCount, 0);
}

TEST_F(PropAnchors, ParallelOrInwardRightAxesNeverPair) {
    PropWire& wire = Wire();
    // In order: both axes to +x, both to -x, each towards the other anchor, and a facing away
    // correctly while b's axis runs along z, across the line between them.
    const float turns[][2] = {{0.0f, 0.0f}, {180.0f, 180.0f}, {0.0f, 180.0f}, {180.0f, 90.0f}};
    for (const auto& t : turns) {
        const AnchorPair p = Pair(t[0], t[1], &wire, &wire);
        EXPECT_EQ(p.a->anchorCount, 0) << t[0] << " " << t[1];
        // The next pair stands in the same places, so this one has to leave the chunks before it
        // is built.
        Unregister(*p.b);
        Unregister(*p.a);
    }
}

TEST_F(PropChunks, EmptyChunksLeaveTheDictionaryAndAMissingColliderIsLogged) {
    PropNode& n = Node("n", 0.0f);
    PropCollider& c = Collider(n, Layer::Object, glm::vec3(0.5f), glm::vec3(0.2f));
    placer->AddColliderToDict(n);
    ASSERT_EQ(placer->colliderDict.size(), 1u);
    Unregister(n);
    EXPECT_TRUE(placer->colliderDict.empty());
    EXPECT_FALSE(n.inDict);
    // Not registered: nothing happens.
    placer->RemoveColliderFromDict(n);
    EXPECT_TRUE(placer->colliderDict.empty());

    // Registered, then moved out of its chunk without telling the dictionary.
    placer->AddColliderToDict(n);
    // Removal works out the chunks from the present bounds. With x from 10.3 to 10.7 that is chunk
    // 5, while the collider is still listed in chunk 0, so it is not found and the message names
    // chunk and node.
    c.worldBounds.center = glm::vec3(10.5f, 0.5f, 0.5f);
    n.transform().SetPosition(glm::vec3(10.0f, 0.0f, 0.0f));
    // Capturing starts before the removal, since the message is written during that call.
    engine::LogCapture log;
    placer->RemoveColliderFromDict(n);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Prop Collider not int dict int3(5, 0, 0) n"));
}

// An empty component that serves only as the type the radius query looks for.
class Perch : public engine::Component {};

TEST_F(PropChunks, RadiusQueryReportsEachShownColliderOnceAndResetStartsOver) {
    // A wide collider listed in many chunks, a hidden one, one without the component, one far off.
    PropNode& wide = Node("wide", 1.0f);
    // Moved to (1, 0.5, 1), the box spans -2 to 4 on x and z, which is three chunks by three. A
    // query that did not remember what it had reported could return it several times.
    Collider(wide, Layer::Self, glm::vec3(0.0f), glm::vec3(3.0f, 0.5f, 3.0f));
    wide.transform().SetPosition(glm::vec3(1.0f, 0.5f, 1.0f));
    wide.gameObject().AddComponent<Perch>();
    PropNode& hidden = Node("hidden", 1.0f);
    Collider(hidden, Layer::Self, glm::vec3(0.0f), glm::vec3(0.2f));
    hidden.transform().SetPosition(glm::vec3(1.2f, 0.5f, 1.0f));
    hidden.gameObject().AddComponent<Perch>();
    PropNode& plain = Node("plain", 1.0f);
    Collider(plain, Layer::Self, glm::vec3(0.0f), glm::vec3(0.2f));
    plain.transform().SetPosition(glm::vec3(0.8f, 0.5f, 1.0f));
    PropNode& far = Node("far", 1.0f);
    Collider(far, Layer::Self, glm::vec3(0.0f), glm::vec3(0.2f));
    far.transform().SetPosition(glm::vec3(1.0f, 0.5f, 4.0f));
    far.gameObject().AddComponent<Perch>();
    // Showing files a node as well. The hidden one is filed by hand, so it is in the lists and
    // only its being switched off can keep it out of the results.
    for (PropNode* n : {&wide, &plain, &far}) Show(*n);
    placer->AddColliderToDict(hidden);
    ASSERT_GT(placer->colliderDict.size(), 4u);

    auto it = placer->GetPropIterator<Perch>(glm::vec3(1.0f, 0.5f, 1.0f), 0.8f);
    std::vector<Perch*> found;
    while (it.MoveNext()) found.push_back(it.Current());
    // The hidden node lies within the radius but is off, the plain one has no Perch, and the far
    // one is three units away with a radius of 0.8.
    EXPECT_EQ(found, (std::vector<Perch*>{wide.GetComponent<Perch>()}));

    // Reset puts the iterator back where it started, not onto entry 0 of no list.
    it.Reset();
    ASSERT_TRUE(it.MoveNext());
    EXPECT_EQ(it.Current(), wide.GetComponent<Perch>());
    // The second pass also has to report the collider just once, so Reset must forget what the
    // first pass had already seen.
    EXPECT_FALSE(it.MoveNext());

    int count = 0;
    // The radius of 3.5 now takes in the far node three units away. The hidden and the plain one
    // stay out for the same reasons as before.
    for (Perch& p : placer->GetPropIterator<Perch>(glm::vec3(1.0f, 0.5f, 1.0f), 3.5f)) {
        (void)p;
        count++;
    }
    EXPECT_EQ(count, 2);  // wide and far

    // No chunk exists around this point, so the first MoveNext must already return false.
    auto empty = placer->GetPropIterator<Perch>(glm::vec3(100.0f), 0.8f);
    EXPECT_FALSE(empty.MoveNext());
}

}  // namespace
}  // namespace KestrowTest
