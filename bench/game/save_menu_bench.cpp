// The save menu opened over fifty saved builds, each with its 512 x 512 thumbnail, in the program
// with its renderer on a headless GL context at 1280 x 720; then the grid is scrolled to its end
// and back. Two moments to open it:
//   at_boot   the frame the save boot has loaded the last build, while the world still builds it
//             under its own budget and the other slots are still to be listed and read, so the
//             cards are made and filled while the menu is open (the heaviest opening there is)
//   in_play   once the last build stands and every slot has been read once, as when the player
//             opens the menu while playing: the refresh reads every slot again
// Counters:
//   visible_frames   frames from the opening call until the menu is drawn and takes the pointer
//   input_frames     frames until the pointer over the first card hits it
//   fill_frames      frames until all fifty cards are shown and the opening work is done
//   init_ms_max      the longest share of a frame the opening work took by the clock its budget
//                    reads (4 ms; a step that starts inside the budget ends when it ends), which
//                    on a busy machine counts the time the thread waited too
//   init_cpu_ms_max  the same share in the thread's own time
//   frame_ms_fill    the longest frame's updates (world, menu, canvas) while the cards fill in
//   frame_ms_scroll  the longest frame's updates while the grid scrolls
//   render_ms_max    the longest drawing of a frame, on the software renderer
//
//   build/bench/game/game_bench --benchmark_filter=SaveMenu --benchmark_counters_tabular=true
// KESTROW_BENCH_TRACE=1 prints every frame of the opening.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/image/image.h"
#include "engine/sdl/sdl_platform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "panels/save_menu.h"
#include "persistence/save_formats.h"
#include "program_run.h"
#include "thread_clock.h"
#include "ui/slider_scroll.h"

namespace {

using Kestrow::GameTest::ProgramRun;
namespace fs = std::filesystem;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuMs() { return static_cast<double>(Kestrow::Bench::ThreadCpuNs()) * 1e-6; }

// A thumbnail of its own for every slot: a sky-to-sea gradient turned a little each time.
std::vector<uint8_t> Thumbnail(int i) {
    engine::Image image(512, 512);
    for (int y = 0; y < 512; y++) {
        for (int x = 0; x < 512; x++) {
            const int r = (x + 7 * i) & 255, g = (y + 13 * i) & 255, b = (x + y + 29 * i) & 255;
            image.SetPixel(x, y, glm::u8vec4(r, g, b, 255));
        }
    }
    std::vector<uint8_t> jpeg;
    engine::EncodeJpeg(image, 85, jpeg);
    return jpeg;
}

void WriteSlots(const kestrow_test::TempDataFolder& data, int count, std::string& last) {
    fs::create_directories(data.Storage());
    for (int i = 0; i < count; i++) {
        Kestrow::SaveData record;
        record.corners = {{0, 0, 1}};
        record.voxels = {{15, 0}};
        record.lastWriteTime = 637000000000000000LL + i;
        record.bigJpg = Thumbnail(i);
        char name[64];
        std::snprintf(name, sizeof name, "HamloBENCHSLOT%07d.binplenq", i);
        const std::vector<uint8_t> bytes = Kestrow::EncodeSaveBinary(record);
        std::ofstream(data.Storage() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (i == 0) last = name;
    }
    std::ofstream(data.Storage() / "Sett.ings")
        << "<SettingsData><version>1</version><lastSave>" << last << "</lastSave></SettingsData>";
}

void BM_SaveMenuOverFiftySlots(benchmark::State& state) {
    engine::sdl::Platform window;
    engine::sdl::PlatformOptions options;
    options.headless = true;
    options.width = 1280;
    options.height = 720;
    if (!window.Open(options) || window.glBackend() == engine::sdl::GlBackend::None) {
        state.SkipWithError("no OpenGL 4 context");
        return;
    }
    constexpr int kSlots = 50;
    const bool inPlay = state.range(0) == 1;
    state.SetLabel(inPlay ? "in_play" : "at_boot");
    for (auto _ : state) {
        kestrow_test::TempDataFolder data;
        std::string last;
        WriteSlots(data, kSlots, last);
        ProgramRun run(1280, 720, true, &data);
        auto tick = [&run](double& frameMs, double& renderMs) {
            const double t0 = CpuMs();
            run.runtime->Tick(1.0f / 60.0f);
            const double t1 = CpuMs();
            if (run.rendering) run.renderer.RenderFrame();
            frameMs = t1 - t0;
            renderMs = CpuMs() - t1;
            run.frames++;
        };
        double frameMs = 0.0, renderMs = 0.0, renderMax = 0.0;
        // Up to the frame the save boot has loaded the last build.
        Kestrow::ISaveSystem* saves = nullptr;
        for (int i = 0; i < 600; i++) {
            tick(frameMs, renderMs);
            Kestrow::BootMaster* boot = Kestrow::BootMaster::instance;
            saves = boot && boot->worldMaster ? boot->worldMaster->saveSystem : nullptr;
            if (saves && saves->bootState() == Kestrow::ISaveSystem::BootState::ValidLastSave) break;
        }
        auto* menu = saves ? dynamic_cast<Kestrow::Ui::SaveMenu*>(run.hub().saveMenu) : nullptr;
        if (!menu) {
            state.SkipWithError("the save boot did not find the last build");
            return;
        }
        if (inPlay) {
            // The build up and every slot read: the boot's own refresh is done.
            for (int i = 0; i < 3000; i++) {
                tick(frameMs, renderMs);
                if (!run.world().shouldBeLoading() && run.game().BuildSettled() &&
                    saves->refreshState() == Kestrow::ISaveSystem::State::Done && saves->validMetaSaveCount() == kSlots)
                    break;
            }
            for (int i = 0; i < 30; i++) tick(frameMs, renderMs);
            if (saves->validMetaSaveCount() != kSlots) {
                state.SkipWithError("the boot did not read every slot");
                return;
            }
        }
        // The opening work's share of each frame: from its first look at the clock to its last.
        double initStart = -1.0, initLast = 0.0, initMax = 0.0, stepMax = 0.0;
        double initCpuStart = 0.0, initCpuLast = 0.0, initCpuMax = 0.0;
        menu->clockMs = [&] {
            const double t = NowMs();
            const double cpu = CpuMs();
            if (initStart < 0.0) {
                initStart = t;
                initCpuStart = cpu;
            } else {
                stepMax = std::max(stepMax, t - initLast);
            }
            initLast = t;
            initCpuLast = cpu;
            return t;
        };
        auto closeInitFrame = [&] {
            if (initStart >= 0.0) {
                initMax = std::max(initMax, initLast - initStart);
                initCpuMax = std::max(initCpuMax, initCpuLast - initCpuStart);
            }
            initStart = -1.0;
        };

        menu->Open();
        int visibleFrames = -1, inputFrames = -1, fillFrames = -1;
        double fillMax = 0.0;
        std::vector<engine::ui::RaycastResult> hits;
        for (int frame = 1; frame <= 1200 && fillFrames < 0; frame++) {
            tick(frameMs, renderMs);
            const double initThis = initStart >= 0.0 ? initLast - initStart : 0.0;
            closeInitFrame();
            fillMax = std::max(fillMax, frameMs);
            if (std::getenv("KESTROW_BENCH_TRACE"))
                std::fprintf(stderr, "frame %d tick %.2f render %.2f init %.2f step %.2f refresh %d shown %d\n", frame,
                             frameMs, renderMs, initThis, stepMax, static_cast<int>(saves->refreshState()),
                             saves->validMetaSaveCount());
            stepMax = 0.0;
            renderMax = std::max(renderMax, renderMs);
            if (visibleFrames < 0 && menu->canvasGroup->gameObject().activeInHierarchy() &&
                menu->canvasGroup->alpha > 0.0f && menu->canvasGroup->blocksRaycasts)
                visibleFrames = frame;
            if (inputFrames < 0 && menu->saveCardContainer->childCount() > 0) {
                const auto& card =
                    *menu->saveCardContainer->GetChild(0).gameObject().GetComponent<engine::ui::RectTransform>();
                run.hub().eventSystem->RaycastAll(card.WorldBounds().center(), hits);
                if (!hits.empty() && hits.front().gameObject->transform().IsChildOf(card.transform()))
                    inputFrames = frame;
            }
            if (saves->validMetaSaveCount() == kSlots &&
                menu->menuInitState == Kestrow::Ui::SaveMenu::MenuInitState::Done)
                fillFrames = frame;
        }
        // To the end of the grid and back.
        double scrollMax = 0.0;
        for (const float to : {0.0f, 1.0f}) {
            menu->cardsListScrollRect->normPosTarget.y = to;
            for (int i = 0; i < 90; i++) {
                tick(frameMs, renderMs);
                scrollMax = std::max(scrollMax, frameMs);
                renderMax = std::max(renderMax, renderMs);
            }
        }
        state.counters["visible_frames"] = visibleFrames;
        state.counters["input_frames"] = inputFrames;
        state.counters["fill_frames"] = fillFrames;
        state.counters["init_ms_max"] = initMax;
        state.counters["init_cpu_ms_max"] = initCpuMax;
        state.counters["frame_ms_fill"] = fillMax;
        state.counters["frame_ms_scroll"] = scrollMax;
        state.counters["render_ms_max"] = renderMax;
    }
}
BENCHMARK(BM_SaveMenuOverFiftySlots)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
