#include "game/physics/bullet_object.h"

BulletObject::BulletObject(const btVector3& position, const btQuaternion& rotation,
                           btCollisionShape* shape, float mass)
    // NOTE: Bullet makes any non-zero mass dynamic: a negative one would fall with an
    // inverse mass below 0, through every floor.
    : shape(shape), mass(mass > 0 ? mass : 0) {
    btVector3 localInertia(0, 0, 0);
    if (this->mass > 0) shape->calculateLocalInertia(this->mass, localInertia);
    motionState = new btDefaultMotionState(btTransform(rotation, position));
    btRigidBody::btRigidBodyConstructionInfo info(this->mass, motionState, shape, localInertia);
    body = new btRigidBody(info);
    body->setUserPointer(this);
}

BulletObject::~BulletObject() {
    delete motionState;
    delete body;
    delete shape;
}

void BulletObject::setTransform(const btVector3& position, const btQuaternion& rotation) {
    const btTransform transform(rotation, position);
    body->setWorldTransform(transform);
    // NOTE: a step without a sub-step still rewrites the motion state of a moving body,
    // interpolating from this transform: without it the body shows its old place.
    body->setInterpolationWorldTransform(transform);
    motionState->setWorldTransform(transform);
}

void BulletObject::onCollision(BulletObject&) {}

btTransform BulletObject::getTransform() const {
    btTransform transform;
    motionState->getWorldTransform(transform);
    return transform;
}
