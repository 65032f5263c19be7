// Keys sent through the harness reach the game's key callbacks.
#include <gtest/gtest.h>

#include "tests/support/game_process.h"

namespace {

using testing_support::GameProcess;

TEST(Input, ReleasedFunctionKeyReachesTheGame) {
    GameProcess game(testing_support::gameConfig());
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
