#include "luabind/core.h"

#include <cstdio>
#include <string>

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
    std::string name = core.running == nullptr || *core.running == '\0' ? describeEntry(L) : std::string(core.running);
    std::string message = where + name + " stopped: it ran longer than the script time limit of " +
                          std::to_string(core.timeLimitMs.load(std::memory_order_relaxed)) + " ms";
    lua_pushlstring(L, message.data(), message.size());
}

void stopHook(lua_State* L, lua_Debug* ar) {
    StateCore* core = coreOf(L);
    if (core == nullptr || !core->overdue()) {
        // Armed for a run that has ended since.
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    // Every further instruction of this thread stops too: a pcall loop that caught the
    // error is stopped at its next instruction, whatever its length.
    lua_sethook(L, stopHook, LUA_MASKCOUNT, 1);
    pushStopMessage(L, ar, *core);  // its strings are gone before the longjmp
    lua_error(L);
}

}  // namespace

void armStop(lua_State* L) {
    lua_sethook(L, stopHook, LUA_MASKCOUNT, 1);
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

void StateCore::report(std::string_view message) const {
    if (errorHandler) errorHandler(message);
}

void reportError(lua_State* L, std::string_view message) {
    if (StateCore* core = coreOf(L)) {
        core->report(message);
    } else {
        writeToStderr(message);
    }
}

void reportErrorValue(lua_State* L, int index) {
    int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // Convert a copy: the value may be a key or a slot the caller still reads.
        lua_pushvalue(L, index);
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        std::string message(text, len);
        lua_pop(L, 1);
        reportError(L, message);
        return;
    }
    reportError(L, "unknown error");
}

}  // namespace luabind
