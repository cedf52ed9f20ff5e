// The whole program keeps an edit over a quit and a new start: the edit is made through the edit
// history, the program is asked to quit as a user asks it (the window's close button, SIGTERM),
// and a second run in the same data home finds the build in its slot and loads it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/image/image.h"
#include "game_fixture.h"
#include "persistence/save_formats.h"
#include "tests/support/temp_data.h"

namespace Kestrow::GameTest {
namespace {

namespace fs = std::filesystem;

// SDL's events are up: with a GL window they came with its video, else they are started here.
bool EventsUp() {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) SDL_InitSubSystem(SDL_INIT_EVENTS);
    return SDL_WasInit(SDL_INIT_EVENTS) != 0;
}

std::vector<fs::path> SlotFiles(const fs::path& storage) {
    std::vector<fs::path> out;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(storage, error)) {
        if (SaveFiles::IsSlot(e.path().filename().string())) out.push_back(e.path());
    }
    return out;
}

std::string Run(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

enum class Quit { WindowClose, Sigterm };

void QuitAndRestart(Quit how) {
    ASSERT_TRUE(EventsUp()) << SDL_GetError();
    const kestrow_test::TempDataFolder home(kestrow_test::TempDataFolder::Kind::DataHome);
    const bool render = kestrow_test::GlWindow::Get().ready();
    glm::ivec2 column(0);
    size_t voxels = 0;
    {
        ProgramRun run(160, 90, render, &home);
        ASSERT_TRUE(run.Boot());
        // On top of the default build's ground.
        const auto ground = std::find_if(run.graph().corners.begin(), run.graph().corners.end(),
                                         [](const Graphs::Corner* c) { return c->voxels.size() == 1; });
        ASSERT_NE(ground, run.graph().corners.end());
        column = (*ground)->hexPos;
        ASSERT_NE(run.maker().AddClick(run.AddOnTop(column), VoxelType::Yellow), nullptr);
        ASSERT_GT(run.RunUntilSettled(), 0);
        voxels = run.graph().totalVoxelCount;

        if (how == Quit::WindowClose) {
            SDL_Event close{};
            close.type = SDL_QUIT;
            ASSERT_EQ(SDL_PushEvent(&close), 1) << SDL_GetError();
        } else {
            // SDL turns the signal into a quit request; without its handler the signal would end
            // the test binary, so that is looked at first.
            struct sigaction current {};
            ASSERT_EQ(sigaction(SIGTERM, nullptr, &current), 0);
            if (current.sa_handler == SIG_DFL) GTEST_SKIP() << "SDL did not take SIGTERM";
            std::raise(SIGTERM);
        }
        ASSERT_TRUE(run.RunUntilQuit(60)) << "the quit request was not seen";
    }

    const std::vector<fs::path> slots = SlotFiles(home.Storage());
    ASSERT_EQ(slots.size(), 1u) << "under " << home.Storage();
    int status = 0;
    const std::string dump = Run("'" KESTROW_SAVEDUMP "' read '" + slots[0].string() + "'", status);
    const std::string fields = dump.substr(0, dump.find("bigJpg"));
    EXPECT_EQ(status, 0) << fields;
    EXPECT_NE(dump.find("voxels " + std::to_string(voxels) + "\n"), std::string::npos) << fields;
    EXPECT_NE(dump.find("voxel 3 1\n"), std::string::npos) << "the yellow voxel on the ground\n" << fields;
    if (render) {
        // The thumbnail is a picture of the build at its size.
        SaveData record;
        std::string error;
        std::ifstream in(slots[0], std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(DecodeSave(slots[0].string(), bytes, record, error)) << error;
        ASSERT_TRUE(record.bigJpg);
        engine::Image thumbnail;
        ASSERT_TRUE(engine::DecodeJpeg(*record.bigJpg, thumbnail, &error)) << error;
        EXPECT_EQ(thumbnail.width, 512);
        EXPECT_EQ(thumbnail.height, 512);
        WriteImage(thumbnail, "quit_and_restart_thumbnail.png");  // beside the test binary, for a look
    }

    ProgramRun again(160, 90, false, &home);
    ASSERT_TRUE(again.Boot());
    BootMaster* boot = BootMaster::instance;
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(again.world().saveSystem->bootState(), ISaveSystem::BootState::ValidLastSave);
    EXPECT_EQ(again.graph().totalVoxelCount, voxels);
    EXPECT_NE(again.graph().GetVoxel(column, 1), nullptr);
}

TEST(QuitAndRestart, AWindowCloseKeepsTheBuildForTheNextRun) { QuitAndRestart(Quit::WindowClose); }

// The settings name a save that is gone while another is there: the program starts a new world and
// opens the save menu over it.
TEST(QuitAndRestart, WithoutItsLastSaveTheProgramOffersTheSaveMenu) {
    const kestrow_test::TempDataFolder data;
    fs::create_directories(data.Storage());
    SaveData other;
    other.corners = {{0, 0, 1}};
    other.voxels = {{15, 0}};
    const std::vector<uint8_t> slot = EncodeSaveBinary(other);
    std::ofstream(data.Storage() / "HamloOTHEROTHEROTHER.binplenq", std::ios::binary)
        .write(reinterpret_cast<const char*>(slot.data()), static_cast<std::streamsize>(slot.size()));
    std::ofstream(data.Storage() / "Sett.ings")
        << "<SettingsData><version>1</version><lastSave>HamloGONEGONEGONEGONE.binplenq"
           "</lastSave></SettingsData>";
    ProgramRun run(160, 90, false, &data);
    for (int i = 0;
         i < 600 &&
         !(BootMaster::instance && BootMaster::instance->worldMaster && BootMaster::instance->worldMaster->saveSystem &&
           BootMaster::instance->worldMaster->saveSystem->bootState() == ISaveSystem::BootState::NoValidLastSave &&
           run.world().state == WorldMaster::State::Done);
         i++)
        run.Tick();
    ASSERT_EQ(run.world().saveSystem->bootState(), ISaveSystem::BootState::NoValidLastSave);
    EXPECT_EQ(run.world().saveSystem->currentMetaSave(), nullptr);
    EXPECT_EQ(run.world().saveSystem->validMetaSaveCount(), 1);
    EXPECT_TRUE(HasAny(run.hub().menuState, MenuState::SaveMenu));
    EXPECT_EQ(run.graph().totalVoxelCount, 0u) << "a new, empty world";
}

TEST(QuitAndRestart, SigtermKeepsTheBuildForTheNextRun) { QuitAndRestart(Quit::Sigterm); }

}  // namespace
}  // namespace Kestrow::GameTest
