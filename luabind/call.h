#pragma once
// Calls from the game into scripts. A function (or an object with __call) is called
// protected, a coroutine is resumed with the arguments (the first resume starts its
// body with them, later ones hand them to the pending yield). Anything else reports
// " is not function or thread" for a global or a held value; for a field of a table
// Lua's own message ("attempt to call a nil value"). Errors of any value go to the state's
// error handler and the call yields no result; the Lua stack is left as it was.

#include <lua.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "luabind/convert.h"
#include "luabind/core.h"
#include "luabind/path.h"
#include "luabind/ref.h"
#include "luabind/stack_restore.h"

namespace luabind {

namespace detail {

// How a value that is neither a function nor a coroutine is refused.
enum class NotCallable {
    Report,   // " is not function or thread" (globals and held values)
    LuaError  // called anyway, so Lua raises its own error (fields of tables)
};

// Calls the value at absolute index `fn` with the `nargs` values above it, as a run
// called `name` (see ScriptRun). On success `nresults` results replace them (padded
// with nil); on failure they are all removed.
bool invokeAt(lua_State* L, int fn, int nargs, int nresults, NotCallable notCallable, const char* name);
void reportStackOverflow(lua_State* L);
// Reports the error value on top and removes everything from `fn` up.
void reportFailure(lua_State* L, int fn, int status);
void reportResultMismatch(lua_State* L, const char* name, const char* expected, int index);

// Pushes t[name] of the value on top (protected when metamethods may run); false with
// the error reported (and nothing pushed) when indexing failed.
bool pushField(lua_State* L, const char* name);

// Calls the value at `fn` (the top of the stack) with `args`; the first result is converted into `*out`
// (R = void: no result). `name` names the value in a result mismatch; null for none.
// Returns whether the call and the conversion succeeded.
template <class R, class... A>
bool callPushed(lua_State* L, int fn, const char* name, NotCallable notCallable, [[maybe_unused]] R* out,
                A&&... args) {
    constexpr int nargs = static_cast<int>(sizeof...(A));
    constexpr int nresults = std::is_void_v<R> ? 0 : 1;
    // The host and every C function start with LUA_MINSTACK free slots; only long
    // argument lists need to ask for more.
    if constexpr (nargs + nresults + 4 > LUA_MINSTACK / 2) {
        if (!lua_checkstack(L, nargs + nresults + 2)) {
            reportStackOverflow(L);
            return false;
        }
    }
    // The pushes before the run and the reads after it are the game's: the collector
    // does not step there and no allocation is refused (nothing there can raise).
    (pushValue(L, std::forward<A>(args)), ...);
    if (lua_type(L, fn) == LUA_TFUNCTION) {
        int status;
        {
            ScriptRun run(L, name ? name : "");
            status = lua_pcall(L, nargs, nresults, 0);
        }
        if (status != LUA_OK) {
            reportFailure(L, fn, status);
            return false;
        }
    } else if (!invokeAt(L, fn, nargs, nresults, notCallable, name ? name : "")) {
        return false;
    }
    if constexpr (!std::is_void_v<R>) {
        if (!Reader<R>::read(L, fn, *out)) {
            reportResultMismatch(L, name, Reader<R>::expected, fn);
            return false;
        }
    }
    return true;
}

// The result of a call as the caller sees it: bool for void, else std::optional<R>.
template <class R, class Call>
auto callResult(Call&& call) {
    if constexpr (std::is_void_v<R>) {
        return call(static_cast<R*>(nullptr));
    } else {
        R value{};
        bool ok = call(&value);
        return ok ? std::optional<R>(std::move(value)) : std::optional<R>();
    }
}

template <class T>
inline constexpr bool pushesWithoutThrowing =
    std::is_arithmetic_v<std::remove_cvref_t<T>> || isText<std::remove_cvref_t<T>> ||
    isRef<std::remove_cvref_t<T>> || std::is_array_v<std::remove_reference_t<T>>;

// The common case without stack bookkeeping: a function with arguments whose push
// cannot throw, called on the top of the stack; leaves the stack as it found it.
template <class R, class... A>
bool callFunctionOnTop(lua_State* L, [[maybe_unused]] R* out, A&&... args) {
    constexpr int nargs = static_cast<int>(sizeof...(A));
    constexpr int nresults = std::is_void_v<R> ? 0 : 1;
    (pushValue(L, std::forward<A>(args)), ...);
    int status;
    {
        ScriptRun run(L, "");
        status = lua_pcall(L, nargs, nresults, 0);
    }
    if (status != LUA_OK) {
        reportErrorValue(L, -1, status);
        lua_pop(L, 1);
        return false;
    }
    if constexpr (!std::is_void_v<R>) {
        bool ok = Reader<R>::read(L, -1, *out);
        if (!ok) reportResultMismatch(L, nullptr, Reader<R>::expected, -1);
        lua_pop(L, 1);
        return ok;
    } else {
        return true;
    }
}

template <class R>
auto failedCall() {
    if constexpr (std::is_void_v<R>) {
        return false;
    } else {
        return std::optional<R>();
    }
}

}  // namespace detail

template <class R, class... A>
auto Path::call(A&&... args) const {
    if (L_ == nullptr) return detail::failedCall<R>();
    StackRestore restore(L_);
    try {
        push();
    } catch (const std::runtime_error& e) {
        reportError(L_, e.what());
        return detail::failedCall<R>();
    }
    // Interned: the watchdog may read the name of the run at any time.
    const char* name = internName(text());
    int fn = lua_gettop(L_);
    return detail::callResult<R>([&](R* out) {
        return detail::callPushed<R>(L_, fn, name, detail::NotCallable::Report, out,
                                     std::forward<A>(args)...);
    });
}

template <class R, class... A>
auto Ref::call(A&&... args) const {
    if constexpr ((detail::pushesWithoutThrowing<A> && ...) && sizeof...(A) + 4 <= LUA_MINSTACK / 2) {
        if (lua_State* L = state()) {
            if (lua_rawgeti(L, LUA_REGISTRYINDEX, ref_) == LUA_TFUNCTION) {
                return detail::callResult<R>(
                    [&](R* out) { return detail::callFunctionOnTop<R>(L, out, std::forward<A>(args)...); });
            }
            lua_pop(L, 1);
        }
    }
    return callAnyValue<R>(std::forward<A>(args)...);
}

template <class R, class... A>
auto Ref::callAnyValue(A&&... args) const {
    lua_State* L = state();
    if (L == nullptr) {
        if (lua_State* origin = this->origin()) reportError(origin, " is not function or thread");
        return detail::failedCall<R>();
    }
    int top = lua_gettop(L);
    StackRestore restore(L, top);
    push(L);
    return detail::callResult<R>([&](R* out) {
        return detail::callPushed<R>(L, top + 1, nullptr, detail::NotCallable::Report, out,
                                     std::forward<A>(args)...);
    });
}

template <class R, class... A>
auto Ref::callMethod(const char* name, A&&... args) const {
    lua_State* L = state();
    if (L == nullptr) {
        // An empty script table (nil was given): the callback is reported, never an abort.
        if (lua_State* origin = this->origin())
            reportError(origin, std::string(name) + " is not function or thread");
        return detail::failedCall<R>();
    }
    int top = lua_gettop(L);
    StackRestore restore(L, top);
    push(L);
    if (!detail::pushField(L, name)) return detail::failedCall<R>();
    return detail::callResult<R>([&](R* out) {
        return detail::callPushed<R>(L, top + 2, name, detail::NotCallable::LuaError, out, *this,
                                     std::forward<A>(args)...);
    });
}

}  // namespace luabind
