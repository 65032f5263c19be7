#include "game/scripted_entity.h"

#include "engine/gltf_loader.h"
#include "game/level.h"
#include "game/physics/bullet_universe.h"

ScriptedEntity::ScriptedEntity(const std::string& name, std::vector<std::shared_ptr<Shader>> shaders,
                               int health, vec3 position, float radius, quat rotation,
                               const std::string& modelName, float mass, vec3 modelOffset,
                               btCollisionShape* shape, std::shared_ptr<BulletUniverse> world,
                               luabind::Table script)
    : AbstractScriptedObject(std::move(script)),
      BulletObject(btVector3(position.x, position.y, position.z),
                   btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w), shape, mass),
      Model3DObject(position, radius, GltfLoader::load(modelName), std::move(shaders), 0),
      world(std::move(world)),
      modelOffset(modelOffset) {
    this->health = health;
    maxHealth = health;
    this->name = name;
}

ScriptedEntity::~ScriptedEntity() = default;

void ScriptedEntity::setTransform(const vec3& position, const quat& rotation) {
    BulletObject::setTransform(btVector3(position.x, position.y, position.z),
                               btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w));
}

void ScriptedEntity::update(double) {}

void ScriptedEntity::update(Level& level, double dt) {
    if (health <= 0) {
        level.removeEntity(this);
        return;
    }
    think(dt);
    hitTimer -= dt;
}

ObjectKind ScriptedEntity::kind() { return BulletObject::kind; }
