#pragma once
// Lua errors are longjmps: one that unwinds C++ frames skips their destructors. Code of
// ours that may raise while C++ objects are alive (allocating, setting fields) runs
// through protect, which turns a Lua error into a C++ exception.

#include <lua.hpp>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace luabind::detail {

// Per thread, never freed: a message kept here is not lost to a longjmp.
std::string& pendingError();

// Pushes pendingError() and raises it.
[[noreturn]] void raisePending(lua_State* L);

// Throws std::runtime_error with the error value on top (popped).
[[noreturn]] void throwLuaError(lua_State* L);

template <class F>
int protectedBody(lua_State* L) {
    F& body = *static_cast<F*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    bool failed = false;
    try {
        body(L);
    } catch (const std::exception& e) {
        pendingError() = e.what();
        failed = true;
    } catch (...) {
        pendingError() = "Unknown exception";
        failed = true;
    }
    if (failed) raisePending(L);
    return lua_gettop(L);
}

// Runs body(L) in a C function of its own (the caller's stack slots are out of its
// reach; it pushes what it needs); its last `results` values are left on the stack. A
// Lua error, or an exception of body, throws std::runtime_error with the message.
template <class F>
void protect(lua_State* L, int results, F&& body) {
    using Body = std::remove_reference_t<F>;
    lua_pushcfunction(L, &protectedBody<Body>);
    lua_pushlightuserdata(L, const_cast<std::remove_const_t<Body>*>(&body));
    if (lua_pcall(L, 1, results, 0) != LUA_OK) throwLuaError(L);
}

}  // namespace luabind::detail
