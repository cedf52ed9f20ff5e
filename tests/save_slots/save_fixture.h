#pragma once
// The save system on a running engine with the desktop platform back end, its container "storage"
// in a private folder, and an orchestrator whose services are recording fakes (the graph keeps
// the voxels it is given). A storage container in front of the real one can fail chosen calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/game_object.h"
#include "engine/image/image.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "persistence/save_formats.h"
#include "persistence/slots/save_system.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "platform/platform_manager.h"
#include "tests/support/fakes/fake_world.h"
#include "tests/support/temp_data.h"

namespace Kestrow::SaveTest {

namespace sdk = CorvaneStudios::CorvaneSDK;
namespace fs = std::filesystem;

// Forwards to the real container, failing the calls named in the sets as a disk would.
class FlakyStorage : public sdk::IStorageContainer {
public:
    explicit FlakyStorage(std::shared_ptr<sdk::IStorageContainer> real) : real(std::move(real)) {}
    std::shared_ptr<sdk::IStorageContainer> real;
    std::set<std::string> failLoads, failSaves, failDeletes;
    std::set<std::string> missingLoads;  // reads that find no file
    bool failListing = false;

    static sdk::RequestError Denied() { return sdk::MakeError("Permission denied", sdk::RequestErrorKind::FileSystem); }

    const sdk::ContainerID& ID() const override { return real->ID(); }
    std::shared_ptr<sdk::IAsyncRequestT<sdk::Bytes>> LoadBytes(const std::string& name) override {
        if (failLoads.count(name)) return std::make_shared<sdk::Internal::NoopAsyncRequestT<sdk::Bytes>>(Denied());
        if (missingLoads.count(name))
            return std::make_shared<sdk::Internal::NoopAsyncRequestT<sdk::Bytes>>(
                sdk::MakeError("No such file", sdk::RequestErrorKind::NotFound));
        return real->LoadBytes(name);
    }
    std::shared_ptr<sdk::IAsyncRequestT<std::string>> LoadText(const std::string& name) override {
        return real->LoadText(name);
    }
    std::shared_ptr<sdk::IAsyncRequest> SaveBytes(const std::string& name, sdk::Bytes data) override {
        if (failSaves.count(name)) return std::make_shared<sdk::Internal::NoopAsyncRequest>(Denied());
        return real->SaveBytes(name, std::move(data));
    }
    std::shared_ptr<sdk::IAsyncRequest> SaveText(const std::string& name, const std::string& text) override {
        return real->SaveText(name, text);
    }
    std::shared_ptr<sdk::IAsyncRequest> Delete(const std::string& name) override {
        if (failDeletes.count(name)) return std::make_shared<sdk::Internal::NoopAsyncRequest>(Denied());
        return real->Delete(name);
    }
    std::shared_ptr<sdk::IAsyncRequestT<bool>> FileExists(const std::string& name) override {
        return real->FileExists(name);
    }
    std::shared_ptr<sdk::IAsyncRequestT<std::vector<std::string>>> ListFiles() override {
        if (failListing) return std::make_shared<sdk::Internal::NoopAsyncRequestT<std::vector<std::string>>>(Denied());
        return real->ListFiles();
    }
};

// A thumbnail that draws nothing: a 512 x 512 JPEG of one colour, with padding bytes appended
// after the picture to make files of several chunks.
inline std::vector<uint8_t> SolidJpeg(glm::u8vec4 colour = {200, 40, 40, 255}, size_t padding = 0) {
    engine::Image image(512, 512);
    image.Fill(colour);
    std::vector<uint8_t> jpeg;
    engine::EncodeJpeg(image, 80, jpeg);
    jpeg.resize(jpeg.size() + padding, 0);
    return jpeg;
}

class SaveSystemTest : public ::testing::Test {
protected:
    SaveSystemTest() {
        sdk::FileIo::ResetForTests();
        sdk::Platform::ResetForTests();
        engine::Log::SetEcho(false);
        data.Use();
        sdk::RegisterPlatformServices();
        sdk::Platform::Init(std::make_shared<const sdk::Settings::PlatformSettings>());
        flaky = std::make_shared<FlakyStorage>(sdk::Platform::SDK()->Storage(sdk::ContainerID(std::string("storage"))));
        engine::GameObject& root = engine::GameObject::Create("World");
        saves = &SaveSystem::AddTo(root);
        saves->worldMaster = &fake.master;
        saves->storage = [this] { return std::static_pointer_cast<sdk::IStorageContainer>(flaky); };
        fake.master.saveSystem = saves;
        thumbnails.picture = SolidJpeg();
        fake.master.saveCamera = &thumbnails;
        fs::create_directories(data.Storage());
    }
    ~SaveSystemTest() override {
        sdk::FileIo::ResetForTests();
        sdk::Platform::ResetForTests();
        engine::Log::SetEcho(true);
    }

    void Tick(float seconds = 1.0f / 60.0f) { runtime.Tick(seconds); }

    // Frames (with a breath of real time for the file threads) until done() holds. It gives up only
    // after maxFrames frames and ten seconds both: on a loaded machine the file threads may get
    // no core for longer than the frames take.
    bool TickUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; i < maxFrames || std::chrono::steady_clock::now() < giveUp; i++) {
            if (done()) return true;
            Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }
    bool Settle() {
        return TickUntil([this] { return !saves->HasPendingWrites(); });
    }

    // Every file write waits at its start until hold is cleared.
    static void HoldWrites(std::atomic<bool>& hold) {
        sdk::FileIo::SetWriteHookForTests([&hold](size_t) {
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        });
    }

    // Boots the save system a step per frame; the distinct boot states it went through.
    std::vector<int> Boot() {
        saves->ResetBoot();
        std::vector<int> visited{static_cast<int>(saves->bootState())};
        for (int i = 0; i < 3000; i++) {
            const bool more = saves->IterateBoot(nullptr);
            const int now = static_cast<int>(saves->bootState());
            if (visited.back() != now) visited.push_back(now);
            if (!more) break;
            Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return visited;
    }
    // Runs the slot refresh to its end, a step per frame.
    void Refresh() {
        for (int i = 0; i < 3000 && saves->IterateRefresh(nullptr); i++) {
            Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // The world loads what it was given and is built.
    void FinishWorldLoad() {
        fake.master.awaitingDim = false;
        fake.RunSteps(WorldMaster::State::Done);
        fake.master.state = WorldMaster::State::Done;
    }

    // A build of n ground voxels in a row, as the player would have made it.
    void Build(int n, uint8_t type = 15) {
        fake.graph.columns.clear();
        for (int i = 0; i < n; i++) fake.graph.Place(glm::ivec2(i, 0), 0, static_cast<VoxelType>(type));
        fake.master.state = WorldMaster::State::Done;
        fake.master.SetDirty();
    }
    static SaveData Record(int n, int64_t time = 0, uint8_t type = 15) {
        SaveData d;
        for (int i = 0; i < n; i++) {
            d.corners.push_back({i, 0, 1});
            d.voxels.push_back({type, 0});
        }
        d.lastWriteTime = time;
        d.saveString = "code" + std::to_string(n);
        return d;
    }
    size_t VoxelsIn(const std::string& name) const {
        SaveData d;
        std::string error;
        const std::vector<uint8_t> bytes = ReadFile(name);
        if (!DecodeSave(name, bytes, d, error)) return static_cast<size_t>(-1);
        return d.voxels.size();
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(data.Storage() / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteFile(const std::string& name, const std::string& text) const {
        WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> ReadFile(const std::string& name) const {
        std::ifstream in(data.Storage() / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return fs::exists(data.Storage() / name); }
    // The slot files in the container, by name.
    std::vector<std::string> SlotFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(data.Storage())) {
            const std::string name = e.path().filename().string();
            if (SaveFiles::IsSlot(name)) out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The last save the settings file names, or "" without one.
    std::string LastSaveOnDisk() const {
        SettingsData s;
        std::string error;
        if (!DecodeSettingsXml(ReadFile("Sett.ings"), s, error)) return std::string();
        return s.lastSave.value_or(std::string());
    }
    std::vector<MetaSave*> Shown() const {
        std::vector<MetaSave*> out;
        for (int i = 0; i < saves->GetMetaSaveCount(); i++) {
            if (MetaSave* m = saves->GetMetaSave(i); m && m->shouldBeVisible()) out.push_back(m);
        }
        return out;
    }

    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    kestrow_test::TempDataFolder data;
    engine::LogCapture log;
    Fakes::FakeWorld fake;
    Fakes::FakeSaveCamera thumbnails;
    std::shared_ptr<FlakyStorage> flaky;
    SaveSystem* saves = nullptr;
};

}  // namespace Kestrow::SaveTest
