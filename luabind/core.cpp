#include "luabind/core.h"

#include <cstdio>
#include <string>

namespace luabind {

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
