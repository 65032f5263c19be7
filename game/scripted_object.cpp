#include "game/scripted_object.h"

#include "game/physics/bullet_universe.h"
#include "game/scripted_particle_system.h"

ScriptedObject::ScriptedObject(vec3 position, quat rotation, btCollisionShape* shape, float mass, float radius,
                               std::shared_ptr<tinygltf::Model> model,
                               std::vector<std::shared_ptr<Shader>> shaders, int instanceCount,
                               luabind::Table script, std::shared_ptr<BulletUniverse> world)
    : AbstractScriptedObject(std::move(script)),
      BulletObject(btVector3(position.x, position.y, position.z),
                   btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w), shape, mass),
      Model3DObject(position, radius, std::move(model), std::move(shaders), instanceCount),
      world(std::move(world)) {}

ScriptedObject::~ScriptedObject() = default;

void ScriptedObject::update(Level&, double dtMs) { think(dtMs); }

void ScriptedObject::addParticleSystemsToScene(Scene&) {}

void ScriptedObject::removeParticleSystemsFromScene(Scene&) {}
