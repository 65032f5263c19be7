/*
 * Turns a descriptor's Lua textures table into ordered replace-or-append steps for a model, and
 * builds the warnings its caller prints. Those warnings are led by the item that script_context
 * names as loading. Every key and value is checked before the table's raw length decides whether
 * anything applies.
 */
#include "game/script/texture_overrides.h"

#include <cstdint>
#include <map>

#include <fmt/format.h>

#include "game/script/level_reader.h"
#include "game/script/script_context.h"
#include "luabind/stack.h"
#include "luabind/stack_restore.h"

namespace {

// `field` is glued directly to the item, so "" gives "objects[3]: ..." and ".textures" gives
// "objects[3].textures: ...". With no item, or an empty one, the text stands alone.
std::string ledByItem(const std::string& text, const char* field) {
    const std::string* item = script_context::current().item;
    if (item == nullptr || item->empty()) return text;
    return *item + field + ": " + text;
}

// A key as a message shows it: "\"0\" (a string)", "true (a boolean)".
std::string describeKey(lua_State* L, int index) {
    std::string text;
    if (lua_type(L, index) == LUA_TSTRING) {
        luabind::stack::toString(L, index, text);
        return fmt::format("\"{}\" (a string)", text);
    }
    // A number reaches here only when the integer conversion in the loop failed, which is why the
    // wording says "not a whole number".
    if (lua_type(L, index) == LUA_TNUMBER) {
        luabind::stack::toString(L, index, text);
        return fmt::format("{} (not a whole number)", text);
    }
    return fmt::format("of type {}", luaL_typename(L, index));
}

}  // namespace

std::string textureAppendWarning() {
    return ledByItem("Texture will be appended and not overridden (array to small)!", "");
}

std::string textureUnusedWarning() {
    return ledByItem(
        "no index 1, so nothing is applied (a texture table applies only when its length, #textures, is "
        "above 0) "
        "and the model keeps its own textures",
        ".textures");
}

TexturePlan planTextureOverrides(const luabind::Table& overrides, std::size_t textureCount) {
    TexturePlan plan;
    lua_State* L = overrides.state();
    if (L == nullptr || overrides.type() != LUA_TTABLE) return plan;
    std::map<std::uint32_t, std::string> byIndex;
    {
        // StackRestore returns the stack to its height even when a FieldError is thrown partway
        // through the iteration. The loop needs room for the pushed table, key and value.
        luabind::StackRestore restore(L);
        lua_checkstack(L, 4);
        overrides.push(L);
        const int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            // Only numbers: a string key reads as an index nowhere, not even in #.
            lua_Integer key = 0;
            if (lua_type(L, -2) != LUA_TNUMBER || !luabind::stack::toInteger(L, -2, key))
                throw level_reader::FieldError(fmt::format(
                    "textures: expected texture file names under 0-based integer indices, got key {}",
                    describeKey(L, -2)));
            std::string name;
            if (!luabind::stack::toString(L, -1, name))
                throw level_reader::FieldError(fmt::format(
                    "textures[{}]: expected a texture file name, got {}", key, luabind::typeNameAt(L, -1)));
            // A negative key wraps to a large unsigned value, so in the map's ascending order it
            // comes after every non-negative index.
            byIndex[static_cast<std::uint32_t>(key)] = std::move(name);
            lua_pop(L, 1);
        }
    }
    // The length is looked at only after every entry has been checked, so a bad key throws even in
    // a table that would apply nothing.
    if (overrides.rawLength() == 0) {
        plan.unused = !byIndex.empty();
        return plan;
    }
    // Each append raises the count used for later indices. For example, with 2 textures and
    // indices 1, 2, 3: index 1 replaces slot 1, index 2 appends (count 3), and index 3 appends too
    // (count 4).
    for (auto& [index, name] : byIndex) {
        if (index < textureCount) {
            plan.steps.push_back({index, std::move(name)});
        } else {
            plan.steps.push_back({TextureOverride::kAppend, std::move(name)});
            ++textureCount;
        }
    }
    return plan;
}
