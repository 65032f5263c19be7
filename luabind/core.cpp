#include "luabind/core.h"

#include <cstdio>
#include <string>

namespace luabind {
namespace {

constexpr int kHookInstructions = 4096;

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
    std::string name = core.running.empty() ? describeEntry(L) : core.running;
    std::string message = where + name + " stopped: it ran longer than the script time limit of " +
                          std::to_string(core.timeLimit.count()) + " ms";
    lua_pushlstring(L, message.data(), message.size());
}

void timeLimitHook(lua_State* L, lua_Debug* ar) {
    StateCore* core = coreOf(L);
    bool expired = core != nullptr && core->runDepth > 0 && std::chrono::steady_clock::now() >= core->deadline;
    if (!expired) {
        if (lua_gethookcount(L) != kHookInstructions) installTimeLimit(L);
        return;
    }
    // From now on every instruction of this thread checks: a pcall loop that caught the
    // error is stopped at its next instruction, whatever its length.
    lua_sethook(L, timeLimitHook, LUA_MASKCOUNT, 1);
    pushStopMessage(L, ar, *core);  // its strings are gone before the longjmp
    lua_error(L);
}

}  // namespace

HostCall::HostCall(lua_State* L) : core_(coreOf(L)), start_(std::chrono::steady_clock::now()) {}

HostCall::~HostCall() {
    if (core_ != nullptr && core_->runDepth > 0) core_->deadline += std::chrono::steady_clock::now() - start_;
}

void installTimeLimit(lua_State* L) {
    lua_sethook(L, timeLimitHook, LUA_MASKCOUNT, kHookInstructions);
}

ScriptRun::ScriptRun(lua_State* L, std::string_view name) : core_(coreOf(L)) {
    if (core_ == nullptr) return;
    if (core_->runDepth++ == 0) {
        core_->deadline = std::chrono::steady_clock::now() + core_->timeLimit;
        core_->running = name;
    }
}

ScriptRun::~ScriptRun() {
    // The main thread may have been switched to checking every instruction.
    if (core_ != nullptr && --core_->runDepth == 0 && core_->L != nullptr) installTimeLimit(core_->L);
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
