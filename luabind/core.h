#pragma once
// Per-state data shared by the state, its references and its C functions.

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace luabind {

// Receives the text of every script error (a failed load or run, an error in a callback).
using ErrorHandler = std::function<void(std::string_view message)>;
// Receives the line that ends the program when a script is stuck where it cannot be
// stopped; called on the watchdog's thread just before the process exits.
using OverrunHandler = std::function<void(std::string_view message)>;

// Writes the message and a line break to standard error.
void writeToStderr(std::string_view message);

// Most script time that one call from the game into a script may use before it is
// stopped with a script error: a script that never returns would otherwise freeze the
// game, which then draws no frames and sees no window events. Script time is the CPU
// time of the calling thread while it runs script code; the game's own functions that
// the script calls do not count. Real scripts return within a frame; the largest
// particle generator a script may ask for takes well under a second of it.
inline constexpr std::chrono::milliseconds kScriptTimeLimit{3000};
// A run that is still going this long past its limit is stuck inside library code,
// where the stop cannot reach it: the program ends.
inline constexpr std::chrono::milliseconds kOverrunGrace{2000};
// Wall-clock time in script code that also counts as over the limit, as a multiple of
// it: a script blocked without using CPU time (waiting on input) is stopped too.
inline constexpr int kWallClockFactor = 4;

// Most memory that the scripts of one state may hold (the state's own allocations:
// tables, strings, functions, coroutines, the binding's objects). A script allocation
// past it fails as Lua's own "not enough memory" error, a script error like any other;
// the game's own functions that a script calls are never refused (their growth counts,
// and the script's next allocation fails instead). The shipped levels hold well under
// 1 MiB; the largest particle generator a script may ask for peaks near 100 MiB, most
// of it vectors waiting for the collector.
inline constexpr std::size_t kScriptMemoryLimit = std::size_t{512} << 20;
// What one script error message may write: its head, then a note of its full length.
inline constexpr std::size_t kMaxMessageBytes = 4096;

// Lives as long as anything refers to the state; `L` becomes null when the state closes,
// which makes every reference still held inert.
//
// NOTE: the watchdog thread shares only what is atomic or guarded below with the
// state's own thread; it never reads the Lua state itself (it only arms a hook on it).
struct StateCore : std::enable_shared_from_this<StateCore> {
    lua_State* L = nullptr;
    ErrorHandler errorHandler = writeToStderr;
    std::atomic<long long> timeLimitMs{kScriptTimeLimit.count()};

    // Bytes the state holds now, and the most a script may make it hold; used only by
    // the state's own thread (through its allocator).
    std::size_t memoryUsed = 0;
    std::size_t memoryPeak = 0;
    std::size_t memoryLimit = static_cast<std::size_t>(-1);

    // The run going now, in one word that the state's thread writes with plain stores:
    // bit 0 is set while the innermost call is the game's (a bound function), not
    // script; bits 1 to 15 count the calls from the host into the script that are
    // running (0: none); the bits above number the outermost runs.
    static constexpr std::uint64_t kInHost = 1;
    static constexpr std::uint64_t kDepthOne = 2;
    static constexpr std::uint64_t kDepthMask = 0xfffe;
    static constexpr std::uint64_t kSerialOne = 0x10000;
    std::atomic<std::uint64_t> run{0};
    // The serial bits of a run that the watchdog found over its limit.
    std::atomic<std::uint64_t> stopSerial{0};
    // What the innermost run is called in the message that stops it ("think", "main
    // chunk"); null lets the message describe the function from the stack. Points only
    // at text that never changes or goes (literals, interned names): the watchdog reads it.
    std::atomic<const char*> running{nullptr};

    // Guards overrunHandler: set by the state's thread, called by the watchdog's.
    std::mutex overrunMutex;
    OverrunHandler overrunHandler = writeToStderr;

    // Guards `resumed` against the watchdog, which arms the stop on it.
    std::mutex threadMutex;
    // The coroutine that one of our calls resumed and that runs now; null for none.
    lua_State* resumed = nullptr;
    // The CPU clock of the thread that made the state, which runs its scripts.
    clockid_t cpuClock{};
    bool hasCpuClock = false;
    // Set once the state closes: its threads may be freed at any moment then.
    bool closing = false;
    // How often the time limit has raised its stop; the state's own thread only.
    std::uint64_t timeLimitStops = 0;

    // Lua steps its collector, and runs pending finalizers, inside allocations. It may
    // do so only in script code, where the time limit and the run's error handling
    // reach a finalizer: the game's own code holds it stopped. The state's thread only.
    // Set while we hold the collector that was running; it runs again with script code.
    bool gcHeld = false;
    // Set once the collector cannot step in the game's code until script code runs again
    // (held, or stopped by the script itself).
    bool gcQuiet = false;
    // Set when script code may have left the collector in debt (it allocated, or called
    // collectgarbage): then even a call that allocates nothing (pushing a known string)
    // could step it, so the game's code holds it from its start. Without that debt the
    // game's first allocation holds it.
    bool gcDirty = true;
    // Script code's allocations so far: a check of the collector that allocated nothing
    // itself leaves it owing nothing (see settle).
    std::uint64_t gcAllocations = 0;
    // Whether the script's pause lets a step leave the collector owing nothing: a pause
    // below it starts the next cycle owing at once (collectgarbage("setpause", 0)).
    bool gcPauseSettles = true;
    static constexpr int kSettlingPause = 150;

    void report(std::string_view message) const;
    static bool isScript(std::uint64_t word) { return (word & kDepthMask) != 0 && (word & kInHost) == 0; }
    // Whether script code (not the game's) is running now: its allocations are bounded.
    bool inScript() const { return isScript(run.load(std::memory_order_relaxed)); }
    // Where the game's code starts (a run ends, a bound call begins).
    void enterGame() {
        if (gcDirty) holdCollector();
    }
    // Where script code starts again (a run begins, a bound call returns).
    void enterScript() {
        if (gcQuiet) releaseCollector();
    }
    void holdCollector();
    void releaseCollector();
    // In script code, inside its protected call, where a raise unwinds nothing of ours:
    // lets the collector step now if it owes, so that the game's code that follows need
    // not hold it (holding it costs the collector its pace: a restart forgets its credit).
    void settle(lua_State* L);
    // After a call of Lua's in script code that checked the collector last of all and
    // made `made` allocations: the collector owes nothing when nothing else allocated.
    void settledAfter(std::uint64_t before, std::uint64_t made) {
        if (gcPauseSettles && gcAllocations - before == made) gcDirty = false;
    }
    bool overdue() const {
        const std::uint64_t now = run.load(std::memory_order_relaxed);
        return (now & kDepthMask) != 0 && stopSerial.load(std::memory_order_acquire) == (now & ~0xffffull);
    }
};

// The line that ends the program (see OverrunHandler), set from any thread.
void setOverrunHandler(StateCore* core, OverrunHandler handler);

// The same text for as long as the process lives, for `running`.
const char* internName(std::string_view name);

// Watches the runs of `core` from a thread of its own until unwatch; see ScriptRun.
void watch(StateCore* core);
void unwatch(StateCore* core);
// From now on the watchdog leaves the state's threads alone.
void markClosing(StateCore* core);

// Brackets one call from the host into the script. Costs a few plain stores: a
// watchdog thread samples which run is going and whether it is in script code, and
// only when a run has used up its script time arms a hook that stops it with a script
// error at its next instruction (naming `name`, or the function from the stack when
// empty). `name` must be a literal or interned (internName): the watchdog may read it.
// Brackets only the protected call itself (lua_pcall, lua_resume): code of the game's
// before and after it is the game's, whose allocations are never refused.
class ScriptRun {
public:
    // `name` is null or empty for none.
    ScriptRun(lua_State* L, const char* name) : core_(*static_cast<StateCore**>(lua_getextraspace(L))) {
        if (core_ == nullptr) return;
        const std::uint64_t was = core_->run.load(std::memory_order_relaxed);
        std::uint64_t now = (was & ~StateCore::kInHost) + StateCore::kDepthOne;
        if ((was & StateCore::kDepthMask) == 0) now += StateCore::kSerialOne;
        core_->run.store(now, std::memory_order_relaxed);
        restore_ = (now & ~0xffffull) | (was & 0xffff);
        savedName_ = core_->running.load(std::memory_order_relaxed);
        // An unnamed run right inside another (a resume inside a named call) keeps its name.
        if ((name != nullptr && *name != '\0') || (was & StateCore::kInHost) != 0)
            core_->running.store(name, std::memory_order_release);
        core_->enterScript();
    }
    ~ScriptRun() {
        if (core_ == nullptr) return;
        core_->run.store(restore_, std::memory_order_relaxed);
        core_->running.store(savedName_, std::memory_order_release);
        if (StateCore::isScript(restore_)) {
            core_->enterScript();
        } else {
            core_->enterGame();
        }
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

private:
    StateCore* core_;
    std::uint64_t restore_ = 0;
    const char* savedName_ = nullptr;
};

// Brackets a call from a script into the game: its time does not count against the
// script's limit (building a model or a shader may take long on a slow machine), its
// allocations are not refused, and the collector does not step in it. Live only
// around code that cannot raise a Lua error (see function.h); should one unwind past
// it all the same, the stop hook clears the mark at the next script instruction it
// sees (the watchdog arms it after a long run of "in the game's code").
class HostCall {
public:
    explicit HostCall(lua_State* L) : core_(*static_cast<StateCore**>(lua_getextraspace(L))) {
        if (core_ == nullptr) return;
        saved_ = core_->run.load(std::memory_order_relaxed);
        core_->run.store(saved_ | StateCore::kInHost, std::memory_order_relaxed);
        core_->enterGame();
    }
    ~HostCall() {
        if (core_ == nullptr) return;
        core_->run.store(saved_, std::memory_order_relaxed);
        if (core_->gcQuiet && StateCore::isScript(saved_)) core_->releaseCollector();
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    StateCore* core_;
    std::uint64_t saved_ = 0;
};

// Marks `co` as the coroutine that runs now, for the stop to reach it.
class ResumedThread {
public:
    ResumedThread(lua_State* L, lua_State* co);
    ~ResumedThread();
    ResumedThread(const ResumedThread&) = delete;
    ResumedThread& operator=(const ResumedThread&) = delete;

private:
    StateCore* core_;
    lua_State* saved_ = nullptr;
};

// The core of the state that owns `L` (any thread of it); null for a foreign state.
inline StateCore* coreOf(lua_State* L) {
    return *static_cast<StateCore**>(lua_getextraspace(L));
}

// How often the time limit has stopped script code of the state that owns `L` (0 for
// a foreign or closed state): a call during which it grew was stopped.
inline std::uint64_t timeLimitStops(lua_State* L) {
    const StateCore* core = L ? coreOf(L) : nullptr;
    return core ? core->timeLimitStops : 0;
}

// Arms the stop on `L`: its next instruction raises the time-limit error when its run
// is overdue (and only clears the hook otherwise). Callable from any thread.
void armStop(lua_State* L);

// Reports through the state's handler (standard error for a foreign state).
void reportError(lua_State* L, std::string_view message);

// Reports the error value at `index`: strings and numbers as their text, anything else
// as "unknown error". `status` is what the failed call returned: a memory error adds
// the limit it hit.
void reportErrorValue(lua_State* L, int index, int status = LUA_ERRRUN);

// At most kMaxMessageBytes of `message`, with its full length noted when it is cut.
std::string capMessage(std::string_view message);

}  // namespace luabind
