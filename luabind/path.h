#pragma once
// A key path from the globals or from a table, read when converted:
//   int width = state["window"]["width"].get<int>();
// A key of a value that is not a table reads as nil. A read that cannot convert
// throws TypeError naming the path:
// "type mismatch at window.width: expected integer, got number (800.5)".

#include <lua.hpp>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "luabind/reader.h"
#include "luabind/stack_restore.h"
#include "luabind/type_error.h"

namespace luabind {

class Path {
public:
    using Key = std::variant<std::string, lua_Integer>;

    // `rootRef` is a registry reference, LUA_NOREF for the globals or LUA_REFNIL for nil.
    // Without a state (an empty reference, a closed state) every value is nil.
    Path(lua_State* L, int rootRef, std::vector<Key> keys)
        : L_(L), rootRef_(rootRef), keys_(std::move(keys)) {}

    Path operator[](std::string_view key) const { return append(Key(std::string(key))); }
    Path operator[](const char* key) const { return append(Key(std::string(key))); }
    Path operator[](lua_Integer key) const { return append(Key(key)); }
    Path operator[](int key) const { return append(Key(static_cast<lua_Integer>(key))); }

    // Converts the value; a missing boolean reads false, any other mismatch throws TypeError.
    template <class T>
    T get() const {
        T out{};
        if (L_ == nullptr) {
            // An empty reference or a closed state: the value is nil.
            if (!Reader<T>::fromNil(out))
                throw TypeError("type mismatch at " + text() + ": expected " + Reader<T>::expected +
                                ", got nil");
            return out;
        }
        StackRestore restore(L_);
        push();
        bool ok = Reader<T>::read(L_, -1, out);
        if (!ok) throw TypeError(mismatch(Reader<T>::expected));
        return out;
    }

    // The value, or `fallback` when it is nil (a mismatch of any other value still throws).
    template <class T>
    T getOr(T fallback) const {
        return isNil() ? fallback : get<T>();
    }

    template <class T>
    explicit operator T() const {
        return get<T>();
    }

    bool isNil() const;
    // The script-side type of the value ("nil", "table", ...).
    std::string typeName() const;
    // The dotted path, integer keys in brackets: "window.width", "list[2].name".
    std::string text() const;

    // Pushes the value (nil when a step is not a table). Runs metamethods protected;
    // their errors throw std::runtime_error naming the path.
    void push() const;
    lua_State* state() const { return L_; }

    // Calls the value as a function (protected) or resumes it as a coroutine; anything else
    // reports " is not function or thread". Defined in luabind/call.h.
    template <class R = void, class... A>
    auto call(A&&... args) const;

private:
    Path append(Key key) const;
    lua_State* checkedState() const;
    std::string mismatch(const char* expected) const;  // reads the value on top

    lua_State* L_;
    int rootRef_;
    std::vector<Key> keys_;
};

}  // namespace luabind
