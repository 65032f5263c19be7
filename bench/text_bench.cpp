// Costs of text and of the marble backdrop: the atlas rebuild of the preloaded set,
// a label laid out again per frame (as the head-up displays change their values),
// an unchanged setText, and the start-up marble generation.
// Needs a display: run by hand from tests/, e.g.
//   DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1 ../build/bench/text_bench
#include <benchmark/benchmark.h>

#include <string>

#include <spdlog/spdlog.h>

#include "engine/font_manager.h"
#include "engine/label.h"
#include "engine/marble.h"
#include "engine/shader_manager.h"
#include "tests/support/gl_context.h"

namespace {

std::shared_ptr<Font> lato(int pixelSize) {
    static bool started = [] {
        testing_support::sharedGlWindow();
        ShaderManager::setShaderRoot("../resources/shader/");
        FontManager::init("../resources/fonts/");
        return true;
    }();
    (void)started;
    return FontManager::load("Lato-Regular", "bench-" + std::to_string(pixelSize), pixelSize);
}

void atlasRebuildOfPreloadedSet(benchmark::State& state) {
    auto font = lato(static_cast<int>(state.range(0)));
    font->loadGlyphs(kPreloadedCharacters);
    // Every rebuild logs its error for the space, which has no bitmap; once is enough
    // to see it, and writing it must not be part of what is timed.
    font->rebuildAtlas();
    const auto console = spdlog::get("console");
    const spdlog::level::level_enum level = console ? console->level() : spdlog::level::info;
    if (console) console->set_level(spdlog::level::off);
    for (auto _ : state) font->rebuildAtlas();
    glFinish();
    if (console) console->set_level(level);
}
BENCHMARK(atlasRebuildOfPreloadedSet)->Arg(12)->Arg(24)->Arg(72)->Unit(benchmark::kMillisecond);

void labelChangedTextPerFrame(benchmark::State& state) {
    auto font = lato(24);
    font->loadGlyphs(kPreloadedCharacters);
    Label label("Health: 100%", font, 10, 30, 1, {1, 1, 1});
    const std::string texts[2] = {"Health: 99%", "Health: 100%"};
    int frame = 0;
    for (auto _ : state) label.setText(texts[++frame % 2]);
    glFinish();
}
BENCHMARK(labelChangedTextPerFrame);

void labelUnchangedText(benchmark::State& state) {
    auto font = lato(24);
    font->loadGlyphs(kPreloadedCharacters);
    Label label("Culled Objects: [Disabled - F8]", font, 10, 30, 1, {1, 1, 1});
    const std::string same = "Culled Objects: [Disabled - F8]";
    for (auto _ : state) label.setText(same);
}
BENCHMARK(labelUnchangedText);

void marbleTexture(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(marbleTextureTask());
}
BENCHMARK(marbleTexture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
