// Each shipped level, loaded straight into the real program: it loads without script
// errors or critical log lines, draws frames for a few seconds and the program ends
// with code 0 when the window is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/game_process.h"

namespace {

using testing_support::GameProcess;
using testing_support::Screenshot;
using namespace std::chrono_literals;

std::string config(const std::string& levelFile) {
    return R"(
window = { width = 1280, height = 720, refreshRate = 60, fullscreen = -1, vsync = true,
           useShaderGamma = true, gamma = 1.0 }
camera = { fov = 60 }
debug = { opengl = false, bullet = false, loadIntoLevel = true, levelFile = ")" +
           levelFile + R"(" }
game_menu = { background_music = "menu_theme.ogg" }
)";
}

// Pixels that differ between two frames: the level keeps drawing (particles, enemies).
int changedPixels(const Screenshot& a, const Screenshot& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int changed = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3)
        changed += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return changed;
}

class ShippedLevel : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedLevel, LoadsPlaysForAFewSecondsAndExitsCleanly) {
    GameProcess game(config(GetParam()));
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForOutput("Level loaded in", 120s)) << game.output() << game.errors();
    // Every list of the script was built.
    for (const char* line : {"Loaded ", " entities", " light sources", " projectiles", " triggers"})
        EXPECT_NE(game.output().find(line), std::string::npos) << line << "\n" << game.output();

    const Screenshot first = game.screenshot();
    std::this_thread::sleep_for(3s);
    const Screenshot later = game.screenshot();
    ASSERT_TRUE(game.running()) << game.output() << game.errors();
    EXPECT_GT(changedPixels(first, later), 0) << "the level stopped drawing";
    // The level, not the grey clear colour (0.2), fills the screen.
    int grey = 0;
    for (std::size_t i = 0; i < later.rgb.size(); i += 3)
        grey += later.rgb[i] == 51 && later.rgb[i + 1] == 51 && later.rgb[i + 2] == 51;
    EXPECT_LT(grey, later.width * later.height / 2);

    ASSERT_TRUE(game.closeWindow());
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
    EXPECT_EQ(game.errors(), "") << "script errors";
    EXPECT_EQ(game.output().find("[critical]"), std::string::npos) << game.output();
    if (::testing::Test::HasFailure()) later.writePng(::testing::TempDir() + GetParam() + ".png");
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLevel,
                         ::testing::Values("tutorial.lua", "arena.lua", "platforms.lua"),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

}  // namespace
