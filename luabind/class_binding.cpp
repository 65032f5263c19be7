/*
 * registerClass builds, for each class, a metatable with __name, __gc, and getter and setter
 * tables, plus a class table. Lookups in each of these tables fall through to the same table of
 * the base class. The metatable goes into the registry under the ClassInfo's address, and the
 * class table becomes a global named after the class. enableProperties replaces __index with a
 * closure that tries the class table first and then the getters, and __newindex with one that
 * calls the setters.
 */
#include "luabind/class_binding.h"

namespace luabind::detail {
namespace {

int collectObject(lua_State* L) {
    ObjectHeader* header = toHeader(L, 1);
    if (header != nullptr && header->destroy != nullptr && header->object != nullptr) {
        void* object = header->object;
        // The pointer is cleared before destroy, so a second collection or a later access finds
        // null instead of freed memory.
        header->object = nullptr;
        header->destroy(object);
    }
    return 0;
}

// __index with properties: functions of the class (and its bases) first, then getters.
int indexWithProperties(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_gettable(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    // With no getter, the nil that lua_gettable pushed is the result.
    if (lua_gettable(L, lua_upvalueindex(2)) == LUA_TNIL) return 1;
    lua_pushvalue(L, 1);
    // The getter is called with the object and returns the property's value.
    lua_call(L, 1, 1);
    return 1;
}

int assignProperty(lua_State* L) {
    lua_pushvalue(L, 2);
    // A key with no setter raises a Lua error naming the type and the key.
    if (lua_gettable(L, lua_upvalueindex(1)) == LUA_TNIL) {
        return luaL_error(L, "%s has no writable property '%s'", typeNameAt(L, 1),
                          luaL_tolstring(L, 2, nullptr));
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
}

// A fresh table whose lookups fall through to field `key` of the base's metatable.
void pushChainedTable(lua_State* L, const ClassInfo* base, const void* key) {
    lua_newtable(L);
    if (base == nullptr) return;
    // If the base was never registered, the table is left plain, with no fall-through.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, base) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    // The new table's metatable gets __index set to the base metatable's table under the same key.
    lua_createtable(L, 0, 1);
    lua_rawgetp(L, -2, key);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -3);
    lua_pop(L, 1);
}

}  // namespace

void registerClass(lua_State* L, ClassInfo& info, const ClassInfo* base) {
    lua_createtable(L, 0, 8);  // the objects' metatable
    int mt = lua_gettop(L);
    lua_pushstring(L, info.name.c_str());
    lua_setfield(L, mt, "__name");
    lua_pushcfunction(L, collectObject);
    lua_setfield(L, mt, "__gc");

    pushChainedTable(L, base, &gettersKey);
    lua_rawsetp(L, mt, &gettersKey);
    pushChainedTable(L, base, &settersKey);
    lua_rawsetp(L, mt, &settersKey);

    // The class table: functions, `new`; its metatable gets __call with a constructor and
    // falls through to the base class table.
    pushChainedTable(L, base, &classTableKey);
    int cls = lua_gettop(L);
    // Keeps the metatable the chaining gave it, or makes an empty one, so a __call can be added to
    // it later.
    if (!lua_getmetatable(L, cls)) lua_newtable(L);
    lua_setmetatable(L, cls);
    lua_pushvalue(L, cls);
    lua_rawsetp(L, mt, &classTableKey);

    lua_pushvalue(L, cls);
    lua_setfield(L, mt, "__index");
    // A class whose base has properties gets property dispatch too.
    if (base != nullptr && base->hasProperties) {
        info.hasProperties = true;
        enableProperties(L, mt);
    }

    lua_pushvalue(L, mt);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &info);
    lua_pushvalue(L, cls);
    lua_setglobal(L, info.name.c_str());
}

void enableProperties(lua_State* L, int mt) {
    lua_rawgetp(L, mt, &classTableKey);
    lua_rawgetp(L, mt, &gettersKey);
    lua_pushcclosure(L, indexWithProperties, 2);
    lua_setfield(L, mt, "__index");
    lua_rawgetp(L, mt, &settersKey);
    lua_pushcclosure(L, assignProperty, 1);
    lua_setfield(L, mt, "__newindex");
}

}  // namespace luabind::detail
