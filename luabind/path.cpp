/*
 * Resolves a Path against its Lua state and formats its text. push hands walk a Walk that lives on
 * push's own stack, passing it as a light userdata, and runs walk under lua_pcall. A raising
 * __index metamethod therefore becomes a std::runtime_error naming the path, not a longjmp through
 * C++ frames. isNil and typeName push the value, inspect it and pop it, and text builds the dotted
 * name that every error message here starts with.
 */
#include "luabind/path.h"
#include "luabind/core.h"

#include <stdexcept>

namespace luabind {
namespace {

struct Walk {
    int rootRef;
    const std::vector<Path::Key>* keys;
};

// Protected: __index metamethods may raise.
int walk(lua_State* L) {
    // Valid only during push's lua_pcall, since w points to a local of push.
    const Walk* w = static_cast<const Walk*>(lua_touserdata(L, 1));
    if (w->rootRef == LUA_NOREF) {
        lua_pushglobaltable(L);
    } else if (w->rootRef == LUA_REFNIL) {
        lua_pushnil(L);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, w->rootRef);
    }
    for (const Path::Key& key : *w->keys) {
        // A step whose value is not a table ends the walk with nil, so a path a.b where a is 5
        // reads nil instead of indexing a number.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            break;
        }
        if (const std::string* name = std::get_if<std::string>(&key)) {
            // The game's key: never refused, whatever the script holds.
            HostCall host(L);
            lua_pushlstring(L, name->data(), name->size());
        } else {
            lua_pushinteger(L, std::get<lua_Integer>(key));
        }
        // lua_gettable is used rather than a raw get, so __index metamethods run; lua_remove then
        // drops the container, leaving exactly the one value that is returned.
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }
    return 1;
}

}  // namespace

Path Path::append(Key key) const {
    std::vector<Key> keys = keys_;
    keys.push_back(std::move(key));
    return Path(L_, rootRef_, std::move(keys));
}

lua_State* Path::checkedState() const {
    if (L_ == nullptr) throw std::runtime_error(text() + ": the Lua state is closed");
    return L_;
}

void Path::push() const {
    checkedState();
    Walk w{rootRef_, &keys_};
    lua_pushcfunction(L_, walk);
    lua_pushlightuserdata(L_, &w);
    int status;
    {
        ScriptRun run(L_, "");
        status = lua_pcall(L_, 1, 1, 0);
    }
    if (status != LUA_OK) {
        std::string message = text() + ": ";
        if (const char* error = lua_tostring(L_, -1)) message += error;
        lua_pop(L_, 1);
        throw std::runtime_error(message);
    }
}

bool Path::isNil() const {
    if (L_ == nullptr) return true;
    push();
    bool nil = lua_isnil(L_, -1);
    lua_pop(L_, 1);
    return nil;
}

std::string Path::typeName() const {
    if (L_ == nullptr) return "nil";
    push();
    std::string name = luaL_typename(L_, -1);
    lua_pop(L_, 1);
    return name;
}

std::string Path::text() const {
    std::string out;
    for (const Key& key : keys_) {
        if (const std::string* name = std::get_if<std::string>(&key)) {
            // Keys "list", 2, "name" give "list[2].name": no dot is added before the first name or
            // before a bracket.
            if (!out.empty()) out += '.';
            out += *name;
        } else {
            out += '[' + std::to_string(std::get<lua_Integer>(key)) + ']';
        }
    }
    return out.empty() ? std::string("(root)") : out;
}

std::string Path::mismatch(const char* expected) const {
    std::string message =
        "type mismatch at " + text() + ": expected " + expected + ", got " + luaL_typename(L_, -1);
    int type = lua_type(L_, -1);
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        std::string value;
        stack::toString(L_, -1, value);
        message += " (" + value + ")";
    }
    return message;
}

}  // namespace luabind
