#pragma once
// Bound functions: C++ callables turned into Lua C functions with compile-time
// signatures. Arguments are checked and converted without heap allocation; a mismatch,
// or an exception from the callable, becomes a script error with a stack traceback at
// the point of the call. No C++ object is alive when the error is raised (lua_error is
// a longjmp), and no C++ exception leaves into Lua. The game's code runs inside
// HostCall with only what cannot raise around it: the arguments are checked (and
// number slots of string parameters converted) before, the result pushed after, and
// what the game's code does to the state itself goes through protect (protect.h).

#include <lua.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "luabind/convert.h"
#include "luabind/core.h"
#include "luabind/lifeline.h"
#include "luabind/protect.h"

namespace luabind {

namespace detail {

template <class... T>
struct TypeList {
    static constexpr size_t size = sizeof...(T);
};

// Result type and script-visible parameters of a callable. Member functions take the
// object as their first parameter (the colon form).
template <class F>
struct Signature;

template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Params = TypeList<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

template <class R, class C, class... A>
struct MemberSignature {
    using Result = R;
    using Params = TypeList<C&, A...>;
    using Functor = TypeList<A...>;
};

#define LUABIND_MEMBER_SIGNATURE(QUALIFIERS, SELF) \
    template <class R, class C, class... A>        \
    struct Signature<R (C::*)(A...) QUALIFIERS> : MemberSignature<R, SELF, A...> {};
LUABIND_MEMBER_SIGNATURE(, C)
LUABIND_MEMBER_SIGNATURE(const, const C)
LUABIND_MEMBER_SIGNATURE(noexcept, C)
LUABIND_MEMBER_SIGNATURE(const noexcept, const C)
LUABIND_MEMBER_SIGNATURE(&, C)
LUABIND_MEMBER_SIGNATURE(const&, const C)
#undef LUABIND_MEMBER_SIGNATURE

template <class F, class = void>
struct CallableSignature : Signature<F> {};
// Functors (lambdas): the parameters of operator() without the functor itself.
template <class F>
struct CallableSignature<F, std::void_t<decltype(&F::operator())>> {
    using Result = typename Signature<decltype(&F::operator())>::Result;
    using Params = typename Signature<decltype(&F::operator())>::Functor;
};

// The parameter list of a callable as script-side names, e.g. "vec3,number".
template <class... P>
void addSignature([[maybe_unused]] luaL_Buffer* buffer, TypeList<P...>) {
    [[maybe_unused]] bool first = true;
    ((luaL_addstring(buffer, first ? "" : ","), luaL_addstring(buffer, ArgOf<P>::name()), first = false),
     ...);
}

// The first parameter (0-based) whose argument does not fit, or -1; `expected` receives
// its script-side type name. Fetching has no side effects, so it may run again.
template <class P>
const char* rangeOf() {
    if constexpr (requires { ArgOf<P>::range(); }) {
        return ArgOf<P>::range();
    } else {
        return nullptr;
    }
}

// `range` receives the range of an integer parameter (null for others).
template <class... P>
int firstMismatch([[maybe_unused]] lua_State* L, [[maybe_unused]] int base, const char*& expected,
                  const char*& range, TypeList<P...>) {
    int failed = -1;
    [[maybe_unused]] int i = 0;
    (
        [&] {
            typename ArgOf<P>::Storage slot{};
            if (failed < 0 && !ArgOf<P>::fetch(L, base + i, slot)) {
                failed = i;
                expected = ArgOf<P>::name();
                range = rangeOf<P>();
            }
            ++i;
        }(),
        ...);
    return failed;
}

// Results of a call: kMismatch when the arguments do not fit; kFailed when the callable
// threw (its message is on the stack); otherwise the number of results pushed.
inline constexpr int kMismatch = -1;
// A parameter that does not fit (0-based, counted from the call's first argument) and
// the type it needs.
struct Mismatch {
    int at;
    const char* expected;
    const char* range;  // of an integer parameter; null for others
};
using MismatchList = std::vector<Mismatch>;
inline constexpr int kFailed = -2;

// Converts the slots of string parameters that hold numbers, as luaL_checkstring does;
// may raise, so it runs before anything of the call is made.
template <class P>
void prepareArg(lua_State* L, int index) {
    if constexpr (requires { ArgOf<P>::prepare(L, index); }) ArgOf<P>::prepare(L, index);
}

template <class V>
int pushMovedValue(lua_State* L) {
    V* value = static_cast<V*>(lua_touserdata(L, 1));
    bool failed = false;
    try {
        pushValue(L, std::move(*value));
    } catch (const std::exception& e) {
        pendingError() = e.what();
        failed = true;
    }
    if (failed) raisePending(L);
    return 1;
}

// Runs the game's code marked as such, then pushes its result: a result that must be
// destroyed is pushed protected, so a failing push (out of memory) throws instead.
template <class R, class Invoke>
int invokeAndPush(lua_State* L, Invoke&& invoke) {
    if constexpr (std::is_void_v<R>) {
        {
            HostCall host(L);
            invoke();
        }
        return 0;
    } else if constexpr (std::is_reference_v<R>) {
        std::remove_reference_t<R>* value;
        {
            HostCall host(L);
            value = &invoke();
        }
        return pushValue(L, *value);
    } else if constexpr (std::is_trivially_destructible_v<R>) {
        R value = [&] {
            HostCall host(L);
            return invoke();
        }();
        return pushValue(L, std::move(value));
    } else {
        R value = [&] {
            HostCall host(L);
            return invoke();
        }();
        lua_pushcfunction(L, &pushMovedValue<R>);
        lua_pushlightuserdata(L, &value);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) throwLuaError(L);
        return 1;
    }
}

// One signature of a bound function: a callable with its parameter list.
template <class F, class Params = typename CallableSignature<F>::Params,
          class R = typename CallableSignature<F>::Result>
struct Candidate;

template <class F, class... P, class R>
struct Candidate<F, TypeList<P...>, R> {
    static_assert(sizeof...(P) < LUA_MINSTACK - 4, "too many parameters for one bound function");
    static constexpr int arity = static_cast<int>(sizeof...(P));
    F f;

    static void signature(luaL_Buffer* buffer) { addSignature(buffer, TypeList<P...>{}); }
    static int mismatchAt(lua_State* L, int base, const char*& expected, const char*& range) {
        return firstMismatch(L, base, expected, range, TypeList<P...>{});
    }

    int call(lua_State* L, int base) { return callWith(L, base, std::index_sequence_for<P...>{}); }

    template <size_t... I>
    int callWith(lua_State* L, int base, std::index_sequence<I...>) {
        // Missing arguments read as none (nil); extra ones are never looked at.
        std::tuple<typename ArgOf<P>::Storage...> stored{};
        if (!(ArgOf<P>::fetch(L, base + static_cast<int>(I), std::get<I>(stored)) && ...)) return kMismatch;
        (prepareArg<P>(L, base + static_cast<int>(I)), ...);
        return invokeAndPush<R>(L, [&]() -> decltype(auto) {
            return std::invoke(f, ArgOf<P>::unwrap(L, base + static_cast<int>(I), std::get<I>(stored))...);
        });
    }
};

// A constructor of T from parameters P...: pushes the new object.
template <class T, class... P>
struct Constructor {
    static_assert(sizeof...(P) < LUA_MINSTACK - 4, "too many parameters for one constructor");
    static constexpr int arity = static_cast<int>(sizeof...(P));

    static void signature(luaL_Buffer* buffer) { addSignature(buffer, TypeList<P...>{}); }
    static int mismatchAt(lua_State* L, int base, const char*& expected, const char*& range) {
        return firstMismatch(L, base, expected, range, TypeList<P...>{});
    }

    int call(lua_State* L, int base) { return callWith(L, base, std::index_sequence_for<P...>{}); }

    template <size_t... I>
    int callWith(lua_State* L, int base, std::index_sequence<I...>) {
        std::tuple<typename ArgOf<P>::Storage...> stored{};
        if (!(ArgOf<P>::fetch(L, base + static_cast<int>(I), std::get<I>(stored)) && ...)) return kMismatch;
        (prepareArg<P>(L, base + static_cast<int>(I)), ...);
        // The userdata first: its allocation may raise, and nothing of the call is made yet.
        StateCore* core = coreOf(L);
        const std::uint64_t before = core != nullptr ? core->gcAllocations : 0;
        const NewObject made = newObjectStorage<T>(L);
        if (core != nullptr && core->inScript()) core->settledAfter(before, 1);
        HostCall host(L);
        T* object =
            new (made.memory) T(ArgOf<P>::unwrap(L, base + static_cast<int>(I), std::get<I>(stored))...);
        finishObject(made.header, object);
        return 1;
    }
};

// A candidate that first checks that the object it is bound to still lives.
template <class C>
struct Guarded {
    static constexpr int arity = C::arity;
    Lifeline::Watch watch;
    C inner;

    static void signature(luaL_Buffer* buffer) { C::signature(buffer); }
    static int mismatchAt(lua_State* L, int base, const char*& expected, const char*& range) {
        return C::mismatchAt(L, base, expected, range);
    }
    int call(lua_State* L, int base) {
        if (watch.expired()) throw std::runtime_error("the object of this function no longer exists");
        return inner.call(L, base);
    }
};

// Several signatures under one name, tried in order; the first that fits is called.
// A lone signature ignores extra arguments; among several, only those that take all
// the given arguments are candidates, so vec3(1, 2) never picks vec3().
template <class... C>
struct Overloads {
    std::tuple<C...> candidates;

    static void signatures(luaL_Buffer* buffer) {
        ((luaL_addstring(buffer, "\t\t"), C::signature(buffer), luaL_addstring(buffer, "\n")), ...);
    }

    // For each candidate that could take this many arguments: the first that does not fit.
    static void mismatches(lua_State* L, int base, int given, MismatchList& out) {
        (
            [&] {
                if (sizeof...(C) > 1 && C::arity < given) return;
                const char* expected = "";
                const char* range = nullptr;
                const int at = C::mismatchAt(L, base, expected, range);
                if (at >= 0) out.push_back({at, expected, range});
            }(),
            ...);
    }

    int call(lua_State* L, int base) {
        if constexpr (sizeof...(C) == 1) {
            return std::get<0>(candidates).call(L, base);
        } else {
            return callFrom<0>(L, base, lua_gettop(L) - base + 1);
        }
    }

    template <size_t I>
    int callFrom(lua_State* L, int base, int given) {
        if constexpr (I == sizeof...(C)) {
            return kMismatch;
        } else {
            using Candidate = std::tuple_element_t<I, std::tuple<C...>>;
            int results = kMismatch;
            if (Candidate::arity >= given) results = std::get<I>(candidates).call(L, base);
            return results == kMismatch ? callFrom<I + 1>(L, base, given) : results;
        }
    }
};

// Runs the set; an exception's message is kept in pendingError() (kFailed).
template <class Set>
int tryCall(lua_State* L, Set& set, int base) {
    try {
        return set.call(L, base);
    } catch (const std::exception& e) {
        pendingError() = e.what();
    } catch (...) {
        pendingError() = "Unknown exception";
    }
    return kFailed;
}

// Pushes "maybe...Argument mismatch:<given types>\t candidate is:\n\t\t<signature>\n...",
// then one line per candidate naming the argument that does not fit:
// "\tScriptedEntity: argument 3 (health): expected integer, got number (2.5)\n". The
// names come from the function's second upvalue (nameParameters), else positions alone.
void pushMismatch(lua_State* L, int base, int given, void (*signatures)(luaL_Buffer*),
                  const MismatchList& mismatches);
// Raises the message on top with a stack traceback from the calling script.
int raiseWithTraceback(lua_State* L);
// Pushes pendingError().
void pushPending(lua_State* L);

// The C function of a bound set; `Shift` skips the class table of a constructor call
// made through the class table's __call.
template <class Set, int Shift>
int dispatch(lua_State* L) {
    Set& set = *static_cast<Set*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (StateCore* core = coreOf(L); core != nullptr && core->gcDirty) core->settle(L);
    // Nothing here outlives a raise: every object of the call is gone by then.
    const int results = tryCall(L, set, 1 + Shift);
    if (results >= 0) return results;
    if (results == kMismatch) {
        const int given = lua_gettop(L) - Shift;
        // In a list that lives on: a raise while it is written loses nothing.
        static thread_local MismatchList mismatches;
        mismatches.clear();
        Set::mismatches(L, 1 + Shift, given, mismatches);
        pushMismatch(L, 1 + Shift, given, &Set::signatures, mismatches);
    } else {
        pushPending(L);
    }
    return raiseWithTraceback(L);
}

template <class T>
int collectValue(lua_State* L) {
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

// Pushes a userdata holding what `make` returns, collected with it. What may raise (any
// allocation, as it may run a finalizer that raises) comes before the value is made:
// a raise skips the destructors of the frames it leaves, and nothing of ours may be
// alive in them but references.
template <class Make>
void pushHeld(lua_State* L, Make&& make) {
    using D = decltype(make());
    static_assert(alignof(D) <= 8, "Lua aligns userdata to 8 bytes");
    void* memory = lua_newuserdata(L, sizeof(D));
    if constexpr (std::is_trivially_destructible_v<D>) {
        new (memory) D(make());
    } else {
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, &collectValue<D>);
        lua_setfield(L, -2, "__gc");
        new (memory) D(make());
        lua_setmetatable(L, -2);  // allocates nothing
    }
}

}  // namespace detail

// Pushes a Lua function made of one or more candidates (detail::Candidate,
// detail::Constructor, detail::Guarded), tried in order; each maker returns one. They
// are made only once Lua's objects for them are (see pushHeld).
template <int Shift = 0, class... Make>
void pushCandidates(lua_State* L, Make&&... makers) {
    using Set = detail::Overloads<decltype(makers())...>;
    detail::pushHeld(L, [&] { return Set{{makers()...}}; });
    lua_pushnil(L);  // the parameter names, set later by nameParameters
    lua_pushcclosure(L, &detail::dispatch<Set, Shift>, 2);
}

// Gives the bound function at `index` a title and parameter names for its mismatch
// messages ("ScriptedEntity: argument 3 (health): ..."). For a function called with a
// colon (`method`), the first name is the object's and positions count after it.
void nameParameters(lua_State* L, int index, const char* title, std::initializer_list<const char*> names,
                    bool method = false);

// Pushes a function with one signature per callable (function pointers, member
// function pointers, lambdas), tried in order.
template <class... F>
void pushFunction(lua_State* L, F&&... callables) {
    pushCandidates(L,
                   [&] { return detail::Candidate<std::remove_cvref_t<F>>{std::forward<F>(callables)}; }...);
}

// Pushes a function bound to one object: calls after the object's Lifeline died are
// script errors.
template <class F>
void pushGuardedFunction(lua_State* L, const Lifeline& lifeline, F&& callable) {
    using C = detail::Candidate<std::remove_cvref_t<F>>;
    pushCandidates(L, [&] { return detail::Guarded<C>{lifeline.watch(), C{std::forward<F>(callable)}}; });
}

template <class V>
void Ref::set(std::string_view key, V&& value) const {
    lua_State* L = state();
    if (L == nullptr) return;
    detail::protect(L, 0, [&](lua_State* inner) {
        push(inner);
        if (!lua_istable(inner, -1)) return;
        lua_pushlstring(inner, key.data(), key.size());
        pushValue(inner, std::forward<V>(value));
        lua_rawset(inner, -3);
    });
}

}  // namespace luabind

namespace luabind {

template <class... F>
void Ref::setFunction(std::string_view key, F&&... callables) const {
    lua_State* L = state();
    if (L == nullptr) return;
    detail::protect(L, 0, [&](lua_State* inner) {
        push(inner);
        if (!lua_istable(inner, -1)) return;
        lua_pushlstring(inner, key.data(), key.size());
        pushFunction(inner, std::forward<F>(callables)...);
        lua_rawset(inner, -3);
    });
}

template <class F>
void Ref::setGuardedFunction(std::string_view key, const Lifeline& lifeline, F&& callable) const {
    lua_State* L = state();
    if (L == nullptr) return;
    detail::protect(L, 0, [&](lua_State* inner) {
        push(inner);
        if (!lua_istable(inner, -1)) return;
        lua_pushlstring(inner, key.data(), key.size());
        pushGuardedFunction(inner, lifeline, std::forward<F>(callable));
        lua_rawset(inner, -3);
    });
}

}  // namespace luabind
