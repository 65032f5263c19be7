#pragma once
#include "game/script/lua_vectors.h"
#include "luabind/ref.h"

// The scripts' Trigger: a sphere that reacts to the player.
struct LuaTrigger {
    LuaTrigger() = default;
    LuaTrigger(const LuaVec3& position, float radius, luabind::Table script)
        : position(position), radius(radius), script(std::move(script)) {}

    LuaVec3 position;  // centre
    float radius = 0;
    luabind::Table script;
};
