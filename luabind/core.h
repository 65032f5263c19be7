#pragma once
// Per-state data shared by the state, its references and its C functions.

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string_view>

namespace luabind {

// Receives the text of every script error (a failed load or run, an error in a callback).
using ErrorHandler = std::function<void(std::string_view message)>;

// Writes the message and a line break to standard error.
void writeToStderr(std::string_view message);

// Lives as long as anything refers to the state; `L` becomes null when the state closes,
// which makes every reference still held inert.
struct StateCore : std::enable_shared_from_this<StateCore> {
    lua_State* L = nullptr;
    ErrorHandler errorHandler = writeToStderr;

    void report(std::string_view message) const;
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
