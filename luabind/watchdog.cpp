// The thread that enforces the script time limit. It wakes every few milliseconds and,
// for each state with a run going, charges the CPU time its thread used since the last
// look to that run when the run was in script code then. A run over its limit gets the
// stop hook armed (lua_sethook may be called from outside the running thread, as the
// Lua interpreter's own interrupt does); a run that goes on regardless for the grace
// period is stuck inside library code, and the program ends with a line that names it.

#include <lua.hpp>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "luabind/core.h"

namespace luabind {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTick{10};

double cpuMillis(const StateCore& core, Clock::time_point wall) {
    timespec now{};
    if (core.hasCpuClock && clock_gettime(core.cpuClock, &now) == 0)
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    return std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count();
}

// What the watchdog knows of one state's current run.
struct Sample {
    bool active = false;
    std::uint64_t serial = 0;
    double cpuAt = 0;
    Clock::time_point wallAt;
    double scriptCpuMs = 0;
    double scriptWallMs = 0;
};

// NOTE: read from this thread while the state's thread is stuck inside a C function
// for seconds, so its call stack holds still.
std::string describeStuck(const StateCore& core, lua_State* L) {
    std::string where;
    std::string entry = "a script function";
    lua_Debug ar;
    for (int level = 0; L != nullptr && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.what[0] == 'C') continue;
        if (where.empty() && ar.currentline > 0)
            where = std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
        entry = std::string("the function at ") + ar.short_src + ":" + std::to_string(ar.linedefined);
    }
    const std::string name = core.running == nullptr || *core.running == '\0' ? entry : std::string(core.running);
    return where + name + " did not stop: it ran longer than the script time limit of " +
           std::to_string(core.timeLimitMs.load(std::memory_order_relaxed)) +
           " ms inside library code or a finalizer, where the stop cannot reach it; the program ends";
}

class Watchdog {
public:
    static Watchdog& get() {
        // Never destroyed: its thread runs until the process ends.
        static Watchdog* watchdog = new Watchdog;
        return *watchdog;
    }

    void add(StateCore* core) {
        std::lock_guard lock(mutex_);
        cores_.push_back(core);
        samples_[core] = Sample{};
    }
    void markClosing(StateCore* core) {
        std::lock_guard lock(mutex_);
        core->closing = true;
    }
    void remove(StateCore* core) {
        std::lock_guard lock(mutex_);
        std::erase(cores_, core);
        samples_.erase(core);
    }

private:
    Watchdog() { std::thread([this] { run(); }).detach(); }

    [[noreturn]] void run() {
        while (true) {
            std::this_thread::sleep_for(kTick);
            std::lock_guard lock(mutex_);
            for (StateCore* core : cores_) check(*core, samples_[core]);
        }
    }

    static void check(StateCore& core, Sample& s) {
        const std::uint64_t run = core.run.load(std::memory_order_relaxed);
        const std::uint64_t serial = run & ~0xffffull;
        const bool host = (run & StateCore::kInHost) != 0;
        if ((run & StateCore::kDepthMask) == 0) {
            s.active = false;
            return;
        }
        const Clock::time_point wall = Clock::now();
        const double cpu = cpuMillis(core, wall);
        if (!s.active || s.serial != serial) {
            s = Sample{true, serial, cpu, wall, 0, 0};
            return;
        }
        if (!host) {
            s.scriptCpuMs += cpu - s.cpuAt;
            s.scriptWallMs += std::chrono::duration<double, std::milli>(wall - s.wallAt).count();
        }
        s.cpuAt = cpu;
        s.wallAt = wall;
        const double limit = static_cast<double>(core.timeLimitMs.load(std::memory_order_relaxed));
        const double wallLimit = limit * kWallClockFactor;
        if (s.scriptCpuMs < limit && s.scriptWallMs < wallLimit) return;
        // Armed again on every look: a script may have cleared the hook with the debug library.
        core.stopSerial.store(serial, std::memory_order_release);
        if (!core.closing) {
            std::lock_guard threadLock(core.threadMutex);
            armStop(core.L);
            if (core.resumed != nullptr) armStop(core.resumed);
        }
        const double grace = static_cast<double>(kOverrunGrace.count());
        if (s.scriptCpuMs >= limit + grace || s.scriptWallMs >= wallLimit + grace) {
            std::lock_guard threadLock(core.threadMutex);
            lua_State* stuck = core.closing ? nullptr : core.resumed != nullptr ? core.resumed : core.L;
            const std::string line = describeStuck(core, stuck);
            if (core.overrunHandler) core.overrunHandler(line);
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    std::mutex mutex_;
    std::vector<StateCore*> cores_;
    std::unordered_map<StateCore*, Sample> samples_;
};

}  // namespace

void watch(StateCore* core) {
    clockid_t clock{};
    core->hasCpuClock = pthread_getcpuclockid(pthread_self(), &clock) == 0;
    core->cpuClock = clock;
    Watchdog::get().add(core);
}

void markClosing(StateCore* core) {
    Watchdog::get().markClosing(core);
}

void unwatch(StateCore* core) {
    Watchdog::get().remove(core);
}

}  // namespace luabind
