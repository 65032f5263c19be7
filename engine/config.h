#pragma once
#include <string>

namespace luabind {
class State;
}

// The settings of ../config.lua. Start-up reads them part by part, each when it is
// needed, so a fault is met where it was met before and the lines logged before it
// still come out. A missing or mistyped value, or one the game cannot use, throws
// std::runtime_error "<file>: <key and what is wrong>".
struct Config {
    // debug.opengl, debug.bullet.
    bool openGlDebug = false;
    bool bulletDebug = false;
    // window.height, window.width as the camera's finite numbers; camera.fov in (0, 180).
    float viewWidth = 0, viewHeight = 0, fov = 0;
    // window.refreshRate, window.fullscreen, window.height, window.width (1 to the
    // largest window size).
    int refreshRate = 0, monitor = 0, height = 0, width = 0;
    // window.vsync; then window.useShaderGamma, window.gamma.
    bool vsync = false;
    bool useShaderGamma = false;
    float gamma = 1;
    // game_menu.background_music.
    std::string backgroundMusic;
    // debug.loadIntoLevel, then debug.levelFile only when it is set.
    bool loadIntoLevel = false;
    std::string levelFile;

    void readDebug(const luabind::State& lua, const std::string& file);
    void readCamera(const luabind::State& lua, const std::string& file);
    void readWindow(const luabind::State& lua, const std::string& file);
    void readVSync(const luabind::State& lua, const std::string& file);
    void readGamma(const luabind::State& lua, const std::string& file);
    void readMusic(const luabind::State& lua, const std::string& file);
    void readFirstLevel(const luabind::State& lua, const std::string& file);

    // Every part, in start-up's order.
    static Config read(const luabind::State& lua, const std::string& file);
};
