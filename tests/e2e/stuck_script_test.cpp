// A level script stuck where the time limit cannot stop it (inside a library function)
// ends the program from the watchdog's thread, past the usual shutdown: what the game
// changed on the display is given back all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/gl_context.h"  // glad before GLFW

#include "tests/support/game_process.h"

namespace {

using testing_support::gameConfig;
using testing_support::GameProcess;

// The first monitor's gamma ramp (red, green, blue) on a display, read as a client of
// its own; empty when it cannot be read.
std::vector<unsigned short> rampOn(const std::string& display) {
    std::optional<std::string> previous;
    if (const char* d = std::getenv("DISPLAY")) previous = d;
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<unsigned short> all;
    if (testing_support::glfwStarted()) {
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        if (const GLFWgammaramp* r = count > 0 ? glfwGetGammaRamp(monitors[0]) : nullptr) {
            all.assign(r->red, r->red + r->size);
            all.insert(all.end(), r->green, r->green + r->size);
            all.insert(all.end(), r->blue, r->blue + r->size);
        }
        glfwTerminate();
    }
    if (previous)
        setenv("DISPLAY", previous->c_str(), 1);
    else
        unsetenv("DISPLAY");
    return all;
}

TEST(StuckScript, EndsTheGameAndGivesTheMonitorItsGammaRampBack) {
    GameProcess game(gameConfig({{"window.fullscreen", "0"},
                                 {"window.width", "1280"},
                                 {"window.height", "720"},
                                 {"window.useShaderGamma", "false"},
                                 {"window.gamma", "1.8"},
                                 {"debug.loadIntoLevel", "true"},
                                 {"debug.levelFile", "\"stuck.lua\""}}));
    // Backtracking that takes far longer than the limit, all of it inside string.find.
    game.writeFile("resources/level/stuck.lua",
                   "string.find(string.rep('a', 40), string.rep('a-', 40) .. 'b')\n");
    const auto found = rampOn(game.display());
    ASSERT_FALSE(found.empty());

    game.start();
    // Logged once the gamma is set, just before the script runs; the script then takes
    // 5 s of processor time (the limit and its grace) before the end.
    // Start-up generates the marble first, which takes a while on a slow machine.
    ASSERT_TRUE(game.waitForOutput("Loading file ../resources/level/stuck.lua", std::chrono::seconds(180)))
        << game.output() << game.errors();
    const auto during = rampOn(game.display());
    if (game.running()) {
        EXPECT_NE(during, found) << "the game did not change the ramp";
    }

    const auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running" << game.output();
    EXPECT_EQ(*code, 1) << game.output() << game.errors();
    EXPECT_NE(game.output().find("main chunk did not stop"), std::string::npos) << game.output();
    EXPECT_EQ(rampOn(game.display()), found) << "the ramp stayed as the game set it";
}

}  // namespace
