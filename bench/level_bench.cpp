// Frame time of every shipped level as the game renders it, against a bare clear and
// swap. Each level is loaded through Level, then played without input at a fixed frame
// time: frames from its first view, then frames turning through a full circle. The
// passes are timed in extra frames of each kind, each finished with glFinish (which
// costs time of its own, so the plain frames run without it). At the end one
// steady frame of each level is counted for heap allocations, ours and the libraries'.
// Needs a display: run by hand from tests/ (see docs/testing.md, "Benchmarks"), e.g.
//   DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 taskset -c 2,3 ../build/bench/level_bench 1280 720
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <glad/gl.h>  // before GLFW

#include <GLFW/glfw3.h>

#include "engine/camera.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/label.h"
#include "engine/marble.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "engine/window.h"
#include "game/instanced_projectile.h"
#include "game/level.h"
#include "game/player.h"
#include "state/process_state.h"
#include "tests/support/alloc_census.h"
#include "ui/debug_text_hud.h"
#include "ui/menu_manager.h"
#include "ui/nuklear_context.h"
#include "ui/player_hud.h"

TOLLVANE_ALLOC_CENSUS_HOOKS

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;  // the fixed frame time every update gets
constexpr int kWarmupFrames = 60;
// LEVEL_BENCH_FRAMES shortens the runs for quick comparisons.
int kFrames = 300;
int kTimedFrames = 60;
const char* const kLevels[] = {"tutorial.lua", "arena.lua", "platforms.lua"};

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (main thread and llvmpipe's threads), ms: on a busy
// machine it moves far less than the clock.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Spread {
    double median = 0, p90 = 0;
};

Spread spread(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    return {at(0.5), at(0.9)};
}

double loadAverage() {
    double one = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    return one;
}

// What the timer queries are summed into, in the order of the printout.
enum Pass { Models, Skybox, ParticleUpdate, ParticleDraw, Projectiles, Debug, Gui, Hud, Labels, kPassCount };
const char* const kPassNames[kPassCount] = {"models", "skybox", "p.update", "p.draw", "project.",
                                            "debug",  "gui",    "hud",      "labels"};

// GL_TIME_ELAPSED queries for one frame's passes, read back after its swap.
class PassTimer {
public:
    bool on = false;
    // llvmpipe bins draws and shades them only when the frame is flushed, and its timer
    // queries end before the shading: each pass is finished on its own and timed by the
    // clock, the queries are kept beside it.
    void begin(Pass pass) {
        if (!on) return;
        glFinish();
        wallStart = nowMs();
        if (used == queries.size()) {
            GLuint q = 0;
            glGenQueries(1, &q);
            queries.push_back(q);
        }
        passes.resize(used + 1);
        passes[used] = pass;
        glBeginQuery(GL_TIME_ELAPSED, queries[used]);
    }
    void end() {
        if (!on) return;
        glFinish();
        glEndQuery(GL_TIME_ELAPSED);
        wall[passes[used]] += nowMs() - wallStart;
        ++used;
    }
    // Adds this frame's query results, in ms, to `sums` and starts the next frame.
    void collect(std::array<double, kPassCount>& sums) {
        for (std::size_t i = 0; i < used; ++i) {
            GLuint64 ns = 0;
            glGetQueryObjectui64v(queries[i], GL_QUERY_RESULT, &ns);
            sums[passes[i]] += static_cast<double>(ns) / 1e6;
        }
        used = 0;
    }
    // The same passes by the wall clock, ms summed over the frames.
    std::array<double, kPassCount> wall{};

private:
    std::vector<GLuint> queries;
    std::vector<Pass> passes;
    std::size_t used = 0;
    double wallStart = 0;
};

PassTimer timer;

class TimedObject final : public Object3DAbstract {
public:
    TimedObject(std::shared_ptr<Object3DAbstract> inner, Pass pass) : inner(std::move(inner)), pass(pass) {}
    void render(Scene& scene) override {
        timer.begin(pass);
        inner->render(scene);
        timer.end();
    }
    float getRadius() override { return inner->getRadius(); }
    const vec3& getPosition() override { return inner->getPosition(); }
    std::shared_ptr<Object3DAbstract> inner;
    Pass pass;
};

class TimedParticles final : public AbstractParticleSystem {
public:
    TimedParticles(std::shared_ptr<AbstractParticleSystem> inner, Pass update, Pass draw)
        : inner(std::move(inner)), updatePass(update), drawPass(draw) {}
    void generateParticles(unsigned int count) override { inner->generateParticles(count); }
    void update(Scene& scene) override {
        timer.begin(updatePass);
        inner->update(scene);
        timer.end();
    }
    void render(Scene& scene) override {
        timer.begin(drawPass);
        inner->render(scene);
        timer.end();
    }
    float getRadius() override { return inner->getRadius(); }
    const vec3& getPosition() override { return inner->getPosition(); }
    std::shared_ptr<AbstractParticleSystem> inner;
    Pass updatePass, drawPass;
};

class TimedWidget final : public Widget {
public:
    TimedWidget(std::shared_ptr<Widget> inner, Pass pass) : inner(std::move(inner)), pass(pass) {}
    void draw(const mat4& projection, float gamma) override {
        timer.begin(pass);
        inner->draw(projection, gamma);
        timer.end();
    }
    void resize(float width, float height) override { inner->resize(width, height); }
    std::shared_ptr<Widget> inner;
    Pass pass;
};

// Puts every drawable of the scene and every overlay behind a timed stand-in.
void wrap(Window& window) {
    Scene& scene = *window.getScene();
    for (auto& object : scene.objects) {
        const bool projectile = dynamic_cast<InstancedProjectile*>(object.get()) != nullptr;
        object = std::make_shared<TimedObject>(object, projectile ? Projectiles : Models);
    }
    for (auto& system : scene.particleSystems) {
        const bool projectile = dynamic_cast<InstancedProjectile*>(system.get()) != nullptr;
        system = projectile ? std::make_shared<TimedParticles>(system, Projectiles, Projectiles)
                            : std::make_shared<TimedParticles>(system, ParticleUpdate, ParticleDraw);
    }
    if (scene.skybox) scene.skybox = std::make_shared<TimedObject>(scene.skybox, Skybox);
    if (scene.debugDrawer) scene.debugDrawer = std::make_shared<TimedObject>(scene.debugDrawer, Debug);
    const std::vector<std::shared_ptr<Widget>> widgets = window.getWidgets();
    for (const auto& widget : widgets) window.removeWidget(widget);
    for (const auto& widget : widgets) {
        Pass pass = Labels;
        if (dynamic_cast<NuklearContext*>(widget.get())) pass = Gui;
        if (dynamic_cast<PlayerHud*>(widget.get())) pass = Hud;
        window.addWidget(std::make_shared<TimedWidget>(widget, pass));
    }
}

void unwrap(Window& window) {
    Scene& scene = *window.getScene();
    for (auto& object : scene.objects)
        if (auto* timed = dynamic_cast<TimedObject*>(object.get())) object = timed->inner;
    for (auto& system : scene.particleSystems)
        if (auto* timed = dynamic_cast<TimedParticles*>(system.get())) system = timed->inner;
    if (auto* timed = dynamic_cast<TimedObject*>(scene.skybox.get())) scene.skybox = timed->inner;
    if (auto* timed = dynamic_cast<TimedObject*>(scene.debugDrawer.get())) scene.debugDrawer = timed->inner;
    const std::vector<std::shared_ptr<Widget>> widgets = window.getWidgets();
    for (const auto& widget : widgets) window.removeWidget(widget);
    for (const auto& widget : widgets) {
        auto* timed = dynamic_cast<TimedWidget*>(widget.get());
        window.addWidget(timed ? timed->inner : widget);
    }
}

struct Run {
    Spread frame;
    Spread cpu;
    std::array<double, kPassCount> pass{};  // ms per frame by the wall clock
    double queries = 0;                     // ms per frame, all passes by the GL timer queries
    double timedFrame = 0;                  // ms per frame of the timed frames
};

struct Bench {
    int width, height;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Window> window;

    void bareFrame() {
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glfwSwapBuffers(window->getGlfwWindow());
        glfwPollEvents();
    }

    void levelFrame() {
        currentLevel->update(kFrameMs);
        updateUi(kFrameMs);
        window->renderFrame(kFrameMs);
    }

    // `turn`: the yaw goes once round over the frames of each kind.
    Run run(bool bare, bool turn) {
        Run out;
        const float startYaw = camera->yaw;
        const auto frame = [&](int i, int count) {
            if (turn) {
                camera->yaw = startYaw + 360.0f * static_cast<float>(i) / static_cast<float>(count);
                camera->updateVectors();
            }
            if (bare)
                bareFrame();
            else
                levelFrame();
        };
        std::vector<double> ms, cpu;
        for (int i = 0; i < kFrames; ++i) {
            const double start = nowMs(), startCpu = cpuMs();
            frame(i, kFrames);
            ms.push_back(nowMs() - start);
            cpu.push_back(cpuMs() - startCpu);
        }
        out.frame = spread(ms);
        out.cpu = spread(cpu);
        if (!bare) {
            wrap(*window);
            timer.wall = {};
            timer.on = true;
            const double start = nowMs();
            for (int i = 0; i < kTimedFrames; ++i) {
                frame(i, kTimedFrames);
                timer.collect(out.pass);
            }
            out.timedFrame = (nowMs() - start) / kTimedFrames;
            timer.on = false;
            unwrap(*window);
            for (double q : out.pass) out.queries += q / kTimedFrames;
            for (int p = 0; p < kPassCount; ++p) out.pass[p] = timer.wall[p] / kTimedFrames;
        }
        camera->yaw = startYaw;
        camera->updateVectors();
        return out;
    }
};

void printHeader() {
    std::printf("%-10s %-6s %8s %8s %6s %6s %8s |", "level", "view", "median", "p90", "fps", "ratio", "cpu");
    for (const char* name : kPassNames) std::printf(" %8s", name);
    std::printf(" %8s %8s\n", "queries", "timed");
}

void printRun(const char* level, const char* view, const Run& run, double bareMedian, bool passes) {
    std::printf("%-10s %-6s %8.2f %8.2f %6.1f %6.2f %8.2f |", level, view, run.frame.median, run.frame.p90,
                1000.0 / run.frame.median, run.frame.median / bareMedian, run.cpu.median);
    if (passes) {
        for (double p : run.pass) std::printf(" %8.2f", p);
        std::printf(" %8.2f %8.2f", run.queries, run.timedFrame);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const char* frames = std::getenv("LEVEL_BENCH_FRAMES"); frames && std::atoi(frames) > 0) {
        kFrames = std::atoi(frames);
        kTimedFrames = std::max(kFrames / 5, 1);
    }
    const int width = argc > 2 ? std::atoi(argv[1]) : 1280;
    const int height = argc > 2 ? std::atoi(argv[2]) : 720;
    std::vector<std::string> levels;
    for (int i = 3; i < argc; ++i) levels.emplace_back(argv[i]);
    if (levels.empty()) levels.assign(std::begin(kLevels), std::end(kLevels));

    if (!glfwInit()) {
        std::fprintf(stderr, "level_bench: no display\n");
        return 1;
    }
    Bench bench{width, height, nullptr, nullptr};
    bench.camera = std::make_unique<Camera>(vec3{0, 1, 3}, vec3{0, 1, 0}, -90.0f, 0.0f, 60.0f,
                                            static_cast<float>(width), static_cast<float>(height), 0.01f,
                                            1000.0f);
    bench.window = std::make_unique<Window>(bench.camera.get(), width, height, "level bench", -1, 60, false);
    bench.window->setVSync(false);
    ShaderManager::setShaderRoot("../resources/shader/");
    TextureManager::setTextureRoot("../resources/texture/");
    FontManager::init("../resources/fonts/");
    GltfLoader::setBasePath("../resources/");
    FontManager::loadGameFonts();
    TextureManager::putTexture("__gen_marble", marbleTextureTask(), kMarbleSize, kMarbleSize, false);
    initUi(bench.window.get());
    // As in the game: culling starts off.
    bench.window->getScene()->culling = false;
    debugTextHud->culling = false;

    const double loadBefore = loadAverage();
    std::printf("level_bench %dx%d: %d frames of %.2f ms per run after %d to warm up; then %d more frames with "
                "each pass finished on its own (glFinish) and timed by the clock, ms per frame (\"queries\": the "
                "same passes by GL timer queries, which llvmpipe ends before it shades; \"timed\": those whole "
                "frames; \"cpu\": the median CPU time of a frame, all threads); load average %.2f\n",
                width, height, kFrames, kFrameMs, kWarmupFrames, kTimedFrames, loadBefore);
    for (int i = 0; i < kWarmupFrames; ++i) bench.bareFrame();
    const Run bare = bench.run(true, false);
    printHeader();
    printRun("bare", "-", bare, bare.frame.median, false);

    std::vector<std::string> censuses;
    for (const std::string& file : levels) {
        const std::string name = file.substr(0, file.find('.'));
        currentLevel = std::make_shared<Level>("../resources/level/" + file);
        currentLevel->load(bench.window.get());
        appState = AppState::Playing;
        for (int i = 0; i < kWarmupFrames; ++i) bench.levelFrame();
        printRun(name.c_str(), "first", bench.run(false, false), bare.frame.median, true);
        printRun(name.c_str(), "turn", bench.run(false, true), bare.frame.median, true);

        bench.levelFrame();
        alloc_census::open();
        bench.levelFrame();
        const alloc_census::Counts counts = alloc_census::close();
        std::string line = name + ": ours " + std::to_string(counts.ours) + ", driver " +
                           std::to_string(counts.driver) + " + " + std::to_string(counts.otherThreads) +
                           " on its threads; by library:";
        for (const auto& [library, n] : counts.byLibrary) line += " " + library + " " + std::to_string(n);
        for (const auto& [where, n] : counts.oursByFunction) line += "; ours at " + where + " x" + std::to_string(n);
        if (currentLevel->state != static_cast<int>(LevelState::Running)) line += " (level no longer running)";
        censuses.push_back(line);

        setUiLevel(nullptr);
        currentLevel.reset();
    }
    std::printf("allocations in one steady frame (update, GUI input, render and swap):\n");
    for (const std::string& line : censuses) std::printf("  %s\n", line.c_str());
    std::printf("load average %.2f at the start, %.2f at the end\n", loadBefore, loadAverage());

    shutdownUi();
    ShaderManager::clear();
    TextureManager::clear();
    GltfLoader::clearCache();
    FontManager::shutdown();
    bench.window.reset();
    glfwTerminate();
    return 0;
}
