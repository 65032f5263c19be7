#pragma once

#include <lua.hpp>

namespace luabind {

// Puts the stack back to its height at construction, also when an exception leaves.
class StackRestore {
public:
    explicit StackRestore(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    StackRestore(lua_State* L, int top) : L_(L), top_(top) {}
    ~StackRestore() { lua_settop(L_, top_); }
    StackRestore(const StackRestore&) = delete;
    StackRestore& operator=(const StackRestore&) = delete;

private:
    lua_State* L_;
    int top_;
};

}  // namespace luabind
