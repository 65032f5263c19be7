#include "luabind/call.h"

#include <string>

namespace luabind::detail {
namespace {

bool isCallable(lua_State* L, int index) {
    bool callable = luaL_getmetafield(L, index, "__call") != LUA_TNIL;
    if (callable) lua_pop(L, 1);
    return callable;
}

bool resume(lua_State* L, int fn, int nargs, int nresults, const char* name) {
    lua_State* co = lua_tothread(L, fn);
    lua_Debug active;
    if (lua_status(co) == LUA_OK && lua_getstack(co, 0, &active) == 0 && lua_gettop(co) == 0) {
        // Finished: its body is gone (lua_resume in 5.3 would take an argument for it).
        lua_settop(L, fn - 1);
        reportError(L, "cannot resume dead coroutine");
        return false;
    }
    // NOTE: the running thread, one that resumed another, or the main thread (a script may
    // store coroutine.running()): lua_resume would push onto a stack in use, or run the
    // main thread as a coroutine and mark the whole state dead.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* mainThread = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (co == L || co == mainThread || (lua_status(co) == LUA_OK && lua_getstack(co, 0, &active) != 0)) {
        lua_settop(L, fn - 1);
        reportError(L, "cannot resume non-suspended coroutine");
        return false;
    }
    if (!lua_checkstack(co, nargs + 1)) {
        lua_settop(L, fn - 1);
        reportError(L, "stack overflow resuming a coroutine");
        return false;
    }
    lua_xmove(L, co, nargs);
    int status;
    {
        ScriptRun run(L, name);
        ResumedThread mark(L, co);
        status = lua_resume(co, L, nargs);
    }
    if (status != LUA_OK && status != LUA_YIELD) {
        // Also a coroutine that died of an error, or one that is running.
        reportErrorValue(co, -1, status);
        lua_settop(co, 0);
        lua_settop(L, fn - 1);
        return false;
    }
    // The results of the body or the values yielded; the coroutine keeps none, so the
    // next resume hands its arguments to the pending yield.
    int count = lua_gettop(co);
    if (!lua_checkstack(L, count + nresults)) {
        lua_settop(co, 0);
        lua_settop(L, fn - 1);
        reportError(L, "stack overflow taking the results of a coroutine");
        return false;
    }
    lua_xmove(co, L, count);
    lua_remove(L, fn);
    lua_settop(L, fn - 1 + nresults);
    return true;
}

int getField(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

}  // namespace

void reportFailure(lua_State* L, int fn, int status) {
    reportErrorValue(L, -1, status);
    lua_settop(L, fn - 1);
}

void reportStackOverflow(lua_State* L) {
    reportError(L, "stack overflow calling a script");
}

void reportResultMismatch(lua_State* L, const char* name, const char* expected, int index) {
    reportError(L, std::string("result of ") + (name ? name : "a call") + ": expected " + expected +
                       ", got " + luaL_typename(L, index));
}

bool invokeAt(lua_State* L, int fn, int nargs, int nresults, NotCallable notCallable, const char* name) {
    int type = lua_type(L, fn);
    if (type == LUA_TTHREAD) return resume(L, fn, nargs, nresults, name);
    if (notCallable == NotCallable::Report && type != LUA_TFUNCTION && !isCallable(L, fn)) {
        lua_settop(L, fn - 1);
        reportError(L, " is not function or thread");
        return false;
    }
    int status;
    {
        ScriptRun run(L, name);
        status = lua_pcall(L, nargs, nresults, 0);
    }
    if (status != LUA_OK) {
        reportErrorValue(L, -1, status);
        lua_settop(L, fn - 1);
        return false;
    }
    return true;
}

bool pushField(lua_State* L, const char* name) {
    if (lua_istable(L, -1)) {
        bool plain = !lua_getmetatable(L, -1);
        if (plain) {
            lua_pushstring(L, name);
            lua_rawget(L, -2);
            return true;
        }
        lua_pop(L, 1);  // the metatable
    }
    // Metamethods (__index) may raise: index in protected mode.
    lua_pushcfunction(L, getField);
    lua_pushvalue(L, -2);
    lua_pushstring(L, name);
    int status;
    {
        ScriptRun run(L, "");
        status = lua_pcall(L, 2, 1, 0);
    }
    if (status != LUA_OK) {
        reportErrorValue(L, -1, status);
        lua_pop(L, 1);
        return false;
    }
    return true;
}

}  // namespace luabind::detail
