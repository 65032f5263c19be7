// Lua steps its collector, and runs pending finalizers, inside allocations, and refuses
// allocations past the memory limit. Both may act only in script code, where a run's
// time limit and error handling reach them: never in the game's own code (pushing a
// callback's name and arguments, making references, storing functions, inside a bound
// call), whatever the script left behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "deadline.h"
#include "lua_fixture.h"
#include "luabind/lifeline.h"

namespace {

// Leaves `count` tables of garbage with the finalizer `gc` (Lua source of a function),
// and the collector tuned to collect at every step as much as it can, as a hostile
// level may leave it: stopped while the garbage is made, restarted as the last act.
std::string armFinalizers(const char* gc, int count = 100) {
    return std::string("collectgarbage('stop') local mt = { __gc = ") + gc + " } for i = 1, " +
           std::to_string(count) +
           " do setmetatable({}, mt) end collectgarbage('setpause', 0) collectgarbage('setstepmul', 1000) "
           "collectgarbage('restart')";
}

// A script run that allocates: the collector steps there.
const char* const kAllocate = "local t = {} for i = 1, 2000 do t[i] = { i } end";

struct CollectorTest : LuaTest {
    CollectorTest() {
        lua.setFunction("spawn", [this](luabind::Table t) {
            const int before = finalized();
            // A name that exists: pushing it allocates nothing but checks the collector.
            lua_pushstring(lua.get(), "think");
            lua_pop(lua.get(), 1);
            game(t);
            ranInside += finalized() - before;
        });
        run(R"(
            finalized = 0 outside = 0
            entity = { think = function(self, text) end }
            function count()
                finalized = finalized + 1
                -- Nothing below the finalizer: it runs in the game's code, outside any run.
                if debug.getinfo(2, "S") == nil then outside = outside + 1 end
            end)");
        entity = lua["entity"].get<luabind::Ref>();
    }
    int finalized() {
        lua_getglobal(lua.get(), "finalized");
        const int n = static_cast<int>(lua_tointeger(lua.get(), -1));
        lua_pop(lua.get(), 1);
        return n;
    }
    // What the game's code does with the state: every kind of allocation it makes.
    void game(const luabind::Table& t) {
        for (int i = 0; i < 300; ++i) {
            const std::string key = "k" + std::to_string(i);
            t.set(key, "value " + key);
            t.setGuardedFunction(key + "f", lifeline, [i] { return i; });
            luabind::Ref copy = t;
            lua_newtable(lua.get());
            lua_pushstring(lua.get(), key.c_str());
            lua_pop(lua.get(), 2);
        }
    }

    luabind::Ref entity;
    luabind::Lifeline lifeline;
    int ranInside = 0;  // finalizers that ran inside spawn's code
};

// The game's code between runs and inside a bound call allocates a lot after the script
// left finalizers pending and the collector eager: no finalizer runs there, and every
// one runs in the next script run that allocates.
TEST_F(CollectorTest, TheGamesCodeRunsNoFinalizer) {
    struct Case {
        const char* name;
        const char* leave;  // what the script does last
        std::function<void()> game;
    } cases[] = {
        // Growing a table steps nothing: the run ends with the collector in debt, and
        // pushing a name that exists allocates nothing but would step it.
        {"a call that allocates nothing, the collector in debt",
         "big = {} for i = 1, 100000 do big[i] = true end", [&] { entity.callMethod("think"); }},
        {"pushing a callback's name and arguments", "",
         [&] {
             for (int i = 0; i < 2000; ++i) entity.callMethod("think", "argument " + std::to_string(i));
         }},
        {"references, fields, stored functions and the raw API", "",
         [&] { game(luabind::Table(lua["entity"].get<luabind::Ref>())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("finalized = 0 outside = 0 " + armFinalizers("count") + " " + c.leave);
        c.game();
        EXPECT_EQ(finalized(), 0);
        run(kAllocate);
        EXPECT_GT(finalized(), 0);
        EXPECT_EQ(lua["outside"].get<int>(), 0);
        run("big = nil collectgarbage()");
    }
    // Inside a bound call, with the collector tuned or at its own pace but in debt: the
    // finalizers wait for the script to go on.
    for (const char* leave : {"",
                              "collectgarbage('setpause', 200) collectgarbage('setstepmul', 200) "
                              "local function grow() local t = {} for i = 1, 100000 do t[i] = true end end "
                              "grow()"}) {
        SCOPED_TRACE(leave);
        ranInside = 0;
        run("finalized = 0 " + armFinalizers("count") + " " + leave + " spawn(entity)");
        EXPECT_EQ(ranInside, 0);
        run("collectgarbage()");
        EXPECT_EQ(finalized(), 100);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A collector the script tuned to collect at every step, with many live tables and
// garbage left, does no work in the game's code: nothing is swept there, so what the
// state holds only grows while the game allocates.
TEST_F(CollectorTest, ATunedCollectorDoesNoWorkInTheGamesCode) {
    run("live = {} for i = 1, 20000 do live[i] = {} end for i = 1, 20000 do local garbage = { i } end "
        "collectgarbage('setpause', 0) collectgarbage('setstepmul', 1000)");
    const std::size_t before = lua.memoryUsed();
    for (int i = 0; i < 20; ++i) game(luabind::Table(lua["entity"].get<luabind::Ref>()));
    EXPECT_GE(lua.memoryUsed(), before);
    // The script's own allocations would now run a whole collection each: its cost.
    run("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)");
}

// A finalizer that raises is a script error where the script runs, never an abort of
// the game's code ("PANIC: unprotected error"): the run it surfaces in fails with it,
// and play goes on.
TEST_F(CollectorTest, ARaisingFinalizerIsAScriptErrorOfTheRunItMeets) {
    run(armFinalizers("function() error('finalizer') end"));
    for (int i = 0; i < 2000; ++i) entity.callMethod("think", "argument " + std::to_string(i));
    game(luabind::Table(lua["entity"].get<luabind::Ref>()));
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(lua.dostring(kAllocate, "=levels/gc.lua"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(startsWith(errors[0], "error in __gc metamethod (")) << errors[0];
    EXPECT_TRUE(contains(errors[0], "finalizer")) << errors[0];
    // Caught by the script like any error; the state goes on.
    run("repeat until pcall(collectgarbage) " + std::string(kAllocate));
}

// An endless finalizer left by the script ends the program with the designed line,
// naming the run it met (its time is charged there), wherever the game's code made the
// garbage due: between runs, during a load that stores the script's functions, inside a
// bound call. The deadline ends a child that hangs, with another line and code.
struct EndlessCase {
    const char* name;
    const char* run;  // the run the finalizer meets
    std::function<void(CollectorTest&)> game;
};
void PrintTo(const EndlessCase& c, std::ostream* os) {
    *os << c.name;
}

class EndlessFinalizerDeathTest : public ::testing::TestWithParam<EndlessCase> {};

struct EndlessFixture : CollectorTest {
    void TestBody() override {}
};

TEST_P(EndlessFinalizerDeathTest, EndsTheProgramWithTheDesignedLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EndlessCase& c = GetParam();
    EXPECT_EXIT(
        {
            EndlessFixture f;
            f.lua.setTimeLimit(std::chrono::milliseconds(200));
            f.run(std::string("function show() spawn(entity) ") + kAllocate + " end function finally() " +
                  kAllocate + " end");
            f.run(armFinalizers("function() while true do end end"));
            Deadline deadline(c.name, std::chrono::seconds(20), 3);
            c.game(f);
            f.lua["finally"].call();
            std::fprintf(stderr, "no finalizer ran\n");
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        std::string("^") + c.run +
            " did not stop: it ran longer than the script time limit of 200 ms inside "
            "library code or a finalizer");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndlessFinalizerDeathTest,
    ::testing::Values(
        EndlessCase{"BetweenRuns", "finally",
                    [](CollectorTest& f) {
                        for (int i = 0; i < 2000; ++i)
                            f.entity.callMethod("think", "argument " + std::to_string(i));
                    }},
        EndlessCase{"StoringTheScriptsFunctions", "finally",
                    [](CollectorTest& f) { f.game(luabind::Table(f.lua["entity"].get<luabind::Ref>())); }},
        EndlessCase{"InsideABoundCall", "show", [](CollectorTest& f) { f.lua["show"].call(); }}),
    [](const ::testing::TestParamInfo<EndlessCase>& info) { return std::string(info.param.name); });

// The memory limit met by the game's code: its reads of results and error values after
// a run (converting a number to text) and its pushes are never refused, whatever the
// script holds; the script's own allocations fail as before.
TEST_F(CollectorTest, TheGamesCodeIsNeverRefusedPastTheMemoryLimit) {
    lua.setFunction("full", [this] { lua.setMemoryLimit(1); });
    run(R"(
        function numberResult() full() return 98765.4321 end
        function numberError() full() error(12345.678) end
        entity.think = function(self) full() error(5.5) end)");
    EXPECT_EQ(lua["numberResult"].call<std::string>(), "98765.4321");
    lua.setMemoryLimit(luabind::kScriptMemoryLimit);
    EXPECT_FALSE(lua["numberError"].call());
    lua.setMemoryLimit(luabind::kScriptMemoryLimit);
    EXPECT_FALSE(entity.callMethod("think", "argument"));
    // The game's own work past the limit, then the script's.
    lua.setMemoryLimit(1);
    game(luabind::Table(lua["entity"].get<luabind::Ref>()));
    EXPECT_FALSE(lua.dostring(kAllocate, "=levels/grow.lua"));
    lua.setMemoryLimit(luabind::kScriptMemoryLimit);
    run(kAllocate);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "12345.678");
    EXPECT_EQ(errors[1], "5.5");
    EXPECT_EQ(errors[2], "levels/grow.lua: main chunk: not enough memory (the script memory limit of 0 MiB)");
}

// require loads as dofile and loadfile do: a FIFO on package.path is an error naming
// it, never a blocking open; and nothing loads native code.
TEST_F(CollectorTest, RequireReadsThroughTheCheckedOpenAndNoNativeCodeLoads) {
    const std::string dir = ::testing::TempDir() + "luabind_require_" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/pack").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo.lua").c_str(), 0600), 0);
    std::FILE* module = std::fopen((dir + "/pack/mod.lua").c_str(), "w");
    ASSERT_NE(module, nullptr);
    std::fputs("return select(2, ...)", module);
    std::fclose(module);
    lua.setGlobal("modules", dir + "/?.lua");
    {
        Deadline deadline("require of a FIFO", kNotStopped);
        run(R"(
            package.path = modules
            okFifo, fifo = pcall(require, "fifo")
            okMissing, missing = pcall(require, "absent")
            found = require("pack.mod")
            loadlib, cSearchers = type(package.loadlib), #package.searchers)");
    }
    std::remove((dir + "/fifo.lua").c_str());
    std::remove((dir + "/pack/mod.lua").c_str());
    ::rmdir((dir + "/pack").c_str());
    ::rmdir(dir.c_str());
    EXPECT_FALSE(lua["okFifo"].get<bool>());
    EXPECT_TRUE(contains(lua["fifo"].get<std::string>(), "error loading module 'fifo' from file '" + dir +
                                                             "/fifo.lua':\n\tcannot open " + dir +
                                                             "/fifo.lua: not a regular file (a FIFO)"))
        << lua["fifo"].get<std::string>();
    EXPECT_FALSE(lua["okMissing"].get<bool>());
    EXPECT_TRUE(contains(lua["missing"].get<std::string>(), "no file '" + dir + "/absent.lua'"))
        << lua["missing"].get<std::string>();
    EXPECT_EQ(lua["found"].get<std::string>(), dir + "/pack/mod.lua");
    EXPECT_EQ(lua["loadlib"].get<std::string>(), "nil");
    EXPECT_EQ(lua["cSearchers"].get<int>(), 2);
}

// The script's collectgarbage means what it says, the game's holds notwithstanding.
TEST_F(CollectorTest, TheScriptsCollectorControlsKeepTheirMeaning) {
    run("collectgarbage('stop')");
    game(luabind::Table(lua["entity"].get<luabind::Ref>()));
    run("stopped = collectgarbage('isrunning') collectgarbage('restart')");
    game(luabind::Table(lua["entity"].get<luabind::Ref>()));
    run("running = collectgarbage('isrunning') before = collectgarbage('count') collectgarbage() after = "
        "collectgarbage('count') stepped = collectgarbage('step', 1) pause = collectgarbage('setpause', "
        "150)");
    EXPECT_FALSE(lua["stopped"].get<bool>());
    EXPECT_TRUE(lua["running"].get<bool>());
    EXPECT_LT(lua["after"].get<double>(), lua["before"].get<double>());
    EXPECT_EQ(lua["pause"].get<int>(), 200);
    EXPECT_EQ(lua["stepped"].typeName(), "boolean");
}

// The line that ends the program may be replaced while the watchdog calls it: the
// handler is set from another thread all the while a stuck run reaches its end (the
// thread sanitizer sees a race there unless the two are ordered).
TEST(CollectorDeathTest, TheOverrunHandlerIsSetWhileTheWatchdogCallsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            luabind::State lua;
            lua.setTimeLimit(std::chrono::milliseconds(100));
            lua.dostring(
                R"(function match() return string.find(string.rep("a", 40), string.rep("a-", 40) .. "b") end)");
            std::atomic<bool> started{false};
            std::thread setter([&] {
                for (long i = 0;; ++i) {
                    lua.setOverrunHandler([i](std::string_view line) {
                        std::fprintf(stderr, "handler %ld: %.*s\n", i % 2, static_cast<int>(line.size()),
                                     line.data());
                    });
                    started.store(true);
                }
            });
            setter.detach();
            while (!started.load()) std::this_thread::yield();
            Deadline deadline("stuck in library code", kNotStopped, 3);
            lua["match"].call();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "^handler [01]: match did not stop");
}

}  // namespace
