#pragma once
// Per-state data shared by the state, its references and its C functions.

#include <lua.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace luabind {

// Receives the text of every script error (a failed load or run, an error in a callback).
using ErrorHandler = std::function<void(std::string_view message)>;

// Writes the message and a line break to standard error.
void writeToStderr(std::string_view message);

// Longest that one call from the game into a script may run before it is stopped with a
// script error: a script that never returns would otherwise freeze the game, which
// then draws no frames and sees no window events. Real scripts return within a frame.
inline constexpr std::chrono::milliseconds kScriptTimeLimit{3000};

// Lives as long as anything refers to the state; `L` becomes null when the state closes,
// which makes every reference still held inert.
struct StateCore : std::enable_shared_from_this<StateCore> {
    lua_State* L = nullptr;
    ErrorHandler errorHandler = writeToStderr;
    std::chrono::milliseconds timeLimit = kScriptTimeLimit;
    // The outermost call from the host that is running now (depth 0: none), when it
    // must end, and what it is called in the message that stops it.
    int runDepth = 0;
    std::chrono::steady_clock::time_point deadline;
    std::string running;

    void report(std::string_view message) const;
};

// Checks the running call against its deadline every few thousand instructions; set
// once on the main thread, which every coroutine copies.
void installTimeLimit(lua_State* L);

// Brackets one call from the host into the script; the outermost one starts the clock.
// `name` says what runs ("think", "main chunk"); empty lets the message describe the
// function from the stack.
class ScriptRun {
public:
    ScriptRun(lua_State* L, std::string_view name);
    ~ScriptRun();
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

private:
    StateCore* core_;
};

// Brackets a call from a script into the game: its time does not count against the
// script's limit (building a model or a shader may take long on a slow machine).
class HostCall {
public:
    explicit HostCall(lua_State* L);
    ~HostCall();
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    StateCore* core_;
    std::chrono::steady_clock::time_point start_;
};

// The core of the state that owns `L` (any thread of it); null for a foreign state.
inline StateCore* coreOf(lua_State* L) {
    return *static_cast<StateCore**>(lua_getextraspace(L));
}

// Reports through the state's handler (standard error for a foreign state).
void reportError(lua_State* L, std::string_view message);

// Reports the error value at `index`: strings and numbers as their text, anything else
// as "unknown error".
void reportErrorValue(lua_State* L, int index);

}  // namespace luabind
