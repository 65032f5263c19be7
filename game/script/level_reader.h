#pragma once
// What a level's load reads out of its script, with messages that say where a fault is:
// the global, the item, the field and what was expected
// ("entities[1]: expected ScriptedEntity, got StaticObject").
#include <lua.hpp>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "game/script/lua_vectors.h"
#include "luabind/luabind.h"
#include "luabind/object.h"
#include "luabind/stack.h"
#include "luabind/stack_restore.h"

class LuaScriptedEntity;
struct LuaStaticObject;
struct LuaLight;
struct LuaProjectile;
struct LuaScriptedObject;
struct LuaScriptedParticleSystem;
struct LuaTrigger;

namespace level_reader {

// A fault in one field of a descriptor or of an entry; whoever knows the item puts its
// name in front: "objects[2]" + "." + "shaders: expected a list of shader names".
class FieldError : public luabind::TypeError {
public:
    using luabind::TypeError::TypeError;
};

// The items of a list whose values are plain tables (the particlesystem entries).
struct PlainTable {};

// One item of a list: its key, a reference to the script's value, which keeps it alive
// (a callback may drop the list's entries and run a collection while the load builds
// from it), and the descriptor inside it (null for plain tables).
template <class D>
struct Item {
    lua_Integer key = 0;
    luabind::Ref value;
    D* descriptor = nullptr;
};

template <class D>
struct List {
    int count = 0;               // the raw length: the progress total, nothing else
    std::vector<Item<D>> items;  // ascending key order; equal keys keep the last met
};

// "entities[3]".
std::string itemName(const std::string& list, lua_Integer key);

// The global as a table; anything else throws "<name>: expected a list (a table), got <type>".
luabind::Ref listTable(const luabind::State& lua, const char* name);

// The value at `index` as "got ..." shows it: its type, and for an object of ours that
// was destroyed (its __gc called by hand) "StaticObject (destroyed: its finalizer has
// run)", as the binding's mismatch messages say.
std::string describeValue(lua_State* L, int index);

namespace detail {
// Throws "<list>: expected integer keys, got key <key>" for the key at `index`.
[[noreturn]] void badKey(lua_State* L, int index, const std::string& list);
}  // namespace detail

// The entries of `table` (a Ref to a table, or empty for none), each key an integer or
// convertible to one, each value a D (or a derived class) or, for PlainTable, a table.
// `expected` names D in messages. Throws FieldError naming `list` and the item.
template <class D>
List<D> readEntries(const luabind::Ref& table, const std::string& list, const char* expected) {
    List<D> out;
    lua_State* L = table.state();
    if (L == nullptr) return out;
    out.count = static_cast<int>(table.rawLength());
    luabind::StackRestore restore(L);
    lua_checkstack(L, 4);
    table.push(L);
    const int index = lua_gettop(L);
    std::map<lua_Integer, Item<D>> byKey;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // A copy of the key: converting the key itself would break the traversal.
        lua_pushvalue(L, -2);
        Item<D> item;
        if (!luabind::stack::toInteger(L, -1, item.key)) detail::badKey(L, -1, list);
        lua_pop(L, 1);
        bool ok = false;
        if constexpr (std::is_same_v<D, PlainTable>) {
            ok = lua_istable(L, -1);
        } else {
            item.descriptor = luabind::toObject<D>(L, -1);
            ok = item.descriptor != nullptr;
        }
        if (!ok)
            throw FieldError(itemName(list, item.key) + ": expected " + expected + ", got " +
                             describeValue(L, -1));
        item.value = luabind::Ref(L, -1);
        byKey.insert_or_assign(item.key, std::move(item));
        lua_pop(L, 1);
    }
    for (auto& [key, item] : byKey) out.items.push_back(std::move(item));
    return out;
}

// The list global `name` (see readEntries).
template <class D>
List<D> readList(const luabind::State& lua, const char* name, const char* expected) {
    return readEntries<D>(listTable(lua, name), name, expected);
}

// The object at `path`, held, and the T inside it; anything else throws
// "<where>: expected <expected>, got <type>".
template <class T>
Item<T> readObject(const luabind::Path& path, const std::string& where, const char* expected) {
    Item<T> out;
    std::string type = "nil";
    if (lua_State* L = path.state()) {
        luabind::StackRestore restore(L);
        path.push();
        out.descriptor = luabind::toObject<T>(L, -1);
        if (out.descriptor) out.value = luabind::Ref(L, -1);
        type = describeValue(L, -1);
    }
    if (out.descriptor == nullptr) throw FieldError(where + ": expected " + expected + ", got " + type);
    return out;
}

// A vec3 value; throws "<where>: expected vec3, got <type>" or, for a NaN or infinite
// component, "<where>: expected finite numbers, got vec3(nan, 0, 1)".
LuaVec3 readVec3(const luabind::Path& path, const std::string& where);
// A number (also a numeric string); not a number or not finite throws naming `where`.
double readNumber(const luabind::Path& path, const std::string& where);
// An integer (also an integral float or a numeric string); throws naming `where`.
lua_Integer readInteger(const luabind::Path& path, const std::string& where);

// Non-finite values throw FieldError "<field>: expected finite numbers, got ...".
void requireFinite(const std::string& field, double value);
void requireFinite(const std::string& field, const LuaVec3& value);
void requireFinite(const std::string& field, const LuaVec4& value);

// A rotation: finite and of non-zero length (Bullet normalises it, and a zero quaternion
// turns into NaN); otherwise FieldError "<field>: expected a rotation (a quaternion of
// non-zero length), got vec4(0, 0, 0, 0)".
void requireRotation(const std::string& field, const LuaVec4& value);
// A radius or size: finite and not negative.
void requireNotNegative(const std::string& field, double value);
// Sizes along x, y and z: finite and none negative ("expected sizes of at least 0, got vec3(-1, 1, 1)").
void requireNotNegative(const std::string& field, const LuaVec3& value);

// A key read by its truth (only false and nil are false) that holds something else, as
// a message shows it ("a string (\"no\")", "a number (0)"); empty for nil and booleans.
std::string nonBoolean(const luabind::Ref& table, const char* key);
// Why a light colour is outside 0 to 1 ("vec3(50, 50, 50) is above 1, ..."); empty when
// it is inside.
std::string colourOutOfRange(const LuaVec3& colour);

// A value other than a table given for a table argument (which the binding took as nil)
// throws FieldError "<field>: expected <expected>, got <type>".
void requireTable(const std::string& field, const luabind::Table& table, const char* expected);

// Every table argument of a descriptor is a table or nil, and every number and vector of a descriptor that the load builds from is finite; otherwise
// FieldError names the field ("ambient: expected finite numbers, got vec3(nan, 0, 0)").
void checkDescriptor(const LuaScriptedEntity& descriptor);
void checkDescriptor(const LuaLight& descriptor);
void checkDescriptor(const LuaStaticObject& descriptor);
void checkDescriptor(const LuaScriptedObject& descriptor);
void checkDescriptor(const LuaProjectile& descriptor);
void checkDescriptor(const LuaTrigger& descriptor);
void checkDescriptor(const LuaScriptedParticleSystem& descriptor);

}  // namespace level_reader
