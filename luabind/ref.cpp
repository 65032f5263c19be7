/*
 * Manages one registry slot per Ref for a single Lua value. Constructors and copies take their own
 * slot through protectedRef. A move transfers the slot number and leaves the source at LUA_NOREF.
 * release frees the slot only while the state is open, so a Ref that outlives its state just drops
 * its shared core.
 */
#include "luabind/ref.h"

#include <stdexcept>

#include "luabind/protect.h"

namespace luabind {
namespace {

int makeRef(lua_State* L) {
    lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
    return 1;
}

// luaL_ref of the value on top (popped), protected: growing the registry may raise
// (a finalizer's error, the memory limit) while the caller's objects are alive.
int protectedRef(lua_State* L) {
    lua_pushcfunction(L, makeRef);
    // After the insert the value sits above makeRef, so the pcall passes it as makeRef's single
    // argument.
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) detail::throwLuaError(L);
    const int ref = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return ref;
}

}  // namespace

Ref::Ref(lua_State* L, int index) {
    StateCore* core = coreOf(L);
    if (core == nullptr) throw std::logic_error("Ref: not a state of the binding");
    core_ = core->shared_from_this();
    // Nil takes no slot: ref_ stays LUA_NOREF but core_ is set, so origin() still names the state.
    if (lua_isnoneornil(L, index)) return;
    lua_pushvalue(L, index);
    ref_ = protectedRef(L);
}

Ref::Ref(lua_State* L) {
    StateCore* core = coreOf(L);
    if (core == nullptr) throw std::logic_error("Ref: not a state of the binding");
    core_ = core->shared_from_this();
}

Ref::Ref(const Ref& other) : core_(other.core_) {
    if (lua_State* L = other.state()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, other.ref_);
        ref_ = protectedRef(L);
    }
}

Ref::Ref(Ref&& other) noexcept : core_(std::move(other.core_)), ref_(other.ref_) {
    other.ref_ = LUA_NOREF;
}

Ref& Ref::operator=(const Ref& other) {
    if (this != &other) {
        // Copy first, then move-assign, so that if protectedRef throws, this Ref keeps its old
        // slot.
        Ref copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Ref& Ref::operator=(Ref&& other) noexcept {
    if (this != &other) {
        release();
        core_ = std::move(other.core_);
        ref_ = other.ref_;
        other.ref_ = LUA_NOREF;
    }
    return *this;
}

Ref::~Ref() {
    release();
}

void Ref::release() {
    // state() is null for an empty or closed Ref, so luaL_unref is not reached with LUA_NOREF or
    // after lua_close.
    if (lua_State* L = state()) luaL_unref(L, LUA_REGISTRYINDEX, ref_);
    ref_ = LUA_NOREF;
    core_.reset();
}

int Ref::type() const {
    lua_State* L = state();
    if (L == nullptr) return LUA_TNIL;
    int type = lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    lua_pop(L, 1);
    return type;
}

void Ref::push(lua_State* L) const {
    if (state() == nullptr) {
        lua_pushnil(L);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    }
}

size_t Ref::rawLength() const {
    lua_State* L = state();
    if (L == nullptr) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    size_t length = lua_istable(L, -1) ? lua_rawlen(L, -1) : 0;
    lua_pop(L, 1);
    return length;
}

}  // namespace luabind
