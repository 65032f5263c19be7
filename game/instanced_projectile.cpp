#include "game/instanced_projectile.h"

#include "game/physics/bullet_universe.h"

InstancedProjectile::Projectile::Projectile(vec3 position, vec3 target, InstancedProjectile* owner,
                                            float speed)
    : BulletObject(btVector3(position.x, position.y, position.z), btQuaternion(0, 0, 0, 1),
                   new btBoxShape(btVector3(owner->hitboxHalfExtents.x, owner->hitboxHalfExtents.y,
                                            owner->hitboxHalfExtents.z)),
                   owner->mass),
      owner(owner),
      speed(speed) {
    (void)target;
}

InstancedProjectile::Projectile::~Projectile() = default;

void InstancedProjectile::Projectile::onCollision(BulletObject& other) {
    if (other.kind == ObjectKind::Entity && life > kPassEntitiesAboveMs) return;
    if (alive >= 0) alive = -alive;
}

InstancedProjectile::InstancedProjectile(float radius, std::shared_ptr<tinygltf::Model> model,
                                         std::vector<std::shared_ptr<Shader>> shaders,
                                         vec3 hitboxHalfExtents, float mass,
                                         std::shared_ptr<BulletUniverse> world,
                                         std::shared_ptr<LuaScriptedParticleSystem> trailDescriptor)
    : Model3DObject(vec3{0, 0, 0}, radius, std::move(model), std::move(shaders), kReserved),
      world(std::move(world)),
      trailDescriptor(std::move(trailDescriptor)),
      hitboxHalfExtents(hitboxHalfExtents),
      mass(mass) {
    projectiles.reserve(kReserved);
    clearInstances();
}

InstancedProjectile::~InstancedProjectile() = default;

void InstancedProjectile::spawn(vec3, vec3, float) {}

void InstancedProjectile::updateProjectiles(double) {}

void InstancedProjectile::render(Scene&) {}

void InstancedProjectile::update(Scene&) {}
