#pragma once
// One Lua 5.3 state with all standard libraries open.
//
//   luabind::State lua;                          // errors go to standard error
//   lua.dofile("../config.lua");                 // a load or run error is reported, play goes on
//   bool gl = lua["debug"]["opengl"].get<bool>(); // nil/false are false, all else true
//   int w = lua["window"]["width"].get<int>();   // 800 and 800.0 and "800" read; 800.5 throws
//   double fov = lua.path("camera.fov").get<double>();
//
// Typed reads (Path::get): boolean from any value; number from a number or numeric
// string; integer from an integral number or such a string; string from a string or a
// number. A key of a non-table reads as nil. A mismatch throws TypeError with the path.

#include <lua.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "luabind/call.h"
#include "luabind/class_binding.h"
#include "luabind/core.h"
#include "luabind/function.h"
#include "luabind/path.h"
#include "luabind/ref.h"

namespace luabind {

class State {
public:
    State();
    ~State();
    State(const State&) = delete;
    // Closes the state now, running the finalizers that scripts left (each pending __gc);
    // the destructor does nothing more then. Their errors are ignored (an object with a
    // destructor that one asks for is refused, and the refusal reported), and together
    // they may use timeLimit() of time.
    void close();
    State& operator=(const State&) = delete;

    lua_State* get() const { return core_->L; }  // null once closed
    const std::shared_ptr<StateCore>& core() const { return core_; }

    // Replaces where script errors go; an empty handler restores standard error.
    void setErrorHandler(ErrorHandler handler);
    void reportError(std::string_view message) const { core_->report(message); }

    // How much script time one call from the host into the script may use
    // (kScriptTimeLimit; see ScriptRun).
    void setTimeLimit(std::chrono::milliseconds limit) { core_->timeLimitMs.store(limit.count()); }
    std::chrono::milliseconds timeLimit() const { return std::chrono::milliseconds(core_->timeLimitMs.load()); }
    // The most memory a script may make the state hold (unbounded by default; see
    // kScriptMemoryLimit), and what it holds now.
    void setMemoryLimit(std::size_t bytes) { core_->memoryLimit = bytes; }
    std::size_t memoryLimit() const { return core_->memoryLimit; }
    std::size_t memoryUsed() const { return core_->memoryUsed; }
    std::size_t memoryPeak() const { return core_->memoryPeak; }

    // Replaces what receives the line that ends the program when a script is stuck past
    // its limit where it cannot be stopped (standard error); called from another thread.
    void setOverrunHandler(OverrunHandler handler);

    // Loads and runs a file of Lua source (no arguments, results discarded); a precompiled
    // chunk is refused. A load or run error goes to the error handler; returns whether the
    // chunk ran to its end. A run over timeLimit() is stopped as an error.
    bool dofile(const std::string& path);
    // The same for a chunk of source text; `name` appears in messages.
    bool dostring(std::string_view source, const std::string& name = "=chunk");

    Path operator[](std::string_view name) const {
        return Path(get(), LUA_NOREF, {Path::Key(std::string(name))});
    }
    Path operator[](const char* name) const { return (*this)[std::string_view(name)]; }
    // A dotted path of string keys: "window.width".
    Path path(std::string_view dotted) const;

    // Sets a global: numbers, strings, booleans, references; a class object by value as a
    // new object owned by the script, a pointer as an object the script does not own.
    template <class V>
    void setGlobal(const char* name, V&& value) {
        pushValue(get(), std::forward<V>(value));
        lua_setglobal(get(), name);
    }
    // A global function with one signature per callable (overloads).
    template <class... F>
    void setFunction(const char* name, F&&... callables) {
        pushFunction(get(), std::forward<F>(callables)...);
        lua_setglobal(get(), name);
    }
    // A new empty global table (a plain table of functions, for example).
    Table newTable(const char* name);
    // Binds class T (derived from Base, or from nothing) under the global `name`.
    template <class T, class Base = void>
    ClassBinding<T, Base> newClass(const char* name) {
        return ClassBinding<T, Base>(get(), name);
    }

private:
    bool runLoaded(int loadStatus, const std::string& name);

    std::shared_ptr<StateCore> core_;
};

}  // namespace luabind
