// Prop placement: the generator, the seed and the consumed placements, the corner tests, the
// mirrored pose, wires between anchors, the resume after the budget, and colour variants.
#include "props_fixture.h"

namespace KestrowTest {
namespace {

using Layer = PropCollider::Layer;

TEST(PropRandomTest, SequenceOfAFixedSeed) {
    PropRandom r(12345u);
    // The xorshift (13, 17, 5) states taken by five draws after seeding with 12345.
    const uint32_t states[] = {0xc6e5747au, 0x652a09afu, 0xa7e08fa0u, 0x748e41eau, 0x2ad8a9d3u};
    // Copies made before the first draw, so each kind of draw is checked against the same five
    // states, and each must use up exactly one.
    PropRandom floats = r, ints = r, bools = r;
    for (uint32_t s : states) {
        EXPECT_EQ(r.Take(), s);
        // The upper 23 bits divided by 2^23. They fit a float exactly, so nothing is rounded up
        // and the result stays below 1.
        EXPECT_FLOAT_EQ(floats.NextFloat(), static_cast<float>(s >> 9) / 8388608.0f);
    }
    // The state is scaled to the bound by its size: the first is about 0.777 of 2^32, which gives
    // 7 for a bound of 10. NextBool takes the lowest bit, so 0x652a09af gives true.
    const uint32_t tenths[] = {7, 3, 6, 4, 1};
    const bool odd[] = {false, true, false, false, true};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(ints.NextInt(10), tenths[i]);
        EXPECT_EQ(bools.NextBool(), odd[i]);
    }
    // Xorshift maps 0 to 0, so a generator seeded with 0 stays there and keeps returning 0.
    PropRandom zero(0u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(zero.NextFloat(), 0.0f);
    EXPECT_EQ(zero.NextInt(0), 0u);
}

TEST(PropRandomTest, PositionHashTreatsZerosAlikeAndKeepsTheMostNegativeValue) {
    // Negative zero has its sign bit set, so hashing the raw bits would give two seeds for the
    // same place.
    EXPECT_EQ(PositionHash(glm::vec3(0.0f)), PositionHash(glm::vec3(-0.0f, 0.0f, -0.0f)));
    EXPECT_EQ(PositionHash(glm::vec3(0.0f)), 0);
    // A NaN can carry different payload bits; mapping it to one fixed value keeps the hash
    // independent of them.
    EXPECT_EQ(FloatHash(std::nanf("1")), 0x7F800000);
    // 1.0 is 0x3F800000; y shifts left by 2, z right by 2 with the sign.
    EXPECT_EQ(PositionHash(glm::vec3(1.0f, 0.0f, 0.0f)), 0x3F800000);
    EXPECT_EQ(PositionHash(glm::vec3(0.0f, 1.0f, 0.0f)), static_cast<int32_t>(0xFE000000u));
    // As a signed number 0xFE000000 is -0x02000000, and the absolute value drops the sign.
    EXPECT_EQ(AbsPositionHash(glm::vec3(0.0f, 1.0f, 0.0f)), 0x02000000u);
    EXPECT_EQ(PositionHash(glm::vec3(0.0f, 0.0f, -2.0f)), static_cast<int32_t>(0xC0000000u) >> 2);
}

TEST(PropPlacementPose, BytesDecodeAndTheRotationSetterWraps) {
    PropPlacement p;
    // A full turn is 256 steps, so 90 degrees is 64 and -90 wraps to 256 - 64 = 192. 359.9 degrees
    // is about 255.9 steps, which rounds to 256 and wraps to 0. Reading back gives angles from 0
    // up, hence 270 for the -90 that was set.
    PropPlacementMath::set_rotation(p, glm::vec3(90.0f, -90.0f, 359.9f));
    EXPECT_EQ(p.rotationByte.x, 64);
    EXPECT_EQ(p.rotationByte.y, 192);
    EXPECT_EQ(p.rotationByte.z, 0);
    EXPECT_FLOAT_EQ(PropPlacementMath::rotation(p).y, 270.0f);
    // A signed byte of 127 stands for 0.5, the edge of the cell.
    p.pos = Veln::Utils::SbyteFloat3(127, -127, 0);
    // A scale byte is worth 2 / 256, so 0.5 is stored as 128 and decodes to exactly 1, and 0.25
    // decodes to 0.5. The largest byte is 255, so the scale ends just short of 2. Rotation does
    // not change the length of a column, which is why the lengths show the scale.
    p.scale = Veln::Utils::ByteFloat3(0.5f, 0.25f, 1.0f);
    const glm::mat4 m = PropPlacementMath::GetMatrix(p);
    EXPECT_NEAR(m[3].x, 0.5f, 1e-6f);
    EXPECT_NEAR(m[3].y, -0.5f, 1e-6f);
    EXPECT_NEAR(glm::length(glm::vec3(m[0])), 1.0f, 1e-6f);
    EXPECT_NEAR(glm::length(glm::vec3(m[1])), 0.5f, 1e-6f);
    EXPECT_NEAR(glm::length(glm::vec3(m[2])), 2.0f * 255.0f / 256.0f, 1e-6f);
}

using PropPlacementTest = PlacementTest;

TEST_F(PropPlacementTest, ACellWithoutCandidatesIsFinishedAtOnce) {
    CellWorld::Cell& cell = Cell();
    cell.qube->awaitingGrass = true;
    placer->PlacePropsInQube(*cell.qube);
    EXPECT_FALSE(cell.qube->awaitingGrass);
}

// All random values must come from a seed that the cell and its placements determine, not from the
// instances or the time of the call. The comparisons are therefore exact, with no tolerance.
TEST_F(PropPlacementTest, RebuildingACellReproducesItsProps) {
    Prop& lamp = Template("Lamp", 0.0f);
    PropTransformer& t = lamp.gameObject().AddComponent<PropTransformer>();
    t.scaleVariance = 0.5f;
    t.rotationVariance = 30.0f;
    t.posVariance = glm::vec3(0.05f);
    const uint16_t lampName = Name(lamp);
    const uint16_t m = Module();
    for (int i = 0; i < 4; i++) {
        library.modules[m].propPlacements.push_back(At(lampName, glm::vec3(-0.3f + 0.2f * i, 0.0f, -0.2f)));
    }
    CellWorld::Cell& cell = Cell(glm::vec2(3.5f, -1.5f));
    cell.qube->possibleModules = {Candidate(m)};

    // Holds copies, because the instances themselves are taken down and used again between the two
    // runs.
    struct Seen {
        float priority;
        glm::vec3 position;
        glm::vec3 scale;
        glm::quat rotation;
    };
    auto place = [&] {
        cell.qube->awaitingGrass = true;
        placer->PlacePropsInQube(*cell.qube);
        EXPECT_FALSE(cell.qube->awaitingGrass);
        std::vector<Seen> seen;
        for (Prop* p : PropsOf(*cell.containers[0])) {
            seen.push_back({p->GetComponent<PropNode>()->priority, p->transform().position(),
                            p->transform().localScale(), p->transform().rotation()});
        }
        return seen;
    };
    const std::vector<Seen> first = place();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(cell.containers[0]->propIndex, 4);
    placer->RemovePropsFromContainer(*cell.containers[0]);
    // Removal leaves the taking down to be done in steps. Running it to its end returns the
    // instances to the pool before the cell is filled again.
    while (placer->IterateDeconstructProps()) {
    }
    const std::vector<Seen> second = place();
    ASSERT_EQ(second.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        // The instances come back from the pool in another order; the values must not differ.
        EXPECT_EQ(first[i].priority, second[i].priority);
        EXPECT_EQ(first[i].position, second[i].position);
        EXPECT_EQ(first[i].scale, second[i].scale);
        EXPECT_EQ(first[i].rotation, second[i].rotation);
    }
    // The spreads did something.
    EXPECT_NE(first[0].scale, first[1].scale);
}

TEST_F(PropPlacementTest, SkippedPlacementsAreConsumed) {
    Prop& rare = Template("Rare", -5.0f);  // drawn from [-5, -4): never shown
    Prop& picky = Template("Picky", 0.0f);
    // Only bit 1 is set, so a corner whose value has other low bits turns this prop away.
    picky.voxelTypeMask = 0b0010;
    Prop& plain = Template("Plain", 0.0f);
    const uint16_t m = Module();
    library.modules[m].propPlacements = {At(Name(rare), glm::vec3(0.0f)), At(Name(picky), glm::vec3(0.1f), {}, 0),
                                         At(Name(plain), glm::vec3(0.2f))};
    CellWorld::Cell& cell = Cell();
    cell.qube->possibleModules = {Candidate(m)};
    cell.qube->cornerValues = ByteQube(4);  // 4 AND 3 = 0: bit 0, which picky lacks
    placer->PlacePropsInQube(*cell.qube);
    // All three placements count as done although just one prop exists. propIndex is the position
    // in the placement list, not a number of props.
    EXPECT_EQ(cell.containers[0]->propIndex, 3);
    const std::vector<Prop*> placed = PropsOf(*cell.containers[0]);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0]->srcProp, &plain);
    // Not retried on the next call.
    cell.qube->awaitingGrass = true;
    placer->PlacePropsInQube(*cell.qube);
    EXPECT_EQ(PropsOf(*cell.containers[0]).size(), 1u);
}

// The low two bits of the corner value choose the mask bit, so 13 tests bit 1 and 16 tests bit 0.
// Corner -1 tests bit 0 whatever the values are: the 7 in that case would otherwise choose bit 3.
TEST_F(PropPlacementTest, TheMaskTestsBitCornerValueAndThree) {
    struct Case {
        int8_t corner;
        uint8_t value;
        int bit;
    } cases[] = {{-1, 7, 0}, {0, 0, 0},  {0, 4, 0},  {0, 8, 0},  {0, 12, 0}, {0, 1, 1}, {0, 13, 1},
                 {0, 14, 2}, {0, 15, 3}, {0, 16, 0}, {0, 17, 1}, {0, 18, 2}, {0, 11, 3}};
    for (const Case& c : cases) {
        for (int bit = 0; bit < 4; bit++) {
            Prop& p = Template("Masked");
            // One bit at a time, so for each case exactly one of the four masks lets the prop
            // through.
            p.voxelTypeMask = static_cast<uint8_t>(1u << bit);
            const uint16_t m = Module();
            library.modules[m].propPlacements = {At(Name(p), glm::vec3(0.0f), {}, c.corner)};
            CellWorld::Cell& cell = Cell();
            cell.qube->possibleModules = {Candidate(m)};
            cell.qube->cornerValues = ByteQube(c.value);
            placer->PlacePropsInQube(*cell.qube);
            EXPECT_EQ(PropsOf(*cell.containers[0]).size(), bit == c.bit ? 1u : 0u)
                << int(c.corner) << " " << int(c.value) << " bit " << bit;
        }
    }
}

TEST_F(PropPlacementTest, AClosedCornerIsPlacedOnlyWhereTheCornerRuleHolds) {
    // Sides 1 (+x) and 2 (+z) closed, the others open.
    SideProfile sides;
    // A nonzero profile value closes a side, and 0 leaves it open.
    sides.v10 = sides.v20 = 1;
    sides.v00 = sides.v30 = 0;
    Prop& post = Template("Post");
    const uint16_t name = Name(post);
    struct Case {
        // Shifts of the four corners in x. A, B and C below are corners 1, 2 and 3; B is the one
        // between the two closed sides.
        std::array<float, 4> shift;
        bool placed;
    } cases[] = {
        {{0, 0, 0, 0}, true},       // A = B = 0.5, C = -0.5
        {{0, -0.3f, 0, 0}, false},  // A.x < B.x
        {{0, 0, -0.2f, 0}, true},   // B moves left of A: still A >= B and C <= B
        {{0, 0, 0, 1.2f}, false},   // C.x > B.x
    };
    for (const Case& c : cases) {
        const uint16_t m = Module();
        // The placement stands in the corner where sides 1 and 2 meet, so the rule for corners
        // applies and not the one for a single side.
        library.modules[m].propPlacements = {At(name, glm::vec3(0.45f, 0.0f, 0.45f))};
        CellWorld::Cell& cell = cellWorld.AddCell(cellWorld.AddSquare(glm::vec2(0.0f), c.shift), 1, world->transform());
        cell.qube->possibleModules = {Candidate(m, 0, sides)};
        placer->PlacePropsInQube(*cell.qube);
        EXPECT_EQ(PropsOf(*cell.containers[0]).size(), c.placed ? 1u : 0u) << c.shift[1] << " " << c.shift[2];
    }
}

TEST_F(PropPlacementTest, AMirroredPlacementTurnsRoundWithNegativeXAndKeepsFacingInward) {
    Prop& sign = Template("Sign");
    const uint16_t m = Module();
    library.modules[m].propPlacements = {At(Name(sign), glm::vec3(0.0f, 0.0f, 0.4f))};
    // Orientation 0 is plain; the mirrored ones carry a negative determinant.
    int mirroredOrientation = -1;
    // Takes the first mirrored orientation from the table, so the test does not depend on where it
    // stands in there.
    for (int o = 0; o < 8; o++) {
        if (glm::determinant(Kestrow::ModuleMath::orientations[static_cast<size_t>(o)].matrix()) < 0.0f) {
            mirroredOrientation = o;
            break;
        }
    }
    ASSERT_GE(mirroredOrientation, 0);
    // The same placement goes through a plain and a mirrored orientation, so the two results can
    // be compared directly.
    for (int o : {0, mirroredOrientation}) {
        CellWorld::Cell& cell = Cell();
        cell.qube->possibleModules = {Candidate(m, o)};
        placer->PlacePropsInQube(*cell.qube);
        const std::vector<Prop*> placed = PropsOf(*cell.containers[0]);
        ASSERT_EQ(placed.size(), 1u);
        const engine::Transform& t = placed[0]->transform();
        const glm::vec3 offset = t.position() - cell.position;
        // TransformVector includes the scale, unlike forward(). A mirrored prop has a negative
        // scale, so this is the direction in which its mesh really faces.
        const glm::vec3 z = t.TransformVector(glm::vec3(0.0f, 0.0f, 1.0f));
        if (o == 0) {
            EXPECT_GT(t.localScale().x, 0.0f);
            EXPECT_GT(t.localScale().z, 0.0f);
        } else {
            EXPECT_LT(t.localScale().x, 0.0f);
            // Looks along the placement's forward rather than against it.
            const glm::vec3 c2 = glm::vec3(Kestrow::ModuleMath::orientations[static_cast<size_t>(o)].matrix()[2]);
            EXPECT_GT(glm::dot(t.forward(), c2), 0.99f);
        }
        // Either way the prop's z points back into the cell, away from the wall it stands on.
        EXPECT_LT(glm::dot(z, glm::vec3(offset.x, 0.0f, offset.z)), 0.0f) << o;
    }
}

TEST_F(PropPlacementTest, PlacementResumesWhereTheBudgetRanOut) {
    Prop& lamp = Template("Lamp");
    const uint16_t name = Name(lamp);
    const uint16_t m = Module();
    for (int i = 0; i < 3; i++) library.modules[m].propPlacements.push_back(At(name, glm::vec3(0.1f * i, 0.0f, 0.0f)));
    Prop& rare = Template("Rare", -5.0f);
    // The list is now lamp, rare, lamp, lamp. The skipped entry lies between two placed ones,
    // right where the first call stops.
    library.modules[m].propPlacements.insert(library.modules[m].propPlacements.begin() + 1,
                                             At(Name(rare), glm::vec3(0.0f)));
    CellWorld::Cell& cell = Cell(glm::vec2(0.5f), 1, 2);
    cell.qube->possibleModules = {Candidate(m), Candidate(0)};
    // The cell has two containers, and its second candidate is an index into the decor list. The
    // empty entry makes index 0 valid without adding props.
    library.decorModules.emplace_back();
    cell.qube->awaitingGrass = true;

    // Even with no budget left a call places one prop before it stops, so repeated calls always
    // get on. propIndex then holds the next entry: 1 after the first lamp, 3 after the rare entry
    // and the second lamp, 4 at the end.
    budget = false;
    placer->PlacePropsInQube(*cell.qube);
    EXPECT_TRUE(cell.qube->awaitingGrass);
    EXPECT_EQ(cell.containers[0]->propIndex, 1);
    EXPECT_EQ(PropsOf(*cell.containers[0]).size(), 1u);
    // The skipped placement does not stop the walk: the next placed one does.
    placer->PlacePropsInQube(*cell.qube);
    EXPECT_EQ(cell.containers[0]->propIndex, 3);
    EXPECT_EQ(PropsOf(*cell.containers[0]).size(), 2u);
    budget = true;
    placer->PlacePropsInQube(*cell.qube);
    // The flag is cleared only now that all containers are through; while it is set, the cell
    // still has work left.
    EXPECT_FALSE(cell.qube->awaitingGrass);
    EXPECT_EQ(cell.containers[0]->propIndex, 4);
    EXPECT_EQ(PropsOf(*cell.containers[0]).size(), 3u);
    EXPECT_TRUE(PropsOf(*cell.containers[0])[2]->GetComponent<PropNode>()->turnedOn);
}

// The prop stands right on the side shared with the neighbour, so the deformation of both squares
// counts. With no neighbour there is nothing to blend with, and at level 0 the side, whose profile
// is listed in waterSides, stays unblended too.
TEST_F(PropPlacementTest, APropOnAClosedSideBlendsWithTheNeighboursDeformation) {
    Prop& sign = Template("Sign");
    const uint16_t m = Module();
    // On the +x side, facing +z; side 1 closed in the main module.
    library.modules[m].propPlacements = {At(Name(sign), glm::vec3(0.5f, 0.0f, 0.0f))};
    SideProfile closed;
    closed.v10 = 7;
    library.waterSides = {7};
    struct Case {
        int level;
        bool neighbour;
        bool bent;
    } cases[] = {{1, false, false}, {1, true, true}, {0, true, false}};
    for (const Case& c : cases) {
        CellWorld::Cell& cell = cellWorld.AddCell(cellWorld.AddSquare(glm::vec2(0.5f)), c.level, world->transform());
        cell.qube->possibleModules = {Candidate(m, 0, closed)};
        if (c.neighbour) {
            // The neighbour's square turns directions a quarter about y.
            Kestrow::Graphs::Square& turned = cellWorld.AddSquare(glm::vec2(1.5f, 0.5f));
            for (glm::mat4* f : {&turned.m0, &turned.m1, &turned.m2, &turned.m3}) {
                // Only the directions are turned. The translation column is kept, so the frames
                // still sit where they did.
                const glm::vec4 t = (*f)[3];
                *f = glm::mat4_cast(engine::Euler(0.0f, 90.0f, 0.0f));
                (*f)[3] = t;
            }
            CellWorld::Cell& other = cellWorld.AddCell(turned, c.level, world->transform());
            // Side 1 (+x) of the cell meets side 3 of its neighbour.
            CellWorld::Link(cell, 1, other, 3);
        }
        placer->PlacePropsInQube(*cell.qube);
        const std::vector<Prop*> placed = PropsOf(*cell.containers[0]);
        ASSERT_EQ(placed.size(), 1u);
        // Unbent it looks along -z; blended half with a quarter turn it leans toward x.
        const glm::vec3 f = placed[0]->transform().forward();
        // Unbent, the x part is near 0; half of a quarter turn is 45 degrees, which makes it about
        // 0.7. The limit of 0.1 separates the two clearly.
        EXPECT_EQ(std::fabs(f.x) > 0.1f, c.bent) << c.level << " " << c.neighbour;
    }
}

TEST_F(PropPlacementTest, ADecorPropOnAClosedSideIsPlacedByOneOfTheTwoCells) {
    Prop& sign = Template("Sign");
    library.decorModules.emplace_back();
    library.decorModules[0].propPlacements = {At(Name(sign), glm::vec3(0.45f, 0.0f, 0.0f))};
    const uint16_t m = Module();
    SideProfile closed;
    closed.v10 = 1;
    struct Case {
        std::array<float, 4> shift;
        bool placed;
    } cases[] = {{{0, 0, 0, 0}, true}, {{0, 0.2f, 0, 0}, false}, {{0, 0, 0.2f, 0}, true}};
    for (const Case& c : cases) {
        CellWorld::Cell& cell =
            cellWorld.AddCell(cellWorld.AddSquare(glm::vec2(0.0f), c.shift), 1, world->transform(), 2);
        // The first candidate is the main module; the second is looked up in decorModules and
        // fills containers[1]. The closed side belongs to the profile of the decor candidate.
        cell.qube->possibleModules = {Candidate(m), Candidate(0, 0, closed)};
        placer->PlacePropsInQube(*cell.qube);
        EXPECT_EQ(PropsOf(*cell.containers[1]).size(), c.placed ? 1u : 0u) << c.shift[1] << " " << c.shift[2];
    }
}

TEST_F(PropPlacementTest, ADecorEntryOutsideTheDecorListIsLoggedAndPassedOver) {
    Prop& lamp = Template("Lamp");
    const uint16_t m = Module();
    library.modules[m].propPlacements = {At(Name(lamp), glm::vec3(0.0f))};
    CellWorld::Cell& cell = Cell(glm::vec2(0.5f), 1, 2);
    // No decor module is added here, so index 9 points past the end of the list. The main module's
    // lamp must still be placed.
    cell.qube->possibleModules = {Candidate(m), Candidate(9)};
    engine::LogCapture log;
    placer->PlacePropsInQube(*cell.qube);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "1 9 2"));
    EXPECT_EQ(PropsOf(*cell.containers[0]).size(), 1u);
}

// Two wire anchors on opposite walls of one cell, facing each other across it.
class PropWirePlacement : public PlacementTest {
protected:
    Prop* wireTemplate = nullptr;
    Prop* anchorTemplate = nullptr;
    uint16_t anchorName = 0;

    void SetUp() override {
        wireTemplate = &Template("Wire", 0.0f);
        wireTemplate->gameObject().AddComponent<PropWire>();
        anchorTemplate = &Template("Anchor", 0.0f);
        engine::GameObject& root = anchorTemplate->gameObject();
        PropCollider& c = root.AddComponent<PropCollider>();
        c.layer = Layer::Anchor;
        c.localBounds.center = glm::vec3(0.0f, 0.2f, 0.0f);
        // The box reaches 1 to either side in x. Anchors at -0.45 and 0.45 therefore cover -1.45
        // to 0.55 and -0.55 to 1.45, which overlap, so each can find the other across the cell.
        c.localBounds.extents = glm::vec3(1.0f, 0.1f, 1.0f);
        PropWireAnchor& a = root.AddComponent<PropWireAnchor>();
        a.srcWire = wireTemplate->GetComponent<PropWire>();
        a.connectPos = glm::vec3(0.0f, 0.3f, 0.0f);
        engine::GameObject& connector = Part(root, "connector");
        // With no motivation of its own the connector stays hidden until a wire hangs on the
        // anchor.
        connector.AddComponent<PropNode>().motivations = 0;
        a.wireConnectorNode = connector.GetComponent<PropNode>();
        anchorName = Name(*anchorTemplate);
    }
    // The prop's +x must point into its wall. A placed prop looks against its placement's forward
    // (its frame is the placement's turned half round), so the unturned placement has +x at -x.
    PropPlacement West() { return At(anchorName, glm::vec3(-0.45f, 0.0f, 0.0f), glm::vec3(0.0f), 0); }
    // The half turn brings +x round to the east wall. Corner 1 differs from the west anchor's
    // corner 0, so the two can take different voxel types.
    PropPlacement East() { return At(anchorName, glm::vec3(0.45f, 0.0f, 0.0f), glm::vec3(0.0f, 180.0f, 0.0f), 1); }
};

// Both orders are tried because the wire is made when the second anchor is placed. Its direction
// must follow the positions of the anchors and not the order of placing.
TEST_F(PropWirePlacement, AWireRunsFromTheSmallerXAnchorAndHangsOnBoth) {
    for (bool westFirst : {true, false}) {
        const uint16_t m = Module();
        library.modules[m].propPlacements =
            westFirst ? std::vector<PropPlacement>{West(), East()} : std::vector<PropPlacement>{East(), West()};
        // The second cell lies 10 units away, so its anchors cannot link up with those of the
        // first.
        CellWorld::Cell& cell = Cell(glm::vec2(westFirst ? 0.5f : 10.5f, 0.5f));
        cell.qube->possibleModules = {Candidate(m)};
        cell.qube->cornerValues = ByteQube(5);
        cell.qube->cornerValues.v1 = 17;  // not a colour
        placer->PlacePropsInQube(*cell.qube);

        const std::vector<Prop*> placed = PropsOf(*cell.containers[0]);
        // The wire is not counted here, as it hangs under secondaryPropsContainer and not under
        // the cell's container.
        ASSERT_EQ(placed.size(), 2u);
        PropWireAnchor& a = *placed[0]->GetComponent<PropWireAnchor>();
        PropWireAnchor& b = *placed[1]->GetComponent<PropWireAnchor>();
        ASSERT_EQ(a.propWires.size(), 1u);
        ASSERT_EQ(b.propWires.size(), 1u);
        PropWire& wire = *a.propWires[0];
        // Both anchors refer to one and the same wire, not to one each.
        EXPECT_EQ(&wire, b.propWires[0]);
        PropWireAnchor& west = westFirst ? a : b;
        EXPECT_EQ(wire.anchor0, &west);
        EXPECT_LT(wire.anchor0->transform().TransformPoint(wire.anchor0->connectPos).x,
                  wire.anchor1->transform().TransformPoint(wire.anchor1->connectPos).x);
        // The wire looks from anchor0 to anchor1 and sits halfway.
        EXPECT_GT(wire.transform().forward().x, 0.99f);
        EXPECT_EQ(wire.transform().parent(), placer->secondaryPropsContainer);
        PropNode& wn = *wire.GetComponent<PropNode>();
        EXPECT_TRUE(wn.turnedOn);
        // Both anchors are parents of the wire, so hiding either one is enough to hide it.
        EXPECT_EQ(wn.parentCount, 2);
        // The shown wire is the motivation for both connectors.
        EXPECT_TRUE(a.wireConnectorNode->turnedOn);
        EXPECT_TRUE(b.wireConnectorNode->turnedOn);
        // The east anchor's corner holds water: stored as ground, never past the palette.
        PropWireAnchor& east = westFirst ? b : a;
        EXPECT_EQ(west.voxelType, 5);
        EXPECT_EQ(east.voxelType, 15);
    }
}

TEST_F(PropPlacementTest, ColourVariantsComeInGroupsOfSixteen) {
    auto src = std::make_shared<engine::Mesh>("flag");
    src->uv = {glm::vec2(0.1f, 0.2f)};
    src->vertices = {glm::vec3(0.0f)};
    // Colour 6 is column 2, row 1 of a four by four atlas, which moves u by 0.5 and v by 0.25.
    auto v6 = placer->GetMeshWithVoxelType(src, 6);
    ASSERT_EQ(placer->materialMeshes.size(), 16u);
    EXPECT_NEAR(v6->uv[0].x, 0.1f + 0.5f, 1e-6f);
    EXPECT_NEAR(v6->uv[0].y, 0.2f + 0.25f, 1e-6f);
    // Colour 0 moves nothing, so the source mesh itself takes the first place in its group.
    EXPECT_EQ(placer->GetMeshWithVoxelType(src, 0).get(), src.get());
    // Any member finds its group; a code past 15 stays in the group.
    EXPECT_EQ(placer->GetMeshWithVoxelType(v6, 15).get(), placer->materialMeshes[15].get());
    // The code is limited to 15, since index 17 would reach into the next mesh's group.
    EXPECT_EQ(placer->GetMeshWithVoxelType(v6, 17).get(), placer->materialMeshes[15].get());
    auto other = std::make_shared<engine::Mesh>("other");
    const auto other3 = placer->GetMeshWithVoxelType(other, 3);
    ASSERT_EQ(placer->materialMeshes.size(), 32u);
    // The second group begins at 16, so its colour 3 is at 16 + 3 = 19.
    EXPECT_EQ(other3.get(), placer->materialMeshes[19].get());
}

TEST_F(PropPlacementTest, ColouredPartsTakeTheCornerColourAndGroundWithoutACorner) {
    Prop& flag = Template("Flag");
    engine::GameObject& cloth = Part(flag.gameObject(), "cloth");
    cloth.AddComponent<PropColoredMesh>();
    auto mesh = std::make_shared<engine::Mesh>("cloth");
    mesh->uv = {glm::vec2(0.0f)};
    cloth.AddComponent<engine::MeshFilter>().sharedMesh = mesh;
    const uint16_t name = Name(flag);
    const uint16_t m = Module();
    library.modules[m].propPlacements = {At(name, glm::vec3(0.0f), {}, 2), At(name, glm::vec3(0.1f), {}, -1),
                                         At(name, glm::vec3(0.2f), {}, 3)};
    CellWorld::Cell& cell = Cell();
    cell.qube->possibleModules = {Candidate(m)};
    // Corner 2 has colour 9 and corner 3 has 16, which is past the palette. The placement with
    // corner -1 has no value to read. The last two both end up as 15.
    cell.qube->cornerValues = ByteQube(0, 0, 9, 16, 0, 0, 0, 0);
    placer->PlacePropsInQube(*cell.qube);
    const std::vector<Prop*> placed = PropsOf(*cell.containers[0]);
    ASSERT_EQ(placed.size(), 3u);
    // Turns the shift back into a colour, which works because the mesh starts at uv (0, 0). Colour
    // 9 moves it to (0.25, 0.5), which gives 1 + 4 * 2 = 9. Rounding absorbs small float errors.
    auto colourOf = [&](Prop* p) {
        const auto& m2 = p->transform().GetChild(0).gameObject().GetComponent<engine::MeshFilter>()->sharedMesh;
        return static_cast<int>(std::lround(m2->uv[0].x * 4.0f)) +
               4 * static_cast<int>(std::lround(m2->uv[0].y * 4.0f));
    };
    EXPECT_EQ(colourOf(placed[0]), 9);
    EXPECT_EQ(colourOf(placed[1]), 15);
    EXPECT_EQ(colourOf(placed[2]), 15);
}

}  // namespace
}  // namespace KestrowTest
