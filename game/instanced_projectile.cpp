#include "game/instanced_projectile.h"

#include <cmath>
#include <utility>

#include "engine/matrix.h"
#include "game/physics/bt_convert.h"
#include "game/physics/bullet_universe.h"
#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_vectors.h"
#include "game/scripted_particle_system.h"
#include "luabind/function.h"

namespace {

// Where dead projectiles wait for their removal, far from any level.
const btVector3 kGraveyard(0, -1.0e6f, 0);

}  // namespace

InstancedProjectile::Projectile::Projectile(vec3 position, vec3 target, InstancedProjectile* owner,
                                            float speed)
    : BulletObject(toBt(position), btQuaternion(0, 0, 0, 1), new btBoxShape(toBt(owner->hitboxHalfExtents)),
                   owner->mass),
      owner(owner),
      speed(speed) {
    kind = ObjectKind::Projectile;

    // A target at the start point gives no direction: fly along +z, unturned.
    const vec3 toTarget = target - position;
    const float distance = length(toTarget);
    quat rotation{0, 0, 0, 1};
    if (distance > 0 && std::isfinite(distance)) {
        direction = toTarget * (1.0f / distance);
        rotation = rotationBetweenVectors(vec3{0, 0, 1}, toTarget);
    } else {
        direction = vec3{0, 0, 1};
    }
    setTransform(toBt(position), btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w));

    instanceId = owner->addInstance(position, rotation);
    try {
        trail = owner->trailDescriptor->create(position, kTrailParticles, false);
        trail->scriptItem = owner->trailItem;
        trail->script.set("direction", LuaVec3(direction.x, direction.y, direction.z));
        const vec3& h = owner->hitboxHalfExtents;
        trail->script.set("hitbox", LuaVec3(h.x, h.y, h.z));
        trail->init();
    } catch (...) {
        // No frozen model is left at the spawn point.
        owner->removeInstance(instanceId);
        throw;
    }

    world = owner->world;
    world->addRigidBody(body);
    // In flight from the first step on (the world gave it its gravity as it joined):
    // at rest under gravity through a long first frame it would drop, at 2.5 frames a
    // second by most of a unit, and shots fired along the ground would strike it.
    body->setLinearVelocity(toBt(direction * speed));
    body->setGravity(btVector3(0, 0, 0));
}

InstancedProjectile::Projectile::~Projectile() {
    world->removeRigidBody(body);
}

void InstancedProjectile::Projectile::onCollision(BulletObject& other) {
    if (other.kind == ObjectKind::Entity && life > kPassEntitiesAboveMs) return;
    die();
}

void InstancedProjectile::Projectile::die() {
    if (alive < 0) return;
    alive = -alive;
    // Out of everyone's reach until the next update removes it: left in place it would
    // touch what it hit at every later sub-step, and the player would take one hit per
    // sub-step, so more damage at lower frame rates.
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setGravity(btVector3(0, 0, 0));
    setTransform(kGraveyard, body->getWorldTransform().getRotation());
}

InstancedProjectile::InstancedProjectile(float radius, std::shared_ptr<tinygltf::Model> model,
                                         std::vector<std::shared_ptr<Shader>> shaders, vec3 hitboxHalfExtents,
                                         float mass, std::shared_ptr<BulletUniverse> world,
                                         std::shared_ptr<const LuaScriptedParticleSystem> trailDescriptor)
    : Model3DObject(vec3{0, 0, 0}, radius, std::move(model), std::move(shaders), kReserved),
      world(std::move(world)),
      trailDescriptor(std::move(trailDescriptor)),
      hitboxHalfExtents(hitboxHalfExtents),
      mass(mass) {
    projectiles.reserve(kReserved);
    // Only spawned projectiles have instances.
    clearInstances();
}

InstancedProjectile::~InstancedProjectile() = default;

void InstancedProjectile::spawn(vec3 position, vec3 target, float speed) {
    auto projectile = std::make_shared<Projectile>(position, target, this, speed);
    projectile->alive = 100;
    projectiles.push_back(std::move(projectile));
}

void InstancedProjectile::updateProjectiles(double dtMs) {
    std::erase_if(projectiles, [this](const std::shared_ptr<Projectile>& projectile) {
        if (!projectile->isDead()) return false;
        removeInstance(projectile->instanceId);
        return true;
    });

    for (const auto& projectile : projectiles) {
        if (projectile->isDead()) continue;
        projectile->life = static_cast<float>(projectile->life - dtMs);
        if (projectile->life <= 0) {
            projectile->die();
            continue;
        }
        const btTransform transform = projectile->body->getWorldTransform();
        const btVector3& origin = transform.getOrigin();
        const btQuaternion rotation = transform.getRotation();
        const vec3 position{origin.x(), origin.y(), origin.z()};
        setInstance(projectile->instanceId, position,
                    quat{rotation.x(), rotation.y(), rotation.z(), rotation.w()});

        // Straight at constant speed, whatever the physics step did.
        projectile->body->setLinearVelocity(toBt(projectile->direction * projectile->speed));
        projectile->body->setGravity(btVector3(0, 0, 0));

        projectile->trail->setPosition(position);
    }
}

void InstancedProjectile::render(Scene& scene) {
    if (projectiles.empty()) return;
    if (renderToggle == 0) {
        renderToggle = 1;
        Model3DObject::render(scene);
    } else {
        for (const auto& projectile : projectiles) projectile->trail->render(scene);
        renderToggle = 0;
    }
}

void InstancedProjectile::update(Scene& scene) {
    for (const auto& projectile : projectiles) projectile->trail->update(scene);
}
