#pragma once
#include <btBulletDynamicsCommon.h>

#include "game/physics/object_kind.h"

// A rigid body with its motion state and shape, found again from the body
// through its user pointer. The owner adds the body to a world and removes it
// again before this object is destroyed.
class BulletObject {
public:
    // Takes over the shape. A mass of 0 or less (or NaN) makes a static body, kept as 0.
    // Not added to any world.
    BulletObject(const btVector3& position, const btQuaternion& rotation, btCollisionShape* shape,
                 float mass);
    virtual ~BulletObject();

    BulletObject(const BulletObject&) = delete;
    BulletObject& operator=(const BulletObject&) = delete;

    // Moves the body at once, before any step; velocities are kept.
    virtual void setTransform(const btVector3& position, const btQuaternion& rotation);
    // Called by the world once per sub-step for each touching pair, on both sides.
    virtual void onCollision(BulletObject& other);

    // Where Bullet last put the body (interpolated between sub-steps) or where
    // setTransform put it.
    btTransform getTransform() const;

    btDefaultMotionState* motionState;
    btRigidBody* body;
    btCollisionShape* shape;
    float mass;
    ObjectKind kind = ObjectKind::Default;
};
