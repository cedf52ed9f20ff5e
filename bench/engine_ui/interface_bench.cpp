// The interface toolkit's heavy moments, without GL.
//
// ParagraphLayout   lays a 2,000-character paragraph out in a 600-unit column (word wrap, kerning,
//                   glyph quads), the glyphs already in the atlas; microseconds per layout.
// PanelRebuild      a panel of 200 elements (100 rows of a vertical layout, each an image with a
//                   label) after its column is resized: the layout pass, every mesh and the
//                   batches; microseconds per rebuild, and the draws the panel needs.
// IdleFrame         the canvas update of the same panel when nothing changed.
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/application.h"
#include "engine/clock.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/text.h"

namespace {

using namespace engine::ui;
using Clock = std::chrono::steady_clock;

// Times text layout on its own, then a canvas of 100 labelled rows both when its width changes and
// when it is left alone. Each benchmark does its setup first, takes a start time, runs the loop
// and divides the elapsed wall time by the iteration count through Micros. The two canvas
// benchmarks share Panel, whose constructor finishes a full update so that neither measures the
// first build. They also read static rebuild counters before and after the loop, which shows how
// much work the updates really did.
double Micros(Clock::time_point since) {
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

// The length is in UTF-8 bytes, and the Greek and Cyrillic letters take two bytes each, so the
// decoded text has fewer code points than this number.
std::string Paragraph(size_t length) {
    const std::string words =
        "The harbour town grows one voxel at a time: walls find their roofs, stairs climb to the "
        "quays and gulls land on the chimneys. Ωμέγα and Жизнь sit beside plain Latin words. ";
    std::string out;
    while (out.size() < length) out += words;
    // One copy of the sentence is 182 bytes, so 2,000 takes eleven copies, 2,002 bytes, and this
    // drops the final full stop and space.
    out.resize(length);
    return out;
}

void ParagraphLayout(benchmark::State& state) {
    std::string error;
    std::shared_ptr<Font> font = Font::Load(std::string(KESTROW_ASSET_DIR) + "/fonts/DejaVuSans.ttf", &error);
    // Without the font there is nothing to measure, so the benchmark is reported as skipped with
    // the loader's message and returns before its loop.
    if (!font) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::u32string text = DecodeUtf8(Paragraph(2000));
    TextSettings settings;
    settings.fontSize = 16.0f;
    const Rect column{0.0f, 0.0f, 600.0f, 2000.0f};
    LayOutText(*font, text, settings, column);  // the atlas fills once
    int lines = 0;
    // Taken after loading, decoding and the first layout, so none of these enter the average.
    const auto start = Clock::now();
    for (auto _ : state) {
        TextLayout layout = LayOutText(*font, text, settings, column);
        lines = layout.lineCount;
        benchmark::DoNotOptimize(layout.glyphs.data());
    }
    state.counters["us_per_layout"] = Micros(start) / static_cast<double>(state.iterations());
    state.counters["lines"] = lines;
}
BENCHMARK(ParagraphLayout)->Unit(benchmark::kMicrosecond);

struct Panel {
    engine::ManualClock clock;
    // Held by pointer so that the constructor can silence the log before creating it and the
    // destructor can end it before the canvas state is reset.
    std::unique_ptr<engine::Runtime> runtime;
    RectTransform* column = nullptr;
    Canvas* canvas = nullptr;

    Panel() {
        engine::Log::SetEcho(false);
        runtime = std::make_unique<engine::Runtime>(clock);
        Canvas::ResetForTests();
        Font::SetAssetDir(KESTROW_ASSET_DIR);
        engine::Screen::SetSize(1280, 720);
        engine::GameObject& root = engine::GameObject::Create("Canvas");
        root.AddComponent<RectTransform>();
        canvas = &root.AddComponent<Canvas>();
        engine::GameObject& content = engine::GameObject::Create("Column", &root.transform());
        column = &content.AddComponent<RectTransform>();
        column->SetAnchors({0.5f, 1.0f}, {0.5f, 1.0f});
        column->SetPivot({0.5f, 1.0f});
        // Only the width is fixed here; the height of 0 is a starting value that the size fitter
        // below replaces.
        column->SetSizeDelta({400.0f, 0.0f});
        auto& group = content.AddComponent<VerticalLayoutGroup>();
        group.spacing = 2.0f;
        group.childControlWidth = group.childControlHeight = true;
        group.childForceExpandHeight = false;
        // Makes the column as tall as its rows: 100 rows of 22 units with 99 gaps of 2 come to
        // 2,398 units.
        content.AddComponent<ContentSizeFitter>().verticalFit = ContentSizeFitter::FitMode::PreferredSize;
        for (int i = 0; i < 100; i++) {
            engine::GameObject& row = engine::GameObject::Create("Row", &content.transform());
            row.AddComponent<RectTransform>();
            row.AddComponent<Image>().SetColor({0.8f, 0.85f, 0.9f, 1.0f});
            row.AddComponent<LayoutElement>().preferredHeightValue = 22.0f;
            engine::GameObject& label = engine::GameObject::Create("Label", &row.transform());
            // The label follows its row with a margin of 6 units on each side, so a change of
            // column width reaches the text as well as the image.
            label.AddComponent<RectTransform>().Stretch({6.0f, 0.0f}, {-6.0f, 0.0f});
            Text& t = label.AddComponent<Text>();
            t.SetText("Saved town number " + std::to_string(i + 1));
            t.SetAlignment(TextAnchor::MiddleLeft);
        }
        // Lays out and meshes the whole panel once, so the benchmarks begin with nothing left to
        // build.
        Canvas::UpdateAll();
    }
    // The runtime goes first, while the canvas state its objects may use still exists; only then
    // is that state cleared for the next Panel and log echo turned back on.
    ~Panel() {
        runtime.reset();
        Canvas::ResetForTests();
        engine::Log::SetEcho(true);
    }
};

void PanelRebuild(benchmark::State& state) {
    Panel panel;
    float width = 400.0f;
    uint64_t meshes = 0;
    // The counter is static and already includes the panel's first build, so only the difference
    // from here belongs to the loop.
    const uint64_t before = Graphic::rebuildCount();
    const auto start = Clock::now();
    for (auto _ : state) {
        // Alternates between two widths, starting with 420, so every iteration makes a real change
        // and the panel does not drift in size.
        width = width == 400.0f ? 420.0f : 400.0f;
        // Passes the current height back unchanged, so the value set by the size fitter is kept
        // and only the width differs.
        panel.column->SetSizeDelta({width, panel.column->sizeDelta().y});
        Canvas::UpdateAll();
    }
    state.counters["us_per_rebuild"] = Micros(start) / static_cast<double>(state.iterations());
    meshes = Graphic::rebuildCount() - before;
    state.counters["meshes_per_rebuild"] = static_cast<double>(meshes) / static_cast<double>(state.iterations());
    state.counters["batches"] = static_cast<double>(panel.canvas->batches().size());
}
BENCHMARK(PanelRebuild)->Unit(benchmark::kMicrosecond);

void IdleFrame(benchmark::State& state) {
    Panel panel;
    // Adds mesh rebuilds and layout passes into one figure, so either kind of work during the idle
    // loop shows up.
    const uint64_t before = Graphic::rebuildCount() + LayoutRebuilder::passCount();
    const auto start = Clock::now();
    for (auto _ : state) Canvas::UpdateAll();
    state.counters["us_per_frame"] = Micros(start) / static_cast<double>(state.iterations());
    // This is a total over all iterations, not an average: zero means that no update rebuilt a
    // mesh or ran a layout pass.
    state.counters["rebuilds"] = static_cast<double>(Graphic::rebuildCount() + LayoutRebuilder::passCount() - before);
}
BENCHMARK(IdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
