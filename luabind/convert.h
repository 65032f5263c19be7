#pragma once
// Conversions between C++ and Lua values for bound functions and calls into scripts:
//   pushValue   C++ -> Lua (arguments of calls into scripts, results of bound functions)
//   Arg<P>      Lua -> a parameter P of a bound function, with its name for signatures
//   Reader<T>   Lua -> T for typed reads and results of calls (objects, references)

#include <lua.hpp>

#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "luabind/core.h"
#include "luabind/object.h"
#include "luabind/reader.h"
#include "luabind/ref.h"
#include "luabind/stack.h"
#include "luabind/stack_restore.h"
#include "luabind/type_error.h"

namespace luabind {

namespace detail {
template <class T>
inline constexpr bool isRef = std::is_base_of_v<Ref, T>;
template <class T>
inline constexpr bool isText = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                               std::is_same_v<T, const char*> || std::is_same_v<T, char*>;
}  // namespace detail

// ---- C++ to Lua ----

// Pushes one value and returns the number of values pushed (0 for nothing).
// Class objects go as new objects owned by the script (copied or moved); pointers to
// class objects go as references the script does not own.
template <class T>
int pushValue(lua_State* L, T&& value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        lua_pushboolean(L, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<D>) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
    } else if constexpr (std::is_floating_point_v<D>) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        if (value == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, value);
        }
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        lua_pushlstring(L, value.data(), value.size());
    } else if constexpr (std::is_array_v<std::remove_reference_t<T>>) {
        lua_pushstring(L, value);  // string literals
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        lua_pushnil(L);
    } else if constexpr (detail::isRef<D>) {
        value.push(L);
    } else if constexpr (std::is_pointer_v<D> && std::is_class_v<std::remove_pointer_t<D>>) {
        pushObjectRef(L, const_cast<std::remove_cv_t<std::remove_pointer_t<D>>*>(value));
    } else if constexpr (std::is_class_v<D>) {
        pushNewObject<D>(L, std::forward<T>(value));
    } else {
        static_assert(sizeof(D) == 0, "no Lua conversion for this type");
    }
    return 1;
}

// ---- Lua to a parameter ----
// fetch: checks the argument and keeps what the call needs (no side effects, no
// allocation); unwrap: makes the parameter value from it.

template <class P, class Enable = void>
struct Arg;

template <>
struct Arg<bool> {
    using Storage = bool;
    static const char* name() { return "boolean"; }
    static bool fetch(lua_State* L, int index, Storage& out) {
        out = lua_toboolean(L, index) != 0;
        return true;
    }
    static bool unwrap(lua_State*, int, Storage s) { return s; }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    using Storage = T;
    static const char* name() { return "integer"; }
    // For the mismatch of an integer outside T: "-2147483648 to 2147483647".
    static const char* range() {
        static const std::string text = std::to_string(std::numeric_limits<T>::min()) + " to " +
                                        std::to_string(std::numeric_limits<T>::max());
        return text.c_str();
    }
    static bool fetch(lua_State* L, int index, Storage& out) { return stack::toInteger(L, index, out); }
    static T unwrap(lua_State*, int, Storage s) { return s; }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    using Storage = lua_Number;
    static const char* name() { return "number"; }
    static bool fetch(lua_State* L, int index, Storage& out) { return stack::toNumber(L, index, out); }
    static T unwrap(lua_State*, int, Storage s) { return static_cast<T>(s); }
};

// Strings view the argument's own text (a number argument becomes a string in its slot,
// as luaL_checkstring does); std::string copies it. The slot is converted only once the
// call is made, so a mismatch still names the number as given.
template <class T>
struct Arg<T, std::enable_if_t<detail::isText<T>>> {
    using Storage = char;
    static const char* name() { return "string"; }
    static bool fetch(lua_State* L, int index, Storage&) { return stack::isString(L, index); }
    static void prepare(lua_State* L, int index) {
        if (lua_type(L, index) == LUA_TNUMBER) lua_tolstring(L, index, nullptr);
    }
    static T unwrap(lua_State* L, int index, Storage) {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        const std::string_view s(text, len);
        if constexpr (std::is_same_v<T, std::string>) {
            return std::string(s);
        } else if constexpr (std::is_same_v<T, std::string_view>) {
            return s;
        } else {
            return s.data();  // Lua strings end with a zero byte
        }
    }
};

template <>
struct Arg<Table> {
    using Storage = char;
    static const char* name() { return "table"; }
    static bool fetch(lua_State*, int, Storage&) { return true; }
    static Table unwrap(lua_State* L, int index, Storage) {
        if (lua_istable(L, index)) return Table(L, index);
        Table none(L);  // empty, but calls through it are still reported
        if (!lua_isnoneornil(L, index)) {
            reportError(L, "not table");
            none.refused = toHeader(L, index) ? typeNameAt(L, index) : luaL_typename(L, index);
        }
        return none;
    }
};

template <>
struct Arg<Ref> {
    using Storage = char;
    static const char* name() { return "any"; }
    static bool fetch(lua_State*, int, Storage&) { return true; }
    static Ref unwrap(lua_State* L, int index, Storage) { return Ref(L, index); }
};

// A class object: the function receives the object itself (by reference, or a copy
// for a by-value parameter); a derived object is accepted for its base.
template <class T>
struct Arg<T, std::enable_if_t<std::is_class_v<T> && !detail::isText<T> && !detail::isRef<T>>> {
    using Storage = T*;
    static const char* name() { return classInfo<T>().name.c_str(); }
    static bool fetch(lua_State* L, int index, Storage& out) {
        return (out = toObject<T>(L, index)) != nullptr;
    }
    static T& unwrap(lua_State*, int, Storage s) { return *s; }
};

// A pointer to a class object also takes nil (a null pointer).
template <class T>
struct Arg<T*, std::enable_if_t<std::is_class_v<T>>> {
    using Storage = T*;
    static const char* name() { return classInfo<std::remove_cv_t<T>>().name.c_str(); }
    static bool fetch(lua_State* L, int index, Storage& out) {
        if (lua_isnoneornil(L, index)) {
            out = nullptr;
            return true;
        }
        return (out = toObject<std::remove_cv_t<T>>(L, index)) != nullptr;
    }
    static T* unwrap(lua_State*, int, Storage s) { return s; }
};

// Parameters are looked up without references and const: `const vec3&` as `vec3`.
template <class P>
using ArgOf = Arg<std::remove_cvref_t<P>>;

// ---- Lua to C++ for reads and results ----

template <class T>
struct Reader<T, std::enable_if_t<detail::isRef<T>>> {
    static constexpr const char* expected = std::is_same_v<T, Table> ? "table" : "any value";
    static bool read(lua_State* L, int index, T& out) {
        if constexpr (std::is_same_v<T, Table>) {
            if (!lua_istable(L, index) && !lua_isnil(L, index)) return false;
        }
        out = T(L, index);
        return true;
    }
    static bool fromNil(T& out) {
        out = T();
        return true;
    }
};

// An object of the class or of a class derived from it; the pointer is valid while
// the script keeps the object.
template <class T>
struct Reader<T*, std::enable_if_t<std::is_class_v<T>>> : RejectsNil {
    static constexpr const char* expected = "object";
    static bool read(lua_State* L, int index, T*& out) {
        return (out = toObject<std::remove_cv_t<T>>(L, index)) != nullptr;
    }
};

// A copy of an object of the class or of a class derived from it.
template <class T>
struct Reader<T, std::enable_if_t<std::is_class_v<T> && !detail::isText<T> && !detail::isRef<T>>>
    : RejectsNil {
    static constexpr const char* expected = "object";
    static bool read(lua_State* L, int index, T& out) {
        const T* object = toObject<T>(L, index);
        if (object == nullptr) return false;
        out = *object;
        return true;
    }
};

template <class K, class V>
std::map<K, V> Ref::toMap() const {
    std::map<K, V> out;
    lua_State* L = state();
    if (L == nullptr) return out;
    StackRestore restore(L);
    push(L);
    if (!lua_istable(L, -1))
        throw TypeError(std::string("type mismatch converting to a map: expected table, got ") +
                        luaL_typename(L, -1));
    int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        // Read a copy of the key: converting the key itself would break the traversal.
        lua_pushvalue(L, -2);
        K key{};
        V value{};
        if (!Reader<K>::read(L, -1, key)) {
            throw TypeError(std::string("type mismatch in map key: expected ") + Reader<K>::expected +
                            ", got " + luaL_typename(L, -1));
        }
        if (!Reader<V>::read(L, -2, value)) {
            std::string keyText;
            stack::toString(L, -1, keyText);
            throw TypeError("type mismatch in map value at key " + keyText + ": expected " +
                            Reader<V>::expected + ", got " + luaL_typename(L, -2));
        }
        out.insert_or_assign(std::move(key), std::move(value));
        lua_pop(L, 2);
    }
    return out;
}

}  // namespace luabind
