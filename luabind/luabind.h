#pragma once
// The Lua binding in one include: states and typed reads, references, bound classes
// and functions, calls into scripts. Lua 5.3 only; nothing here knows the game.
//
// State (state.h): one lua_State with all standard libraries. dofile/dostring report a
// load or run error through the error handler (default: message and line break to
// standard error; setErrorHandler replaces it) and return false.
//
// Typed reads (path.h): lua["window"]["width"].get<int>(), lua.path("camera.fov"),
// ref["hitbox"].get<Vec3*>(), getOr(default) for nil. Booleans from anything (nil and
// false are false), numbers also from numeric strings, integers only from integral
// values, strings also from numbers; a key of a non-table reads as nil; a mismatch
// throws TypeError naming the path and both types.
//
// References (ref.h): Ref holds any value, Table a table; copies hold their own registry
// references; an empty reference reads as nil; all of them turn inert when the state
// closes. toMap<K, V>() gives the entries in ascending key order; rawLength() is #.
//
// Bound functions (function.h) and classes (class_binding.h):
//   lua.setFunction("name", callable...);              // several callables: overloads
//   lua.newTable("noise").setFunction("f", callable);  // a plain table of functions
//   lua.newClass<T>("T").constructor<P...>().function("m", &T::m).property("x", &T::x);
//   lua.newClass<Derived, Base>("Derived");            // register Base first
//   lua.setGlobal("level", &level);                    // an object the script does not own
//   table.setGuardedFunction("getHealth", lifeline, [this] { ... });  // called with a dot
// Parameters: bool, integers, floating point, std::string / std::string_view / const
// char*, Table (nil or a table; another value reports "not table" and reads as nil),
// Ref, registered classes by reference, pointer (also nil) or value. Results: the same,
// class objects by value as new script-owned objects. A mismatch raises
// "maybe...Argument mismatch:<given>\t candidate is:\n\t\t<signature>\n" and a C++
// exception its message ("Unknown exception" for non-std ones), both with a traceback.
// Parameters convert without heap allocation (std::string copies; prefer string_view).
//
// Calls into scripts (call.h): lua["victory"].call(), ref.call<double>(x),
// table.callMethod("think", dt) (self first). Functions are called protected,
// coroutines resumed; anything else reports " is not function or thread" (a field
// called by callMethod: Lua's own "attempt to call a nil value").
// Errors go to the error handler; void calls return success, others std::optional.
//
// Limits (core.h): script time per call (setTimeLimit), memory a script may make the
// state hold (setMemoryLimit: Lua's "not enough memory" past it), the length of one
// reported message (kMaxMessageBytes).

#include "luabind/call.h"
#include "luabind/class_binding.h"
#include "luabind/convert.h"
#include "luabind/function.h"
#include "luabind/lifeline.h"
#include "luabind/ref.h"
#include "luabind/state.h"
#include "luabind/type_error.h"
