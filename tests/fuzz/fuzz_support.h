#pragma once
// What every fuzz target shares: quiet loggers, a scratch directory for readers that
// take a file name, and a Lua state fenced in for scripts made of the fuzzer's bytes.
#include <lua.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "luabind/state.h"

namespace fuzz {

// The loggers write a line per refused input; at thousands of inputs a second the
// output would be the run's bottleneck.
inline void quietLogs() {
    spdlog::set_level(spdlog::level::off);
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->set_level(spdlog::level::off); });
}

// A directory of this process's own (several targets run at once), removed as the
// process exits. A crash ends the process without that: the next target to start removes
// what crashed ones left (a directory whose process is gone), and scripts/fuzz points
// TMPDIR at a directory of its run and removes it whatever the targets did.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        const std::string parent = base && *base ? base : "/tmp";
        const std::string prefix = "tollvane-fuzz-";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
            if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
        std::string made = parent + "/" + prefix + std::to_string(getpid());
        std::filesystem::create_directories(made, error);
        if (error) std::abort();
        return made;
    }();
    static const bool removedAtExit = [] {
        return std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDir(), ignored);
        }) == 0;
    }();
    (void)removedAtExit;
    return dir;
}

// Writes the input to scratchDir()/name and returns the path.
inline std::string writeScratch(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// Lua's allocator held to a budget, for states running scripts of the fuzzer's bytes: a
// huge string.rep says nothing about our readers. It hands every request on to the
// allocator it replaced (the state's own, with whatever bounds the game sets), refusing
// growth past the budget first. Blocks made before it was installed are counted out as
// they go, so the count is signed. It must outlive the state.
class MemoryBudget {
public:
    static constexpr long long kBytes = 64ll << 20;

    void install(lua_State* L) {
        previous = lua_getallocf(L, &previousData);
        lua_setallocf(L, &MemoryBudget::allocate, this);
    }

private:
    static void* allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) {
        auto& budget = *static_cast<MemoryBudget*>(self);
        const auto old = static_cast<long long>(block ? oldSize : 0);
        const auto wanted = static_cast<long long>(newSize);
        if (newSize != 0 && wanted > old && budget.used + (wanted - old) > kBytes) return nullptr;
        void* moved = budget.previous(budget.previousData, block, oldSize, newSize);
        if (newSize == 0)
            budget.used -= old;
        else if (moved)
            budget.used += wanted - old;
        return moved;
    }

    lua_Alloc previous = nullptr;
    void* previousData = nullptr;
    long long used = 0;
};

// A finalizer runs with Lua's hooks off, where the time limit cannot stop it: one that
// runs on ends the program, as it ends the game, and with it the fuzzing. Here the body
// of every finalizer a script sets runs in a coroutine of its own, which the limit stops,
// and none runs once finalizersOff was called (as the state closes, the limit stops
// nothing).
inline void stoppableFinalizers(lua_State* L) {
    if (luaL_loadstring(L, R"lua(
local setmetatable, rawget, rawset, type = setmetatable, rawget, rawset, type
local create, resume = coroutine.create, coroutine.resume
local ours, off = setmetatable({}, { __mode = "k" }), false
_G.setmetatable = function(t, mt)
    if type(mt) == "table" then
        local gc = rawget(mt, "__gc")
        if type(gc) == "function" and not ours[gc] then
            local wrapped = function(o) if not off then resume(create(gc), o) end end
            ours[wrapped] = true
            rawset(mt, "__gc", wrapped)
        end
    end
    return setmetatable(t, mt)
end
return function() off = true end
)lua") != LUA_OK ||
        lua_pcall(L, 0, 1, 0) != LUA_OK)
        std::abort();
    lua_setfield(L, LUA_REGISTRYINDEX, "fuzz.finalizersOff");
}

inline void finalizersOff(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "fuzz.finalizersOff");
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
}

// What a script of the fuzzer's bytes may not reach: files, the process, precompiled
// chunks (which Lua itself does not check), the collector's switches.
inline void removeUnsafeGlobals(lua_State* L) {
    for (const char* name : {"os", "io", "package", "require", "dofile", "loadfile", "load", "debug",
                             "collectgarbage"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, "string");
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
    stoppableFinalizers(L);
}

// A state for scripts of the fuzzer's bytes: fenced in as above, held to the memory
// budget and a short time limit, as an endless loop says nothing about our readers.
class SandboxedState {
public:
    SandboxedState() {
        budget.install(state.get());
        state.setErrorHandler([](std::string_view) {});
        state.setTimeLimit(std::chrono::milliseconds(200));
        removeUnsafeGlobals(state.get());
    }
    ~SandboxedState() { finalizersOff(state.get()); }
    SandboxedState(const SandboxedState&) = delete;
    SandboxedState& operator=(const SandboxedState&) = delete;
    luabind::State& operator*() { return state; }
    luabind::State* operator->() { return &state; }

private:
    MemoryBudget budget;  // before the state, which frees its blocks as it closes
    luabind::State state;
};

}  // namespace fuzz
