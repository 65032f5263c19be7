// The bookkeeping of the script time limit costs a few plain stores per call: no call
// between the game and a script reads a clock (the watchdog thread reads them). This
// program counts the clock reads of the calling thread by standing in for
// clock_gettime, which std::chrono's clocks and the C library's callers go through.

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lua_fixture.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> reads{0};
std::atomic<pthread_t> countedThread;

using ClockGettime = int (*)(clockid_t, timespec*);

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
    static const auto next = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    if (counting.load(std::memory_order_relaxed) &&
        pthread_equal(pthread_self(), countedThread.load(std::memory_order_relaxed)))
        reads.fetch_add(1, std::memory_order_relaxed);
    return next(clock, time);
}

namespace {

constexpr int kCalls = 20000;

// Counts this thread's clock reads while `work` runs.
template <class Work>
long clockReadsOf(Work&& work) {
    countedThread = pthread_self();
    reads = 0;
    counting = true;
    work();
    counting = false;
    return reads.load();
}

TEST_F(LuaTest, CallsBetweenTheGameAndScriptsReadNoClock) {
    // The stand-in is the one that is called.
    EXPECT_EQ(clockReadsOf([] {
                  timespec now{};
                  clock_gettime(CLOCK_MONOTONIC, &now);
              }),
              1);
    lua.setFunction("add", [](double a, double b) { return a + b; });
    lua.setFunction("pushed", [](luabind::Table t) { t.set("x", 1); });
    run("function scripted(x) return x + 1 end");
    luabind::Ref scripted = lua["scripted"].get<luabind::Ref>();
    struct Case {
        const char* name;
        std::function<void()> work;
    } cases[] = {
        {"script calls the game",
         [&] { run("local s = 0 for i = 1, " + std::to_string(kCalls) + " do s = add(s, 1) end"); }},
        {"script calls the game, which sets a field",
         [&] { run("local t = {} for i = 1, " + std::to_string(kCalls) + " do pushed(t) end"); }},
        {"the game calls a script",
         [&] {
             for (int i = 0; i < kCalls; ++i) scripted.call<double>(i);
         }},
    };
    for (const Case& c : cases) {
        // A handful, for a run's start, not one or more a call.
        EXPECT_LT(clockReadsOf(c.work), kCalls / 100) << c.name;
    }
}

}  // namespace
