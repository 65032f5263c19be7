/*
 * Tests BulletObject alone and inside a BulletUniverse. Construction links the rigid body back to
 * the object, its shape and its motion state. Mass 0 gives a static body and mass 1 a falling one.
 * setTransform moves body and motion state together without touching velocities, and each object
 * deletes the shape it was given.
 */
#include "game/physics/bullet_object.h"

#include <gtest/gtest.h>

#include "game/physics/bullet_universe.h"

namespace {

const btQuaternion kIdentity(0, 0, 0, 1);

// Counts its own destruction in the caller's int, which must outlive it.
struct CountedSphere : btSphereShape {
    explicit CountedSphere(int& deleted) : btSphereShape(0.7f), deleted(deleted) {}
    ~CountedSphere() override { ++deleted; }
    int& deleted;
};

}  // namespace

TEST(BulletObject, NewObjectIsDefaultKindAndFoundThroughItsBody) {
    BulletObject object({1, 2, 3}, kIdentity, new btSphereShape(0.7f), 1.0f);
    EXPECT_EQ(object.kind, ObjectKind::Default);
    EXPECT_EQ(static_cast<int>(object.kind), 3);
    EXPECT_EQ(object.body->getUserPointer(), &object);
    EXPECT_EQ(object.body->getCollisionShape(), object.shape);
    EXPECT_EQ(object.body->getMotionState(), object.motionState);
    EXPECT_EQ(object.getTransform().getOrigin(), btVector3(1, 2, 3));
    EXPECT_EQ(object.body->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
    EXPECT_FLOAT_EQ(object.body->getFriction(), 0.5f);
    EXPECT_FLOAT_EQ(object.body->getRestitution(), 0.0f);
}

TEST(BulletObject, MassZeroIsStaticAndMassOneFalls) {
    BulletUniverse world({0, -9.81f, 0});
    BulletObject fixed({0, 5, 0}, kIdentity, new btBoxShape({1, 1, 1}), 0.0f);
    BulletObject falling({5, 5, 0}, kIdentity, new btSphereShape(0.7f), 1.0f);
    world.addRigidBody(fixed.body);
    world.addRigidBody(falling.body);

    EXPECT_TRUE(fixed.body->isStaticObject());
    // Mass 0 gives zero local inertia.
    EXPECT_EQ(fixed.body->getLocalInertia(), btVector3(0, 0, 0));
    EXPECT_FALSE(falling.body->isStaticObject());
    // 2/5 m r^2 for a solid sphere.
    EXPECT_NEAR(falling.body->getLocalInertia().x(), 0.4f * 0.49f, 1e-5f);

    // 510 ms run 30 sub-steps of 1/60 s, about 0.5 s. In that time gravity alone drops the sphere
    // about 0.5 * 9.81 * 0.5² ≈ 1.2, to roughly y 3.8.
    for (int frame = 0; frame < 30; ++frame) world.step(17.0);
    EXPECT_EQ(fixed.getTransform().getOrigin(), btVector3(0, 5, 0));
    EXPECT_LT(falling.getTransform().getOrigin().y(), 4.0f);
    EXPECT_FLOAT_EQ(falling.getTransform().getOrigin().x(), 5.0f);

    // Removed while the world still exists, because the objects are destroyed before it.
    world.removeRigidBody(falling.body);
    world.removeRigidBody(fixed.body);
}

TEST(BulletObject, SetTransformIsVisibleAtOnceAndKeepsVelocities) {
    BulletObject object({0, 0, 0}, kIdentity, new btSphereShape(0.7f), 1.0f);
    object.body->setLinearVelocity({1, 2, 3});
    object.body->setAngularVelocity({0, 1, 0});
    // Bullet raises this counter when the world transform is set on the body, so a higher value
    // shows that setTransform went through the body.
    const int revision = object.body->getUpdateRevisionInternal();

    object.setTransform({1, 2, 3}, kIdentity);
    EXPECT_EQ(object.getTransform().getOrigin(), btVector3(1, 2, 3));
    EXPECT_EQ(object.body->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
    EXPECT_GT(object.body->getUpdateRevisionInternal(), revision);
    EXPECT_EQ(object.body->getLinearVelocity(), btVector3(1, 2, 3));
    EXPECT_EQ(object.body->getAngularVelocity(), btVector3(0, 1, 0));

    // (0, 0, 1, 0): half a turn about z.
    object.setTransform({0, 0, 0}, btQuaternion(0, 0, 1, 0));
    const btVector3 x = object.getTransform().getBasis() * btVector3(1, 0, 0);
    const btVector3 z = object.getTransform().getBasis() * btVector3(0, 0, 1);
    // A half turn about z sends +x to -x and leaves +z unchanged.
    EXPECT_NEAR(x.x(), -1.0f, 1e-6f);
    EXPECT_NEAR(x.y(), 0.0f, 1e-6f);
    EXPECT_NEAR(z.z(), 1.0f, 1e-6f);
}

TEST(BulletObject, DestructionDeletesItsOwnShape) {
    int deleted = 0;
    {
        BulletObject a({0, 0, 0}, kIdentity, new CountedSphere(deleted), 1.0f);
        BulletObject b({0, 0, 0}, kIdentity, new CountedSphere(deleted), 0.0f);
    }
    // Both the dynamic and the static object delete their shape, giving two.
    EXPECT_EQ(deleted, 2);
}

TEST(BulletObject, SetTransformHoldsOnFramesWithoutASubStep) {
    // Bullet moves the motion state of a moving body on every step, also without a
    // sub-step, by interpolating from where the body was: a teleported body must not
    // show its old place on such frames (frequent at high frame rates).
    BulletUniverse world({0, -9.81f, 0});
    BulletObject ball({0, 10, 0}, kIdentity, new btSphereShape(0.7f), 1.0f);
    world.addRigidBody(ball.body);
    // 17 ms exceeds one sub-step of 1/60 s, which is 16.67 ms.
    world.step(17.0);  // one sub-step; the ball moves

    ball.setTransform({20, 30, 0}, kIdentity);
    // 1 ms stays below 16.67 ms, so this step only interpolates. The shown place must already be
    // the new one.
    world.step(1.0);  // too short for a sub-step
    const btVector3 shown = ball.getTransform().getOrigin();
    EXPECT_NEAR(shown.x(), 20.0f, 1e-3f);
    EXPECT_NEAR(shown.y(), 30.0f, 0.05f);

    world.step(17.0);  // the next sub-step starts from the new place
    EXPECT_NEAR(ball.getTransform().getOrigin().y(), 30.0f, 0.05f);
    world.removeRigidBody(ball.body);
}
