#pragma once
// A registry reference to one Lua value (a table, a function, a coroutine, anything).
// Copies take references of their own; an empty Ref stands for nil. When the state
// closes, every Ref still held becomes inert: it reads as nil and calls do nothing.

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "luabind/core.h"
#include "luabind/lifeline.h"
#include "luabind/path.h"

namespace luabind {

class Ref {
public:
    Ref() = default;
    // A reference to the value at `index` of a thread of one of our states; nil gives an
    // empty Ref that still knows its state (to report errors of calls through it).
    Ref(lua_State* L, int index);
    // An empty Ref that knows its state.
    explicit Ref(lua_State* L);
    Ref(const Ref& other);
    Ref(Ref&& other) noexcept;
    Ref& operator=(const Ref& other);
    Ref& operator=(Ref&& other) noexcept;
    ~Ref();

    // The state's main thread; null when empty or when the state has closed.
    lua_State* state() const { return ref_ != LUA_NOREF && core_ ? core_->L : nullptr; }
    // The main thread of the state the reference came from, also for a nil value; null
    // for a default-constructed Ref or a closed state.
    lua_State* origin() const { return core_ ? core_->L : nullptr; }
    bool isNil() const { return state() == nullptr; }
    // LUA_TNIL when empty or closed.
    int type() const;
    // Pushes the value (nil when empty or closed) onto `L`, a thread of the same state.
    void push(lua_State* L) const;

    // Reads through the value like the globals: ref["hitbox"]["mass"].get<double>().
    Path operator[](std::string_view key) const { return root()[key]; }
    Path operator[](const char* key) const { return root()[key]; }
    Path operator[](lua_Integer key) const { return root()[key]; }
    Path operator[](int key) const { return root()[key]; }
    // The typed read of the value itself.
    template <class T>
    T get() const {
        return root().get<T>();
    }

    // The raw length (#, without metamethods): the length of a proper sequence; 0 for non-tables.
    size_t rawLength() const;

    // The entries of the table in ascending key order: each key must convert to K
    // (integer keys also from numeric strings), each value to V; otherwise TypeError.
    // An empty Ref gives an empty map.
    template <class K, class V>
    std::map<K, V> toMap() const;

    // Sets a field without metamethods; a no-op on an empty Ref or a non-table.
    template <class V>
    void set(std::string_view key, V&& value) const;

    // Stores a function with one signature per callable (overloads); a no-op like set().
    // Defined in luabind/function.h.
    template <class... F>
    void setFunction(std::string_view key, F&&... callables) const;
    // Stores a function bound to one object; a call after the object's Lifeline died is a
    // script error. Scripts call it with a dot: self.getHealth().
    template <class F>
    void setGuardedFunction(std::string_view key, const Lifeline& lifeline, F&& callable) const;

    // Calls the value: a function (or a callable object) protected, a coroutine resumed.
    // Errors go to the error handler. For R = void the result says whether the call
    // succeeded; otherwise it is a std::optional<R> that is empty on failure.
    // Defined in luabind/call.h.
    template <class R = void, class... A>
    auto call(A&&... args) const;
    // Calls the field `name` with this table as its first argument: self.name(self, args...).
    // `name` must be a literal (or interned, see internName): the watchdog may read it.
    template <class R = void, class... A>
    auto callMethod(const char* name, A&&... args) const;

protected:
    Path root() const { return Path(origin(), rootRef(), {}); }
    int rootRef() const { return state() ? ref_ : LUA_REFNIL; }

private:
    void release();
    // Ref::call's way for what is not a function held here: kept apart so that the
    // common call is small enough to be inlined where it is made.
    template <class R, class... A>
    [[gnu::noinline]] auto callAnyValue(A&&... args) const;

    std::shared_ptr<StateCore> core_;
    int ref_ = LUA_NOREF;
};

// A reference to a table (or nil) as a parameter of a bound function: a table is taken
// by reference, nil or a missing argument gives an empty Table, and any other value
// reports "not table" and is taken as nil.
class Table : public Ref {
public:
    using Ref::Ref;
    Table() = default;
    explicit Table(Ref ref) : Ref(std::move(ref)) {}

    // The script-side type of the value given in place of a table, which reads as nil;
    // null when a table or nil was given. Lets the game refuse what it was handed.
    const char* refused = nullptr;
};

}  // namespace luabind
