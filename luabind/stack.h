#pragma once
// The value conversions shared by typed reads and bound functions:
// numbers also from numeric strings, integers only from integral values,
// strings also from numbers, booleans from anything.

#include <lua.hpp>

#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace luabind::stack {

// A number, or a string that reads as one.
inline bool toNumber(lua_State* L, int index, lua_Number& out) {
    int isNumber = 0;
    out = lua_tonumberx(L, index, &isNumber);
    return isNumber != 0;
}

// An integer, a float with an integral value, or a string that reads as one,
// within the range of `T`.
template <class T>
bool toInteger(lua_State* L, int index, T& out) {
    int isInteger = 0;
    lua_Integer value = lua_tointegerx(L, index, &isInteger);
    if (!isInteger) return false;
    if constexpr (sizeof(T) < sizeof(lua_Integer) || std::is_unsigned_v<T>) {
        if (value < static_cast<lua_Integer>(std::numeric_limits<T>::min())) return false;
        if constexpr (sizeof(T) < sizeof(lua_Integer)) {
            if (value > static_cast<lua_Integer>(std::numeric_limits<T>::max())) return false;
        }
    }
    out = static_cast<T>(value);
    return true;
}

inline bool isString(lua_State* L, int index) {
    int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// A string or a number (its text). Never converts the slot in place, so it is safe
// on a key during traversal.
inline bool toString(lua_State* L, int index, std::string& out) {
    int type = lua_type(L, index);
    if (type == LUA_TSTRING) {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        out.assign(text, len);
        return true;
    }
    if (type != LUA_TNUMBER) return false;
    lua_pushvalue(L, index);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    out.assign(text, len);
    lua_pop(L, 1);
    return true;
}

inline bool toBoolean(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

}  // namespace luabind::stack
