// The game world in the real program: the frame time after a load, keys during the
// restart's load, the player's real input paths, and riding the shipped ferry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::GameProcess;
using testing_support::Screenshot;
using testing_support::waitForScreen;
using namespace std::chrono_literals;

std::string config(const std::string& levelFile) {
    return testing_support::screenSizedConfig(
        {{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"" + levelFile + "\""}});
}

// The numbers that follow each occurrence of `prefix` in the text, in order.
std::vector<double> numbersAfter(const std::string& text, const std::string& prefix) {
    std::vector<double> numbers;
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
        numbers.push_back(std::strtod(text.c_str() + at + prefix.size(), nullptr));
    return numbers;
}

bool waitForCount(GameProcess& game, const std::string& prefix, std::size_t count,
                  std::chrono::seconds timeout = 120s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (numbersAfter(game.output(), prefix).size() < count) {
        if (std::chrono::steady_clock::now() > end || !game.running()) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Bright pixels where the level's message ("Paused", "Game Over!", white) stands.
int messagePixels(const Screenshot& s) {
    int bright = 0;
    for (int y = 100; y < 260; ++y)
        for (int x = 400; x < 880; ++x) {
            const auto p = s.at(x, y);
            bright += p[0] > 230 && p[1] > 230 && p[2] > 230;
        }
    return bright;
}

// The help window's title bar: an opaque header of nuklear's header colour (40, 40, 40).
bool helpShown(const Screenshot& shot) {
    for (int x = 600; x <= 775; x += 5) {
        const auto p = shot.at(x, 160);
        if (std::abs(p[0] - 40) > 4 || std::abs(p[1] - 40) > 4 || std::abs(p[2] - 40) > 4) return false;
    }
    return true;
}

// The level-finished window's first button, in screen pixels (window = screen).
constexpr int kPlayAgainX = 640, kPlayAgainY = 220;

// A level whose load takes many progress frames (one per trigger) and that is lost at
// its first update; its lost() lowers the death height, so the restarted level keeps
// running. The enemy's think reports the first frame time after each show.
std::string slowLoadingLevel() {
    return std::string(R"(
skybox = { file = "../resources/level/grey", ext = ".png" }
deathHeight = 1000
player = { speed = 5, position = vec3(0, 2, 0), lookAt = vec3(0, 2, -1) }
probe = {
  think = function(self, dt)
    if not self.reported then
      print("first think dt " .. dt)
      self.reported = true
    end
  end,
}
entities = { ScriptedEntity("Probe", { "standard" }, 100, vec3(0, 0, 40), 1, vec4(0, 0, 0, 1), "chaser", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), probe) }
lights = {}
objects = {}
scriptedObjects = {}
projectiles = {}
particlesystem = {}
triggers = {}
for i = 1, 300 do triggers[i] = Trigger(vec3(1000 + i, 0, 0), 0, {}) end
function show() probe.reported = false end
function hide() print("hiding the level") end
function victory() end
function lost() deathHeight = -1000 end
)");
}

// The first update after a load, the first load's and the restart's, measures its
// frame from the end of the load, not from before it. Escape and F1 released during
// the restart's load do nothing.
TEST(WorldLoad, TheFirstUpdateAfterALoadOrRestartGetsAnOrdinaryFrameTime) {
    GameProcess game(config("slow_load.lua"));
    game.writeFile("resources/level/slow_load.lua", slowLoadingLevel());
    testing_support::writeGreySky(game);
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(waitForCount(game, "first think dt ", 1)) << game.output() << game.errors();
    auto loads = numbersAfter(game.output(), "Level loaded in ");
    auto firsts = numbersAfter(game.output(), "first think dt ");
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_GT(loads[0], 100) << "the load draws 300 progress frames";
    EXPECT_LT(firsts[0], loads[0] / 4) << game.output();

    // Lost at once: "Play again" restarts; Escape and F1 are released during its load.
    ASSERT_TRUE(waitForScreen(game, [](const Screenshot& s) { return messagePixels(s) > 300; }))
        << "Game Over! is shown";
    game.moveMouse(kPlayAgainX, kPlayAgainY);
    game.click();
    ASSERT_TRUE(game.waitForOutput("hiding the level")) << game.output();
    game.key("Escape");
    game.key("F1");
    EXPECT_EQ(numbersAfter(game.output(), "Level loaded in ").size(), 1u)
        << "the keys were released after the restart's load had ended: the load is too short here";
    ASSERT_TRUE(waitForCount(game, "first think dt ", 2)) << game.output() << game.errors();
    loads = numbersAfter(game.output(), "Level loaded in ");
    firsts = numbersAfter(game.output(), "first think dt ");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_LT(firsts[1], loads[1] / 4) << game.output();

    // The restarted level runs with no menu open: Escape now opens the pause menu,
    // which shows "Paused" (had the keys of the load opened it, this would close it).
    const Screenshot running = game.screenshot();
    EXPECT_LT(messagePixels(running), 300) << "no message while the restarted level runs";
    EXPECT_FALSE(helpShown(running)) << "F1 during the load opened no help window";
    game.key("Escape");
    EXPECT_TRUE(waitForScreen(
        game, [](const Screenshot& s) { return messagePixels(s) > 300; }, 20s))
        << "Escape after the load pauses the level";

    ASSERT_TRUE(game.closeWindow());
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
    EXPECT_EQ(game.errors(), "");
    if (::testing::Test::HasFailure()) game.screenshot().writePng(::testing::TempDir() + "slow-load.png");
}

}  // namespace
