// Autosaves that are killed: a child program autosaves one build after another as fast as it can
// and is killed (SIGKILL) at seeded random moments, again and again, for 200 autosaves in all.
// After every kill each slot file must still load and hold a build the child saved or was saving,
// and the settings file must still read.
//
//   kill_soak            the whole soak (a test labelled "long")
//   kill_soak --child DATA RUN   one child: boots the save system in DATA and autosaves builds
//                                RUN * 1000 + 1, + 2, ..., printing "saved N" after each
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "persistence/save_formats.h"
#include "persistence/slots/save_system.h"
#include "platform/platform.h"
#include "platform/platform_manager.h"
#include "tests/support/fakes/fake_world.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace sdk = CorvaneStudios::CorvaneSDK;

constexpr int kAutosaves = 200;
constexpr int kBuildId = 1000;  // builds of run r are r * 1000 + 1, + 2, ...

int Child(const std::string& data, int run) {
    engine::Log::SetEcho(false);
    engine::Runtime runtime;
    engine::Application::persistentDataPath = data;
    sdk::RegisterPlatformServices();
    sdk::Platform::Init(std::make_shared<const sdk::Settings::PlatformSettings>());
    Kestrow::Fakes::FakeWorld fake;
    // Large enough that a write takes several chunks of the file layer and a kill often lands in one.
    Kestrow::Fakes::FakeSaveCamera thumbnails;
    thumbnails.picture = std::vector<uint8_t>(300 * 1024, 0x5A);
    Kestrow::SaveSystem& saves = Kestrow::SaveSystem::AddTo(engine::GameObject::Create("World"));
    saves.worldMaster = &fake.master;
    fake.master.saveSystem = &saves;
    fake.master.saveCamera = &thumbnails;
    auto frame = [&runtime] {
        runtime.Tick(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    saves.ResetBoot();
    while (saves.IterateBoot(nullptr)) frame();
    for (int i = 1;; i++) {
        const int id = run * kBuildId + i;
        // The build's first corner names it; the others give it some size.
        fake.graph.columns.clear();
        fake.graph.Place(glm::ivec2(id, 0), 0, Kestrow::VoxelType::Ground);
        for (int k = 1; k <= 40; k++) fake.graph.Place(glm::ivec2(id, k), 0, Kestrow::VoxelType::Ground);
        fake.master.state = Kestrow::WorldMaster::State::Done;
        fake.master.SetDirty();
        saves.MaybeSaveCurrent();
        saves.MaybeSaveSettings(0.0f);
        while (saves.HasPendingWrites()) frame();
        std::printf("saved %d\n", id);
        std::fflush(stdout);
    }
}

std::vector<uint8_t> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Soak(const char* self) {
    const fs::path root = fs::temp_directory_path() / ("kestrow-kill-soak-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::mt19937 random(20240917u);
    std::uniform_int_distribution<int> lifetime(15, 160);  // milliseconds before the kill
    std::set<int> allowed;                                 // builds saved, or under way when a child was killed
    int saved = 0, runs = 0, failures = 0;
    for (int run = 1; saved < kAutosaves && run <= 400; run++, runs++) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return 2;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const std::string data = root.string(), runText = std::to_string(run);
        char* const argv[] = {const_cast<char*>(self), const_cast<char*>("--child"), const_cast<char*>(data.c_str()),
                              const_cast<char*>(runText.c_str()), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, self, &actions, nullptr, argv, environ) != 0) return 2;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);

        int last = run * kBuildId;  // the child's builds so far
        std::string pending;
        auto readLines = [&] {
            char buffer[256];
            ssize_t n;
            while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const int id = std::atoi(pending.c_str() + 6);
                allowed.insert(id);
                last = id;
                saved++;
                pending.erase(0, end + 1);
            }
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetime(random));
        while (std::chrono::steady_clock::now() < deadline) {
            readLines();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        readLines();
        close(pipeFds[0]);
        allowed.insert(last + 1);  // what it was writing

        for (const auto& entry : fs::recursive_directory_iterator(root / "storage")) {
            const std::string name = entry.path().filename().string();
            const std::vector<uint8_t> bytes = Read(entry.path());
            if (name == "Sett.ings") {
                if (!Kestrow::LoadSettings(bytes).decoded) {
                    std::fprintf(stderr, "run %d: the settings file does not read\n", run);
                    failures++;
                }
                continue;
            }
            if (!Kestrow::SaveFiles::IsSlot(name)) continue;
            Kestrow::SaveData record;
            std::string error;
            if (!Kestrow::DecodeSave(name, bytes, record, error)) {
                std::fprintf(stderr, "run %d: %s does not load: %s\n", run, name.c_str(), error.c_str());
                failures++;
            } else if (record.corners.empty() || !allowed.count(record.corners[0].x)) {
                std::fprintf(stderr, "run %d: %s holds a build that was never saved\n", run, name.c_str());
                failures++;
            }
        }
    }
    size_t slots = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "storage")) {
        if (Kestrow::SaveFiles::IsSlot(entry.path().filename().string())) slots++;
    }
    std::printf("%d autosaves in %d killed runs, %zu slot files, %d failures\n", saved, runs, slots, failures);
    fs::remove_all(root);
    return failures == 0 && saved >= kAutosaves ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return Child(argv[2], std::atoi(argv[3]));
    return Soak(argv[0]);
}
