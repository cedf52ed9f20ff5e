// The thumbnail's framing, worked out without a renderer; and the card loader's set-up.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/game_object.h"
#include "engine/runtime.h"
#include "persistence/slots/save_camera.h"
#include "persistence/slots/save_cards.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {
namespace {

// Compares component by component, so a failure names the axis that is off. Callers pass a wider
// tolerance where the expected value is itself approximate or lies far from the origin.
void ExpectNear(glm::vec3 a, glm::vec3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(SaveCameraFraming, AnEmptyWorldFramesThePivotAlone) {
    const glm::vec3 pivot = SaveCamera::Pivot(Veln::Utils::int3x2(glm::ivec3(0), glm::ivec3(0)), 0);
    ExpectNear(pivot, glm::vec3(0.0f));
    const glm::quat r = SaveCamera::Rotation(0);
    // With no points both half extents are 0. The margin of 1 still applies, and the height is
    // weighted by 1.1, so the distance is max(0 + 1, (0 + 1) * 1.1) = 1.1 and never zero.
    const SaveCamera::Framing f = SaveCamera::Frame(pivot, r, {});
    EXPECT_FLOAT_EQ(f.distance, 1.1f);
    // The camera backs off along its own -Z, so the rotation has to be applied to the offset
    // before the pivot is added.
    ExpectNear(f.position, pivot + r * glm::vec3(0.0f, 0.0f, -6.974829f * 1.1f));
    // Looking 15 degrees down from above the pivot's far side.
    EXPECT_GT(f.position.y, 0.0f);
    ExpectNear(glm::normalize(r * glm::vec3(0.0f, 0.0f, 1.0f)),
               glm::vec3(0.0f, -std::sin(glm::radians(15.0f)), std::cos(glm::radians(15.0f))));
}

TEST(SaveCameraFraming, YawZeroAndFullTurnShowTheSameSide) {
    // The yaw is a byte in which 255, not 256, is the full turn, so 0 and 255 must give the same
    // view.
    const glm::quat a = SaveCamera::Rotation(0), b = SaveCamera::Rotation(255);
    ExpectNear(a * glm::vec3(0.0f, 0.0f, 1.0f), b * glm::vec3(0.0f, 0.0f, 1.0f));
    // 64 / 255 of a turn is about 90.35 degrees, not exactly 90, which leaves roughly 0.006 in z;
    // hence the 0.02 tolerance. The product with (1, 0, 1) drops the downward pitch.
    ExpectNear(SaveCamera::Rotation(64) * glm::vec3(0.0f, 0.0f, 1.0f) * glm::vec3(1.0f, 0.0f, 1.0f),
               glm::vec3(std::cos(glm::radians(15.0f)), 0.0f, 0.0f), 0.02f);
}

TEST(SaveCameraFraming, TheColumnsSetTheDistanceAndTheCentre) {
    // Bounds from cube (-2, 0, 2) to (2, 0, -2) put the pivot at the origin, raised to half of 8.
    const glm::vec3 pivot = SaveCamera::Pivot(Veln::Utils::int3x2(glm::ivec3(-2, 0, 2), glm::ivec3(2, 0, -2)), 8);
    ExpectNear(pivot, glm::vec3(0.0f, 4.0f, 0.0f));
    const glm::quat r = SaveCamera::Rotation(0);
    // Two columns, symmetric about the pivot: 3 either side and from 0.5 to 7.5 high.
    const glm::vec3 points[] = {pivot + r * glm::vec3(-3.0f, -3.5f, 0.0f), pivot + r * glm::vec3(3.0f, 3.5f, 0.0f)};
    const SaveCamera::Framing f = SaveCamera::Frame(pivot, r, points);
    // Height decides here: max(4, 4.5 * 1.1) = 4.95.
    EXPECT_NEAR(f.distance, std::max(3.0f + 1.0f, (3.5f + 1.0f) * 1.1f), 1e-4f);
    ExpectNear(f.position, pivot + r * glm::vec3(0.0f, 0.0f, -6.974829f * f.distance), 1e-3f);
    // A wider build only moves the camera back.
    const glm::vec3 wide[] = {pivot + r * glm::vec3(-10.0f, 0.0f, 0.0f), pivot + r * glm::vec3(10.0f, 0.0f, 0.0f)};
    // Now width decides: max(10 + 1, 1 * 1.1) = 11.
    EXPECT_NEAR(SaveCamera::Frame(pivot, r, wide).distance, 11.0f, 1e-4f);
    // One-sided points shift the view centre towards them.
    const glm::vec3 right[] = {pivot + r * glm::vec3(4.0f, 0.0f, 0.0f)};
    const SaveCamera::Framing shifted = SaveCamera::Frame(pivot, r, right);
    // Undoing the rotation gives the offset in view axes. The pivot counts as a point too, so x
    // spans 0 to 4: centre 2, half width 2, distance 2 + 1 = 3.
    ExpectNear(glm::inverse(r) * (shifted.position - pivot), glm::vec3(2.0f, 0.0f, -6.974829f * 3.0f), 1e-3f);
}

TEST(SaveCards, SetUpRestsTheLoaderAndHidesTheTemplate) {
    engine::Runtime runtime;
    engine::GameObject& cards = engine::GameObject::Create("SaveCards");
    engine::GameObject& holder = engine::GameObject::Create("Templates", &cards.transform());
    engine::GameObject& card = engine::GameObject::Create("Card", &holder.transform());
    SaveCardsHandler& handler = cards.AddComponent<SaveCardsHandler>();
    handler.srcSaveCard = &card;
    // The pool starts with the template in it, so finding it empty later proves that set-up
    // cleared it.
    handler.cardPool.push_back(&card);
    UiMaster& hub = engine::GameObject::Create("Ui").AddComponent<UiMaster>();
    handler.OnStart(hub);
    handler.OnSetup(hub);
    EXPECT_TRUE(handler.cardPool.empty());
    EXPECT_TRUE(handler.activeCards.empty());
    EXPECT_EQ(handler.loadingAllSaveCardsState, SaveCardsHandler::LoadingAllSaveCardsState::Done);
    EXPECT_EQ(handler.loadSingleSaveDataState, SaveCardsHandler::LoadSingleSaveDataState::Done);
    // The template is hidden through its parent, while the loader's own object stays active.
    EXPECT_FALSE(holder.activeSelf());
    EXPECT_TRUE(cards.activeSelf());
    // A frame must not start a load that nobody asked for.
    runtime.Tick(1.0f / 60.0f);
    EXPECT_EQ(handler.loadingAllSaveCardsState, SaveCardsHandler::LoadingAllSaveCardsState::Done);
}

}  // namespace
}  // namespace Kestrow
