/*
 * Checks that Config::read turns the Lua globals window, camera, debug and game_menu into Config
 * fields, and that it refuses out-of-range values with a message naming the key. Each test runs
 * the shipped settings as a Lua chunk in a fresh luabind::State, sometimes followed by one Lua
 * statement that overrides a field, and then calls Config::read. Refusals are compared as whole
 * strings through a value-parameterised suite.
 */
#include "engine/config.h"

#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "luabind/state.h"

namespace {

// Passed to Config::read as the file name; every refusal message begins with it and a colon, as
// NamesTheKey expects.
constexpr const char* kFile = "../config.lua";

constexpr const char* kShipped = R"(
window = { width = 1280, height = 720, refreshRate = 60, fullscreen = -1, vsync = true,
           useShaderGamma = true, gamma = 1.0 }
camera = { fov = 60.0 }
debug = { opengl = false, bullet = true, loadIntoLevel = true, levelFile = "tutorial.lua" }
game_menu = { background_music = "menu_theme.ogg" }
)";

// The message Config::read throws for the shipped settings plus `change`, "" when none.
std::string readError(const std::string& change) {
    luabind::State lua;
    // Appending change after the shipped chunk lets it overwrite one field; a change that is not
    // valid Lua is reported here before read runs.
    EXPECT_TRUE(lua.dostring(std::string(kShipped) + change));
    try {
        Config::read(lua, kFile);
    } catch (const std::runtime_error& e) {
        // Returns the message instead of failing, so callers can compare it whole; only
        // std::runtime_error is caught.
        return e.what();
    }
    return "";
}

TEST(Config, ReadsEverySetting) {
    luabind::State lua;
    ASSERT_TRUE(lua.dostring(kShipped));
    const Config c = Config::read(lua, kFile);
    EXPECT_EQ(c.width, 1280);
    EXPECT_EQ(c.height, 720);
    EXPECT_FLOAT_EQ(c.viewWidth, 1280);
    EXPECT_FLOAT_EQ(c.viewHeight, 720);
    EXPECT_FLOAT_EQ(c.fov, 60);
    EXPECT_EQ(c.refreshRate, 60);
    EXPECT_EQ(c.monitor, -1);
    EXPECT_TRUE(c.vsync);
    EXPECT_TRUE(c.useShaderGamma);
    EXPECT_FLOAT_EQ(c.gamma, 1);
    EXPECT_FALSE(c.openGlDebug);
    EXPECT_TRUE(c.bulletDebug);
    EXPECT_TRUE(c.loadIntoLevel);
    EXPECT_EQ(c.levelFile, "tutorial.lua");
    EXPECT_EQ(c.backgroundMusic, "menu_theme.ogg");
}

// debug.levelFile is read only when the game starts in a level.
TEST(Config, LevelFileIsNotReadWithoutLoadIntoLevel) {
    // A table is not a string, so an empty result shows read skipped levelFile when loadIntoLevel
    // is false.
    EXPECT_EQ(readError("debug.loadIntoLevel = false; debug.levelFile = {}"), "");
}

struct Refused {
    const char* name;
    const char* change;
    const char* message;  // after "../config.lua: "
};

// Lets gtest print a failing case by its name and its Lua change.
void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.name << " (" << c.change << ")";
}

class ConfigRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ConfigRefused, NamesTheKey) {
    // In HeightBeforeWidth both sizes are zero but only the height is named, so read checks
    // window.height first and stops at the first bad key; in InfiniteWidth, Lua's 1/0 gives inf.
    EXPECT_EQ(readError(GetParam().change), std::string(kFile) + ": " + GetParam().message);
}

// A window with no pixels used to end start-up with only "Failed to create GLFW Window!".
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigRefused,
    ::testing::Values(
        Refused{"ZeroWidth", "window.width = 0", "window.width of 0 is below the smallest window size of 1"},
        Refused{"NegativeWidth", "window.width = -5", "window.width of -5 is below the smallest window size of 1"},
        Refused{"ZeroHeight", "window.height = 0", "window.height of 0 is below the smallest window size of 1"},
        Refused{"NegativeHeight", "window.height = -720",
                "window.height of -720 is below the smallest window size of 1"},
        Refused{"HeightBeforeWidth", "window.height = 0; window.width = 0",
                "window.height of 0 is below the smallest window size of 1"},
        Refused{"HugeWidth", "window.width = 40000",
                "window.width of 40000 is beyond the largest window size of 16384"},
        Refused{"InfiniteWidth", "window.width = 1/0", "window.width must be a finite number, not inf"},
        Refused{"FovStraight", "camera.fov = 180", "camera.fov of 180 is outside (0, 180) degrees"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
