#pragma once
#include <memory>
#include <string>

#include "game/script/lua_collision_shapes.h"
#include "game/script/lua_vectors.h"
#include "luabind/ref.h"

class BulletUniverse;
class Entity;

// The scripts' Entity: what level:spawnEntity and the level's entities list accept.
// Abstract; scripts construct ScriptedEntity.
class LuaEntity {
public:
    virtual ~LuaEntity() = default;
    // A new entity whose body is already in the world.
    virtual std::shared_ptr<Entity> create(const std::shared_ptr<BulletUniverse>& world) const = 0;

protected:
    LuaEntity() = default;
    LuaEntity(const LuaEntity&) = default;
    LuaEntity& operator=(const LuaEntity&) = default;
};

// The scripts' ScriptedEntity: a scripted enemy.
class LuaScriptedEntity : public LuaEntity {
public:
    LuaScriptedEntity() = default;
    LuaScriptedEntity(std::string name, luabind::Table shaders, int health, const LuaVec3& position,
                      float radius, const LuaVec4& rotation, std::string model, float mass,
                      const LuaBtBox& hitbox, luabind::Table script)
        : position(position),
          name(std::move(name)),
          shaders(std::move(shaders)),
          health(health),
          rotation(rotation),
          model(std::move(model)),
          mass(mass),
          hitbox(hitbox),
          modelOffset(hitbox.position),
          script(std::move(script)),
          radius(radius) {}
    LuaScriptedEntity(const LuaScriptedEntity&) = default;
    LuaScriptedEntity& operator=(const LuaScriptedEntity&) = default;

    std::shared_ptr<Entity> create(const std::shared_ptr<BulletUniverse>& world) const override;

    LuaVec3 position;  // start position of the body
    std::string name;  // shown in the player's target bar
    luabind::Table shaders;
    int health = 0;    // start and maximum health
    LuaVec4 rotation;  // quaternion
    std::string model;
    float mass = 0;
    LuaBtBox hitbox;        // only its half extents size the body
    LuaVec3 modelOffset;    // the hitbox's position: the drawn model's offset from the body
    luabind::Table script;  // shared with every entity made from this descriptor
    float radius = 0;       // bounding sphere for culling
};
