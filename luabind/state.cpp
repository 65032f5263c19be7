#include "luabind/state.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "files/regular_file.h"

namespace luabind {
namespace {

// Scripts, the configuration and the level index are Lua source by contract. Lua does
// not verify precompiled chunks, and corrupt bytecode crashes the process: every load,
// the host's and the script's own (load, loadfile, dofile), takes text only.
constexpr const char* kTextOnly = "t";

// load(chunk [, chunkname [, mode [, env]]]) and loadfile(filename [, mode [, env]]) with
// the mode forced to text; an absent env stays absent (an explicit nil is an empty _ENV).
int loadAsText(lua_State* L, int modeIndex) {
    lua_settop(L, std::max(lua_gettop(L), modeIndex));
    lua_pushstring(L, kTextOnly);
    lua_replace(L, modeIndex);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}
int loadText(lua_State* L) {
    return loadAsText(L, 3);
}

// luaL_loadfilex, but through the checked read: a path may name a FIFO or a device.
// The chunk name, the skipped BOM and first "#" line and the messages stay Lua's own.
int loadTextFile(lua_State* L, const char* path) {
    std::string text, reason;
    if (!files::readWhole(path, files::kMaxScriptBytes, text, reason)) {
        lua_pushfstring(L, "cannot open %s: %s", path, reason.c_str());
        return LUA_ERRFILE;
    }
    std::string_view source = text;
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
    std::string withoutFirstLine;
    if (!source.empty() && source.front() == '#') {
        // The line break stays, so line numbers still count the skipped line.
        const auto end = source.find('\n');
        withoutFirstLine = "\n" + std::string(end == std::string_view::npos ? "" : source.substr(end + 1));
        source = withoutFirstLine;
    }
    const std::string chunkName = std::string("@") + path;
    return luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), kTextOnly);
}

// loadfile(filename [, mode [, env]]) through the checked read; standard input (no
// name) is read as Lua reads it.
int loadfileText(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    if (name == nullptr) return loadAsText(L, 2);
    const bool withEnv = !lua_isnone(L, 3);
    if (loadTextFile(L, name) != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (withEnv) {
        lua_pushvalue(L, 3);
        if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
    }
    return 1;
}

int dofileText(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    const int status = name ? loadTextFile(L, name) : luaL_loadfilex(L, nullptr, kTextOnly);
    if (status != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

void wrapGlobal(lua_State* L, const char* name, lua_CFunction wrapper) {
    lua_getglobal(L, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setglobal(L, name);
}

// coroutine.resume and the functions of coroutine.wrap call the original (upvalue 1)
// with the coroutine they run marked, so that the time limit can stop it there.
int callMarked(lua_State* L, lua_State* co) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    int status;
    {
        ResumedThread mark(L, co);
        status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    }
    if (status != LUA_OK) return lua_error(L);
    return lua_gettop(L);
}
int resumeMarked(lua_State* L) {
    return callMarked(L, lua_tothread(L, 1));
}
int callWrapped(lua_State* L) {
    return callMarked(L, lua_tothread(L, lua_upvalueindex(2)));
}
int wrapMarked(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    // The original's function keeps its coroutine as its only upvalue.
    if (lua_getupvalue(L, -1, 1) == nullptr) lua_pushnil(L);
    lua_pushcclosure(L, callWrapped, 2);
    return 1;
}

void wrapField(lua_State* L, const char* table, const char* name, lua_CFunction wrapper) {
    lua_getglobal(L, table);
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

bool refusedBinary(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    return message != nullptr && std::string(message).rfind("attempt to load a binary chunk", 0) == 0;
}

}  // namespace

State::State() : core_(std::make_shared<StateCore>()) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) throw std::bad_alloc();
    core_->L = L;
    // Threads made later copy this, so every coroutine finds the core too.
    *static_cast<StateCore**>(lua_getextraspace(L)) = core_.get();
    luaL_openlibs(L);
    wrapGlobal(L, "load", loadText);
    wrapGlobal(L, "loadfile", loadfileText);
    lua_pushcfunction(L, dofileText);
    lua_setglobal(L, "dofile");
    wrapField(L, "coroutine", "resume", resumeMarked);
    wrapField(L, "coroutine", "wrap", wrapMarked);
    watch(core_.get());
}

State::~State() {
    close();
}

void State::close() {
    lua_State* L = core_->L;
    if (L == nullptr) return;
    {
        // NOTE: Lua runs finalizers with hooks off, so the stop cannot reach an endless
        // one; the watchdog still ends the program then.
        markClosing(core_.get());
        ScriptRun run(L, "a finalizer");
        // References still held elsewhere see a null state from now on and do nothing.
        core_->L = nullptr;
        lua_close(L);
    }
    unwatch(core_.get());
}

void State::setOverrunHandler(OverrunHandler handler) {
    core_->overrunHandler = handler ? std::move(handler) : OverrunHandler(writeToStderr);
}

void State::setErrorHandler(ErrorHandler handler) {
    core_->errorHandler = handler ? std::move(handler) : ErrorHandler(writeToStderr);
}

bool State::runLoaded(int loadStatus, const std::string& name) {
    lua_State* L = get();
    if (loadStatus == LUA_ERRSYNTAX && refusedBinary(L)) {
        lua_pop(L, 1);
        reportError(name + ": refused: a precompiled Lua chunk, not Lua source text");
        return false;
    }
    if (loadStatus == LUA_OK) {
        ScriptRun run(L, "main chunk");
        loadStatus = lua_pcall(L, 0, 0, 0);
    }
    if (loadStatus == LUA_OK) return true;
    reportErrorValue(L, -1);
    lua_pop(L, 1);
    return false;
}

bool State::dofile(const std::string& path) {
    return runLoaded(loadTextFile(get(), path.c_str()), path);
}

bool State::dostring(std::string_view source, const std::string& name) {
    return runLoaded(luaL_loadbufferx(get(), source.data(), source.size(), name.c_str(), kTextOnly), name);
}

Table State::newTable(const char* name) {
    lua_State* L = get();
    lua_newtable(L);
    Table table(L, -1);
    lua_setglobal(L, name);
    return table;
}

Path State::path(std::string_view dotted) const {
    std::vector<Path::Key> keys;
    size_t start = 0;
    while (true) {
        size_t dot = dotted.find('.', start);
        keys.emplace_back(std::string(dotted.substr(start, dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return Path(get(), LUA_NOREF, std::move(keys));
}

}  // namespace luabind
