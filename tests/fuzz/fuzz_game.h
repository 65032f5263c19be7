#pragma once
// For targets that need what the game has made by the time a level is built: a window
// with its GL context (on the X server of DISPLAY), the sound engine (silent), the
// resource roots, the game's fonts and the menus. Made once per process.
#include <glad/gl.h>  // before GLFW

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/camera.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "engine/window.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/menu_manager.h"

namespace fuzz {

// A small window: every frame a level's load draws costs its pixels.
inline constexpr int kWindowWidth = 320, kWindowHeight = 180;

// The game's paths are relative to its working directory, which gameWindow() changes:
// the paths libFuzzer was given (inputs, corpus directories, where crashes go, the
// dictionary) are made absolute first. Call from LLVMFuzzerInitialize with its arguments.
inline void keepPathsAcrossDirectoryChange(int* argc, char*** argv) {
    static std::vector<std::string> kept;
    static std::vector<char*> arguments;
    const std::string here = std::filesystem::current_path().string() + "/";
    const auto absolute = [&](std::string_view path) {
        return path.empty() || path[0] == '/' ? std::string(path) : here + std::string(path);
    };
    kept.reserve(static_cast<std::size_t>(*argc));
    for (int i = 0; i < *argc; ++i) {
        const std::string_view argument((*argv)[i]);
        std::string rewritten(argument);
        if (i > 0 && !argument.empty() && argument[0] != '-') rewritten = absolute(argument);
        for (std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="})
            if (argument.substr(0, flag.size()) == flag)
                rewritten = std::string(flag) + absolute(argument.substr(flag.size()));
        kept.push_back(std::move(rewritten));
    }
    for (std::string& argument : kept) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    *argv = arguments.data();
}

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
        // Released before the libraries' own teardown, as the game releases it at shutdown:
        // its mixing thread still running then tripped OpenAL's exit-time lock.
        std::atexit([] {
            if (soundEngine) soundEngine->drop();
            soundEngine = nullptr;
        });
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

// LLVMFuzzerInitialize of a target that needs the game's window: the paths kept, the
// window made, and every logger quiet, those the window made too.
inline void startWithGameWindow(int* argc, char*** argv) {
    quietLogs();
    keepPathsAcrossDirectoryChange(argc, argv);
    gameWindow();
    quietLogs();
}

}  // namespace fuzz
