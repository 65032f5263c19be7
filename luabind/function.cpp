/*
 * Builds the messages that bound functions raise. For an argument mismatch, the message lists the
 * given types, each candidate's signature, and one line per candidate naming the first argument
 * that does not fit; for an exception, it is the pending text. dispatch pushes one of these
 * through pushMismatch or pushPending, then calls raiseWithTraceback, which swaps it for a
 * traceback message and raises. nameParameters stores a title, a method flag and parameter names
 * in a bound function's second upvalue, and describeMismatch reads them back.
 */
#include "luabind/function.h"

#include <cmath>
#include <string>

namespace luabind::detail {
namespace {

constexpr size_t kShownTextLength = 40;  // bytes of a wrong string shown in a message

// "number (2.5)", "string ("abc")", "SphereShape", "nil", "nothing" (a missing argument),
// "StaticObject (destroyed)" (an object whose __gc was called by hand), appended to `out`.
// NOTE: the texts live in buffers that outlast a raise (see dispatch).
void describeGiven(lua_State* L, int index, std::string& out) {
    if (lua_isnone(L, index)) {
        out += "nothing";
        return;
    }
    out += typeNameAt(L, index);
    // Only our userdata have a header; a null object pointer there is reported as destroyed
    // instead of showing a value.
    if (const ObjectHeader* header = toHeader(L, index); header != nullptr && header->object == nullptr) {
        out += " (destroyed: its finalizer has run)";
        return;
    }
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        // Thread-local, so the converted text lives outside this frame; a 50-byte string shows as
        // its first 40 bytes plus "...".
        static thread_local std::string value;
        value.clear();
        stack::toString(L, index, value);
        if (value.size() > kShownTextLength) value = value.substr(0, kShownTextLength) + "...";
        out += type == LUA_TSTRING ? " (\"" : " (";
        out += value;
        out += type == LUA_TSTRING ? "\")" : ")";
    }
}

bool integral(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    if (lua_isinteger(L, index)) return true;
    const lua_Number n = lua_tonumber(L, index);
    // A float counts only when it is finite with no fraction: 3.0 is integral, while 2.5, inf and
    // nan are not.
    return std::isfinite(n) && std::floor(n) == n;
}

// "\tScriptedEntity: argument 3 (health): expected integer, got number (2.5)\n".
void describeMismatch(lua_State* L, int base, const Mismatch& mismatch, std::string& line) {
    const char* title = nullptr;
    const char* name = nullptr;
    bool method = false;
    // The upvalue stays nil until nameParameters sets it; without it, the line shows positions
    // alone.
    if (lua_type(L, lua_upvalueindex(2)) == LUA_TTABLE) {
        // Strings of the names table, which keeps them alive.
        lua_getfield(L, lua_upvalueindex(2), "title");
        title = lua_tostring(L, -1);
        lua_getfield(L, lua_upvalueindex(2), "method");
        method = lua_toboolean(L, -1) != 0;
        // Names are 1-based, so mismatch.at 2 reads names[3].
        lua_rawgeti(L, lua_upvalueindex(2), mismatch.at + 1);
        name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        lua_pop(L, 3);
    }
    line += "\t";
    if (title != nullptr && *title != '\0') {
        line += title;
        line += ": ";
    }
    // For a method the first name is the object, so positions count from 0: with method set, at 0
    // is the object and at 3 is argument 3; without it, at 3 is argument 4.
    const int position = mismatch.at + (method ? 0 : 1);
    if (position == 0) {
        line += "the object";
    } else {
        line += "argument " + std::to_string(position);
        if (name != nullptr && *name != '\0') {
            line += " (";
            line += name;
            line += ")";
        }
    }
    line += ": expected ";
    line += mismatch.expected;
    line += ", got ";
    describeGiven(L, base + mismatch.at, line);
    // The range is added only when the argument is a whole number, so an integer parameter given a
    // value that is too large is reported with its range.
    if (mismatch.range != nullptr && integral(L, base + mismatch.at)) {
        line += ": out of the range of the integer, ";
        line += mismatch.range;
    }
    if (position == 0) line += " (call it with a colon)";
    line += "\n";
}

}  // namespace

void pushMismatch(lua_State* L, int base, int given, void (*signatures)(luaL_Buffer*),
                  const MismatchList& mismatches) {
    // The details are written into the pendingError string before the luaL_Buffer starts using the
    // stack, and are copied in at the end.
    std::string& details = pendingError();
    details.clear();
    for (const Mismatch& mismatch : mismatches) describeMismatch(L, base, mismatch, details);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    luaL_addstring(&buffer, "maybe...Argument mismatch:");
    // The given types are joined with commas, e.g. "number,string".
    for (int i = 0; i < given; ++i) {
        if (i > 0) luaL_addstring(&buffer, ",");
        luaL_addstring(&buffer, typeNameAt(L, base + i));
    }
    luaL_addstring(&buffer, "\t candidate is:\n");
    signatures(&buffer);
    luaL_addlstring(&buffer, details.data(), details.size());
    luaL_pushresult(&buffer);
}

void pushPending(lua_State* L) {
    const std::string& text = pendingError();
    lua_pushlstring(L, text.data(), text.size());
}

int raiseWithTraceback(lua_State* L) {
    // Level 1: the script that made the failing call.
    luaL_traceback(L, L, lua_tostring(L, -1), 1);
    // Drops the plain message, leaving only the traceback string for lua_error.
    lua_remove(L, -2);
    return lua_error(L);
}

}  // namespace luabind::detail

namespace luabind {

void nameParameters(lua_State* L, int index, const char* title, std::initializer_list<const char*> names,
                    bool method) {
    // Made absolute because the table pushed below would shift a relative index.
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
