/*
 * Ties a Bullet rigid body to a glTF model and a script table. The constructor builds the body and
 * the model, stores the script-facing functions, runs the script's init and reads "sticky" and
 * "kind". Only after that does it add the body to the world, and the destructor takes it out
 * again. Each update copies the body's transform to the model, moves every attached particle
 * system to the object's position plus its stored offset, and then runs think. particleSystems and
 * particleOffsets are parallel vectors that stay the same length, even when a spawn is refused.
 */
#include "game/scripted_object.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/scene.h"
#include "game/physics/bt_convert.h"
#include "game/physics/bullet_universe.h"
#include "game/script/level_reader.h"
#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_vectors.h"
#include "game/script/particle_budget.h"
#include "game/script/script_args.h"
#include "game/script/script_context.h"
#include "game/script/script_limits.h"
#include "game/scripted_particle_system.h"

ScriptedObject::ScriptedObject(vec3 position, quat rotation, btCollisionShape* shape, float mass,
                               float radius, std::shared_ptr<tinygltf::Model> model,
                               std::vector<std::shared_ptr<Shader>> shaders, int instanceCount,
                               luabind::Table script, std::shared_ptr<BulletUniverse> world)
    : AbstractScriptedObject(std::move(script)),
      BulletObject(toBt(position), btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w), shape, mass),
      Model3DObject(position, radius, std::move(model), std::move(shaders), instanceCount),
      world(std::move(world)) {
    // The model's constructor gets only the position, so the rotation is applied here. Instances
    // are rebuilt before init can read or change them.
    Model3DObject::setRotation(rotation);
    updateAllInstances();
    // getPosition reads this field, so an init that calls it gets the spawn point.
    Object3D::position = position;

    // Stored before init so that init can already call them.
    storeScriptFunctions();
    callInit();
    // Read only after init, so values init put in the table win over the defaults.
    sticky = getValueOr("sticky", false);
    BulletObject::kind = static_cast<ObjectKind>(getValueOr("kind", static_cast<int>(ObjectKind::Default)));

    this->world->addRigidBody(body);
    // Joining the world gave the body the world's gravity.
    if (scriptGravity) body->setGravity(*scriptGravity);
}

ScriptedObject::~ScriptedObject() {
    world->removeRigidBody(body);
}

void ScriptedObject::storeScriptFunctions() {
    // NOTE: a resting body sleeps, and Bullet does not wake it for a new velocity.
    script.setGuardedFunction("setLinearVelocity", lifeline, [this](const LuaVec3& velocity) {
        script_args::finite("setLinearVelocity", "velocity", velocity);
        body->setLinearVelocity(velocity.toBt());
        body->activate();
    });
    script.setGuardedFunction("setGravity", lifeline, [this](const LuaVec3& gravity) {
        script_args::finite("setGravity", "gravity", gravity);
        // Kept so the constructor can apply it again when init set it before the body joined the
        // world.
        scriptGravity = gravity.toBt();
        body->setGravity(*scriptGravity);
        body->activate();
    });
    script.setGuardedFunction("setAngularFactor", lifeline, [this](const LuaVec3& factor) {
        script_args::finite("setAngularFactor", "factor", factor);
        body->setAngularFactor(factor.toBt());
    });
    script.setGuardedFunction("getPosition", lifeline, [this] {
        const vec3& p = Object3D::position;
        return LuaVec3(p.x, p.y, p.z);
    });
    script.setGuardedFunction(
        "spawnParticleSystem", lifeline,
        [this](const LuaScriptedParticleSystem& descriptor, const LuaVec3& offset, long long count) {
            try {
                // Descriptor field errors come back to the script as invalid_argument, prefixed
                // with the function name.
                level_reader::checkDescriptor(descriptor);
            } catch (const level_reader::FieldError& e) {
                throw std::invalid_argument(std::string("spawnParticleSystem: ") + e.what());
            }
            script_args::finite("spawnParticleSystem", "offset", offset);
            script_args::count("spawnParticleSystem", "count", count, kMaxParticles, "particles");
            // Checked before anything is created, so a refused call leaves the object unchanged.
            if (particleSystems.size() >= static_cast<std::size_t>(kMaxAttachedParticleSystems))
                throw std::length_error(fmt::format(
                    "spawnParticleSystem: the object already carries {} particle systems, the maximum of {}",
                    particleSystems.size(), kMaxAttachedParticleSystems));
            try {
                spawnParticleSystem(descriptor, offset.toVec3(), static_cast<int>(count));
            } catch (const ParticleBudget::Exceeded& e) {
                // spawnParticleSystem has already removed the system and its offset, so the
                // message can say nothing is attached.
                throw ParticleBudget::Exceeded(
                    fmt::format("spawnParticleSystem: {}; nothing is attached", e.what()));
            }
        });
    script.setGuardedFunction("setRotation", lifeline, [this](const LuaVec4& rotation) {
        script_args::rotation("setRotation", "rotation", rotation);
        Model3DObject::setRotation(rotation.toQuat());
        updateAllInstances();
    });
    script.setGuardedFunction("disableDeactivation", lifeline,
                              [this] { body->setActivationState(DISABLE_DEACTIVATION); });
}

void ScriptedObject::spawnParticleSystem(const LuaScriptedParticleSystem& descriptor, vec3 offset,
                                         int count) {
    auto system = descriptor.create(Object3D::position + offset, count, false);
    // During the object's own init the load has not named it yet: the item being built is it.
    const script_context::Caller& caller = script_context::current();
    // The object's own name wins; without one, the running caller's item is used. For example,
    // during init scriptItem is empty and the caller item is "scriptedobjects[2]", so the system
    // is named "scriptedobjects[2] particle system". With neither name it is just "particle
    // system".
    const std::string& owner = !scriptItem.empty() || !caller.item ? scriptItem : *caller.item;
    system->scriptItem = owner.empty() ? "particle system" : owner + " particle system";
    // The system and its offset are appended together so that index i of both vectors always
    // describes the same system.
    particleSystems.push_back(system);
    particleOffsets.push_back(offset);
    try {
        system->init();
    } catch (const ParticleBudget::Exceeded&) {
        // Refused before it generated anything: the level has no room for it.
        const auto at = std::find(particleSystems.begin(), particleSystems.end(), system);
        // The offset is erased at the system's index while the iterator is still valid, then the
        // system itself. Only a budget refusal is undone; any other exception from init leaves the
        // system attached.
        particleOffsets.erase(particleOffsets.begin() + (at - particleSystems.begin()));
        particleSystems.erase(at);
        throw;
    }
}

void ScriptedObject::followBody() {
    btTransform transform;
    // The rendered pose comes from the motion state, not straight from the body.
    motionState->getWorldTransform(transform);
    Object3D::position = toVec3(transform.getOrigin());
    Model3DObject::setRotation(toQuat(transform.getRotation()));
    Model3DObject::setPosition(Object3D::position);
}

void ScriptedObject::update(Level&, double dtMs) {
    update(dtMs);
}

void ScriptedObject::update(double dtMs) {
    // The body is followed first, so the particle systems and think see this step's position.
    followBody();
    for (std::size_t i = 0; i < particleSystems.size(); ++i)
        particleSystems[i]->setPosition(Object3D::position + particleOffsets[i]);
    think(dtMs);
}

void ScriptedObject::addParticleSystemsToScene(Scene& scene) {
    // Systems spawned later are not in the scene until this runs again.
    for (const auto& system : particleSystems) scene.addParticleSystem(system);
}

void ScriptedObject::removeParticleSystemsFromScene(Scene& scene) {
    for (const auto& system : particleSystems) scene.removeParticleSystem(system);
}
