#pragma once
// Typed reads of one stack slot: Reader<T>::read converts or refuses,
// Reader<T>::expected names the type for messages.

#include <lua.hpp>

#include <string>
#include <type_traits>

#include "luabind/stack.h"

namespace luabind {

// Each Reader also says what nil reads as without a state (fromNil), for references
// that are empty or whose state has closed.
template <class T, class Enable = void>
struct Reader;

struct RejectsNil {
    template <class T>
    static bool fromNil(T&) {
        return false;
    }
};

template <>
struct Reader<bool> {
    static constexpr const char* expected = "boolean";
    static bool read(lua_State* L, int index, bool& out) {
        out = stack::toBoolean(L, index);
        return true;
    }
    static bool fromNil(bool& out) {
        out = false;
        return true;
    }
};

template <class T>
struct Reader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> : RejectsNil {
    static constexpr const char* expected = "integer";
    static bool read(lua_State* L, int index, T& out) { return stack::toInteger(L, index, out); }
};

template <class T>
struct Reader<T, std::enable_if_t<std::is_floating_point_v<T>>> : RejectsNil {
    static constexpr const char* expected = "number";
    static bool read(lua_State* L, int index, T& out) {
        lua_Number value = 0;
        if (!stack::toNumber(L, index, value)) return false;
        out = static_cast<T>(value);
        return true;
    }
};

template <>
struct Reader<std::string> : RejectsNil {
    static constexpr const char* expected = "string";
    static bool read(lua_State* L, int index, std::string& out) { return stack::toString(L, index, out); }
};

}  // namespace luabind
