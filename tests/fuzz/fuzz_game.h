#pragma once
// For targets that need what the game has made by the time a level is built: a window
// with its GL context (on the X server of DISPLAY), the sound engine (silent), the
// resource roots, the game's fonts and the menus. Made once per process.
#include <glad/gl.h>  // before GLFW

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/camera.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "engine/window.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "ui/menu_manager.h"

namespace fuzz {

// A small window: every frame a level's load draws costs its pixels.
inline constexpr int kWindowWidth = 320, kWindowHeight = 180;

inline Window& gameWindow() {
    static Window* window = [] {
        // The game runs one level below the root, where "../resources/" is the resource tree.
        if (chdir(TOLLVANE_SOURCE_DIR "/tests") != 0) std::abort();
        if (!glfwInit()) {
            std::fprintf(stderr, "fuzz: glfwInit failed (is DISPLAY set?)\n");
            std::abort();
        }
        soundEngine = irrklang::createIrrKlangDevice(irrklang::ESOD_NULL, irrklang::ESEO_DEFAULT_OPTIONS, nullptr,
                                                     irrklang::IRR_KLANG_VERSION);
        if (!soundEngine) std::abort();
        ShaderManager::setShaderRoot("../resources/shader/");
        TextureManager::setTextureRoot("../resources/texture/");
        FontManager::init("../resources/fonts/");
        GltfLoader::setBasePath("../resources/");
        // Kept for the life of the process, as the game keeps its own.
        static Camera camera({0, 1, 3}, {0, 1, 0}, -90.0f, 0.0f, 60.0f, float(kWindowWidth),
                             float(kWindowHeight), 0.01f, 1000.0f);
        auto* made = new Window(&camera, kWindowWidth, kWindowHeight, "fuzz", -1, 60, false);
        FontManager::loadGameFonts();
        initUi(made);
        return made;
    }();
    return *window;
}

}  // namespace fuzz
