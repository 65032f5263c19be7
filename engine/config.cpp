/*
 * Fills a Config from a loaded Lua state, part by part. Every value goes through setting, which
 * turns the binding's TypeError into a runtime_error prefixed with the file name. finiteSetting
 * and windowSize add range checks that name the offending key. read runs the parts in a fixed
 * order, and the first exception propagates, so later parts stay unread.
 */
#include "engine/config.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/window.h"
#include "luabind/state.h"
#include "luabind/type_error.h"

namespace {

template <class T>
T setting(const luabind::State& lua, const std::string& file, const char* table, const char* key) {
    // Only TypeError is rewrapped here; any other exception from the lookup passes through
    // unchanged.
    try {
        return lua[table][key].get<T>();
    } catch (const luabind::TypeError& e) {
        throw std::runtime_error(file + ": " + e.what());
    }
}

// A number the picture is built from: NaN or infinity would leave the view empty
// without a word.
float finiteSetting(const luabind::State& lua, const std::string& file, const char* table, const char* key) {
    const float value = setting<float>(lua, file, table, key);
    if (!std::isfinite(value))
        throw std::runtime_error(fmt::format("{}: {}.{} must be a finite number, not {}", file, table, key, value));
    return value;
}

// Larger sizes fail inside window creation or end the process through X; smaller ones
// fail there with nothing but "Failed to create GLFW Window!".
int windowSize(const luabind::State& lua, const std::string& file, const char* key) {
    const int value = setting<int>(lua, file, "window", key);
    // The bounds are inclusive: both 1 and kMaxSize are accepted.
    if (value > Window::kMaxSize)
        throw std::runtime_error(fmt::format("{}: window.{} of {} is beyond the largest window size of {}", file,
                                             key, value, Window::kMaxSize));
    if (value < 1)
        throw std::runtime_error(
            fmt::format("{}: window.{} of {} is below the smallest window size of 1", file, key, value));
    return value;
}

}  // namespace

void Config::readDebug(const luabind::State& lua, const std::string& file) {
    openGlDebug = setting<bool>(lua, file, "debug", "opengl");
    bulletDebug = setting<bool>(lua, file, "debug", "bullet");
}

void Config::readCamera(const luabind::State& lua, const std::string& file) {
    // Height is read before width, so when both are bad the height is reported.
    viewHeight = finiteSetting(lua, file, "window", "height");
    viewWidth = finiteSetting(lua, file, "window", "width");
    fov = finiteSetting(lua, file, "camera", "fov");
    // The bounds are exclusive: fov 0 and fov 180 both throw.
    if (!(fov > 0.0f && fov < 180.0f))
        throw std::runtime_error(fmt::format("{}: camera.fov of {} is outside (0, 180) degrees", file, fov));
}

void Config::readWindow(const luabind::State& lua, const std::string& file) {
    refreshRate = setting<int>(lua, file, "window", "refreshRate");
    monitor = setting<int>(lua, file, "window", "fullscreen");
    // The same keys are read again here as integers with window-size bounds, apart from their
    // float reading in readCamera.
    height = windowSize(lua, file, "height");
    width = windowSize(lua, file, "width");
}

void Config::readVSync(const luabind::State& lua, const std::string& file) {
    vsync = setting<bool>(lua, file, "window", "vsync");
}

void Config::readGamma(const luabind::State& lua, const std::string& file) {
    useShaderGamma = setting<bool>(lua, file, "window", "useShaderGamma");
    gamma = setting<float>(lua, file, "window", "gamma");
}

void Config::readMusic(const luabind::State& lua, const std::string& file) {
    backgroundMusic = setting<std::string>(lua, file, "game_menu", "background_music");
}

void Config::readFirstLevel(const luabind::State& lua, const std::string& file) {
    loadIntoLevel = setting<bool>(lua, file, "debug", "loadIntoLevel");
    // When loadIntoLevel is false, a missing levelFile is no error and the field stays empty.
    if (loadIntoLevel) levelFile = setting<std::string>(lua, file, "debug", "levelFile");
}

Config Config::read(const luabind::State& lua, const std::string& file) {
    Config config;
    // The order decides which fault is reported when several values are bad.
    config.readDebug(lua, file);
    config.readCamera(lua, file);
    config.readWindow(lua, file);
    config.readVSync(lua, file);
    config.readGamma(lua, file);
    config.readMusic(lua, file);
    config.readFirstLevel(lua, file);
    return config;
}
