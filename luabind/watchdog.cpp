// The thread that enforces the script time limit. It wakes every few milliseconds and,
// for each state with a run going, charges the CPU time its thread used since the last
// look to that run when the run was in script code then. A run over its limit gets the
// stop hook armed (lua_sethook may be called from outside the running thread, as the
// Lua interpreter's own interrupt does); a run that goes on regardless for the grace
// period after that is stuck inside library code, and the program ends with a line that
// names it. This thread reads only the atomics and the guarded fields of StateCore,
// never the Lua state: the state's thread may change it at any moment.
#include <lua.hpp>
#include <pthread.h>

#include <algorithm>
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
// The most wall-clock time one look charges: a longer gap means that the process did
// not run (stopped, as Ctrl+Z or a debugger does) or that this thread was not scheduled.
constexpr double kMaxLookMs = 5.0 * static_cast<double>(kTick.count());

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
    // Script time when the stop was first armed; negative while it is not.
    double armedCpuMs = -1;
    double armedWallMs = -1;
    // Wall-clock time the run has been marked as in the game's code without a break.
    double hostStreakMs = 0;
    double hostProbedAtMs = 0;
};

// The name is all this thread may read: the stack belongs to the running thread.
std::string describeStuck(const StateCore& core) {
    const char* running = core.running.load(std::memory_order_acquire);
    const std::string name = running == nullptr || *running == '\0' ? "a script function" : std::string(running);
    return name + " did not stop: it ran longer than the script time limit of " +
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
            s = Sample{};
            s.active = true;
            s.serial = serial;
            s.cpuAt = cpu;
            s.wallAt = wall;
            return;
        }
        const double wallStep =
            std::min(std::chrono::duration<double, std::milli>(wall - s.wallAt).count(), kMaxLookMs);
        const double limit = static_cast<double>(core.timeLimitMs.load(std::memory_order_relaxed));
        if (host) {
            // A mark left by an error that unwound the game's call would switch the limit
            // off for good: after a limit's worth of it, the stop hook checks the mark at
            // the next script instruction (a call of the game's that really is that long
            // runs none, and the hook only clears itself afterwards).
            s.hostStreakMs += wallStep;
            if (s.hostStreakMs - s.hostProbedAtMs >= limit) {
                s.hostProbedAtMs = s.hostStreakMs;
                arm(core);
            }
        } else {
            s.hostStreakMs = s.hostProbedAtMs = 0;
            s.scriptCpuMs += std::max(cpu - s.cpuAt, 0.0);
            s.scriptWallMs += wallStep;
        }
        s.cpuAt = cpu;
        s.wallAt = wall;
        const double wallLimit = limit * kWallClockFactor;
        if (s.scriptCpuMs < limit && s.scriptWallMs < wallLimit) return;
        // Armed again on every look: a script may have cleared the hook with the debug library.
        core.stopSerial.store(serial, std::memory_order_release);
        if (s.armedCpuMs < 0) {
            s.armedCpuMs = s.scriptCpuMs;
            s.armedWallMs = s.scriptWallMs;
        }
        arm(core);
        const double grace = static_cast<double>(kOverrunGrace.count());
        if (s.scriptCpuMs - s.armedCpuMs >= grace || s.scriptWallMs - s.armedWallMs >= grace) {
            const std::string line = describeStuck(core);
            {
                std::lock_guard handlerLock(core.overrunMutex);
                if (core.overrunHandler) core.overrunHandler(line);
            }
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    static void arm(StateCore& core) {
        if (core.closing) return;
        std::lock_guard threadLock(core.threadMutex);
        armStop(core.L);
        if (core.resumed != nullptr) armStop(core.resumed);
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
