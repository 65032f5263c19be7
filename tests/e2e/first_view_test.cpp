// The first view of every shipped level: the one its player.lookAt describes, from an
// upright camera, whether the level is started directly, from the level selection or by
// "Play again", and whatever the mouse does while it loads. With TOLLVANE_SCREENSHOT_DIR
// set, each level's first view is saved there as a PNG file for the README.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/view_match.h"

namespace {

using testing_support::bestOffset;
using testing_support::GameProcess;
using testing_support::grey;
using testing_support::Offset;
using testing_support::Screenshot;
using testing_support::ViewMatch;
using testing_support::waitForScreen;
using namespace std::chrono_literals;

constexpr int kWidth = ViewMatch::kWidth, kHeight = ViewMatch::kHeight;
constexpr int kShrink = ViewMatch::kShrink;
constexpr double kPixelsPerDegree = ViewMatch::kPixelsPerDegree;

constexpr const char* kLevelFile = "first_view.lua";
constexpr const char* kHalfWayLine = "first view: half way through the load";
constexpr const char* kStandingLine = "first view: the player stands";

// The shipped level, unchanged, plus what the test needs: a hidden scripted object whose
// init reports that the load is half way (300 triggers' loading frames follow it), and a
// hidden enemy that reports when the player has come to rest after the load (slower than
// 0.05 units a second for half a second) and ends the level when the player jumps, so
// "Play again" can be reached.
std::string wrapper(const std::string& shipped) {
    return "dofile(\"../resources/level/" + shipped + "\")\n" + R"(
local shippedLost = lost
local shippedDeathHeight = deathHeight
local lowest = 1e9
local jumped = false
local standing, still, last = false, 0, nil
local hidden = vec4(0, 0, 0, 1)
scriptedObjects[#scriptedObjects + 1] = ScriptedObject("platform", { "standard" }, vec3(0, -500, 0), 1, hidden,
  BoxShape(vec3(0, 0, 0), hidden, 0, vec3(0.5, 0.5, 0.5)), {}, 0, {
    init = function(self)
      print("first view: half way through the load")
      -- "Play again" loads the same tables anew.
      standing, still, last = false, 0, nil
    end,
    think = function(self, dt) end,
  })
for i = 1, 300 do triggers[#triggers + 1] = Trigger(vec3(1000 + i, -500, 0), 0, {}) end
entities[#entities + 1] = ScriptedEntity("Probe", { "standard" }, 100, vec3(0, -520, 0), 1, hidden, "chaser", 0,
  BoxShape(vec3(0, 0, 0), hidden, 0, vec3(0.5, 0.5, 0.5)), {
    mustBeKilled = false,
    think = function(self, dt)
      local p = level:getPlayerPos()
      if last and dt > 0 and p:distance(last) * 1000 / dt < 0.05 then still = still + dt else still = 0 end
      last = p
      if not standing and still >= 500 then
        standing = true
        print("first view: the player stands")
      end
      local y = p:y()
      if y < lowest then lowest = y end
      if not jumped and y > lowest + 0.3 then
        jumped = true
        deathHeight = 1e9
      end
    end,
  })
function lost()
  deathHeight = shippedDeathHeight
  if shippedLost then shippedLost() end
end
)";
}

// Sweeps the pointer over the screen until the load is half way: with the cursor
// captured each move is a turn of up to tens of degrees.
void sweepPointerUntilHalfWay(GameProcess& game, int halfWayCount) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(40, kWidth - 40), y(40, kHeight - 40);
    testing_support::Budget budget = game.budget(180s, "the load half way");
    while (game.countInOutput(kHalfWayLine) < halfWayCount && budget.left()) {
        game.moveMouse(x(random), y(random));
        std::this_thread::sleep_for(15ms);
    }
}

// The view faces where the reference does, within one degree: its picture lies on the
// reference's, shifted by less than a degree, with little left over (enemies, particles).
void expectSameView(const Screenshot& reference, const Screenshot& view, const std::string& route) {
    const Offset o = bestOffset(grey(reference), grey(view));
    const double limit = kPixelsPerDegree / kShrink;
    EXPECT_LE(std::abs(o.dx), limit) << route << ": turned sideways by about "
                                     << o.dx * kShrink / kPixelsPerDegree << " degrees";
    EXPECT_LE(std::abs(o.dy), limit) << route << ": tilted by about " << o.dy * kShrink / kPixelsPerDegree
                                     << " degrees";
    EXPECT_LT(o.difference, 12.0) << route << ": the view differs from the reference beyond a small turn";
}

std::string directConfig() {
    return testing_support::screenSizedConfig(
        {{"debug.loadIntoLevel", "true"}, {"debug.levelFile", std::string("\"") + kLevelFile + "\""}});
}

// The player lands after the load; the view is compared once the wrapper says it stands.
Screenshot viewAfterLoad(GameProcess& game, int loads) {
    EXPECT_TRUE(game.waitForLoads(loads)) << game.output() << game.errors();
    EXPECT_TRUE(game.waitForOutputCount(kStandingLine, loads)) << game.output() << game.errors();
    return game.screenshot();
}

void closeGame(GameProcess& game) {
    game.closeWindow();
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
}

// Where a screenshot of a failing route is kept for a look.
void keepOnFailure(const Screenshot& shot, const std::string& name) {
    if (::testing::Test::HasFailure()) shot.writePng(::testing::TempDir() + name + ".png");
}

// The level-finished window: bright "Game Over!" text a quarter of the way down.
bool gameOverShown(const Screenshot& s) {
    int bright = 0;
    for (int y = 140; y < 220; ++y)
        for (int x = 450; x < 830; ++x) {
            const auto p = s.at(x, y);
            bright += p[0] > 230 && p[1] > 230 && p[2] > 230;
        }
    return bright > 300;
}

// Screen pixels of the menus at 1280 x 720: "Play" in the main menu at (515, 170), the
// first level button of the level selection at (515, 190), "Play again" in the
// level-finished window at (502, 200).
constexpr int kPlayX = 640, kPlayY = 194;
constexpr int kFirstLevelX = 640, kFirstLevelY = 248;
constexpr int kPlayAgainX = 640, kPlayAgainY = 220;

// In a level the game reads the pointer at the end of a frame and puts it back in the
// middle of the window: back there, the move has been taken.
bool pointerTakenBack(GameProcess& game) {
    const auto middle = game.windowMiddle();
    return middle &&
           game.waitUntil([&] { return game.pointer() == middle; }, 30s, "the pointer taken back", 5ms);
}

// "Play" is a translucent dark bar over the lighter marble on its left.
bool launchScreenShown(const Screenshot& s) {
    return s.at(525, 182)[0] + 30 < s.at(505, 182)[0];
}

class FirstView : public ::testing::TestWithParam<const char*> {
protected:
    // Loaded directly with the pointer resting at the window's corner: the mouse gives no
    // movement at all, so the camera is the upright one the level's lookAt is applied to.
    Screenshot reference() {
        GameProcess game(directConfig());
        game.writeFile(std::string("resources/level/") + kLevelFile, wrapper(GetParam()));
        game.moveMouse(0, 0);
        game.start();
        EXPECT_TRUE(game.waitForWindow()) << game.output() << game.errors();
        Screenshot shot = viewAfterLoad(game, 1);
        // The README shows each level's first view.
        if (const char* dir = std::getenv("TOLLVANE_SCREENSHOT_DIR")) {
            std::filesystem::create_directories(dir);
            std::string level = GetParam();
            EXPECT_TRUE(shot.writePng(std::filesystem::path(dir) /
                                      ("first-view-" + level.substr(0, level.find('.')) + ".png")));
        }
        closeGame(game);
        return shot;
    }
};

TEST_P(FirstView, LoadedDirectlyWhileTheMouseMoves) {
    const Screenshot ref = reference();
    GameProcess game(directConfig());
    game.writeFile(std::string("resources/level/") + kLevelFile, wrapper(GetParam()));
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    sweepPointerUntilHalfWay(game, 1);
    const Screenshot view = viewAfterLoad(game, 1);
    expectSameView(ref, view, "directly");
    keepOnFailure(view, std::string("first-view-direct-") + GetParam());
    closeGame(game);
}

// From the level selection (the pointer stands on the level's button, far from the
// middle), then again by "Play again" after the player has looked up and jumped.
TEST_P(FirstView, FromTheLevelSelectionAndByPlayAgainWhileTheMouseMoves) {
    const Screenshot ref = reference();
    GameProcess game(testing_support::screenSizedConfig());
    game.writeFile(std::string("resources/level/") + kLevelFile, wrapper(GetParam()));
    game.writeFile("resources/level/index.lua",
                   std::string("levels = { [\"First view\"] = { file = \"") + kLevelFile + "\" } }\n");
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(waitForScreen(game, launchScreenShown)) << game.output();
    bool selection = false;
    for (int attempt = 0; attempt < 20 && !selection; ++attempt) {
        testing_support::pointAt(game, kPlayX, kPlayY);
        game.click();
        selection = waitForScreen(
            game,
            [](const Screenshot& s) {
                const auto header = s.at(700, 200);
                return std::abs(header[0] - 40) <= 4 && std::abs(header[2] - 40) <= 4;
            },
            3s);
    }
    ASSERT_TRUE(selection) << "the level selection opened";
    testing_support::pointAt(game, kFirstLevelX, kFirstLevelY);
    game.click();
    sweepPointerUntilHalfWay(game, 1);
    const Screenshot fromMenu = viewAfterLoad(game, 1);
    expectSameView(ref, fromMenu, "from the level selection");
    keepOnFailure(fromMenu, std::string("first-view-menu-") + GetParam());

    // Look up and to the side, then jump: the probe ends the level.
    game.moveMouse(kWidth / 2 + 150, kHeight / 2 - 200);
    ASSERT_TRUE(pointerTakenBack(game)) << "the level did not take the turn";
    game.key("space", 300ms);
    ASSERT_TRUE(waitForScreen(game, gameOverShown, 30s)) << "the jump lost the level";
    testing_support::pointAt(game, kPlayAgainX, kPlayAgainY);
    game.click();
    sweepPointerUntilHalfWay(game, 2);
    const Screenshot again = viewAfterLoad(game, 2);
    expectSameView(ref, again, "by Play again");
    keepOnFailure(again, std::string("first-view-again-") + GetParam());
    closeGame(game);
}

INSTANTIATE_TEST_SUITE_P(Shipped, FirstView, ::testing::Values("tutorial.lua", "arena.lua", "platforms.lua"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
