// Cost of one frame of the menus: the pause menu with the text box under it, built,
// copied into the stream buffers and drawn.
// Needs a display: run by hand from tests/, e.g.
//   DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1 ../build/bench/gui_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <glad/gl.h>  // before GLFW

#include <GLFW/glfw3.h>

#include "engine/camera.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "engine/window.h"
#include "game/level.h"
#include "state/process_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_levels.h"
#include "ui/menu_manager.h"
#include "ui/text_box_window.h"

namespace {

// One window and the shared menu state for the whole run.
struct Setup {
    Setup() {
        glfwInit();
        camera = std::make_unique<Camera>(vec3{0, 1, 3}, vec3{0, 1, 0}, -90.0f, 0.0f, 60.0f, 1280.0f, 720.0f,
                                          0.01f, 1000.0f);
        window = std::make_unique<Window>(camera.get(), 1280, 720, "gui bench", -1, 60, false);
        ShaderManager::setShaderRoot("../resources/shader/");
        TextureManager::setTextureRoot("../resources/texture/");
        GltfLoader::setBasePath("../resources/");
        FontManager::init("../resources/fonts/");
        FontManager::loadGameFonts();
        initUi(window.get());
        currentLevel = std::make_shared<Level>(scripts.write(
            "level.lua",
            std::string(testing_support::kMinimalLevel) +
                "function show() end function hide() end function victory() end function lost() end\n"));
        currentLevel->load(window.get());
        static_cast<TextBoxWindow*>(menus[MenuId::TextBoxWindow].get())
            ->setText("A text box\nwith two lines");
        showMenu(MenuId::TextBoxWindow, false);
        showMenu(MenuId::GameMenu, true);
    }
    // As the game shuts down: the level and the menus go while the window and its
    // context are still there.
    ~Setup() {
        setUiLevel(nullptr);
        currentLevel.reset();
        shutdownUi();
        ShaderManager::clear();
        TextureManager::clear();
        GltfLoader::clearCache();
        FontManager::shutdown();
        window.reset();
        glfwTerminate();
    }
    // Its own directory for the level script, removed at the end.
    testing_support::TempDir scripts{"gui-bench"};
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Window> window;
};

Setup& setup() {
    static Setup s;
    return s;
}

void pauseMenuFrameDrawn(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        uiContext->feedInput({640, 400});
        uiContext->draw(s.window->getProjection(), 1.0f);
        glFinish();
    }
}
BENCHMARK(pauseMenuFrameDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
