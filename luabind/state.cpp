#include "luabind/state.h"

#include <new>
#include <vector>

namespace luabind {

State::State() : core_(std::make_shared<StateCore>()) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) throw std::bad_alloc();
    core_->L = L;
    // Threads made later copy this, so every coroutine finds the core too.
    *static_cast<StateCore**>(lua_getextraspace(L)) = core_.get();
    luaL_openlibs(L);
}

State::~State() {
    lua_State* L = core_->L;
    // References still held elsewhere see a null state from now on and do nothing.
    core_->L = nullptr;
    lua_close(L);
}

void State::setErrorHandler(ErrorHandler handler) {
    core_->errorHandler = handler ? std::move(handler) : ErrorHandler(writeToStderr);
}

bool State::runLoaded(int loadStatus) {
    lua_State* L = get();
    if (loadStatus == LUA_OK) loadStatus = lua_pcall(L, 0, 0, 0);
    if (loadStatus == LUA_OK) return true;
    reportErrorValue(L, -1);
    lua_pop(L, 1);
    return false;
}

bool State::dofile(const std::string& path) {
    return runLoaded(luaL_loadfile(get(), path.c_str()));
}

bool State::dostring(std::string_view source, const std::string& name) {
    return runLoaded(luaL_loadbuffer(get(), source.data(), source.size(), name.c_str()));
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
