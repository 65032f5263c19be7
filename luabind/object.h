#pragma once
// How C++ objects live in Lua: a full userdata starting with an ObjectHeader, either
// holding the object itself (owned, destroyed by __gc) or pointing at one (not owned).
// Our userdata carry a light-userdata marker as their user value, so foreign userdata
// (files, other libraries) are never mistaken for ours; scripts cannot move the marker
// (the state's debug.setuservalue refuses it), and a metatable of ours on a foreign
// userdata does not make it ours.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "luabind/core.h"

namespace luabind {

// One per C++ class, process-wide. Single inheritance: `base` and the pointer step to it.
struct ClassInfo {
    std::string name;  // the script-side name given at registration
    const ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;
    bool hasProperties = false;  // this class or a base has properties: __index is a function
};

template <class T>
ClassInfo& classInfo() {
    static ClassInfo info;
    return info;
}

struct ObjectHeader {
    const ClassInfo* cls;
    void* object;            // null until an owned object is fully constructed
    void (*destroy)(void*);  // null for objects that are not owned
};

namespace detail {

inline char objectMarker;  // its address is the user value of every userdata of ours

template <class T>
void destroyObject(void* object) {
    static_cast<T*>(object)->~T();
}

// Pushes a marked userdata of `size` bytes with the metatable of class `info`; null
// (nothing pushed) when the class is not registered in this state.
inline ObjectHeader* newObject(lua_State* L, const ClassInfo* info, size_t size) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, info) != LUA_TTABLE) {
        lua_pop(L, 1);
        return nullptr;
    }
    void* memory = lua_newuserdata(L, size);
    ObjectHeader* header = new (memory) ObjectHeader{info, nullptr, nullptr};
    lua_pushlightuserdata(L, &objectMarker);
    lua_setuservalue(L, -2);
    lua_rotate(L, -2, 1);
    lua_setmetatable(L, -2);
    return header;
}

[[noreturn]] void throwUnregistered(const char* typeName);

}  // namespace detail

// The header of our userdata at `index`, or null for any other value.
inline ObjectHeader* toHeader(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    if (lua_getuservalue(L, index) != LUA_TLIGHTUSERDATA || lua_touserdata(L, -1) != &detail::objectMarker) {
        lua_pop(L, 1);
        return nullptr;
    }
    lua_pop(L, 1);
    return static_cast<ObjectHeader*>(lua_touserdata(L, index));
}

// The object as an instance of `target` (itself or through its bases), or null.
inline void* castObject(const ObjectHeader* header, const ClassInfo* target) {
    void* object = header->object;
    if (object == nullptr) return nullptr;
    for (const ClassInfo* cls = header->cls; cls != nullptr; cls = cls->base) {
        if (cls == target) return object;
        if (cls->toBase == nullptr) return nullptr;
        object = cls->toBase(object);
    }
    return nullptr;
}

// The object at `index` as a T, or null when it is not one of ours of class T or derived.
template <class T>
T* toObject(lua_State* L, int index) {
    ObjectHeader* header = toHeader(L, index);
    if (header == nullptr) return nullptr;
    if (header->cls == &classInfo<T>()) return static_cast<T*>(header->object);  // the common case
    return static_cast<T*>(castObject(header, &classInfo<T>()));
}

// The script-side type name of a value: the class name for our objects, the __name of
// other userdata ("FILE*"), else the Lua type.
inline const char* typeNameAt(lua_State* L, int index) {
    if (ObjectHeader* header = toHeader(L, index)) return header->cls->name.c_str();
    if (lua_type(L, index) == LUA_TUSERDATA) {
        int type = luaL_getmetafield(L, index, "__name");  // pushes nothing for nil
        const char* name =
            type == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;  // kept alive by the metatable
        if (type != LUA_TNIL) lua_pop(L, 1);
        if (name != nullptr) return name;
    }
    return luaL_typename(L, index);
}

// The storage of a new object owned by the script: a userdata of ours for T, pushed.
struct NewObject {
    ObjectHeader* header;
    void* memory;  // where T is to be constructed
};

// Pushes the storage for a T. Throws when T is not registered in this state, or when it
// needs destroying and the state is closing (reported too: Lua drops the errors of
// finalizers then). The allocation may raise a Lua error.
// NOTE: a T that is never constructed in it (its constructor threw) leaves an empty
// userdata on the stack for the collector.
template <class T>
NewObject newObjectStorage(lua_State* L) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
        // NOTE: closing frees what finalizers make without collecting it: an object that
        // a destructor must release cannot be made then.
        StateCore* core = coreOf(L);
        if (core != nullptr && core->L == nullptr) {
            const std::string message =
                classInfo<T>().name + ": not made: a finalizer asked for it while the Lua state was closing";
            reportError(L, message);
            throw std::runtime_error(message);
        }
    }
    // Lua aligns userdata only to 8 bytes; over-allocate for stricter types.
    constexpr size_t slack = alignof(T) > alignof(ObjectHeader) ? alignof(T) - 1 : 0;
    ObjectHeader* header = detail::newObject(L, &classInfo<T>(), sizeof(ObjectHeader) + slack + sizeof(T));
    if (header == nullptr) detail::throwUnregistered(typeid(T).name());
    auto address = reinterpret_cast<std::uintptr_t>(header + 1);
    address = (address + alignof(T) - 1) / alignof(T) * alignof(T);
    return {header, reinterpret_cast<void*>(address)};
}

// Marks the object constructed in a NewObject as owned and live.
template <class T>
void finishObject(ObjectHeader* header, T* object) {
    header->object = object;
    if constexpr (!std::is_trivially_destructible_v<T>) header->destroy = &detail::destroyObject<T>;
}

// Pushes a new object owned by the script, constructed from `args` (see newObjectStorage).
template <class T, class... Args>
T* pushNewObject(lua_State* L, Args&&... args) {
    const NewObject made = newObjectStorage<T>(L);
    T* object = new (made.memory) T(std::forward<Args>(args)...);
    finishObject(made.header, object);
    return object;
}

// Pushes an object that the script refers to without owning (it must outlive its use).
template <class T>
void pushObjectRef(lua_State* L, T* object) {
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    ObjectHeader* header = detail::newObject(L, &classInfo<T>(), sizeof(ObjectHeader));
    if (header == nullptr) detail::throwUnregistered(typeid(T).name());
    header->object = object;
}

}  // namespace luabind
