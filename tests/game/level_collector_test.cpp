// Lua's collector and the memory limit on a real level: a script that leaves finalizers
// pending with the collector tuned to run at every step, met by the game's own code
// (the load that stores the script's functions, level:spawnEntity called from show),
// never hangs or aborts the game there. A raising finalizer is a script error and play
// goes on; an endless one ends the game with the Level logger's critical line.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "game/level.h"
#include "tests/game/level_fixture.h"
#include "tests/support/test_levels.h"

namespace {

// Leaves 100 tables of garbage with the finalizer `gc`, the collector stopped while they
// are made and restarted, at pause 0 and step multiplier 1000, as the last act.
std::string armed(const char* gc) {
    return std::string("do collectgarbage('stop') local mt = { __gc = ") + gc +
           " } for i = 1, 100 do setmetatable({}, mt) end collectgarbage('setpause', 0) "
           "collectgarbage('setstepmul', 1000) collectgarbage('restart') end\n";
}

constexpr const char* kEnemy = R"(
function enemy(z)
  return ScriptedEntity("E", { "standard" }, 100, vec3(0, 0, z), 1, vec4(0, 0, 0, 1), "chaser", 0,
    BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), { think = function() end })
end
function hide() end
)";

// The main chunk arms the finalizers as its last act, so the load meets them; or show
// arms them and spawns 100 enemies, so level:spawnEntity does.
std::string levelScript(const char* gc, bool atLoad) {
    std::string script = std::string(testing_support::kMinimalLevel) + kEnemy;
    if (atLoad) {
        script +=
            "entities = { enemy(40), enemy(41), enemy(42) }\n"
            "function show() local t = {} for i = 1, 2000 do t[i] = { i } end end\n" +
            armed(gc);
    } else {
        // The descriptors are made first: between the arming and the end of the calls
        // only the game's code allocates.
        script +=
            "function show()\nlocal made, at = {}, vec3(0, 0, 40) for i = 1, 100 do made[i] = enemy(40 + i) "
            "end\n" +
            armed(gc) +
            "for i = 1, 100 do level:spawnEntity(made[i], at) end\n"
            "local t = {} for i = 1, 2000 do t[i] = { i } end\nend\n";
    }
    return script;
}

class LevelCollectorTest : public game_testing::LevelFixture, public ::testing::WithParamInterface<bool> {};

std::string where(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "AtTheLoad" : "InSpawnEntityFromShow";
}

// Each finalizer's error is reported as a script error; the level loads and runs.
TEST_P(LevelCollectorTest, ARaisingFinalizerIsAScriptErrorAndPlayGoesOn) {
    ::testing::internal::CaptureStderr();
    Level& l = loaded(levelScript("function() error('finalizer') end", GetParam()));
    for (int i = 0; i < 10; ++i) l.update(16);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Running));
    EXPECT_NE(errors.find("error in __gc metamethod ("), std::string::npos) << errors;
    EXPECT_EQ(errors.find("PANIC"), std::string::npos) << errors;
}

// An endless finalizer ends the game with the critical line, naming the run it met.
class LevelCollectorDeathTest : public LevelCollectorTest {};

TEST_P(LevelCollectorDeathTest, AnEndlessFinalizerEndsTheGameWithTheCriticalLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            // Should the game hang where the watchdog cannot see it, another line and code.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(30));
                std::fprintf(stderr, "the endless finalizer was not ended\n");
                std::_Exit(3);
            }).detach();
            Level& l = make(levelScript("function() while true do end end", GetParam()));
            // The end skips every destructor: the script, read by now, goes with its
            // directory first.
            std::filesystem::remove_all(scripts.path());
            l.lua.setTimeLimit(std::chrono::milliseconds(300));
            l.load(window.get());
            for (int i = 0; i < 10; ++i) l.update(16);
            std::fprintf(stderr, "no finalizer ran\n");
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "\\[Level\\] \\[critical\\] show did not stop: it ran longer than the script time limit of 300 ms "
        "inside library code or a finalizer, where the stop cannot reach it; the program ends");
}

INSTANTIATE_TEST_SUITE_P(Where, LevelCollectorTest, ::testing::Bool(), where);
INSTANTIATE_TEST_SUITE_P(Where, LevelCollectorDeathTest, ::testing::Bool(), where);

}  // namespace
