// A level written from the level authors' manual (docs/levels.md) alone, played by the real
// program with real keys: its first view faces -z, a running jump clears a wall 4 units
// high to a trigger beyond it, and a coroutine as an enemy's think runs on every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_process.h"

namespace {

using testing_support::GameProcess;
using testing_support::Screenshot;
using namespace std::chrono_literals;

// Kept as an author would write it from the manual: the eye is the body's centre, 0.70
// above the floor; at that height a point one unit along +x faces -z; the wall is two
// 10 x 4 x 1 wall models side by side across the way.
constexpr const char* kReadmeLevel = R"(
skybox = { file = "../resources/skybox/day", ext = ".png" }
deathHeight = -20
player = { speed = 5, position = vec3(0, 0.7, 0), lookAt = vec3(1, 0.7, 0) }
local identity = vec4(0, 0, 0, 1)
local function box(x, y, z, hx, hy, hz)
  return BoxShape(vec3(x, y, z), identity, 0, vec3(hx, hy, hz))
end
objects = {
  StaticObject("ground", { "standard" }, vec3(0, -0.5, 0), 15, identity, { box(0, -0.5, -10, 30, 0.5, 30) }, {}),
  StaticObject("ground", { "standard" }, vec3(0, -0.5, -20), 15, identity, {}, {}),
  StaticObject("wall", { "standard" }, vec3(-5, 2, -6), 6, identity, { box(-5, 2, -6, 5, 2, 0.5) }, {}),
  StaticObject("wall", { "standard" }, vec3(5, 2, -6), 6, identity, { box(5, 2, -6, 5, 2, 0.5) }, {}),
}
lights = { PointLight(vec3(0, 10, 0), vec3(0.4, 0.4, 0.4), vec3(0.8, 0.8, 0.8), vec3(0.2, 0.2, 0.2), 0) }
triggers = { Trigger(vec3(0, 1, -14), 4, {
  entered = function() print("beyond the wall") end,
  left = function() end,
}) }
-- The enemy's think is a coroutine: the first resume starts it with (self, dt), every
-- later one hands them over as the results of its yield.
local watcher = {}
watcher.think = coroutine.create(function(self, dt)
  local frame = 0
  while true do
    frame = frame + 1
    local p = level:getPlayerPos()
    print(string.format("frame %d dt %.3f own %s at %.3f %.3f %.3f", frame, dt, tostring(self == watcher),
                        p:x(), p:y(), p:z()))
    self, dt = coroutine.yield()
  end
end)
entities = { ScriptedEntity("Watcher", { "standard" }, 100, vec3(0, 0.7, 15), 1, identity, "chaser", 0,
  box(0, 0, 0, 0.7, 0.7, 0.7), watcher) }
scriptedObjects = {}
projectiles = {}
particlesystem = {}
function show() end
function hide() end
function victory() end
function lost() end
)";

struct Frame {
    int number = 0;
    double dt = 0;
    bool own = false;
    double x = 0, y = 0, z = 0;
};

// The think's lines of the output, in order.
std::vector<Frame> frames(const std::string& output) {
    std::vector<Frame> out;
    for (auto at = output.find("frame "); at != std::string::npos; at = output.find("frame ", at + 1)) {
        Frame f;
        char own[8] = {};
        if (std::sscanf(output.c_str() + at, "frame %d dt %lf own %7s at %lf %lf %lf", &f.number, &f.dt, own, &f.x,
                        &f.y, &f.z) == 6) {
            f.own = std::string(own) == "true";
            out.push_back(f);
        }
    }
    return out;
}

// Waits for a think line after the first `from` ones that satisfies `accept`.
std::optional<Frame> waitForFrame(GameProcess& game, std::size_t from, bool (*accept)(const Frame&),
                                  std::chrono::seconds timeout = 60s) {
    std::optional<Frame> found;
    game.waitUntil(
        [&] {
            const auto all = frames(game.output());
            for (std::size_t i = from; i < all.size() && !found; ++i)
                if (accept(all[i])) found = all[i];
            return found.has_value();
        },
        timeout, "a think line");
    return found;
}

void xdotool(const GameProcess& game, const std::string& command) {
    const std::string line = "DISPLAY=" + game.display() + " /usr/bin/xdotool " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// The mean colour of the rows y0 to y1 between x = 200 and 1080, clear of the crosshair
// in the middle and the shield and sword at the sides.
std::array<double, 3> meanColour(const Screenshot& shot, int y0, int y1) {
    std::array<double, 3> sum{};
    int n = 0;
    for (int y = y0; y < y1; y += 4)
        for (int x = 200; x < 1080; x += 4) {
            if (std::abs(x - 640) < 40 && std::abs(y - 360) < 40) continue;
            const auto p = shot.at(x, y);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++n;
        }
    for (auto& c : sum) c /= n;
    return sum;
}

TEST(ReadmeLevel, FacesMinusZJumpsTheWallAndThinksInACoroutine) {
    GameProcess game(testing_support::screenSizedConfig(
        {{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"readme.lua\""}}));
    game.writeFile("resources/level/readme.lua", kReadmeLevel);
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    // At rest on the floor: the body's centre 0.70 above it.
    ASSERT_TRUE(waitForFrame(game, 0, [](const Frame& f) { return f.number > 30 && std::abs(f.y - 0.7) < 0.01; }))
        << game.output();

    // The coroutine was resumed on every frame, with its own table and the frame time.
    const auto first = frames(game.output());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].number, static_cast<int>(i) + 1);
        EXPECT_TRUE(first[i].own) << "frame " << first[i].number;
        EXPECT_GT(first[i].dt, 0) << "frame " << first[i].number;
    }

    // The first view faces -z at the horizon: the wall 6 units ahead (grey with a tinge
    // of blue, unlike the deep blue sky) fills the upper half, the green ground the lower.
    const Screenshot view = game.screenshot();
    const auto upper = meanColour(view, 120, 380), lower = meanColour(view, 500, 620);
    EXPECT_TRUE(upper[2] - upper[0] > 5 && upper[2] - upper[0] < 40 && std::abs(upper[1] - upper[0]) < 15)
        << "the wall ahead: " << upper[0] << " " << upper[1] << " " << upper[2];
    EXPECT_TRUE(lower[1] > lower[0] + 30 && lower[1] > lower[2] + 30)
        << "the ground below: " << lower[0] << " " << lower[1] << " " << lower[2];

    // W walks along the view: toward -z.
    const std::size_t before = frames(game.output()).size();
    xdotool(game, "keydown w");
    const auto walked = waitForFrame(game, before, [](const Frame& f) { return f.z < -1; });
    xdotool(game, "keydown space");
    const bool beyond = game.waitForOutput("beyond the wall", 60s);
    xdotool(game, "keyup space");
    xdotool(game, "keyup w");
    ASSERT_TRUE(walked) << game.output();
    EXPECT_LT(std::abs(walked->x), 0.3) << "W walks along -z";
    EXPECT_TRUE(beyond) << "a running jump clears the 4-unit wall\n" << game.output();

    // Over the wall's top (4): the centre rises to about 10.5, as the manual says, and the
    // keys steer in the air at walking speed.
    const auto all = frames(game.output());
    double top = 0, airDistance = 0, airMs = 0;
    for (std::size_t i = before + 1; i < all.size(); ++i) {
        top = std::max(top, all[i].y);
        if (all[i - 1].y > 2 && all[i].y > 2) {
            airDistance += std::hypot(all[i].x - all[i - 1].x, all[i].z - all[i - 1].z);
            airMs += all[i].dt;
        }
    }
    EXPECT_NEAR(top, 10.5, 0.5) << game.output();
    ASSERT_GT(airMs, 500) << game.output();
    EXPECT_NEAR(airDistance / (airMs / 1000), 5, 1) << "units per second in the air";

    ASSERT_TRUE(game.closeWindow());
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
    EXPECT_EQ(game.errors(), "");
    if (::testing::Test::HasFailure()) game.screenshot().writePng(::testing::TempDir() + "readme-level.png");
}

}  // namespace
