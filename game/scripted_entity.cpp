/*
 * Builds a scripted enemy from a Bullet rigid body and a glTF model, and stores guarded functions
 * on its script table that read or steer the body. On each level update it copies the body's
 * transform to the model, then runs think. The body joins the world only at the end of the
 * constructor and leaves it in the destructor. The model is always drawn at the body origin plus
 * modelOffset.
 */
#include "game/scripted_entity.h"

#include <cmath>

#include "engine/gltf_loader.h"
#include "game/level.h"
#include "game/physics/bt_convert.h"
#include "game/physics/bullet_universe.h"
#include "game/script/lua_vectors.h"
#include "game/script/script_args.h"

ScriptedEntity::ScriptedEntity(const std::string& name, std::vector<std::shared_ptr<Shader>> shaders,
                               int health, vec3 position, float radius, quat rotation,
                               const std::string& modelName, float mass, vec3 modelOffset,
                               btCollisionShape* shape, std::shared_ptr<BulletUniverse> world,
                               luabind::Table script)
    : AbstractScriptedObject(std::move(script)),
      BulletObject(toBt(position), toBt(rotation), shape, mass),
      Model3DObject(position, radius, GltfLoader::load(modelName), std::move(shaders), 0),
      world(std::move(world)),
      modelOffset(modelOffset) {
    this->health = health;
    // maxHealth keeps the starting health.
    maxHealth = health;
    this->name = name;
    mustBeKilled = getValueOr("mustBeKilled", true);
    BulletObject::kind = ObjectKind::Entity;
    hitCooldown = kHitCooldownMs;
    // The script functions are stored before the body joins the world, which happens after the
    // model's rotation and position are set.
    storeScriptFunctions();

    Model3DObject::setRotation(rotation);
    Object3D::position = position;
    Model3DObject::setPosition(position + modelOffset);
    this->world->addRigidBody(body);
}

ScriptedEntity::~ScriptedEntity() {
    world->removeRigidBody(body);
}

void ScriptedEntity::storeScriptFunctions() {
    // Returns the point on the body's bounding-sphere radius facing `target`, measured from the
    // body's current origin. The direction comes from the last synced position. For example,
    // origin (0,0,0), radius 1 and target (3,4,0) give (0.6,0.8,0). The sphere's centre is not
    // used.
    script.setGuardedFunction("getSpawnPosFor", lifeline, [this](const LuaVec3& target) {
        script_args::finite("getSpawnPosFor", "target", target);
        btTransform transform;
        motionState->getWorldTransform(transform);
        btVector3 centre;
        btScalar radius = 0;
        shape->getBoundingSphere(centre, radius);
        const btVector3 d = target.toBt() - toBt(Object3D::position);
        const btScalar length = d.length();
        // Towards the target itself the direction is undefined: the body's origin.
        const btVector3 spawn =
            length > 0 ? transform.getOrigin() + d * (1 / length) * radius : transform.getOrigin();
        return LuaVec3(spawn.x(), spawn.y(), spawn.z());
    });
    script.setGuardedFunction("getHealth", lifeline, [this] { return health; });
    script.setGuardedFunction("getPosition", lifeline, [this] {
        const vec3& p = Object3D::position;
        return LuaVec3(p.x, p.y, p.z);
    });
    // NOTE: a resting body sleeps, and Bullet does not wake it for a new velocity.
    script.setGuardedFunction("setLinearVelocity", lifeline, [this](const LuaVec3& velocity) {
        script_args::finite("setLinearVelocity", "velocity", velocity);
        body->setLinearVelocity(velocity.toBt());
        // activate wakes a sleeping body so the new velocity takes effect.
        body->activate();
    });
    script.setGuardedFunction("setGravity", lifeline, [this](const LuaVec3& gravity) {
        script_args::finite("setGravity", "gravity", gravity);
        body->setGravity(gravity.toBt());
        body->activate();
    });
    // The per-axis factor of the body's rotation, despite the name.
    script.setGuardedFunction("setAngularVelocity", lifeline, [this](const LuaVec3& factor) {
        script_args::finite("setAngularVelocity", "factor", factor);
        body->setAngularFactor(factor.toBt());
    });
}

void ScriptedEntity::followBody() {
    btTransform transform;
    motionState->getWorldTransform(transform);
    // Here Object3D::position is the bare body origin, which replaces the offset value that
    // setTransform stored.
    Object3D::position = toVec3(transform.getOrigin());
    Model3DObject::setRotation(toQuat(transform.getRotation()));
    Model3DObject::setPosition(Object3D::position + modelOffset);
}

void ScriptedEntity::setTransform(const vec3& position, const quat& rotation) {
    // Unlike followBody, the stored position includes the offset, so getPosition reports position
    // + modelOffset until the next step.
    Object3D::position = position + modelOffset;
    Model3DObject::setPosition(Object3D::position);
    BulletObject::setTransform(toBt(position), toBt(rotation));
}

void ScriptedEntity::update(double) {}

void ScriptedEntity::update(Level& level, double dt) {
    // step returns false only for a dead enemy.
    if (!step(dt)) level.removeEntity(this);
}

bool ScriptedEntity::step(double dt) {
    // A dead enemy neither follows its body nor thinks, and its hit timer stops.
    if (health <= 0) return false;
    followBody();
    think(dt);
    // dt is counted off in milliseconds, the unit of kHitCooldownMs, and the timer may fall below
    // zero.
    hitTimer -= dt;
    return true;
}

ObjectKind ScriptedEntity::kind() {
    return BulletObject::kind;
}
