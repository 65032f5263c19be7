// The descriptors' factory operations: each makes a new engine object per call.
#include <stdexcept>

#include "game/script/lua_entity.h"
#include "game/script/lua_projectile.h"
#include "game/script/lua_scripted_object.h"
#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_static_object.h"

std::shared_ptr<Entity> LuaScriptedEntity::create(const std::shared_ptr<BulletUniverse>&) const {
    throw std::logic_error("ScriptedEntity: not available yet");
}

std::shared_ptr<Model3DObject> LuaStaticObject::create() const {
    throw std::logic_error("StaticObject: not available yet");
}

std::shared_ptr<ScriptedObject> LuaScriptedObject::create(const std::shared_ptr<BulletUniverse>&) const {
    throw std::logic_error("ScriptedObject: not available yet");
}

std::shared_ptr<InstancedProjectile> LuaProjectile::create(const std::shared_ptr<BulletUniverse>&) const {
    throw std::logic_error("Projectile: not available yet");
}

std::shared_ptr<ScriptedParticleSystem> LuaScriptedParticleSystem::create(const vec3&, int, bool) const {
    throw std::logic_error("ParticleSystem: not available yet");
}
