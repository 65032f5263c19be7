#pragma once
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <glad/gl.h>  // before GLFW

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "engine/window.h"
#include "state/process_state.h"
#include "tests/support/game_process.h"
#include "tests/support/gl_context.h"
#include "tests/support/test_levels.h"
#include "ui/menu_manager.h"
#include "ui/nuklear_context.h"

namespace ui_testing {

constexpr int kWidth = 1280, kHeight = 720;

using testing_support::kMinimalLevel;

// A real 1280 x 720 game window with the shader and font caches the menus use,
// made fresh for every test (the menu manager registers callbacks on it), on an X
// server of its own: capturing the cursor warps the server-wide pointer, which must
// not reach other tests.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<testing_support::XServer>(kWidth, kHeight);
        if (const char* display = std::getenv("DISPLAY")) previousDisplay = display;
        setenv("DISPLAY", server->display().c_str(), 1);
        ASSERT_TRUE(testing_support::glfwStarted());
        camera = std::make_unique<Camera>(vec3{0, 1, 3}, vec3{0, 1, 0}, -90.0f, 0.0f, 60.0f, float(kWidth),
                                          float(kHeight), 0.01f, 1000.0f);
        window = std::make_unique<Window>(camera.get(), kWidth, kHeight, "ui test", -1, 60, false);
        ShaderManager::setShaderRoot("../resources/shader/");
        FontManager::init("../resources/fonts/");
        FontManager::load("Lato-Regular", "Lato-12", 12);
        // What a level and its player need.
        FontManager::load("Lato-Regular", "Lato-24", 24);
        FontManager::load("Metamorphous-Regular", "Metamorphous-64", 64);
        TextureManager::setTextureRoot("../resources/texture/");
        GltfLoader::setBasePath("../resources/");
    }

    void TearDown() override {
        shutdownUi();
        currentLevel.reset();
        appState = AppState::MainMenu;
        ShaderManager::clear();
        TextureManager::clear();
        GltfLoader::clearCache();
        FontManager::shutdown();
        window.reset();
        camera.reset();
        glfwTerminate();
        if (previousDisplay)
            setenv("DISPLAY", previousDisplay->c_str(), 1);
        else
            unsetenv("DISPLAY");
        server.reset();
    }

    Scene& scene() { return *window->getScene(); }

    // One pass of the shared context as the main loop makes it: input, then the draw.
    void frame(NuklearContext& context, MouseSample mouse = {}) {
        context.feedInput(mouse);
        context.draw(window->getProjection(), 1.0f);
    }

    int cursorMode() const { return glfwGetInputMode(window->getGlfwWindow(), GLFW_CURSOR); }

    std::unique_ptr<testing_support::XServer> server;
    std::optional<std::string> previousDisplay;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Window> window;
};

// The ImGui io of a context, read with that context current.
inline ImVec2 mousePosition(NuklearContext& context) {
    ImGuiContextScope scope(context.ctx);
    return ImGui::GetIO().MousePos;
}

inline bool mouseDown(NuklearContext& context, int button) {
    ImGuiContextScope scope(context.ctx);
    return ImGui::GetIO().MouseDown[button];
}

}  // namespace ui_testing
