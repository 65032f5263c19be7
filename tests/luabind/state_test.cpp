#include "luabind/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "deadline.h"
#include "luabind/lifeline.h"

namespace {

// A state whose errors are collected instead of written to standard error.
struct StateTest : ::testing::Test {
    StateTest() {
        lua.setErrorHandler([this](std::string_view m) { errors.emplace_back(m); });
    }
    ~StateTest() override { EXPECT_EQ(lua_gettop(lua.get()), 0) << "unbalanced stack"; }

    luabind::State lua;
    std::vector<std::string> errors;
};

TEST_F(StateTest, StandardLibrariesAreOpen) {
    ASSERT_TRUE(
        lua.dostring("ok = type(io.write) == 'function' and type(os.time) == 'function' and "
                     "type(utf8.char) == 'function' and type(debug.traceback) == 'function' and "
                     "type(coroutine.wrap) == 'function' and type(package.path) == 'string'"));
    EXPECT_TRUE(lua["ok"].get<bool>());
}

TEST_F(StateTest, BooleansAreFalseOnlyForNilAndFalse) {
    ASSERT_TRUE(lua.dostring("debug.opengl = 0; debug.bullet = false; debug.empty = ''"));
    EXPECT_TRUE(lua["debug"]["opengl"].get<bool>());
    EXPECT_FALSE(lua["debug"]["bullet"].get<bool>());
    EXPECT_TRUE(lua["debug"]["empty"].get<bool>());
    EXPECT_FALSE(lua["debug"]["missing"].get<bool>());
    EXPECT_FALSE(lua["nothing"]["at"]["all"].get<bool>());
}

TEST_F(StateTest, NumbersIntegersAndStringsFollowTheReadRules) {
    ASSERT_TRUE(lua.dostring(R"(window = { width = 800.0, height = "600", fov = "45.5", name = 7, big = 2^40,
                                         half = 800.5, title = "Tollvane" })"));
    EXPECT_EQ(lua["window"]["width"].get<int>(), 800);
    EXPECT_EQ(lua["window"]["height"].get<int>(), 600);
    EXPECT_DOUBLE_EQ(lua["window"]["fov"].get<double>(), 45.5);
    EXPECT_DOUBLE_EQ(lua["window"]["half"].get<double>(), 800.5);
    EXPECT_EQ(lua["window"]["name"].get<std::string>(), "7");
    EXPECT_EQ(lua.path("window.title").get<std::string>(), "Tollvane");
    EXPECT_EQ(lua["window"]["big"].get<long long>(), 1LL << 40);
    EXPECT_THROW(lua["window"]["big"].get<int>(), luabind::TypeError);  // outside 32 bits
    // The integer read must not have turned the number into a string in place.
    EXPECT_EQ(lua["window"]["name"].typeName(), "number");
}

TEST_F(StateTest, DefaultsApplyOnlyToNil) {
    ASSERT_TRUE(lua.dostring("script = { kind = 5, sticky = 'no' }"));
    EXPECT_EQ(lua["script"]["kind"].getOr(3), 5);
    EXPECT_EQ(lua["script"]["missing"].getOr(3), 3);
    EXPECT_TRUE(lua["script"]["mustBeKilled"].getOr(true));
    EXPECT_THROW(lua["script"]["sticky"].getOr(1), luabind::TypeError);
}

TEST_F(StateTest, MismatchNamesPathAndTypes) {
    ASSERT_TRUE(lua.dostring("window = { width = 800.5, title = {} }; camera = 3"));
    auto message = [](auto read) {
        try {
            read();
        } catch (const luabind::TypeError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { lua["window"]["width"].get<int>(); }),
              "type mismatch at window.width: expected integer, got number (800.5)");
    EXPECT_EQ(message([&] { lua["window"]["title"].get<std::string>(); }),
              "type mismatch at window.title: expected string, got table");
    EXPECT_EQ(message([&] { lua["camera"]["fov"].get<double>(); }),
              "type mismatch at camera.fov: expected number, got nil");
    EXPECT_EQ(message([&] { lua["missing"]["height"].get<double>(); }),
              "type mismatch at missing.height: expected number, got nil");
}

TEST_F(StateTest, MetamethodErrorsInReadsThrowInsteadOfAborting) {
    ASSERT_TRUE(lua.dostring("t = setmetatable({}, { __index = function() error('boom') end })"));
    EXPECT_THROW(lua["t"]["x"].get<int>(), std::runtime_error);
}

TEST_F(StateTest, LoadAndRunErrorsAreReportedAndPlayGoesOn) {
    EXPECT_FALSE(lua.dofile("no/such/config.lua"));
    EXPECT_FALSE(lua.dostring("x = ", "=broken"));
    EXPECT_FALSE(lua.dostring("before = 1; error('stop here'); after = 2", "=run"));
    EXPECT_FALSE(lua.dostring("error({})"));
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("no/such/config.lua"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("broken"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("stop here"), std::string::npos) << errors[2];
    EXPECT_NE(errors[3].find("unknown error"), std::string::npos) << errors[3];
    EXPECT_EQ(lua["before"].get<int>(), 1);
    EXPECT_TRUE(lua["after"].isNil());
}

TEST_F(StateTest, DofileRunsAFile) {
    std::string file = ::testing::TempDir() + "luabind_state_test_config.lua";
    std::ofstream(file) << "window = { width = 1280 }\n";
    EXPECT_TRUE(lua.dofile(file));
    std::remove(file.c_str());
    EXPECT_EQ(lua["window"]["width"].get<int>(), 1280);
    EXPECT_TRUE(errors.empty());
}

TEST(StateDefaultHandler, WritesMessageAndLineBreakToStderr) {
    luabind::State lua;
    ::testing::internal::CaptureStderr();
    lua.dostring("error('config broke', 0)");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "config broke\n");
}

// Lua bytecode that loads but is not source: what `luac` or string.dump gives.
std::string precompiled() {
    luabind::State source;
    source.dostring("chunk = string.dump(function() x = 1 end)");
    return source["chunk"].get<std::string>();
}

TEST_F(StateTest, PrecompiledChunksAreRefusedNamingTheFile) {
    std::string file = ::testing::TempDir() + "luabind_state_test_binary.lua";
    std::ofstream(file, std::ios::binary) << precompiled();
    EXPECT_FALSE(lua.dofile(file));
    std::remove(file.c_str());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], file + ": refused: a precompiled Lua chunk, not Lua source text");
    EXPECT_TRUE(lua["x"].isNil());
    EXPECT_FALSE(lua.dostring(precompiled(), "=binary"));
    EXPECT_EQ(errors.back(), "=binary: refused: a precompiled Lua chunk, not Lua source text");
}

// The script's own loaders take text only too, whatever mode the script asks for.
TEST_F(StateTest, ScriptLoadersTakeTextOnly) {
    std::string file = ::testing::TempDir() + "luabind_state_test_binary_script.lua";
    std::ofstream(file, std::ios::binary) << precompiled();
    // require finds modules through package.path: one precompiled, one source.
    const std::string dir = ::testing::TempDir();
    std::ofstream(dir + "luabind_state_test_binary_module.lua", std::ios::binary) << precompiled();
    std::ofstream(dir + "luabind_state_test_text_module.lua") << "return 9\n";
    lua.setGlobal("file", file);
    lua.setGlobal("chunk", precompiled());
    lua.setGlobal("modules", dir + "?.lua");
    ASSERT_TRUE(lua.dostring(R"(
        f1, e1 = load(chunk, "c", "b")
        f2, e2 = load(chunk)
        f3, e3 = loadfile(file, "bt")
        ok4, e4 = pcall(dofile, file)
        package.path = modules
        ok5, e5 = pcall(require, "luabind_state_test_binary_module")
        text = load("return 7", "c", "b")()
        scoped = load("return y", "c", "t", { y = 8 })()
        module = require("luabind_state_test_text_module")
    )"));
    std::remove(file.c_str());
    std::remove((dir + "luabind_state_test_binary_module.lua").c_str());
    std::remove((dir + "luabind_state_test_text_module.lua").c_str());
    EXPECT_FALSE(lua["ok5"].get<bool>());
    EXPECT_EQ(lua["module"].get<int>(), 9);
    for (const char* key : {"e1", "e2", "e3", "e4", "e5"})
        EXPECT_NE(lua[key].get<std::string>().find("attempt to load a binary chunk"), std::string::npos)
            << key;
    EXPECT_TRUE(lua["f1"].isNil());
    EXPECT_TRUE(lua["f3"].isNil());
    EXPECT_FALSE(lua["ok4"].get<bool>());
    EXPECT_EQ(lua["text"].get<int>(), 7);
    EXPECT_EQ(lua["scoped"].get<int>(), 8);
}

// Spins for `ms` of CPU time of this thread, the way a slow bound function works.
void busyFor(std::chrono::milliseconds ms) {
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms.count());
}

// A script that never returns is stopped at the time limit with an error naming what
// ran; the state stays usable for the next call. `how` names the global function to
// call unless it is one of the special cases below.
struct TimeLimitCase {
    const char* name;
    const char* how;
    const char* expected;  // part of the message
};

void PrintTo(const TimeLimitCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeLimitTest : public StateTest, public ::testing::WithParamInterface<TimeLimitCase> {};

TEST_P(TimeLimitTest, EndlessScriptIsStoppedAndTheStateGoesOn) {
    const TimeLimitCase& c = GetParam();
    lua.setTimeLimit(std::chrono::milliseconds(200));
    ASSERT_TRUE(lua.dostring(R"(
        entity = { think = function(self, dt) while true do end end }
        function victory() local n = 0 while true do n = n + 1 end end
        function guarded() while true do pcall(function() while true do end end) end end
        co = coroutine.create(function() while true do end end)
        lookup = setmetatable({}, { __index = function() while true do end end })
        function unhooked() debug.sethook() while true do end end
        function unhooking() while true do debug.sethook() end end
        function ownHook() debug.sethook(function() end, "", 1) while true do end end
        function wrapped() coroutine.wrap(function() while true do end end)() end
        function resumed() coroutine.resume(coroutine.create(function() while true do end end)) end
        function original() local _, resume = debug.getupvalue(coroutine.resume, 1); (resume or coroutine.resume)(coroutine.create(function() while true do end end)) end
        function originalWrap() local f = coroutine.wrap(function() while true do end end) local _, inner = debug.getupvalue(f, 1) if type(inner) == "function" then inner() else f() end end
    )",
                             "=levels/loop.lua"));
    const std::string how = c.how;
    {
        Deadline deadline(c.name, kNotStopped);
        if (how == "main") {
            EXPECT_FALSE(lua.dostring("x = 1\nwhile true do end", "=levels/main.lua"));
        } else if (how == "think") {
            luabind::Ref entity = lua["entity"].get<luabind::Ref>();
            EXPECT_FALSE(entity.callMethod("think", 16.0));
        } else if (how == "held") {
            EXPECT_FALSE(lua["victory"].get<luabind::Ref>().call<void>());
        } else if (how == "index") {
            EXPECT_THROW(lua["lookup"]["key"].get<int>(), std::runtime_error);
        } else {
            EXPECT_FALSE(lua[how].call<void>());
        }
    }
    if (how != "index") {
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.back().find(c.expected), std::string::npos)
            << errors.back() << " (expected " << c.expected << ")";
        EXPECT_NE(errors.back().find("stopped: it ran longer than the script time limit of 200 ms"),
                  std::string::npos)
            << errors.back();
    }
    errors.clear();
    EXPECT_TRUE(lua.dostring("after = 2"));
    EXPECT_EQ(lua["after"].get<int>(), 2);
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLimitTest,
    ::testing::Values(TimeLimitCase{"MainChunk", "main", "levels/main.lua:2: main chunk stopped"},
                      TimeLimitCase{"Method", "think", "levels/loop.lua:2: think stopped"},
                      TimeLimitCase{"Global", "victory", "levels/loop.lua:3: victory stopped"},
                      TimeLimitCase{"CaughtByPcall", "guarded", "guarded stopped"},
                      TimeLimitCase{"Coroutine", "co", "levels/loop.lua:5: co stopped"},
                      TimeLimitCase{"HeldFunction", "held", "the function at levels/loop.lua:3 stopped"},
                      TimeLimitCase{"IndexMetamethod", "index", ""},
                      TimeLimitCase{"HookRemoved", "unhooked", "levels/loop.lua:7: unhooked stopped"},
                      TimeLimitCase{"HookRemovedAgainAndAgain", "unhooking", "unhooking stopped"},
                      TimeLimitCase{"OwnHook", "ownHook", "levels/loop.lua:9: ownHook stopped"},
                      TimeLimitCase{"WrappedCoroutine", "wrapped", "levels/loop.lua:10: wrapped stopped"},
                      TimeLimitCase{"ResumedCoroutine", "resumed", "levels/loop.lua:11: resumed stopped"},
                      // Lua's own resume, should a script find it behind ours.
                      TimeLimitCase{"OriginalResume", "original", "levels/loop.lua:12: original stopped"},
                      TimeLimitCase{"OriginalWrap", "originalWrap",
                                    "levels/loop.lua:13: originalWrap stopped"}),
    [](const ::testing::TestParamInfo<TimeLimitCase>& info) { return std::string(info.param.name); });

// Time spent in the game's own functions does not count against the script, also when
// they call back into it; a stop names the callback that ran long, not the outer run.
TEST_F(StateTest, TimeInBoundFunctionsDoesNotCount) {
    lua.setTimeLimit(std::chrono::milliseconds(200));
    lua.setFunction("slowBuild", [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    lua.setFunction("busyBuild", [](luabind::Ref script) {
        busyFor(std::chrono::milliseconds(300));
        script.callMethod("init");
    });
    Deadline deadline("bound functions", kNotStopped);
    EXPECT_TRUE(lua.dostring(R"(
        for i = 1, 4 do slowBuild() end
        busyBuild({ init = function(self) initialised = true end })
        busyBuild({ init = function(self) initialised = true end })
        done = true)",
                             "=level.lua"));
    EXPECT_TRUE(lua["done"].get<bool>());
    EXPECT_TRUE(lua["initialised"].get<bool>());
    EXPECT_TRUE(errors.empty()) << errors.front();

    EXPECT_FALSE(lua.dostring("busyBuild({ init = function(self) while true do end end })", "=level.lua"));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(
        errors.front().find("level.lua:1: init stopped: it ran longer than the script time limit of 200 ms"),
        std::string::npos)
        << errors.front();
}

// Script time is what the limit counts: a script waiting without using the processor
// (here in a library function that sleeps) is stopped at a few times the limit.
TEST_F(StateTest, AScriptThatWaitsIsStoppedByTheClock) {
    lua.setTimeLimit(std::chrono::milliseconds(100));
    Deadline deadline("waiting script", kNotStopped);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lua.dostring("while true do os.execute('sleep 0.05') end", "=wait.lua"));
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(100 * luabind::kWallClockFactor));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("main chunk stopped"), std::string::npos) << errors.back();
}

// Inside library code the stop cannot reach the script: the program ends with a line
// that names the function and the limit instead of hanging for ever. The pattern would
// run for hours: the deadline ends a child that the watchdog fails to end, with
// another line and code.
TEST(StateTimeLimitDeathTest, StuckInLibraryCodeEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            luabind::State lua;
            lua.setTimeLimit(std::chrono::milliseconds(200));
            lua.dostring(
                R"(function match() return string.find(string.rep("a", 40), string.rep("a-", 40) .. "b") end)",
                "=levels/stuck.lua");
            Deadline deadline("stuck in library code", kNotStopped, 3);
            lua["match"].call<void>();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "^match did not stop: it ran longer than the script time limit of 200 ms inside "
        "library code or a finalizer, where the stop cannot reach it; the program ends");
}

// Lua runs finalizers with hooks off: an endless one when the state closes ends the
// program like a stuck library call, and a proper one still runs.
TEST(StateTimeLimitDeathTest, EndlessFinalizerAtCloseEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            luabind::State lua;
            lua.setTimeLimit(std::chrono::milliseconds(100));
            lua.dostring("keep = setmetatable({}, { __gc = function() while true do end end })");
            lua.close();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "a finalizer did not stop: it ran longer than the script time limit of 100 ms");
}

// A finalizer that raises never unwinds a bound call: the collector does not step in
// the game's code, so the error surfaces in the script, which can catch it. Whatever
// the game's code does there, every call succeeds, the time limit still stops the
// script, and what the calls made is destroyed. Cases: the game's code allocates
// through the binding, it allocates through the raw Lua API (past the binding's care),
// the call's result is pushed, and the game's code stores a function (guarded or not)
// whose callable holds an object with a destructor.
struct RaisingFinalizerCase {
    const char* name;
    const char* function;
};
void PrintTo(const RaisingFinalizerCase& c, std::ostream* os) {
    *os << c.name;
}

class RaisingFinalizerTest : public StateTest, public ::testing::WithParamInterface<RaisingFinalizerCase> {};

struct Point {
    float x = 0, y = 0, z = 0;
};
struct Counted {
    int* destroyed;
    ~Counted() { ++*destroyed; }
};
// Counts every copy made, as Counted counts what goes.
struct Tracked {
    Tracked(int* made, int* destroyed) : made(made), destroyed(destroyed) { ++*made; }
    Tracked(const Tracked& other) : made(other.made), destroyed(other.destroyed) { ++*made; }
    ~Tracked() { ++*destroyed; }
    int* made;
    int* destroyed;
};

TEST_P(RaisingFinalizerTest, AnErrorUnwindingABoundCallLeavesTheTimeLimitOnAndDestroysWhatItMade) {
    lua.setTimeLimit(std::chrono::milliseconds(200));
    int made = 0, destroyed = 0;
    // Counted as the game's code starts and ends: a raise inside it skips the end.
    int entered = 0, left = 0;
    struct Inside {
        int* left;
        ~Inside() { ++*left; }
    };
    lua.newClass<Point>("Point");
    lua.setFunction("position", [&] {
        ++entered;
        Inside inside{&left};
        return Point{1, 2, 3};
    });
    lua.setFunction("fill", [&](luabind::Table t) {
        ++entered;
        Counted counted{&destroyed};
        ++made;
        for (int i = 1; i <= 20; ++i) t.set("k" + std::to_string(i), "text " + std::to_string(made * 20 + i));
        ++left;
    });
    luabind::Lifeline lifeline;
    lua.setFunction("storeFunction", [&](luabind::Table t) {
        ++entered;
        t.setFunction("f", [tracked = Tracked(&made, &destroyed)] { return tracked.made != nullptr; });
        ++left;
    });
    lua.setFunction("storeGuardedFunction", [&](luabind::Table t) {
        ++entered;
        t.setGuardedFunction("f", lifeline,
                             [tracked = Tracked(&made, &destroyed)] { return tracked.made != nullptr; });
        ++left;
    });
    lua.setFunction("rawAllocate", [&] {
        ++entered;
        lua_newtable(lua.get());
        lua_pop(lua.get(), 1);
        ++left;
    });
    lua.setGlobal("call", GetParam().function);
    Deadline deadline(GetParam().name, kNotStopped);
    EXPECT_FALSE(lua.dostring(R"(
        -- The finalizers raise only while armed, inside a pcall: one may surface at any
        -- allocation of the script's own code.
        local f, t, mt = _G[call], {}, { __gc = function() if armed then error("finalizer") end end }
        local function make() setmetatable({}, mt) end
        local function armedCall(g, ...) armed = true local ok = pcall(g, ...) armed = false return ok end
        for i = 1, 20000 do make() end
        failed, raised = 0, 0
        for i = 1, 100000 do
            if not select(2, pcall(armedCall, f, t)) then failed = failed + 1 end
            if not select(2, pcall(armedCall, make)) then raised = raised + 1 end
        end
        armed = false
        while true do end)",
                              "=levels/gc.lua"));
    ASSERT_FALSE(errors.empty());
    EXPECT_GT(entered, 0);
    EXPECT_EQ(entered, left) << "a finalizer raised inside the game's code";
    EXPECT_GT(lua["raised"].getOr(0), 0) << "no finalizer raised in the script";
    EXPECT_NE(errors.back().find("main chunk stopped"), std::string::npos) << errors.back();
    // Closing frees millions of strings, slowly under the thread sanitizer.
    lua.setTimeLimit(luabind::kScriptTimeLimit);
    // What the script held is garbage now: a full collection runs what finalizers are
    // left (disarmed) and destroys what the calls made.
    ASSERT_TRUE(lua.dostring("armed = false collectgarbage()")) << errors.back();
    EXPECT_EQ(made, destroyed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RaisingFinalizerTest,
    ::testing::Values(RaisingFinalizerCase{"ThroughTheBinding", "fill"},
                      RaisingFinalizerCase{"ThroughTheRawApi", "rawAllocate"},
                      RaisingFinalizerCase{"PushingTheResult", "position"},
                      RaisingFinalizerCase{"StoringAFunction", "storeFunction"},
                      RaisingFinalizerCase{"StoringAGuardedFunction", "storeGuardedFunction"}),
    [](const ::testing::TestParamInfo<RaisingFinalizerCase>& info) { return std::string(info.param.name); });

// A script past the memory limit gets Lua's own memory error, reported as a script
// error naming what ran; the state goes on, and what the script let go counts no more.
TEST_F(StateTest, AScriptPastTheMemoryLimitFailsWithLuasMemoryError) {
    // Small, so that reaching it takes a few ms however slow the machine: the time limit,
    // which bounds the growth should the limit fail, stays far away.
    lua.setMemoryLimit(std::size_t{2} << 20);
    struct Case {
        const char* code;
        const char* reported;
    } cases[] = {
        {"t = {} local i = 0 while true do i = i + 1 t[i] = i end",
         "levels/grow.lua: main chunk: not enough memory (the script memory limit of 2 MiB)"},
        {"s = 'x' while true do s = s .. s end",
         "levels/grow.lua: main chunk: not enough memory (the script memory limit of 2 MiB)"},
        {"ok, seen = pcall(function() local t = {} while true do t[#t + 1] = {} end end) error(seen, 0)",
         "not enough memory"},
    };
    for (const auto& c : cases) {
        errors.clear();
        EXPECT_FALSE(lua.dostring(c.code, "=levels/grow.lua")) << c.code;
        ASSERT_EQ(errors.size(), 1u) << c.code;
        EXPECT_EQ(errors[0], c.reported);
        ASSERT_TRUE(lua.dostring("t = nil s = nil collectgarbage()"));
        EXPECT_LT(lua.memoryUsed(), std::size_t{1} << 20) << c.code;
    }
    ASSERT_TRUE(lua.dostring(
        "entity = { think = function(self) local t = {} while true do t[#t + 1] = {} end end }"));
    errors.clear();
    EXPECT_FALSE(lua["entity"].get<luabind::Ref>().callMethod("think"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "not enough memory (the script memory limit of 2 MiB)");
}

// The game's own code is never refused: its growth counts, and the script's next
// allocation fails instead.
TEST_F(StateTest, TheGamesAllocationsPastTheMemoryLimitAreNotRefused) {
    lua.setMemoryLimit(std::size_t{8} << 20);
    lua.setFunction("grow", [](luabind::Table t) {
        for (int i = 1; i <= 200000; ++i) t.set("k" + std::to_string(i), i);
    });
    EXPECT_FALSE(
        lua.dostring("t = {} grow(t) kept = 0 for k in pairs(t) do kept = kept + 1 end local more = {} for i "
                     "= 1, 1e6 do more[i] = i end",
                     "=grow.lua"));
    EXPECT_GT(lua.memoryUsed(), std::size_t{8} << 20);
    EXPECT_EQ(lua["kept"].get<int>(), 200000);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("not enough memory"), std::string::npos) << errors[0];
}

// One message writes at most its head and its length, whatever a script raises.
TEST_F(StateTest, LongErrorMessagesAreCut) {
    EXPECT_FALSE(lua.dostring("error(string.rep('x', 1 << 24), 0)"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              std::string(luabind::kMaxMessageBytes, 'x') + "... (message cut: 16777216 bytes in all)");
}

TEST(StateClose, RunsFinalizersOnceAndLeavesTheStateClosed) {
    luabind::State lua;
    int calls = 0;
    lua.setFunction("count", [&calls] { ++calls; });
    ASSERT_TRUE(lua.dostring("keep = setmetatable({}, { __gc = function() count() end })"));
    lua.close();
    lua.close();
    EXPECT_EQ(lua.get(), nullptr);
    EXPECT_EQ(calls, 1);
}

// Lua drops the errors of finalizers while a state closes: an object with a destructor
// that one of them asks for then is refused in the log instead of silently.
struct Held {
    std::string text = "held";
};

TEST(StateClose, AnObjectAFinalizerMakesWhileTheStateClosesIsRefusedInTheLog) {
    luabind::State lua;
    std::vector<std::string> errors;
    lua.setErrorHandler([&](std::string_view m) { errors.emplace_back(m); });
    lua.newClass<Held>("Held").constructor<>();
    ASSERT_TRUE(lua.dostring("keep = setmetatable({}, { __gc = function() made = Held() end })"));
    lua.close();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Held: not made: a finalizer asked for it while the Lua state was closing");
}

// Time in which the process did not run (stopped, as Ctrl+Z or a debugger does) is not
// charged: a short run stopped for longer than its limit and the grace together ends
// normally when the process goes on.
// Runs a short script, stopped for 3.5 s at its start by a process of its own, and
// ends the process: 0 when the script ran to its end.
[[noreturn]] void runStoppedScript() {
    int ready[2];
    if (pipe(ready) != 0) std::_Exit(4);
    const pid_t self = getpid();
    const pid_t controller = fork();
    if (controller == 0) {
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) _exit(1);
        kill(self, SIGSTOP);
        const timespec stopped{3, 500000000};
        nanosleep(&stopped, nullptr);
        kill(self, SIGCONT);
        _exit(0);
    }
    luabind::State lua;
    lua.setTimeLimit(std::chrono::milliseconds(200));
    lua.setFunction("stopMe", [&] {
        if (write(ready[1], "x", 1) != 1) std::_Exit(4);
    });
    const bool ok = lua.dostring(R"(
            -- Long enough for the watchdog to have looked at the run before the stop.
            local t = os.clock() while os.clock() - t < 0.03 do end
            stopMe()
            t = os.clock() while os.clock() - t < 0.1 do end)",
                                 "=stopped.lua");
    waitpid(controller, nullptr, 0);
    std::fprintf(stderr, ok ? "ran to its end\n" : "stopped\n");
    std::_Exit(ok ? 0 : 2);
}

TEST(StateTimeLimitDeathTest, TimeTheProcessWasStoppedIsNotCharged) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runStoppedScript(), ::testing::ExitedWithCode(0), "ran to its end");
}

}  // namespace
