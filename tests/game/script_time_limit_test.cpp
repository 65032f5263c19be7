// The script limits on a real level: the largest particle generator a script may ask
// for is never stopped, also on a slow (sanitizer) build, since only the script's own
// time counts and the game's functions it calls (push_particle, noise) do not; it and
// the shipped levels use a small part of the memory limit; a callback the limit stopped
// is not called again for its object; a think past the memory limit is a script error
// and play goes on; a script stuck where the stop cannot reach it ends the game with the
// Level logger's critical line.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "game/level.h"
#include "game/script/script_limits.h"
#include "game/trigger.h"
#include "luabind/core.h"
#include "tests/game/level_fixture.h"
#include "tests/support/test_levels.h"

namespace {

class ScriptTimeLimitTest : public game_testing::LevelFixture {};

// AddressSanitizer and ThreadSanitizer slow the script's own code (and the allocations it
// makes) several times over: the instrumented builds check the generator's memory and
// threads, the plain one its time. gcc names a sanitizer with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSlowSanitizer = true;
#elif defined(__has_feature)
constexpr bool kSlowSanitizer = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSlowSanitizer = false;
#endif
constexpr auto kGeneratorTimeLimit = luabind::kScriptTimeLimit * (kSlowSanitizer ? 4 : 1);

TEST_F(ScriptTimeLimitTest, AGeneratorAtTheMaximumCountIsNotStopped) {
    // The arena's embers at the documented maximum.
    const std::string script = std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
local kEmberLifeMs = 6000
local embers = ParticleSystem(14.0, { "particle" }, "particle.png", {
    init = function(self) self.particles = )" + std::to_string(kMaxParticles) + R"( end,
    generateParticles = function(self, n)
        for i = 1, n do
            local x = (i * 7.31) % 18 - 9
            local z = (i * 3.17) % 18 - 9
            local h = noise.stb_perlin_ridge_noise3(x * 0.2, 0.5, z * 0.2, 2.0, 0.5, 1.0, 4, 0, 0, 0)
            self.push_particle(vec3(x, 0.5 + 4 * h, z), vec3(0.0002, 0.0003, 0.0001),
                               -(i * 131 % kEmberLifeMs), kEmberLifeMs)
        end
        generated = n
    end,
})
particlesystem = { { position = vec3(0, 0, 0), particle = embers, number = 200 } }
)";
    ::testing::internal::CaptureStderr();
    make(script).lua.setTimeLimit(kGeneratorTimeLimit);
    level->load(window.get());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("script time limit"), std::string::npos) << errors;
    EXPECT_EQ(level->lua["generated"].get<long long>(), kMaxParticles);
    EXPECT_EQ(level->lua.memoryLimit(), luabind::kScriptMemoryLimit);
    std::printf("memory peak of the largest generator: %.1f MiB\n", static_cast<double>(level->lua.memoryPeak()) / (1 << 20));
    EXPECT_LT(level->lua.memoryPeak(), luabind::kScriptMemoryLimit / 4);
}

// A projectile's trail whose init spawns another projectile recurses until Lua's limit
// of nested calls, which then fails wherever the game's code touches the state (a
// finalizer it runs cannot be called): that is a script error, the game goes on, and
// every object made on the way is destroyed (the sanitizer build finds a leak).
TEST_F(ScriptTimeLimitTest, ATrailRecursingToLuasCallLimitIsAScriptError) {
    ::testing::internal::CaptureStderr();
    loaded(std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.1, 0.1, vec3(0.1, 0.1, 0.1),
  ParticleSystem(1, { "particle" }, "particle.png", {
    init = function(self)
      depth = (depth or 0) + 1
      for i = 1, 20 do setmetatable({}, { __gc = function() end }) end
      level:spawnProjectile(1, vec3(0, 5, -3), vec3(0, 5, -10))
    end,
    generateParticles = function() end })) }
)");
    EXPECT_TRUE(level->lua.dostring("level:spawnProjectile(1, vec3(0, 5, -3), vec3(0, 5, -10)) after = true"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(level->lua["after"].get<bool>());
    EXPECT_GT(level->lua["depth"].get<int>(), 100);
    EXPECT_NE(errors.find("stack overflow"), std::string::npos) << errors.substr(0, 2000);
}

// A callback that the time limit stopped is not called again for its object, and the
// stop's line says so; the level and its other objects go on. A tiny limit keeps it fast.
struct StoppedCallbackCase {
    const char* name;
    const char* extra;  // globals of the level; `calls` counts the stuck callback's calls
    void (*drive)(Level& level);
    // What else must hold afterwards, as a condition in the script.
    const char* goesOn = "true";
};

void updates(Level& level) {
    for (int frame = 0; frame < 3; ++frame) level.update(16.0);
}

// The trigger stands around the player's start: in, out, in, out again.
void crossings(Level& level) {
    updates(level);
    const vec3 far{0, 2, 50};
    const vec3 start{0, 2, 0};
    for (const vec3& point : {far, start, far}) level.triggers.at(0)->update(point);
}

void endsTwice(Level& level) {
    level.update(16.0);
    level.resume();  // as the pause menu does after an end: the next update ends it again
    level.update(16.0);
}

const StoppedCallbackCase kStoppedCallbacks[] = {
    {"EnemyThink",
     R"(entities = { counter, enemy({ think = function() calls = calls + 1 while true do end end }) })",
     updates},
    {"ObjectThink",
     R"(scriptedObjects = { prop({ init = function() end, think = function() calls = calls + 1 while true do end end }) })",
     updates},
    {"TriggerEntered",
     R"(triggers = { Trigger(vec3(0, 2, 0), 1, { entered = function() calls = calls + 1 while true do end end,
  left = function() lefts = lefts + 1 end }) })",
     crossings, "lefts == 2"},
    {"TriggerLeft",
     R"(triggers = { Trigger(vec3(0, 2, 0), 1, { entered = function() entries = entries + 1 end,
  left = function() calls = calls + 1 while true do end end }) })",
     crossings, "entries == 2"},
    {"LevelVictory", R"(entities = { enemy({ think = function() frames = frames + 1 end }, false) }
function victory() calls = calls + 1 while true do end end)",
     endsTwice},
    {"ParticleSystemInit", R"(particlesystem = { { position = vec3(0, 0, 0), number = 4,
  particle = ParticleSystem(1, { "particle" }, "particle.png", {
    init = function() calls = calls + 1 while true do end end,
    generateParticles = function() generated = true end }) } })",
     updates, "generated == nil"},
};

void PrintTo(const StoppedCallbackCase& c, std::ostream* out) {
    *out << c.name;
}

class StoppedCallbackTest : public game_testing::LevelFixture,
                            public ::testing::WithParamInterface<StoppedCallbackCase> {};

TEST_P(StoppedCallbackTest, IsNotCalledAgainAndTheLevelGoesOn) {
    const std::string script = std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
calls, frames, entries, lefts = 0, 0, 0, 0
function box() return BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)) end
function enemy(script, mustBeKilled)
  script.mustBeKilled = mustBeKilled
  return ScriptedEntity("Far", { "standard" }, 1, vec3(0, 0, 80), 1, vec4(0, 0, 0, 1), "chaser", 0, box(), script)
end
function prop(script)
  return ScriptedObject("platform", { "standard" }, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1), box(), {}, 0, script)
end
counter = enemy({ think = function() frames = frames + 1 end })
entities = { counter }
)" + GetParam().extra;
    make(script).lua.setTimeLimit(std::chrono::milliseconds(100));
    ::testing::internal::CaptureStderr();
    level->load(window.get());
    GetParam().drive(*level);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(level->lua["calls"].get<int>(), 1) << errors;
    std::size_t stops = 0;
    for (std::size_t at = errors.find("script time limit"); at != std::string::npos;
         at = errors.find("script time limit", at + 1))
        ++stops;
    EXPECT_EQ(stops, 1u) << errors;
    EXPECT_NE(
        errors.find("stopped: it ran longer than the script time limit of 100 ms; it is not called again"),
        std::string::npos)
        << errors;
    // The rest goes on: the other enemy thinks every update, the trigger's other
    // callback runs, a stuck init leaves its system without a generator call.
    EXPECT_GE(level->lua["frames"].get<int>(), 2) << errors;
    ASSERT_TRUE(level->lua.dostring(std::string("goesOn = ") + GetParam().goesOn));
    EXPECT_TRUE(level->lua["goesOn"].get<bool>()) << GetParam().goesOn;
}

INSTANTIATE_TEST_SUITE_P(Callbacks, StoppedCallbackTest, ::testing::ValuesIn(kStoppedCallbacks),
                         [](const ::testing::TestParamInfo<StoppedCallbackCase>& info) {
                             return info.param.name;
                         });

// A think past the memory limit fails with Lua's memory error, named with the limit, on
// every update; the level and its other enemies go on. A few allocations, the last one
// past a small limit: how fast the machine is plays no part.
TEST_F(ScriptTimeLimitTest, AThinkPastTheMemoryLimitIsAScriptErrorAndPlayGoesOn) {
    constexpr std::size_t kLimit = std::size_t{8} << 20;
    make(std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
frames, hoarded = 0, 0
function box() return BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)) end
function enemy(think)
  return ScriptedEntity("Far", { "standard" }, 1, vec3(0, 0, 80), 1, vec4(0, 0, 0, 1), "chaser", 0, box(),
    { think = think })
end
entities = {
  enemy(function()
    local mib = string.rep("x", 1 << 20)
    hoard = mib .. mib .. mib .. mib .. mib .. mib .. mib .. mib .. mib
    hoarded = hoarded + 1
  end),
  enemy(function() frames = frames + 1 end),
}
)")
        .lua.setMemoryLimit(kLimit);
    ::testing::internal::CaptureStderr();
    level->load(window.get());
    for (int frame = 0; frame < 3; ++frame) level->update(16.0);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));
    EXPECT_EQ(level->lua["frames"].get<int>(), 3);
    EXPECT_EQ(level->lua["hoarded"].get<int>(), 0);
    std::size_t lines = 0;
    const std::string line = "think: not enough memory (the script memory limit of 8 MiB)";
    for (std::size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 3u) << errors;
    EXPECT_LE(level->lua.memoryUsed(), kLimit);
}

class ShippedLevelMemoryTest : public game_testing::LevelFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedLevelMemoryTest, ALoadedLevelUsesASmallPartOfTheMemoryLimit) {
    level = std::make_shared<Level>(std::string("../resources/level/") + GetParam());
    level->load(window.get());
    for (int frame = 0; frame < 30; ++frame) level->update(16.0);
    std::printf("memory peak of %s: %.1f MiB\n", GetParam(), static_cast<double>(level->lua.memoryPeak()) / (1 << 20));
    EXPECT_LT(level->lua.memoryPeak(), luabind::kScriptMemoryLimit / 16);
}

INSTANTIATE_TEST_SUITE_P(Levels, ShippedLevelMemoryTest, ::testing::Values("arena.lua", "platforms.lua", "tutorial.lua"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// The Level logger's critical line is what a player sees of a script stuck in library
// code; it goes to standard output, here moved to where the death test reads.
using ScriptTimeLimitDeathTest = ScriptTimeLimitTest;

TEST_F(ScriptTimeLimitDeathTest, AStuckMainChunkEndsTheGameWithTheCriticalLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            // Should the watchdog not end it, another line and code do.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(60));
                std::fprintf(stderr, "the stuck script was not ended\n");
                std::_Exit(3);
            }).detach();
            // The end skips every destructor: the script, read by then, first removes its
            // file and this process's directory. Then hours of backtracking inside string.find.
            make("os.remove('" + scripts.file("level.lua") + "') os.remove('" + scripts.path().string() +
                 "') " + R"(string.find(string.rep("a", 40), string.rep("a-", 40) .. "b"))");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "\\[Level\\] \\[critical\\] main chunk did not stop: it ran longer than the script time limit of 3000 ms "
        "inside library code or a finalizer, where the stop cannot reach it; the program ends");
}

}  // namespace
