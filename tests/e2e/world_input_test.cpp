// The game world in the real program: the frame time after a load, keys during the
// restart's load, the player's real input paths, and riding the shipped ferry.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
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
    ASSERT_TRUE(game.waitForOutputCount("first think dt ", 1, 120s)) << game.output() << game.errors();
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
    ASSERT_TRUE(game.waitForOutputCount("first think dt ", 2, 120s)) << game.output() << game.errors();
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

// xdotool on the game's display, for keys and buttons held while the test waits for
// the log ("keydown w", "mouseup 3").
void xdotool(const GameProcess& game, const std::string& command) {
    const std::string line = "DISPLAY=" + game.display() + " /usr/bin/xdotool " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// One line "<prefix> a b c ..." of the game's output, its numbers.
using Numbers = std::vector<double>;

// Waits for a line that starts with `prefix`, written after `from` bytes of output,
// whose numbers satisfy `accept`; nullopt on time-out. `from` moves past the lines read.
std::optional<Numbers> waitForLine(GameProcess& game, const std::string& prefix, std::size_t& from,
                                   const std::function<bool(const Numbers&)>& accept,
                                   std::chrono::seconds timeout = 30s) {
    std::optional<Numbers> found;
    game.waitUntil(
        [&] {
            const std::string text = game.output();
            std::size_t lineEnd;
            while (!found && (lineEnd = text.find('\n', from)) != std::string::npos) {
                const std::string line = text.substr(from, lineEnd - from);
                from = lineEnd + 1;
                if (line.rfind(prefix, 0) != 0) continue;
                std::istringstream in(line.substr(prefix.size()));
                Numbers numbers;
                for (double n; in >> n;) numbers.push_back(n);
                if (accept(numbers)) found = numbers;
            }
            return found.has_value();
        },
        timeout, "a line \"" + prefix + "...\"");
    return found;
}

double horizontal(const Numbers& v) { return std::hypot(v[0], v[2]); }

// Open ground; every 100 ms of game time the far enemy's think prints the player's
// velocity over that time ("move vx vy vz", units per second).
constexpr const char* kInputLevel = R"(
skybox = { file = "../resources/level/grey", ext = ".png" }
deathHeight = -100
player = { speed = 5, position = vec3(0, 1, 0), lookAt = vec3(1, 1, 0) }
local function box(x, y, z, hx, hy, hz)
  return BoxShape(vec3(x, y, z), vec4(0, 0, 0, 1), 0, vec3(hx, hy, hz))
end
objects = { StaticObject("ground", { "standard" }, vec3(0, -0.5, 0), 200, vec4(0, 0, 0, 1),
  { box(0, -0.5, 0, 100, 0.5, 100) }, {}) }
local elapsed, last = 0, nil
entities = { ScriptedEntity("Clock", { "standard" }, 100, vec3(0, 0.5, 90), 1, vec4(0, 0, 0, 1), "chaser", 0,
  box(0, 0, 0, 0.5, 0.5, 0.5), { think = function(self, dt)
    elapsed = elapsed + dt
    if elapsed < 100 then return end
    local p = level:getPlayerPos()
    if last then
      local s = 1000 / elapsed
      print(string.format("move %.3f %.3f %.3f", (p:x() - last:x()) * s, (p:y() - last:y()) * s, (p:z() - last:z()) * s))
    end
    last, elapsed = p, 0
  end }) }
lights = {}
scriptedObjects = {}
projectiles = {}
triggers = {}
particlesystem = {}
function show() end
function hide() end
function victory() end
function lost() end
)";

// W, A, S, D, Space and the right button, pressed through the window as a player
// would, move the player: whatever way the first view faces, W and S walk opposite
// ways at the level's speed, A and D opposite ways across them, Space jumps, and with
// the shield up W walks at half speed.
TEST(WorldInput, KeysAndTheShieldButtonReachThePlayer) {
    GameProcess game(config("input.lua"));
    game.writeFile("resources/level/input.lua", kInputLevel);
    testing_support::writeGreySky(game);
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    std::size_t from = 0;
    // Two readings in a row: one reading spanning the top of a jump averages to no
    // climb and no walk, and a tap pressed then comes while the player is in the air.
    auto still = [] {
        return [run = 0](const Numbers& v) mutable {
            const bool now = v.size() == 3 && horizontal(v) < 0.05 && std::abs(v[1]) < 0.05;
            run = now ? run + 1 : 0;
            return run >= 2;
        };
    };
    ASSERT_TRUE(waitForLine(game, "move ", from, still(), 60s)) << "the player comes to rest\n" << game.output();

    auto walk = [&](const std::string& keys, double speed) -> Numbers {
        for (std::size_t i = 0; i < keys.size(); ++i) xdotool(game, std::string("keydown ") + keys[i]);
        auto moving = waitForLine(game, "move ", from, [&](const Numbers& v) {
            return v.size() == 3 && std::abs(horizontal(v) - speed) < 0.1 * speed;
        });
        for (std::size_t i = 0; i < keys.size(); ++i) xdotool(game, std::string("keyup ") + keys[i]);
        EXPECT_TRUE(waitForLine(game, "move ", from, still())) << "stops after " << keys;
        if (!moving) {
            ADD_FAILURE() << keys << " did not walk at " << speed << "\n" << game.output();
            return {0, 0, 0};
        }
        return *moving;
    };
    const Numbers w = walk("w", 5), s = walk("s", 5), a = walk("a", 5), d = walk("d", 5);
    // The rolling body's spin and friction bend a walk by some degrees; the four keys
    // stay a quarter turn apart.
    auto dot = [](const Numbers& p, const Numbers& q) {
        return (p[0] * q[0] + p[2] * q[2]) / (horizontal(p) * horizontal(q));
    };
    EXPECT_LT(dot(w, s), -0.7) << "S walks back";
    EXPECT_LT(dot(a, d), -0.7) << "A and D strafe opposite ways";
    EXPECT_NEAR(dot(w, a), 0, 0.45) << "strafing is across the walk";
    EXPECT_NEAR(std::abs(w[1]), 0, 0.05) << "walking is level";

    xdotool(game, "keydown space");
    EXPECT_TRUE(waitForLine(game, "move ", from, [](const Numbers& v) { return v.size() == 3 && v[1] > 3; }))
        << "Space jumps\n" << game.output();
    xdotool(game, "keyup space");
    ASSERT_TRUE(waitForLine(game, "move ", from, still(), 60s)) << "lands\n" << game.output();
    // A tap whose press and release reach the game between two polls jumps too.
    xdotool(game, "key space");
    EXPECT_TRUE(waitForLine(game, "move ", from, [](const Numbers& v) { return v.size() == 3 && v[1] > 3; }))
        << "a quick tap of Space jumps\n" << game.output();
    ASSERT_TRUE(waitForLine(game, "move ", from, still(), 60s)) << "lands\n" << game.output();

    // X button 3 is the right button (GLFW button 1): the raised shield halves the walk.
    xdotool(game, "mousedown 3");
    walk("w", 2.5);
    xdotool(game, "mouseup 3");

    ASSERT_TRUE(game.closeWindow());
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
    EXPECT_EQ(game.errors(), "");
}

// The player stands in a closed room whose floor, four walls and ceiling are enemies,
// so the sword's reach lies inside one of them whatever way the first view faces.
// Each prints its health when it changes, and "ready" once the first 100 ms of game
// time, in which nothing is hit, are over.
constexpr const char* kSwordLevel = R"(
skybox = { file = "../resources/level/grey", ext = ".png" }
deathHeight = -100
player = { speed = 5, position = vec3(0, 1, 0), lookAt = vec3(1, 1, 0) }
local function side(name, x, y, z, hx, hy, hz)
  local health, elapsed, ready = 100, 0, false
  return ScriptedEntity(name, { "standard" }, health, vec3(x, y, z), 4, vec4(0, 0, 0, 1), "chaser", 0,
    BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(hx, hy, hz)), { think = function(self, dt)
      elapsed = elapsed + dt
      if not ready and elapsed > 100 then
        ready = true
        print("ready " .. name)
      end
      if self.getHealth() ~= health then
        health = self.getHealth()
        print(string.format("hit %s %d", name, health))
      end
    end })
end
-- Inner faces 1.2 from the eye (0, 0.7, 0) around and above it, the floor 0.7 below.
entities = {
  side("Floor", 0, -0.5, 0, 2.5, 0.5, 2.5), side("Ceiling", 0, 2.4, 0, 2.5, 0.5, 2.5),
  side("East", 1.7, 1, 0, 0.5, 2, 2.5), side("West", -1.7, 1, 0, 0.5, 2, 2.5),
  side("South", 0, 1, 1.7, 2.5, 2, 0.5), side("North", 0, 1, -1.7, 2.5, 2, 0.5),
}
lights = {}
objects = {}
scriptedObjects = {}
projectiles = {}
triggers = {}
particlesystem = {}
function show() end
function hide() end
function victory() end
function lost() end
)";

// The left button (GLFW button 0) swings the sword, which hits: held, and as a quick
// click whose press and release reach the game between two polls.
class SwordButton : public testing::TestWithParam<bool> {};

TEST_P(SwordButton, SwingsTheSword) {
    GameProcess game(config("sword.lua"));
    game.writeFile("resources/level/sword.lua", kSwordLevel);
    testing_support::writeGreySky(game);
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForOutput("Level loaded in")) << game.output();
    ASSERT_TRUE(game.waitForOutputCount("ready ", 6)) << game.output();
    std::size_t from = game.output().size();
    if (GetParam()) {
        xdotool(game, "click 1");
    } else {
        xdotool(game, "mousedown 1");
        std::this_thread::sleep_for(300ms);
        xdotool(game, "mouseup 1");
    }
    const auto hit = waitForLine(game, "hit ", from, [](const Numbers&) { return true; });
    EXPECT_TRUE(hit) << game.output();
    // While the sword is still low, a swing ended by a hit may start again within the
    // same press, but no enemy takes more than one point from it.
    EXPECT_EQ(game.output().find(" 98\n"), std::string::npos) << game.output();
    ASSERT_TRUE(game.closeWindow());
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
    EXPECT_EQ(game.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(WorldInput, SwordButton, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "QuickClick" : "Held";
                         });

// The shipped platforms level, started on the last platform before the ferry, whose far
// end is the ferry's near stop, with a probe in the ferry's think that prints the
// player's and the ferry's places.
std::string ferryLevel() {
    std::ifstream in(std::string(TOLLVANE_SOURCE_DIR) + "/resources/level/platforms.lua");
    std::stringstream text;
    text << in.rdbuf();
    std::string level = text.str();
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = level.find(from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the shipped platforms level has no \"" << from << "\" any more";
            return;
        }
        level.replace(at, from.size(), to);
    };
    replace("position = vec3(0, 2.6, 0),", "position = vec3(0, 2.6, -18),");
    replace("        think = function(self, dt)\n            local p = self.getPosition()\n",
            "        think = function(self, dt)\n            local p = self.getPosition()\n"
            "            self.probe = (self.probe or 0) + dt\n"
            "            if self.probe >= 50 then\n"
            "                self.probe = 0\n"
            "                local q = level:getPlayerPos()\n"
            "                print(string.format(\"ride %.3f %.3f %.3f %.3f %.3f %d\", q:x(), q:y(), q:z(),\n"
            "                                    p:x(), p:z(), self.heading or 0))\n"
            "            end\n");
    return level;
}

// Ride lines: player x, y, z, ferry x, z, heading (0 before the ferry's first think sets it).
enum { kPx, kPy, kPz, kFx, kFz, kHeading };
// The shipped ferry's stops.
constexpr double kNearStopZ = -24.05, kFarStopZ = -34.05;

TEST(WorldFerry, APlayerWhoStepsOntoTheFerryIsCarriedAcrossWithoutFalling) {
    GameProcess game(config("ferry.lua"));
    game.writeFile("resources/level/ferry.lua", ferryLevel());
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    std::size_t from = 0;
    auto ride = [](const Numbers& v) { return v.size() == 6; };
    auto resting = waitForLine(game, "ride ", from, [&](const Numbers& v) { return ride(v) && v[kPy] < 2.6; }, 60s);
    ASSERT_TRUE(resting) << "the player lands on the platform\n" << game.output();

    // Which way W walks: the first view's facing is the camera's to choose.
    xdotool(game, "keydown w");
    auto step = waitForLine(game, "ride ", from, [&](const Numbers& v) {
        return ride(v) && std::hypot(v[kPx] - (*resting)[kPx], v[kPz] - (*resting)[kPz]) > 0.3;
    });
    xdotool(game, "keyup w");
    ASSERT_TRUE(step) << game.output();
    const double fx = (*step)[kPx] - (*resting)[kPx], fz = (*step)[kPz] - (*resting)[kPz];
    const double fl = std::hypot(fx, fz);
    // D walks to the right of W: forward x up.
    const double forward[2] = {fx / fl, fz / fl}, right[2] = {-fz / fl, fx / fl};
    auto settled = waitForLine(game, "ride ", from, [&](const Numbers& v) { return ride(v); });
    ASSERT_TRUE(settled);

    // The best of the eight key pairs toward a point on the ground.
    auto keysToward = [&](const Numbers& now, double x, double z) {
        const double tx = x - now[kPx], tz = z - now[kPz];
        std::string best;
        double bestDot = -2;
        for (int f = -1; f <= 1; ++f)
            for (int r = -1; r <= 1; ++r) {
                if (f == 0 && r == 0) continue;
                const double kx = f * forward[0] + r * right[0], kz = f * forward[1] + r * right[1];
                const double dot = (kx * tx + kz * tz) / (std::hypot(kx, kz) * std::hypot(tx, tz));
                if (dot <= bestDot) continue;
                bestDot = dot;
                best = std::string(f > 0 ? "w" : f < 0 ? "s" : "") + (r > 0 ? "d" : r < 0 ? "a" : "");
            }
        return best;
    };

    // Wait for the ferry coming in to its near stop, then step across onto it.
    ASSERT_TRUE(waitForLine(game, "ride ", from, [&](const Numbers& v) {
        return ride(v) && v[kHeading] > 0 && v[kFz] > kNearStopZ - 0.5;
    }, 60s)) << game.output();
    // Short steps toward the middle of the deck, each aimed from where the last one ended:
    // on a busy machine a stride goes further than its keys' time, and a key pair picked
    // once leaves the player off to the side of the deck, where its going may slide them off.
    constexpr double kMiddleWithin = 1.0;  // of the 4 x 4 deck's centre, both ways
    std::optional<Numbers> aboard;
    std::string best;
    for (int i = 0; i < 80 && !aboard; ++i) {
        auto now = waitForLine(game, "ride ", from, ride);
        ASSERT_TRUE(now) << game.output();
        while (auto later = waitForLine(game, "ride ", from, ride, 0s)) now = later;
        if (std::abs((*now)[kPx] - (*now)[kFx]) < kMiddleWithin &&
            std::abs((*now)[kPz] - (*now)[kFz]) < kMiddleWithin) {
            aboard = now;
            break;
        }
        best = keysToward(*now, (*now)[kFx], (*now)[kFz]);
        for (char k : best) xdotool(game, std::string("keydown ") + k);
        std::this_thread::sleep_for(100ms);
        for (char k : best) xdotool(game, std::string("keyup ") + k);
        // A line printed after the keys came up: the stride has ended.
        ASSERT_TRUE(waitForLine(game, "ride ", from, ride)) << game.output();
    }
    ASSERT_TRUE(aboard) << "walked onto the ferry with " << best << "\n" << game.output();

    // Carried to the far stop: on top of the ferry all the way.
    double lowest = 100, widest = 0;
    auto across = waitForLine(game, "ride ", from, [&](const Numbers& v) {
        if (!ride(v)) return false;
        lowest = std::min(lowest, v[kPy]);
        widest = std::max(widest, std::max(std::abs(v[kPx] - v[kFx]), std::abs(v[kPz] - v[kFz])));
        return v[kFz] < kFarStopZ + 0.5;
    }, 60s);
    ASSERT_TRUE(across) << "the ferry reaches its far stop\n" << game.output();
    EXPECT_GT(lowest, 2.3) << "the player stays on the ferry's deck (2.55 at rest)";
    EXPECT_LT(widest, 2.0) << "and within its 4 x 4 deck";
    EXPECT_LT((*across)[kPz], kFarStopZ + 2.5) << "far across the gap";
    EXPECT_EQ(game.output().find("Game Over!"), std::string::npos);

    ASSERT_TRUE(game.closeWindow());
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
    EXPECT_EQ(game.errors(), "");
}

}  // namespace
