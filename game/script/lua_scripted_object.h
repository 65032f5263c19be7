#pragma once
#include <memory>
#include <string>

#include "game/script/lua_collision_shapes.h"
#include "game/script/lua_vectors.h"
#include "luabind/ref.h"

class BulletUniverse;
class ScriptedObject;

// The scripts' ScriptedObject: a scripted physics prop or platform.
struct LuaScriptedObject {
    LuaScriptedObject() = default;
    LuaScriptedObject(std::string model, luabind::Table shaders, const LuaVec3& position, float radius,
                      const LuaVec4& rotation, const LuaBtBox& hitbox, luabind::Table textures, int instances,
                      luabind::Table script)
        : model(std::move(model)),
          shaders(std::move(shaders)),
          position(position),
          rotation(rotation),
          hitbox(hitbox),
          textures(std::move(textures)),
          radius(radius),
          instances(instances),
          script(std::move(script)),
          mass(hitbox.mass) {}

    std::shared_ptr<ScriptedObject> create(const std::shared_ptr<BulletUniverse>& world) const;

    std::string model;
    luabind::Table shaders;
    LuaVec3 position;
    LuaVec4 rotation;  // quaternion
    LuaBtBox hitbox;   // only its half extents size the body
    luabind::Table textures;
    float radius = 0;
    int instances = 0;  // instance count handed to the model
    luabind::Table script;
    double mass = 0;  // the hitbox's mass
};
