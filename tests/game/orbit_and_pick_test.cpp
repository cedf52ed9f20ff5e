// The orbit camera and the edit target as the program wires them: the camera of the interface
// scene places the world's main camera, the pick sees through it into the real colliders, an add
// made from the pick lands where it aimed, and the view goes into the save record.
#include <gtest/gtest.h>

#include "input/orbital_camera.h"
#include "persistence/save_data.h"
#include "program_run.h"

namespace Kestrow::GameTest {
namespace {

TEST(ProgramOrbitAndPick, TheOrbitPlacesTheMainCameraAndThePickAimsThroughIt) {
    ProgramRun run(320, 180, false);
    ASSERT_TRUE(run.Boot());
    Ui::OrbitalCamera* orbit = run.hub().orbitalCamera;
    ASSERT_TRUE(orbit);
    engine::Camera* camera = run.game().mainCamera;
    ASSERT_TRUE(camera);
    EXPECT_EQ(orbit->cam, camera);
    EXPECT_EQ(run.world().mainCamera, camera);
    EXPECT_EQ(run.world().hoverData.targeting, &run.game().hoverTargeting);

    // A column of four on the default build's ground.
    const Graphs::Corner* ground = nullptr;
    for (const Graphs::Corner* c : run.graph().corners) {
        if (c->voxels.size() == 1) ground = c;
    }
    ASSERT_TRUE(ground);
    const glm::ivec2 hex = ground->hexPos;
    for (int h = 1; h < 4; h++) {
        ASSERT_TRUE(run.maker().AddClick(run.AddOnTop(hex), VoxelType::Red));
        ASSERT_GT(run.RunUntilSettled(), 0);
    }
    for (int i = 0; i < 120; i++) run.Tick();  // the camera eases onto the grown build

    // The pivot is in the middle of the picture, inside the build.
    const glm::vec3 middle = camera->WorldToViewportPoint(orbit->Pivot());
    EXPECT_NEAR(middle.x, 0.5f, 1e-3f);
    EXPECT_NEAR(middle.y, 0.5f, 1e-3f);
    EXPECT_NEAR(orbit->heightCurrent, 4.0f, 1e-3f);

    // Pointing at the top of the column aims above it, and the add lands there.
    const Graphs::Corner& corner = *run.graph().cornerDict.at(hex);
    const glm::vec2 top(camera->WorldToScreenPoint(corner.position + glm::vec3(0.0f, 3.8f, 0.0f)));
    HoverData& hover = run.world().hoverData;
    hover.SetHover(top, run.maker().actionId);
    EXPECT_EQ(hover.voxel, corner.voxels.back());
    EXPECT_EQ(hover.dstHeight, 4);
    ASSERT_TRUE(hover.validAdd);
    const Voxel* added = run.maker().AddClick(hover, VoxelType::Blue);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->height, 4);
    EXPECT_EQ(added->corner, &corner);

    // Turned a quarter through the hub's reference, the view is saved with the build.
    orbit->RotateCamera(glm::vec2(90.0f, 0.0f));
    run.Tick();
    SaveData record;
    ASSERT_TRUE(run.world().PopulateSaveData(record, nullptr));
    EXPECT_EQ(record.cam.y, 63);
    EXPECT_EQ(record.cam.z, Ui::OrbitalCamera::ToByte(orbit->zoomTarget));
}

}  // namespace
}  // namespace Kestrow::GameTest
