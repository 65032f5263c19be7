#pragma once
// Calls from the game into scripts. A function (or an object with __call) is called
// protected, a coroutine is resumed with the arguments (the first resume starts its
// body with them, later ones hand them to the pending yield), and anything else
// reports "<name> is not function or thread". Errors of any value go to the state's
// error handler and the call yields no result; the Lua stack is left as it was.

#include <lua.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "luabind/convert.h"
#include "luabind/path.h"
#include "luabind/ref.h"
#include "luabind/stack_restore.h"

namespace luabind {

namespace detail {

// Calls the value at absolute index `fn` with the `nargs` values above it. On success
// `nresults` results replace them (padded with nil); on failure they are all removed.
bool invokeAt(lua_State* L, int fn, int nargs, int nresults, std::string_view name);

// Pushes t[name] of the value on top (protected when metamethods may run); false with
// the error reported (and nothing pushed) when indexing failed.
bool pushField(lua_State* L, const char* name);

template <class R, class... A>
auto callPushed(lua_State* L, std::string_view name, A&&... args) {
  int fn = lua_gettop(L);
  constexpr int nresults = std::is_void_v<R> ? 0 : 1;
  bool ok = lua_checkstack(L, static_cast<int>(sizeof...(A)) + nresults + 2) != 0;
  if (ok) {
    (pushValue(L, std::forward<A>(args)), ...);
    ok = invokeAt(L, fn, static_cast<int>(sizeof...(A)), nresults, name);
  } else {
    reportError(L, "stack overflow calling a script");
  }
  if constexpr (std::is_void_v<R>) {
    return ok;
  } else {
    std::optional<R> result;
    if (ok) {
      R value{};
      if (Reader<R>::read(L, fn, value)) {
        result = std::move(value);
      } else {
        reportError(L, std::string("result of ") + std::string(name) + ": expected " + Reader<R>::expected +
                           ", got " + luaL_typename(L, fn));
      }
    }
    return result;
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
  return detail::callPushed<R>(L_, text(), std::forward<A>(args)...);
}

template <class R, class... A>
auto Ref::call(A&&... args) const {
  lua_State* L = state();
  if (L == nullptr) {
    if (lua_State* origin = this->origin()) reportError(origin, "nil is not function or thread");
    return detail::failedCall<R>();
  }
  StackRestore restore(L);
  push(L);
  return detail::callPushed<R>(L, luaL_typename(L, -1), std::forward<A>(args)...);
}

template <class R, class... A>
auto Ref::callMethod(const char* name, A&&... args) const {
  lua_State* L = state();
  if (L == nullptr) {
    // An empty script table (nil was given): the callback is reported, never an abort.
    if (lua_State* origin = this->origin()) reportError(origin, std::string(name) + " is not function or thread");
    return detail::failedCall<R>();
  }
  StackRestore restore(L);
  push(L);
  if (!detail::pushField(L, name)) return detail::failedCall<R>();
  return detail::callPushed<R>(L, name, *this, std::forward<A>(args)...);
}

}  // namespace luabind
