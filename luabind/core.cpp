#include "luabind/core.h"
#include "luabind/protect.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace luabind {
namespace {

// The Lua function at the bottom of the running call: the one the host called.
std::string describeEntry(lua_State* L) {
    lua_Debug ar;
    std::string found = "a script function";
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (lua_getinfo(L, "S", &ar) && ar.what[0] != 'C')
            found = std::string("the function at ") + ar.short_src + ":" + std::to_string(ar.linedefined);
    }
    return found;
}

void pushStopMessage(lua_State* L, lua_Debug* ar, const StateCore& core) {
    std::string where;
    if (lua_getinfo(L, "Sl", ar) && ar->currentline > 0)
        where = std::string(ar->short_src) + ":" + std::to_string(ar->currentline) + ": ";
    const char* running = core.running.load(std::memory_order_relaxed);
    std::string name = running == nullptr || *running == '\0' ? describeEntry(L) : std::string(running);
    std::string message = where + name + " stopped: it ran longer than the script time limit of " +
                          std::to_string(core.timeLimitMs.load(std::memory_order_relaxed)) + " ms";
    // The game's push: a finalizer cannot raise in it past the strings above.
    HostCall host(L);
    lua_pushlstring(L, message.data(), message.size());
}

void stopHook(lua_State* L, lua_Debug* ar) {
    StateCore* core = coreOf(L);
    if (core != nullptr) {
        // Script code runs, so the game's call that set the mark is over: an error
        // unwound it without its end.
        const std::uint64_t now = core->run.load(std::memory_order_relaxed);
        if ((now & StateCore::kInHost) != 0) {
            core->run.store(now & ~StateCore::kInHost, std::memory_order_relaxed);
            core->enterScript();
        }
    }
    if (core == nullptr || !core->overdue()) {
        // Armed for a run that has ended since, or to look for a stale mark.
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    // Every further instruction of this thread stops too: a pcall loop that caught the
    // error is stopped at its next instruction, whatever its length.
    lua_sethook(L, stopHook, LUA_MASKCOUNT, 1);
    ++core->timeLimitStops;
    pushStopMessage(L, ar, *core);  // its strings are gone before the longjmp
    lua_error(L);
}

}  // namespace

void armStop(lua_State* L) {
    lua_sethook(L, stopHook, LUA_MASKCOUNT, 1);
}

const char* internName(std::string_view name) {
    // Never freed: the watchdog may read a name at any time until the process ends.
    static std::mutex mutex;
    static auto* names = new std::unordered_set<std::string>;
    std::lock_guard lock(mutex);
    return names->emplace(name).first->c_str();
}

void setOverrunHandler(StateCore* core, OverrunHandler handler) {
    std::lock_guard lock(core->overrunMutex);
    core->overrunHandler = handler ? std::move(handler) : OverrunHandler(writeToStderr);
}

void StateCore::holdCollector() {
    gcDirty = false;
    // Null while the state is made and once it closes: nothing to hold then.
    if (L == nullptr) return;
    gcQuiet = true;
    // Only a flag: safe from inside the allocator. Lua also clears it while a finalizer
    // runs and restores it afterwards; seen cleared then, it is not ours to restart.
    if (lua_gc(L, LUA_GCISRUNNING, 0) != 0) {
        lua_gc(L, LUA_GCSTOP, 0);
        gcHeld = true;
    }
}

void StateCore::releaseCollector() {
    gcQuiet = false;
    if (!gcHeld) return;
    gcHeld = false;
    // Also clears the debt the game's allocations ran up: they never pay for a collection.
    if (L != nullptr) lua_gc(L, LUA_GCRESTART, 0);
}

void StateCore::settle(lua_State* L) {
    if (!gcPauseSettles || !isScript(run.load(std::memory_order_relaxed))) return;
    const std::uint64_t before = gcAllocations;
    // A name Lua keeps for good: the push allocates nothing, and checks the collector.
    lua_pushliteral(L, "__gc");
    lua_pop(L, 1);
    settledAfter(before, 0);
}

ResumedThread::ResumedThread(lua_State* L, lua_State* co) : core_(coreOf(L)) {
    if (core_ == nullptr) return;
    std::lock_guard lock(core_->threadMutex);
    saved_ = core_->resumed;
    core_->resumed = co;
}

ResumedThread::~ResumedThread() {
    if (core_ == nullptr) return;
    std::lock_guard lock(core_->threadMutex);
    core_->resumed = saved_;
}

void writeToStderr(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string capMessage(std::string_view message) {
    if (message.size() <= kMaxMessageBytes) return std::string(message);
    return std::string(message.substr(0, kMaxMessageBytes)) +
           "... (message cut: " + std::to_string(message.size()) + " bytes in all)";
}

void StateCore::report(std::string_view message) const {
    if (!errorHandler) return;
    // Room for the note of a cut, or of the memory limit, on a message cut already.
    constexpr std::size_t kNoteBytes = 128;
    if (message.size() <= kMaxMessageBytes + kNoteBytes) {
        errorHandler(message);
    } else {
        errorHandler(capMessage(message));
    }
}

void reportError(lua_State* L, std::string_view message) {
    if (StateCore* core = coreOf(L)) {
        core->report(message);
    } else {
        writeToStderr(capMessage(message));
    }
}

void reportErrorValue(lua_State* L, int index, int status) {
    int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // Convert a copy: the value may be a key or a slot the caller still reads.
        lua_pushvalue(L, index);
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        // Only the head is copied: a script may raise a string of any length.
        std::string message = capMessage(std::string_view(text, len));
        lua_pop(L, 1);
        StateCore* core = coreOf(L);
        if (status == LUA_ERRMEM && core != nullptr && core->memoryLimit != static_cast<std::size_t>(-1))
            message += " (the script memory limit of " + std::to_string(core->memoryLimit >> 20) + " MiB)";
        reportError(L, message);
        return;
    }
    reportError(L, "unknown error");
}

}  // namespace luabind

namespace luabind::detail {

std::string& pendingError() {
    thread_local std::string text;
    return text;
}

void raisePending(lua_State* L) {
    const std::string& text = pendingError();
    lua_pushlstring(L, text.data(), text.size());
    lua_error(L);
    std::abort();  // lua_error does not return
}

void throwLuaError(lua_State* L) {
    std::string message = "unknown error";
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        message = capMessage(std::string_view(text, len));
    }
    lua_pop(L, 1);
    throw std::runtime_error(message);
}

}  // namespace luabind::detail
