#include "luabind/function.h"

namespace luabind::detail {

void pushMismatch(lua_State* L, int base, int given, void (*signatures)(luaL_Buffer*)) {
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    luaL_addstring(&buffer, "maybe...Argument mismatch:");
    for (int i = 0; i < given; ++i) {
        if (i > 0) luaL_addstring(&buffer, ",");
        luaL_addstring(&buffer, typeNameAt(L, base + i));
    }
    luaL_addstring(&buffer, "\t candidate is:\n");
    signatures(&buffer);
    luaL_pushresult(&buffer);
}

int raiseWithTraceback(lua_State* L) {
    // Level 1: the script that made the failing call.
    luaL_traceback(L, L, lua_tostring(L, -1), 1);
    lua_remove(L, -2);
    return lua_error(L);
}

}  // namespace luabind::detail
