#include "luabind/state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
// For dofile, loadfile and require alike; `missing` tells a file that does not exist.
int loadTextFile(lua_State* L, const char* path, bool* missing = nullptr) {
    std::string text, reason;
    if (!files::readWhole(path, files::kMaxScriptBytes, text, reason)) {
        if (missing != nullptr) *missing = files::missing(reason);
        // The game's push: it cannot raise while the strings above are alive.
        HostCall host(L);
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

// coroutine.resume and the functions of coroutine.wrap, as Lua's own, but with the
// coroutine they run marked, so that the time limit can stop it there. They keep no
// reference to Lua's: a script could take that from an upvalue and resume unmarked.
// Returns the number of results moved onto L, or -1 with the error value on top.
int resumeMarked(lua_State* L, lua_State* co, int nargs) {
    if (!lua_checkstack(co, nargs)) {
        lua_pushliteral(L, "too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushliteral(L, "cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, nargs);
    int status;
    {
        ResumedThread mark(L, co);  // lua_resume returns on every error: no longjmp passes it
        status = lua_resume(co, L, nargs);
    }
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_xmove(co, L, 1);
        return -1;
    }
    const int results = lua_gettop(co);
    if (!lua_checkstack(L, results + 1)) {
        lua_pop(co, results);
        lua_pushliteral(L, "too many results to resume");
        return -1;
    }
    lua_xmove(co, L, results);
    return results;
}
int coroutineResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    const int results = resumeMarked(L, co, lua_gettop(L) - 1);
    if (results < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(results + 1));
    return results + 1;
}
int callWrapped(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    const int results = resumeMarked(L, co, lua_gettop(L));
    if (results >= 0) return results;
    if (lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}
int coroutineWrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, callWrapped, 1);
    return 1;
}

void setField(lua_State* L, const char* table, const char* name, lua_CFunction function) {
    lua_getglobal(L, table);
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// require's searcher of Lua modules, as Lua's own (package.searchpath over package.path)
// but through the checked read of dofile and loadfile: a candidate that names a FIFO or
// a device is an error naming it, never a blocking open. Upvalue: the package table.
// Leaves the loader and the file name, or the list of files tried; false with the
// message on top for an error to raise.
bool findModule(lua_State* L, const char* name, const char* path) {
    std::string module(name), tried;
    std::replace(module.begin(), module.end(), '.', '/');
    std::string_view templates(path);
    while (!templates.empty()) {
        const auto end = templates.find(';');
        const std::string_view entry = templates.substr(0, end);
        templates = end == std::string_view::npos ? std::string_view() : templates.substr(end + 1);
        if (entry.empty()) continue;
        std::string file;
        for (char c : entry) {
            if (c == '?') {
                file += module;
            } else {
                file += c;
            }
        }
        bool missing = false;
        if (loadTextFile(L, file.c_str(), &missing) == LUA_OK) {
            HostCall host(L);
            lua_pushlstring(L, file.data(), file.size());
            return true;
        }
        if (missing) {
            lua_pop(L, 1);
            tried += "\n\tno file '" + file + "'";
            continue;
        }
        HostCall host(L);
        lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", name, file.c_str(),
                        lua_tostring(L, -1));
        return false;
    }
    HostCall host(L);
    lua_pushlstring(L, tried.data(), tried.size());
    return true;
}

int searchLuaText(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    if (lua_getfield(L, lua_upvalueindex(1), "path") != LUA_TSTRING)
        return luaL_error(L, "'package.path' must be a string");
    const char* path = lua_tostring(L, -1);
    const int top = lua_gettop(L);
    if (!findModule(L, name, path)) return lua_error(L);
    return lua_gettop(L) - top;
}

// require finds Lua source through the checked read, and nothing loads native code:
// no level needs it, and a library loaded twice hands a script Lua's own functions
// (debug.setuservalue) that the binding has replaced.
void restrictLoaders(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, searchLuaText, 1);
    lua_rawseti(L, -2, 2);  // 1 is package.preload, 2 Lua files, 3 and 4 C libraries
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pop(L, 1);
}

// collectgarbage, as Lua's own, written anew so that a script cannot reach Lua's from an
// upvalue: whatever it asks may leave the collector in debt (a collection sets the next
// pause), which the game's code must then hold from its start.
int collectGarbage(lua_State* L) {
    static const char* const options[] = {"stop",     "restart",    "collect",   "count", "step",
                                          "setpause", "setstepmul", "isrunning", nullptr};
    static const int codes[] = {LUA_GCSTOP, LUA_GCRESTART,  LUA_GCCOLLECT,    LUA_GCCOUNT,
                                LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL, LUA_GCISRUNNING};
    const int what = codes[luaL_checkoption(L, 1, "collect", options)];
    const int data = static_cast<int>(luaL_optinteger(L, 2, 0));
    StateCore* core = coreOf(L);
    // A hold left by an error that unwound the game's call is not the script's to see.
    if (core != nullptr) core->enterScript();
    const int result = lua_gc(L, what, data);
    if (core != nullptr) {
        core->gcDirty = true;
        if (what == LUA_GCSETPAUSE) core->gcPauseSettles = data >= StateCore::kSettlingPause;
    }
    switch (what) {
        case LUA_GCCOUNT:
            lua_pushnumber(L, static_cast<lua_Number>(result) +
                                  static_cast<lua_Number>(lua_gc(L, LUA_GCCOUNTB, 0)) / 1024);
            break;
        case LUA_GCSTEP:
        case LUA_GCISRUNNING:
            lua_pushboolean(L, result);
            break;
        default:
            lua_pushinteger(L, result);
            break;
    }
    return 1;
}

// debug.setuservalue, as Lua's own, except that it neither puts the mark of our objects
// on another userdata nor takes it off one of ours: the mark is how the binding knows
// its objects, and a foreign userdata taken for one of them would be read as one.
int setUserValue(lua_State* L) {
    luaL_checktype(L, 1, LUA_TUSERDATA);
    luaL_checkany(L, 2);
    const bool marker = lua_type(L, 2) == LUA_TLIGHTUSERDATA && lua_touserdata(L, 2) == &detail::objectMarker;
    if (marker || toHeader(L, 1) != nullptr)
        return luaL_error(L, "setuservalue: refused: the user value of the game's objects is the game's");
    lua_settop(L, 2);
    lua_setuservalue(L, 1);
    return 1;
}

// Counts what the state holds; past the limit a script's allocation fails (Lua then
// collects in full, running no finalizer, and tries once more before it raises "not
// enough memory"). An allocation of the game's code holds the collector (see StateCore).
void* allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    StateCore* core = static_cast<StateCore*>(ud);
    const size_t held = block != nullptr ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        core->memoryUsed -= held;
        return nullptr;
    }
    if (core->inScript()) {
        if (newSize > held &&
            newSize - held > core->memoryLimit - std::min(core->memoryUsed, core->memoryLimit))
            return nullptr;
        core->gcDirty = true;
        ++core->gcAllocations;
    } else if (!core->gcQuiet) {
        // The game's code: Lua steps the collector right after this allocation.
        core->holdCollector();
    }
    void* moved = std::realloc(block, newSize);
    if (moved != nullptr) {
        core->memoryUsed = core->memoryUsed - held + newSize;
        core->memoryPeak = std::max(core->memoryPeak, core->memoryUsed);
    }
    return moved;
}

int panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "?");
    std::fflush(stderr);
    return 0;
}

bool refusedBinary(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    return message != nullptr && std::string(message).rfind("attempt to load a binary chunk", 0) == 0;
}

}  // namespace

State::State() : core_(std::make_shared<StateCore>()) {
    lua_State* L = lua_newstate(allocate, core_.get());
    if (L == nullptr) throw std::bad_alloc();
    lua_atpanic(L, panic);
    core_->L = L;
    // Threads made later copy this, so every coroutine finds the core too.
    *static_cast<StateCore**>(lua_getextraspace(L)) = core_.get();
    luaL_openlibs(L);
    wrapGlobal(L, "load", loadText);
    wrapGlobal(L, "loadfile", loadfileText);
    lua_pushcfunction(L, dofileText);
    lua_setglobal(L, "dofile");
    setField(L, "coroutine", "resume", coroutineResume);
    setField(L, "coroutine", "wrap", coroutineWrap);
    setField(L, "debug", "setuservalue", setUserValue);
    restrictLoaders(L);
    lua_pushcfunction(L, collectGarbage);
    lua_setglobal(L, "collectgarbage");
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
    luabind::setOverrunHandler(core_.get(), std::move(handler));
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
    if (loadStatus == LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
        // Lua's memory error names no place: name the chunk.
        const bool prefixed = !name.empty() && (name[0] == '=' || name[0] == '@');
        lua_pushstring(L, ": main chunk: ");
        lua_pushlstring(L, name.data() + (prefixed ? 1 : 0), name.size() - (prefixed ? 1 : 0));
        lua_rotate(L, -3, 1);
        lua_rotate(L, -2, 1);
        lua_concat(L, 3);
    }
    reportErrorValue(L, -1, loadStatus);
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
