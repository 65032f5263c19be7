#include "luabind/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
    lua.setGlobal("file", file);
    lua.setGlobal("chunk", precompiled());
    ASSERT_TRUE(lua.dostring(R"(
        f1, e1 = load(chunk, "c", "b")
        f2, e2 = load(chunk)
        f3, e3 = loadfile(file, "bt")
        ok4, e4 = pcall(dofile, file)
        text = load("return 7", "c", "b")()
        scoped = load("return y", "c", "t", { y = 8 })()
    )"));
    std::remove(file.c_str());
    for (const char* key : {"e1", "e2", "e3", "e4"})
        EXPECT_NE(lua[key].get<std::string>().find("attempt to load a binary chunk"), std::string::npos) << key;
    EXPECT_TRUE(lua["f1"].isNil());
    EXPECT_TRUE(lua["f3"].isNil());
    EXPECT_FALSE(lua["ok4"].get<bool>());
    EXPECT_EQ(lua["text"].get<int>(), 7);
    EXPECT_EQ(lua["scoped"].get<int>(), 8);
}

// Ends the test program with a message when a call has not returned in time: a script
// that the limit fails to stop would otherwise hang until CTest's timeout.
class Deadline {
public:
    Deadline(std::string what, std::chrono::seconds limit, int exitCode = EXIT_FAILURE)
        : thread_([this, what = std::move(what), limit, exitCode] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "%s: not stopped within %lld s\n", what.c_str(),
                               static_cast<long long>(limit.count()));
                  std::_Exit(exitCode);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

constexpr std::chrono::seconds kNotStopped{30};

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

void PrintTo(const TimeLimitCase& c, std::ostream* os) { *os << c.name; }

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
    )", "=levels/loop.lua"));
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
        EXPECT_NE(errors.back().find(c.expected), std::string::npos) << errors.back() << " (expected " << c.expected << ")";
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
                      TimeLimitCase{"ResumedCoroutine", "resumed", "levels/loop.lua:11: resumed stopped"}),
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
        done = true)", "=level.lua"));
    EXPECT_TRUE(lua["done"].get<bool>());
    EXPECT_TRUE(lua["initialised"].get<bool>());
    EXPECT_TRUE(errors.empty()) << errors.front();

    EXPECT_FALSE(lua.dostring("busyBuild({ init = function(self) while true do end end })", "=level.lua"));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("level.lua:1: init stopped: it ran longer than the script time limit of 200 ms"),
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
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100 * luabind::kWallClockFactor));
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
            lua.dostring(R"(function match() return string.find(string.rep("a", 40), string.rep("a-", 40) .. "b") end)",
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

}  // namespace
