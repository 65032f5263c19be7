// Each shipped level, loaded straight into the real program: it loads without script
// errors or critical log lines, draws frames for a few seconds and the program ends
// with code 0 when the window is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/game_process.h"

namespace {

using testing_support::GameProcess;
using testing_support::Screenshot;
using namespace std::chrono_literals;

std::string config(const std::string& levelFile) {
    return testing_support::screenSizedConfig(
        {{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"" + levelFile + "\""}});
}

// Pixels that differ between two frames: the level keeps drawing (particles, enemies).
int changedPixels(const Screenshot& a, const Screenshot& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int changed = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3)
        changed += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return changed;
}

struct Shipped {
    std::string file;
    std::string startLine;  // logged once the level runs: a trigger around the start, or a sound of show
};

void PrintTo(const Shipped& level, std::ostream* os) {
    *os << level.file;
}

class ShippedLevel : public ::testing::TestWithParam<Shipped> {};

TEST_P(ShippedLevel, LoadsPlaysForAFewSecondsAndExitsCleanly) {
    GameProcess game(config(GetParam().file));
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForOutput("Level loaded in", 120s)) << game.output() << game.errors();
    EXPECT_TRUE(game.waitForOutput(GetParam().startLine, 10s)) << game.output();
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
    if (::testing::Test::HasFailure()) later.writePng(::testing::TempDir() + GetParam().file + ".png");
}

// Bright pixels where the end-of-level message ("Game Over!", white) stands.
int messagePixels(const Screenshot& s) {
    int bright = 0;
    for (int y = 100; y < 260; ++y)
        for (int x = 400; x < 880; ++x) {
            const auto p = s.at(x, y);
            bright += p[0] > 230 && p[1] > 230 && p[2] > 230;
        }
    return bright;
}

// The level-finished window's first button, in screen pixels (window = screen).
constexpr int kPlayAgainX = 640, kPlayAgainY = 220;

// The start platform is 4 units wide with nothing on it: walking ahead, whatever the
// first view, drops the player into the abyss below deathHeight.
TEST(PlatformsLevel, WalkingOffTheStartPlatformLosesAndPlayAgainRestarts) {
    GameProcess game(config("platforms.lua"));
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForOutput("Level loaded in", 120s)) << game.output() << game.errors();
    // The start's text: the player stands on it.
    ASSERT_TRUE(game.waitForOutput("Show Text: Destroy the Warden")) << game.output();
    const int before = messagePixels(game.screenshot());

    bool lost = false;
    for (int attempt = 0; attempt < 5 && !lost; ++attempt) {
        game.key("w", 2s);
        lost = game.waitUntil([&] { return messagePixels(game.screenshot()) > before + 300; }, 8s,
                              "the end message", 200ms);
    }
    ASSERT_TRUE(lost) << "no end message after walking off the platform";

    // "Play again" restarts: the script's hide ends its sounds and show starts them anew.
    game.moveMouse(kPlayAgainX, kPlayAgainY);
    game.click();
    EXPECT_TRUE(game.waitForLoads(2, 30s)) << game.output();
    EXPECT_EQ(game.countInOutput("Level loaded in"), 2) << game.output();
    // The level runs again: the player stands on the start once more.
    EXPECT_TRUE(game.waitForOutputCount("Show Text: Destroy the Warden", 2)) << game.output();
    EXPECT_TRUE(game.running());
    game.closeWindow();
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
    EXPECT_EQ(game.errors(), "");
    if (::testing::Test::HasFailure())
        game.screenshot().writePng(::testing::TempDir() + "platforms-fall.png");
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLevel,
                         ::testing::Values(Shipped{"tutorial.lua", "Show Text: Welcome!"},
                                           Shipped{"arena.lua", "Show Text: Destroy both turrets"},
                                           Shipped{"platforms.lua", "LuaSound("}),
                         [](const auto& info) {
                             return info.param.file.substr(0, info.param.file.find('.'));
                         });

}  // namespace
