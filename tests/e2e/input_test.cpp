// Keys sent through the harness reach the game's key callbacks.
#include <gtest/gtest.h>

#include "tests/support/game_process.h"

namespace {

using testing_support::GameProcess;

TEST(Input, ReleasedFunctionKeyReachesTheGame) {
    GameProcess game(R"(
window = { width = 640, height = 480, refreshRate = 60, fullscreen = -1, vsync = true,
           useShaderGamma = true, gamma = 1.0 }
camera = { fov = 60 }
debug = { levelFile = "tutorial.lua" }
game_menu = { background_music = "menu_theme.ogg" }
)");
    game.start();
    ASSERT_TRUE(game.waitForOutput("Enabling Vsync")) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForWindow());
    game.moveMouse(100, 100);  // over the window: without a window manager focus follows the pointer
    game.key("F4");
    EXPECT_TRUE(game.waitForOutput("Toggled Effect: 0")) << game.output();
    ASSERT_TRUE(game.closeWindow());
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

}  // namespace
