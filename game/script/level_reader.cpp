/*
 * Reads values out of a level script's Lua state and checks them, turning every fault into a
 * FieldError that names the field and what was expected. The readers fetch a value through a
 * luabind::Path and then apply the require* checks. checkDescriptor runs those checks for one
 * descriptor type in a fixed order, so the first field that fails is the one reported. Functions
 * that push onto the Lua stack hold a StackRestore, which leaves the stack as they found it.
 * nonBoolean and colourOutOfRange do not throw: they return an empty string when there is nothing
 * to report.
 */
#include "game/script/level_reader.h"

#include <cmath>

#include <fmt/format.h>

#include "game/script/lua_collision_shapes.h"
#include "game/script/lua_entity.h"
#include "game/script/lua_light.h"
#include "game/script/lua_projectile.h"
#include "game/script/lua_scripted_object.h"
#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_static_object.h"
#include "game/script/lua_trigger.h"

namespace level_reader {

namespace {

// The value on top as a message shows it: a string key in quotes, else its type.
std::string describeKey(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) return fmt::format("\"{}\"", lua_tostring(L, index));
    // A number key such as 1.5 is shown as the binding's text for it. Any other non-string key, a
    // table for example, is shown only by its type name.
    if (lua_type(L, index) == LUA_TNUMBER) {
        std::string text;
        luabind::stack::toString(L, index, text);
        return text;
    }
    return luabind::typeNameAt(L, index);
}

template <class T>
const T* objectAt(const luabind::Path& path, std::string& typeName) {
    lua_State* L = path.state();
    // A path with no state is reported as nil, the same word readObject uses when it finds
    // nothing.
    if (L == nullptr) {
        typeName = "nil";
        return nullptr;
    }
    // readVec3 copies *value before any further Lua call, so the pointer is never used after the
    // pushed value is popped on return.
    luabind::StackRestore restore(L);
    path.push();
    // The type is described before the conversion, so the message is ready when toObject returns
    // null.
    typeName = describeValue(L, -1);
    return luabind::toObject<T>(L, -1);
}

}  // namespace

std::string describeValue(lua_State* L, int index) {
    std::string out = luabind::typeNameAt(L, index);
    // A header with a null object is userdata of a bound type whose finalizer has already run, so
    // the message says so instead of only naming the type.
    if (const luabind::ObjectHeader* header = luabind::toHeader(L, index);
        header && header->object == nullptr)
        out += " (destroyed: its finalizer has run)";
    return out;
}

std::string itemName(const std::string& list, lua_Integer key) { return fmt::format("{}[{}]", list, key); }

luabind::Ref listTable(const luabind::State& lua, const char* name) {
    luabind::Path path = lua[name];
    // The type is checked before get, so a missing global reports "got nil" and not a conversion
    // failure.
    const std::string type = path.typeName();
    if (type != "table") throw FieldError(fmt::format("{}: expected a list (a table), got {}", name, type));
    return path.get<luabind::Ref>();
}

void detail::badKey(lua_State* L, int index, const std::string& list) {
    throw FieldError(fmt::format("{}: expected integer keys, got key {}", list, describeKey(L, index)));
}

LuaVec3 readVec3(const luabind::Path& path, const std::string& where) {
    std::string type;
    const LuaVec3* value = objectAt<LuaVec3>(path, type);
    if (value == nullptr) throw FieldError(fmt::format("{}: expected vec3, got {}", where, type));
    // The type is checked first, then finiteness: vec3(nan, 0, 1) passes the type check and fails
    // here with the finite-numbers message.
    requireFinite(where, *value);
    return *value;
}

double readNumber(const luabind::Path& path, const std::string& where) {
    double value = 0;
    try {
        value = path.get<double>();
    } catch (const luabind::TypeError&) {
        // FieldError derives from luabind::TypeError, so callers that catch TypeError still catch
        // this rethrow, which now carries the field name.
        throw FieldError(fmt::format("{}: expected a number, got {}", where, path.typeName()));
    }
    requireFinite(where, value);
    return value;
}

lua_Integer readInteger(const luabind::Path& path, const std::string& where) {
    try {
        return path.get<lua_Integer>();
    } catch (const luabind::TypeError&) {
        throw FieldError(fmt::format("{}: expected an integer, got {}", where, path.typeName()));
    }
}

void requireFinite(const std::string& field, double value) {
    if (!std::isfinite(value)) throw FieldError(fmt::format("{}: expected a finite number, got {}", field, value));
}

void requireFinite(const std::string& field, const LuaVec3& v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        throw FieldError(fmt::format("{}: expected finite numbers, got vec3({}, {}, {})", field, v.x, v.y, v.z));
}

void requireFinite(const std::string& field, const LuaVec4& v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.w))
        throw FieldError(
            fmt::format("{}: expected finite numbers, got vec4({}, {}, {}, {})", field, v.x, v.y, v.z, v.w));
}

void requireRotation(const std::string& field, const LuaVec4& v) {
    requireFinite(field, v);
    // The squares are summed in double. For components of 1e-25, each square is 1e-50, which would
    // underflow to 0 in float but stays above 0 here, so such a quaternion passes.
    const double lengthSquared = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z + double(v.w) * v.w;
    if (!(lengthSquared > 0))
        throw FieldError(fmt::format("{}: expected a rotation (a quaternion of non-zero length), got vec4({}, {}, {}, {})",
                                     field, v.x, v.y, v.z, v.w));
}

void requireNotNegative(const std::string& field, double value) {
    // Finiteness is checked first because NaN < 0 is false, and NaN would otherwise pass the
    // negative test below.
    requireFinite(field, value);
    if (value < 0) throw FieldError(fmt::format("{}: expected a number of at least 0, got {}", field, value));
}

void requireNotNegative(const std::string& field, const LuaVec3& v) {
    requireFinite(field, v);
    if (v.x < 0 || v.y < 0 || v.z < 0)
        throw FieldError(
            fmt::format("{}: expected sizes of at least 0, got vec3({}, {}, {})", field, v.x, v.y, v.z));
}

std::string nonBoolean(const luabind::Ref& table, const char* key) {
    lua_State* L = table.state();
    // A null state or a non-table value yields an empty string, which means there is nothing to
    // report.
    if (L == nullptr || table.type() != LUA_TTABLE) return "";
    luabind::StackRestore restore(L);
    table[key].push();
    const int type = lua_type(L, -1);
    // nil and booleans are the values read by truth as intended, so they give no message.
    if (type == LUA_TNIL || type == LUA_TBOOLEAN) return "";
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        std::string text;
        luabind::stack::toString(L, -1, text);
        return type == LUA_TSTRING ? fmt::format("a string (\"{}\")", text)
                                   : fmt::format("a number ({})", text);
    }
    return fmt::format("a value of type {}", luabind::typeNameAt(L, -1));
}

std::string colourOutOfRange(const LuaVec3& c) {
    // For vec3(2, -1, 0) both flags are set, and the message reports the above-1 case.
    const bool above = c.x > 1 || c.y > 1 || c.z > 1;
    const bool below = c.x < 0 || c.y < 0 || c.z < 0;
    if (!above && !below) return "";
    return fmt::format("vec3({}, {}, {}) is {} (a colour runs from 0, none, to 1, full); kept as given", c.x,
                       c.y, c.z, above ? "above 1, brighter than full" : "below 0, taking light away");
}

void requireTable(const std::string& field, const luabind::Table& table, const char* expected) {
    // refused is set only when the binding turned a non-table argument into nil. It then holds
    // what was given, and that appears after "got".
    if (table.refused) throw FieldError(fmt::format("{}: expected {}, got {}", field, expected, table.refused));
}

namespace {
constexpr const char* kShaderList = "a list of shader names";
constexpr const char* kTextureList = "texture file names under 0-based integer indices";
constexpr const char* kShapeList = "a list of collision shapes (SphereShape or BoxShape)";
constexpr const char* kScriptTable = "a script table";
}  // namespace

// The checks run in this order, so when several fields are bad the message names the first one in
// this list.
void checkDescriptor(const LuaScriptedEntity& d) {
    requireTable("shaders", d.shaders, kShaderList);
    requireTable("script", d.script, kScriptTable);
    requireFinite("position", d.position);
    // A negative culling sphere hides the model wherever it is near the view's edges.
    requireNotNegative("radius", d.radius);
    requireRotation("rotation", d.rotation);
    // Mass only has to be finite here: zero and negative values pass.
    requireFinite("mass", d.mass);
    requireFinite("hitbox.position", d.hitbox.position);
    requireNotNegative("hitbox.halfExtents", d.hitbox.halfExtents);
}

void checkDescriptor(const LuaLight& d) {
    requireFinite("position", d.position);
    requireFinite("ambient", d.ambient);
    requireFinite("shaderVectorA", d.shaderVectorA);
    requireFinite("shaderVectorB", d.shaderVectorB);
    requireFinite("shaderScalar", d.shaderScalar);
}

void checkDescriptor(const LuaStaticObject& d) {
    requireTable("shaders", d.shaders, kShaderList);
    requireTable("collisionShapes", d.collisionShapes, kShapeList);
    requireTable("textures", d.textures, kTextureList);
    requireFinite("position", d.position);
    requireNotNegative("radius", d.radius);
    requireRotation("rotation", d.rotation);
}

void checkDescriptor(const LuaScriptedObject& d) {
    requireTable("shaders", d.shaders, kShaderList);
    requireTable("textures", d.textures, kTextureList);
    requireTable("script", d.script, kScriptTable);
    requireFinite("position", d.position);
    requireNotNegative("radius", d.radius);
    requireRotation("rotation", d.rotation);
    requireFinite("hitbox.mass", d.mass);
    requireNotNegative("hitbox.halfExtents", d.hitbox.halfExtents);
}

void checkDescriptor(const LuaProjectile& d) {
    requireTable("shaders", d.shaders, kShaderList);
    requireTable("trail.shaders", d.trail.shaders, kShaderList);
    requireTable("trail.script", d.trail.script, kScriptTable);
    // The projectile's radius and trail.radius only have to be finite, unlike the radius of the
    // other descriptors, which must also be at least 0.
    requireFinite("radius", d.radius);
    requireFinite("mass", d.mass);
    requireNotNegative("halfExtents", d.halfExtents);
    requireFinite("trail.radius", d.trail.radius);
}

void checkDescriptor(const LuaTrigger& d) {
    requireTable("script", d.script, kScriptTable);
    requireFinite("position", d.position);
    // A negative radius would never let the player in.
    requireNotNegative("radius", d.radius);
}

void checkDescriptor(const LuaScriptedParticleSystem& d) {
    requireTable("shaders", d.shaders, kShaderList);
    requireTable("script", d.script, kScriptTable);
    requireNotNegative("radius", d.radius);
}

}  // namespace level_reader
