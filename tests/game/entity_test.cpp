/*
 * Tests the player's walking: the pure movement helpers that turn keys into forward and strafe
 * amounts, halve them, and rotate them by yaw into a velocity, then a camera-driven body in a
 * small Bullet world. The fixture builds one shared world, floor and camera per test, and installs
 * a recording sound engine before the body exists so the body's updates can be checked through the
 * listener. Body tests that move bodies between the world and the floor put the floor back,
 * because TearDown removes it.
 */
#include <memory>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "game/camera_entity.h"
#include "game/physics/bullet_universe.h"
#include "state/process_state.h"
#include "tests/game/physics_log_capture.h"
#include "tests/game/recording_sound_engine.h"

namespace {

using movement::WalkInput;

// One key state and the forward and strafe amounts expected from it at speed 7.
struct WalkCase {
    bool w, s, a, d;
    float forward, strafe;
};

// When opposite keys are both held, S beats W (forward -7) and D beats A (strafe +7), so all four
// keys give backward and right.
TEST(Walking, KeysGiveForwardAndStrafeWithSAndDWinning) {
    const WalkCase cases[] = {
        {false, false, false, false, 0, 0}, {true, false, false, false, 7, 0},
        {false, true, false, false, -7, 0}, {true, true, false, false, -7, 0},
        {false, false, true, false, 0, -7}, {false, false, false, true, 0, 7},
        {false, false, true, true, 0, 7},   {true, false, false, true, 7, 7},
        {true, true, true, true, -7, 7},
    };
    for (const auto& c : cases) {
        const WalkInput in = movement::walkInput(c.w, c.s, c.a, c.d, 7);
        EXPECT_EQ(in.forward, c.forward) << c.w << c.s << c.a << c.d;
        EXPECT_EQ(in.strafe, c.strafe) << c.w << c.s << c.a << c.d;
    }
}

// From these cases, forward is halved only when velocity x is exactly the checked value and strafe
// only when z is: 0 in the air and -1 on the ground, so 0.1 or any other value leaves the amount
// whole.
TEST(Walking, HalvingAppliesOnlyAtExactlyZeroAlongTheWorldAxis) {
    const WalkInput full{4, 4};
    struct Case {
        bool onGround;
        vec3 velocity;
        float forward, strafe;
    } cases[] = {
        {false, {0, 0, 0}, 2, 2},     // in the air, still: both halved
        {false, {0.1f, 0, 0}, 4, 2},  // moving along x keeps forward
        {true, {0, 0, 0}, 4, 4},      // on the ground at rest: no halving
        {true, {-1, 0, 0}, 2, 4},     // on the ground only at exactly -1
        {true, {-1, 0, -1}, 2, 2},
    };
    for (const auto& c : cases) {
        const WalkInput out = movement::halveInput(full, c.onGround, c.velocity);
        EXPECT_EQ(out.forward, c.forward);
        EXPECT_EQ(out.strafe, c.strafe);
    }
}

// At yaw -90 forward maps to -z and strafe to +x; at yaw 0 forward maps to +x; the second argument
// is passed through as y.
TEST(Walking, VelocityTurnsWithYawAndKeepsTheVerticalPart) {
    vec3 v = movement::walkVelocity({5, 0}, -3, -90);  // looking along -z
    EXPECT_NEAR(v.x, 0, 1e-5);
    EXPECT_EQ(v.y, -3);
    EXPECT_NEAR(v.z, -5, 1e-5);
    v = movement::walkVelocity({0, 5}, 0, -90);
    EXPECT_NEAR(v.x, 5, 1e-5);
    EXPECT_NEAR(v.z, 0, 1e-5);
    v = movement::walkVelocity({5, 0}, 0, 0);  // looking along +x
    EXPECT_NEAR(v.x, 5, 1e-5);
    EXPECT_NEAR(v.z, 0, 1e-5);
}

// The walking body without the player's weapons.
class Body : public CameraEntity {
public:
    using CameraEntity::CameraEntity;
    // Drawing is skipped so no render state is needed.
    void render(Scene&) override {}
    ObjectKind kind() override { return ObjectKind::Player; }
};

// One 60 Hz frame, about 16.67 ms.
constexpr float kFrameMs = 1000.0f / 60;

// A 0.7 sphere resting on a static floor whose top is y = 0, under a camera looking along -z.
class BodyTest : public ::testing::Test {
protected:
    // The sound engine is set before the body is built, and the floor is added first so the sphere
    // has something to land on.
    void SetUp() override {
        soundEngine = &sound;
        world->addRigidBody(floor.body);
        body = std::make_unique<Body>(&camera, world, new btSphereShape(0.7f), 1.0f);
    }
    // Undoes SetUp in reverse: the body goes while the world and sound engine still exist.
    void TearDown() override {
        body.reset();
        world->removeRigidBody(floor.body);
        soundEngine = nullptr;
    }
    // Lets the sphere come to rest; updates keep the camera and ground flag current.
    void settle() {
        for (int i = 0; i < 60; ++i) {
            body->update(kFrameMs);
            world->step(kFrameMs);
        }
        body->update(kFrameMs);
    }
    btVector3 velocity() const { return body->body->getLinearVelocity(); }

    RecordingSoundEngine sound;
    // Starts at the sphere's resting height, yaw -90, so the view is along -z.
    Camera camera{{0, 0.7f, 0}, {0, 1, 0}, -90, 0, 45, 800, 600, 0.1f, 100};
    std::shared_ptr<BulletUniverse> world = std::make_shared<BulletUniverse>(btVector3(0, -9.81f, 0));
    // A static box centred at y = -1 with half height 1, so its top is y = 0.
    BulletObject floor{btVector3(0, -1, 0), btQuaternion::getIdentity(), new btBoxShape(btVector3(50, 1, 50)),
                       0};
    std::unique_ptr<Body> body;
};

TEST_F(BodyTest, RestingOnTheFloorCountsAsOnGroundAndDrivesCameraAndListener) {
    settle();
    EXPECT_TRUE(body->onGround);
    EXPECT_NEAR(camera.position.y, 0.7f, 0.01f);
    // The camera moves only by steps of 0.0001 or more.
    EXPECT_NEAR(body->bodyTranslation.c[3].y, camera.position.y, 1e-4);
    EXPECT_EQ(sound.listener.position.Y, body->bodyTranslation.c[3].y);
    EXPECT_NEAR(sound.listener.look.Z, -1, 1e-5);
    EXPECT_EQ(sound.listener.up.Y, 1);
    EXPECT_EQ(body->BulletObject::kind, ObjectKind::Player);
}

TEST_F(BodyTest, WalksAlongTheViewAndHoldingBothKeysGoesBackwardAndRight) {
    settle();
    body->applyKeys(true, true, true, true, false);
    body->update(kFrameMs);
    // Forward -7 along the -z view is +7 in z; strafe +7 is +x, matching walkVelocity.
    EXPECT_NEAR(velocity().z(), 7, 1e-4);  // backward from -z
    EXPECT_NEAR(velocity().x(), 7, 1e-4);  // right is +x
}

// No update or step runs before the first press, so the body is not yet on the ground and neither
// velocity nor timer changes.
TEST_F(BodyTest, JumpsOnlyOnTheGroundAndAfterStandingOutTheCooldown) {
    // In the air nothing happens.
    body->applyKeys(false, false, false, false, true);
    EXPECT_EQ(velocity().y(), 0);
    EXPECT_EQ(body->jumpTimer, 0);

    settle();
    const float before = velocity().y();
    body->applyKeys(false, false, false, false, true);
    EXPECT_NEAR(velocity().y() - before, 14, 1e-4);
    EXPECT_EQ(body->jumpTimer, 50);

    // Without stepping the world the body still stands: the timer runs down per update.
    body->applyKeys(false, false, false, false, true);
    EXPECT_NEAR(velocity().y() - before, 14, 1e-4);
    // The timer falls by the update's milliseconds: 50 - 30 = 20; the next 30 ms takes it to zero
    // or below, allowing a second 14 on top.
    body->update(30);
    EXPECT_EQ(body->jumpTimer, 20);
    body->applyKeys(false, false, false, false, true);
    EXPECT_NEAR(velocity().y() - before, 14, 1e-4);
    body->update(30);
    body->applyKeys(false, false, false, false, true);
    EXPECT_NEAR(velocity().y() - before, 28, 1e-4);
}

TEST_F(BodyTest, WithControlsOffKeysAreRecordedAndJumpsStartButNothingWalks) {
    settle();
    body->disableControls();
    EXPECT_FALSE(camera.input);
    const vec3 cameraBefore = camera.position;
    body->applyKeys(true, false, false, false, true);
    EXPECT_TRUE(body->keyW);
    const btVector3 v = velocity();
    body->update(kFrameMs);
    // Update neither walks nor undoes the jump while controls are off, and the camera stays put
    // even after the world steps.
    EXPECT_EQ(velocity(), v);  // the jump's velocity waits, no walking
    EXPECT_GT(v.y(), 13);
    EXPECT_EQ(body->jumpTimer, 50);
    world->step(kFrameMs);
    body->update(kFrameMs);
    EXPECT_EQ(camera.position, cameraBefore);

    body->enableControls();
    EXPECT_TRUE(camera.input);
    body->update(kFrameMs);
    EXPECT_NEAR(velocity().z(), -7, 1e-4);
}

TEST_F(BodyTest, APlainPlatformGivesNoVelocity) {
    // A moving body of kind 5 that is no scripted object is not sticky.
    BulletObject platform(btVector3(0, -0.25f, 0), btQuaternion::getIdentity(),
                          new btBoxShape(btVector3(2, 0.25f, 2)), 0);
    platform.kind = ObjectKind::Platform;
    platform.body->setLinearVelocity(btVector3(3, 0, 0));
    // The floor is swapped out so the sphere rests on the moving platform alone.
    world->removeRigidBody(floor.body);
    world->addRigidBody(platform.body);
    settle();
    EXPECT_TRUE(body->onGround);
    EXPECT_EQ(body->platformVelocity, (vec3{0, 0, 0}));
    world->removeRigidBody(platform.body);
    world->addRigidBody(floor.body);
}

TEST_F(BodyTest, RadiusAndPositionFollowTheCameraWhateverTheShape) {
    Body box(&camera, world, new btBoxShape(btVector3(3, 3, 3)), 1.0f);
    // The radius and position come from the camera, not the collision shape given.
    EXPECT_EQ(box.getRadius(), 0.7f);
    EXPECT_EQ(&box.getPosition(), &camera.position);
}

TEST_F(BodyTest, CollisionsAreLoggedUnlessWithDefaultObjects) {
    PhysicsLogCapture log("console");
    BulletObject other(btVector3(0, 0, 0), btQuaternion::getIdentity(), new btSphereShape(1), 0);
    body->onCollision(other);
    // A collision with an object of the default kind logs nothing; one of kind Entity logs the
    // kind's number.
    EXPECT_EQ(log.text(), "");
    other.kind = ObjectKind::Entity;
    body->onCollision(other);
    EXPECT_EQ(log.text(), "[info] Collided with: 1\n");
}

}  // namespace
