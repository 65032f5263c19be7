// The level-finished window of the real program under a barrage of the keys that open,
// close and redraw menus, with clicks on the edges of its buttons: once the pause menu
// or the help window is closed again, it is there, and "Play again" restarts the level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::GameProcess;
using testing_support::Screenshot;
using testing_support::waitForScreen;
using testing_support::writeGreySky;
using namespace std::chrono_literals;

// Won at its first update (no enemies), and says so each time its victory runs.
const std::string kLevel = std::string(R"(
skybox = { file = "../resources/level/grey", ext = ".png" }
player = { speed = 5, position = vec3(0, 2, 0), lookAt = vec3(0, 2, -1) }
deathHeight = -1e9
entities = {}
lights = {}
objects = {}
scriptedObjects = {}
projectiles = {}
triggers = {}
particlesystem = {}
function show() end
function hide() end
function victory() print("finished: victory") end
function lost() print("finished: lost") end
)");
constexpr const char* kVictoryLine = "finished: victory";

const std::string kConfig = testing_support::screenSizedConfig(
    {{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"finished.lua\""}});

// Screen pixels (window = screen at 1280 x 720). The level-finished window at (502, 200):
// "Play again" on x 506-763, y 204-236, "Back to main Menu" on y 252-284. The pause menu
// at (515, 170) with a 42-pixel title bar; the help window at (500, 147), as wide as 780.
constexpr int kPlayAgainX = 640, kPlayAgainY = 220, kBackToMenuY = 268;

bool near(std::array<std::uint8_t, 3> pixel, int grey, int tolerance = 4) {
    return std::abs(pixel[0] - grey) <= tolerance && std::abs(pixel[1] - grey) <= tolerance &&
           std::abs(pixel[2] - grey) <= tolerance;
}

// Both buttons: a dark translucent bar over the grey sky, with light text in the middle.
bool finishedWindowShown(const Screenshot& s) {
    for (int row : {kPlayAgainY, kBackToMenuY}) {
        int text = 0;
        for (int x = 560; x < 720; ++x)
            for (int y = row - 8; y <= row + 8; ++y) {
                const auto p = s.at(x, y);
                text += p[0] > 235 && p[1] > 235 && p[2] > 235;
            }
        if (text < 40) return false;
        for (int x : {512, 760})
            if (s.at(x, row)[0] > 35) return false;
    }
    return true;
}

// The title bars, nuklear's header grey, where the other window has none: the pause
// menu's reaches below the help window's, the help window's beyond the pause menu's right edge.
bool pauseMenuShown(const Screenshot& s) {
    return near(s.at(530, 206), 40) && near(s.at(755, 206), 40);
}
bool helpShown(const Screenshot& s) {
    return near(s.at(772, 155), 40);
}

// Edges of "Play again" and the gaps round it: the window's padding, the spacer between
// the buttons and the strip on the right where nuklear keeps its scrollbar. None of them
// is on "Back to main Menu", which would leave the level.
const std::vector<std::array<int, 2>> kEdges = {
    {506, 204}, {763, 204}, {506, 236}, {763, 236}, {504, 220}, {765, 220}, {640, 202},
    {640, 238}, {640, 245}, {520, 250}, {770, 210}, {776, 244}, {502, 201}, {508, 240},
};

class LevelFinished : public ::testing::Test {
protected:
    void SetUp() override {
        game.writeFile("resources/level/finished.lua", kLevel);
        writeGreySky(game);
        game.start();
        ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
        ASSERT_TRUE(game.waitForLoads(1)) << game.output() << game.errors();
        ASSERT_TRUE(game.waitForOutput(kVictoryLine)) << game.output();
        ASSERT_TRUE(waitForScreen(game, finishedWindowShown)) << "the level-finished window";
    }
    void TearDown() override {
        if (HasFailure()) {
            game.screenshot().writePng(game.root().parent_path() / "level-finished.png");
            std::cerr << "screenshot: " << (game.root().parent_path() / "level-finished.png") << "\n";
        }
        if (!game.running()) return;
        game.closeWindow();
        EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
        EXPECT_EQ(game.errors(), "");
    }

    void clickAt(int x, int y) {
        game.moveMouse(x, y);
        game.click();
    }

    // As a player gets out: closes the pause menu or the help window with its key until
    // the level-finished window is shown, then "Play again". True once the level has
    // loaded anew and ended again.
    bool playAgainWhateverIsOpen() {
        testing_support::Budget budget = game.budget(90s, "the level-finished window");
        while (budget.left()) {
            const Screenshot shot = game.screenshot();
            if (finishedWindowShown(shot)) {
                const int loads = game.countInOutput("Level loaded in");
                const int victories = game.countInOutput(kVictoryLine);
                clickAt(kPlayAgainX, kPlayAgainY);
                return game.waitForLoads(loads + 1, 60s) &&
                       game.waitForOutputCount(kVictoryLine, victories + 1);
            }
            if (pauseMenuShown(shot)) {
                game.key("Escape");
                waitForScreen(
                    game, [](const Screenshot& s) { return !pauseMenuShown(s); }, 10s);
            } else if (helpShown(shot)) {
                game.key("F1");
                waitForScreen(
                    game, [](const Screenshot& s) { return !helpShown(s); }, 10s);
            }
        }
        return false;
    }

    GameProcess game{kConfig};
};

TEST_F(LevelFinished, AfterEscapeF1F3AndF11WithClicksOnTheButtonsEdgesPlayAgainRestarts) {
    // Each round presses the keys in a different order and clicks an edge after each.
    const std::vector<std::string> keys = {"Escape", "F1", "F3", "F11"};
    std::size_t edge = 0;
    int wireFrame = 0;
    for (int round = 0; round < 12; ++round) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string& key = keys[(k * (round % 3 + 1) + round) % keys.size()];
            // F11 rebuilds every shader: a slow frame, so only every third round.
            if (key == "F11" && round % 3 != 0) continue;
            game.key(key);
            wireFrame += key == "F3";
            clickAt(kEdges[edge][0], kEdges[edge][1]);
            edge = (edge + 1) % kEdges.size();
        }
    }
    // Left in wire-frame drawing: the menus are drawn filled all the same.
    if (wireFrame % 2 == 0) game.key("F3");
    EXPECT_TRUE(playAgainWhateverIsOpen()) << "no way on from the finished level";
}

}  // namespace
