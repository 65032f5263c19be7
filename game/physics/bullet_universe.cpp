/*
 * Owns a Bullet discrete dynamics world and the parts it is built from, and drives it from frame
 * times in milliseconds. step hands the gathered time to Bullet as seconds in fixed sub-steps;
 * after each sub-step Bullet calls onInternalTick, which passes each touching pair from the
 * dispatcher's manifolds to both BulletObjects through the bodies' user pointers.
 */
#include "game/physics/bullet_universe.h"

#include <cmath>

#include "engine/logger.h"
#include "game/physics/bullet_object.h"
#include "game/physics/gl_debug_drawer.h"
#include "state/process_state.h"

namespace {

// Bullet's fixed sub-step, seconds.
constexpr float kSubStepS = 0.016666668f;
// Frames shorter than this (in ms, not s) are carried to the next call.
constexpr double kMinStepMs = 0.016666666666666666;
constexpr int kWireframeDebugMode = 1;

}  // namespace

BulletUniverse::BulletUniverse(const btVector3& gravity)
    : broadphase(new btDbvtBroadphase()),
      collisionConfiguration(new btDefaultCollisionConfiguration()),
      dispatcher(new btCollisionDispatcher(collisionConfiguration)),
      solver(new btSequentialImpulseConstraintSolver()),
      dynamicsWorld(
          new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, collisionConfiguration)),
      debugEnabled(bulletDebugEnabled),
      debugDrawer(std::make_shared<GLDebugDrawer>()) {
    dynamicsWorld->setGravity(gravity);
    if (debugEnabled) {
        debugDrawer->setDebugMode(kWireframeDebugMode);
        dynamicsWorld->setDebugDrawer(debugDrawer.get());
    }
    // Registered with no user info and as a post-tick callback (the false), so it runs after each
    // internal sub-step.
    dynamicsWorld->setInternalTickCallback(&BulletUniverse::onInternalTick, nullptr, false);
}

BulletUniverse::~BulletUniverse() {
    const int left = dynamicsWorld->getNumCollisionObjects();
    if (left > 0) {
        logging::stdoutColor("console")->warn("There are still Objects {} in the World!", left);
        // Taking the last object each time keeps removal from shifting the ones still left; the
        // objects are only detached here, not deleted.
        while (dynamicsWorld->getNumCollisionObjects() > 0) {
            auto& objects = dynamicsWorld->getCollisionObjectArray();
            dynamicsWorld->removeCollisionObject(objects[objects.size() - 1]);
        }
    }
    delete dynamicsWorld;
    delete solver;
    delete dispatcher;
    delete collisionConfiguration;
    delete broadphase;
    debugDrawer.reset();
}

void BulletUniverse::step(double dtMs) {
    accumulatedMs += dtMs;
    if (accumulatedMs < kMinStepMs) return;
    // Only a cap on Bullet's sub-steps; large enough never to drop one.
    const int maxSubSteps =
        static_cast<int>(std::ceil(static_cast<float>(accumulatedMs) / kSubStepS + 1.0f));
    // Example: 20 ms gathered gives 0.02 s and a cap of ceil(0.02 / 0.016666668 + 1) = 3; Bullet
    // takes one whole sub-step and keeps the remaining time for its next call.
    dynamicsWorld->stepSimulation(static_cast<float>(accumulatedMs / 1000.0), maxSubSteps,
                                  kSubStepS);
    // Refresh the manifolds at the final positions for the game's own queries.
    dynamicsWorld->performDiscreteCollisionDetection();
    // Everything gathered was handed to Bullet, so the next call starts again from zero.
    accumulatedMs = 0;
}

void BulletUniverse::addRigidBody(btRigidBody* body) { dynamicsWorld->addRigidBody(body); }

void BulletUniverse::removeRigidBody(btRigidBody* body) { dynamicsWorld->removeRigidBody(body); }

void BulletUniverse::rayTest(const btVector3& from, const btVector3& to,
                             btCollisionWorld::RayResultCallback& callback) const {
    dynamicsWorld->rayTest(from, to, callback);
}

void BulletUniverse::contactTest(btCollisionObject* object,
                                 btCollisionWorld::ContactResultCallback& callback) {
    dynamicsWorld->contactTest(object, callback);
}

void BulletUniverse::debugDrawWorld() { dynamicsWorld->debugDrawWorld(); }

void BulletUniverse::onInternalTick(btDynamicsWorld* world, btScalar) {
    btDispatcher* contacts = world->getDispatcher();
    const int n = contacts->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* manifold = contacts->getManifoldByIndexInternal(i);
        // A manifold can remain while the bodies' bounding boxes overlap; one with no points means
        // they do not touch.
        if (manifold->getNumContacts() == 0) continue;
        auto* a = static_cast<BulletObject*>(manifold->getBody0()->getUserPointer());
        auto* b = static_cast<BulletObject*>(manifold->getBody1()->getUserPointer());
        // Only pairs of two Default bodies are skipped; any other pair, a Default body against a
        // player or entity included, reaches both sides.
        if (a->kind == ObjectKind::Default && b->kind == ObjectKind::Default) continue;
        a->onCollision(*b);
        b->onCollision(*a);
    }
}
