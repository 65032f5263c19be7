#pragma once
#include <memory>

#include <btBulletDynamicsCommon.h>

class GLDebugDrawer;

// A level's physics world. Shared by the level and every object with a body,
// so it lives until the last of them lets go. Steps in fixed sub-steps of 1/60 s
// and reports each sub-step's contacts to both BulletObjects (see onInternalTick).
// Invariant: every body in the world has its BulletObject as user pointer.
class BulletUniverse {
public:
    explicit BulletUniverse(const btVector3& gravity);
    ~BulletUniverse();

    BulletUniverse(const BulletUniverse&) = delete;
    BulletUniverse& operator=(const BulletUniverse&) = delete;

    // dtMs: frame time in milliseconds.
    void step(double dtMs);

    void addRigidBody(btRigidBody* body);
    void removeRigidBody(btRigidBody* body);
    void rayTest(const btVector3& from, const btVector3& to,
                 btCollisionWorld::RayResultCallback& callback) const;
    // Works with an object that is not in the world (the sword's hurtbox).
    void contactTest(btCollisionObject* object, btCollisionWorld::ContactResultCallback& callback);
    void debugDrawWorld();

    // Bullet's post-tick callback: dispatches the sub-step's contacts.
    static void onInternalTick(btDynamicsWorld* world, btScalar timeStep);

    btDbvtBroadphase* broadphase;
    btDefaultCollisionConfiguration* collisionConfiguration;
    btCollisionDispatcher* dispatcher;
    btSequentialImpulseConstraintSolver* solver;
    btDiscreteDynamicsWorld* dynamicsWorld;
    bool debugEnabled;
    // Always made; installed in the world only when debugEnabled.
    std::shared_ptr<GLDebugDrawer> debugDrawer;
    // Frame time gathered since the last step, ms.
    double accumulatedMs = 0;
};
