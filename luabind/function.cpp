#include "luabind/function.h"

#include <string>

namespace luabind::detail {
namespace {

constexpr size_t kShownTextLength = 40;  // bytes of a wrong string shown in a message

// "number (2.5)", "string ("abc")", "SphereShape", "nil", "nothing" (a missing argument).
std::string describeGiven(lua_State* L, int index) {
    if (lua_isnone(L, index)) return "nothing";
    std::string text = typeNameAt(L, index);
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        std::string value;
        stack::toString(L, index, value);
        if (value.size() > kShownTextLength) value = value.substr(0, kShownTextLength) + "...";
        text += type == LUA_TSTRING ? " (\"" + value + "\")" : " (" + value + ")";
    }
    return text;
}

// "\tScriptedEntity: argument 3 (health): expected integer, got number (2.5)\n".
std::string describeMismatch(lua_State* L, int base, const Mismatch& mismatch) {
    std::string title, name;
    bool method = false;
    if (lua_type(L, lua_upvalueindex(2)) == LUA_TTABLE) {
        lua_getfield(L, lua_upvalueindex(2), "title");
        if (const char* t = lua_tostring(L, -1)) title = t;
        lua_getfield(L, lua_upvalueindex(2), "method");
        method = lua_toboolean(L, -1) != 0;
        lua_rawgeti(L, lua_upvalueindex(2), mismatch.at + 1);
        if (const char* n = lua_tostring(L, -1)) name = n;
        lua_pop(L, 3);
    }
    std::string line = "\t";
    if (!title.empty()) line += title + ": ";
    const int position = mismatch.at + (method ? 0 : 1);
    if (position == 0) {
        line += "the object";
    } else {
        line += "argument " + std::to_string(position);
        if (!name.empty()) line += " (" + name + ")";
    }
    line += std::string(": expected ") + mismatch.expected + ", got " + describeGiven(L, base + mismatch.at);
    if (position == 0) line += " (call it with a colon)";
    return line + "\n";
}

}  // namespace

void pushMismatch(lua_State* L, int base, int given, void (*signatures)(luaL_Buffer*),
                  const MismatchList& mismatches) {
    std::string details;
    for (const Mismatch& mismatch : mismatches) details += describeMismatch(L, base, mismatch);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    luaL_addstring(&buffer, "maybe...Argument mismatch:");
    for (int i = 0; i < given; ++i) {
        if (i > 0) luaL_addstring(&buffer, ",");
        luaL_addstring(&buffer, typeNameAt(L, base + i));
    }
    luaL_addstring(&buffer, "\t candidate is:\n");
    signatures(&buffer);
    luaL_addlstring(&buffer, details.data(), details.size());
    luaL_pushresult(&buffer);
}

int raiseWithTraceback(lua_State* L) {
    // Level 1: the script that made the failing call.
    luaL_traceback(L, L, lua_tostring(L, -1), 1);
    lua_remove(L, -2);
    return lua_error(L);
}

}  // namespace luabind::detail

namespace luabind {

void nameParameters(lua_State* L, int index, const char* title, std::initializer_list<const char*> names,
                    bool method) {
    index = lua_absindex(L, index);
    lua_createtable(L, static_cast<int>(names.size()), 2);
    lua_pushstring(L, title);
    lua_setfield(L, -2, "title");
    lua_pushboolean(L, method ? 1 : 0);
    lua_setfield(L, -2, "method");
    lua_Integer i = 0;
    for (const char* name : names) {
        lua_pushstring(L, name);
        lua_rawseti(L, -2, ++i);
    }
    // Pops the table; a function that is not ours keeps nothing.
    if (lua_setupvalue(L, index, 2) == nullptr) lua_pop(L, 1);
}

}  // namespace luabind
