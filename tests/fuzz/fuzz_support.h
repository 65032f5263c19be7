#pragma once
// What every fuzz target shares: quiet loggers, a scratch directory for readers that
// take a file name, and a Lua state fenced in for scripts made of the fuzzer's bytes.
#include <lua.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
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

// A directory of this process's own (several targets run at once).
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string made = std::string(base && *base ? base : "/tmp") + "/tollvane-fuzz-" + std::to_string(getpid());
        std::string command = "mkdir -p '" + made + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        return made;
    }();
    return dir;
}

// Writes the input to scratchDir()/name and returns the path.
inline std::string writeScratch(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// Scripts of the fuzzer's bytes may not touch files or the process, may not load
// precompiled chunks (which Lua itself does not check), and are held to a memory
// budget and a short time limit, as an endless loop or a huge string.rep says nothing
// about our readers.
class SandboxedState {
public:
    static constexpr long long kMemoryBudget = 64ll << 20;

    SandboxedState() {
        lua_State* L = state.get();
        lua_setallocf(L, &SandboxedState::allocate, this);
        state.setErrorHandler([](std::string_view) {});
        state.setTimeLimit(std::chrono::milliseconds(200));
        for (const char* name : {"os", "io", "package", "require", "dofile", "loadfile", "load", "debug",
                                 "collectgarbage"}) {
            lua_pushnil(L);
            lua_setglobal(L, name);
        }
        lua_getglobal(L, "string");
        lua_pushnil(L);
        lua_setfield(L, -2, "dump");
        lua_pop(L, 1);
    }
    luabind::State& operator*() { return state; }
    luabind::State* operator->() { return &state; }

private:
    static void* allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) {
        auto& s = *static_cast<SandboxedState*>(self);
        // Blocks made before the budget was set are counted out as they go: signed.
        const auto old = static_cast<long long>(block ? oldSize : 0);
        const auto wanted = static_cast<long long>(newSize);
        if (newSize == 0) {
            s.used -= old;
            std::free(block);
            return nullptr;
        }
        if (wanted > old && s.used + (wanted - old) > kMemoryBudget) return nullptr;
        void* moved = std::realloc(block, newSize);
        if (moved) s.used += wanted - old;
        return moved;
    }

    long long used = 0;  // before the state, which frees its blocks as it closes
    luabind::State state;
};

}  // namespace fuzz
