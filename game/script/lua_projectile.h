#pragma once
#include <memory>
#include <string>

#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_vectors.h"
#include "luabind/ref.h"

class BulletUniverse;
class InstancedProjectile;

// The scripts' Projectile: one kind of projectile.
struct LuaProjectile {
    LuaProjectile() = default;
    LuaProjectile(std::string model, luabind::Table shaders, float ignored, float radius, float mass,
                  const LuaVec3& halfExtents, const LuaScriptedParticleSystem& trail)
        : model(std::move(model)),
          shaders(std::move(shaders)),
          halfExtents(halfExtents),
          ignored(ignored),
          radius(radius),
          mass(mass),
          trail(trail) {}

    // The kind gets its own copy of the trail, so it outlives this descriptor.
    std::shared_ptr<InstancedProjectile> create(const std::shared_ptr<BulletUniverse>& world) const;

    std::string model;
    luabind::Table shaders;
    LuaVec3 halfExtents;  // of each projectile's box body
    float ignored = 0;    // the third constructor argument, unused
    float radius = 0;
    float mass = 0;
    LuaScriptedParticleSystem trail;
};
