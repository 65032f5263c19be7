// The script limits on a real level: the largest particle generator a script may ask
// for is never stopped, also on a slow (sanitizer) build, since only the script's own
// time counts and the game's functions it calls (push_particle, noise) do not; it and
// the shipped levels use a small part of the memory limit; a script stuck where the
// stop cannot reach it ends the game with the Level logger's critical line.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <chrono>

#include <gtest/gtest.h>

#include "game/level.h"
#include "luabind/core.h"
#include "game/script/script_limits.h"
#include "tests/game/level_fixture.h"
#include "tests/support/test_levels.h"

namespace {

class ScriptTimeLimitTest : public game_testing::LevelFixture {};

// AddressSanitizer slows the script's own code (and the allocations it makes) several times
// over: the instrumented build checks the generator's memory, the plain one its time.
// gcc names the sanitizer with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif
constexpr auto kGeneratorTimeLimit = luabind::kScriptTimeLimit * (kAddressSanitizer ? 4 : 1);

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
