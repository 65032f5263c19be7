/*
 * Tests BulletUniverse stepping, contact reports, queries and teardown. Frame times in
 * milliseconds collect in accumulatedMs and run whole sub-steps of 1/60 s. After each sub-step, a
 * pair with at least one contact point calls onCollision on both sides, unless both are
 * ObjectKind::Default. Recorder keeps the other object of each call. The fixture rests a sphere on
 * a static ground box so their contact lasts across steps. Other tests cover ray and contact
 * queries, destruction with bodies still added, and when the debug drawer is installed.
 */
#include "game/physics/bullet_universe.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/physics/bullet_object.h"
#include "game/physics/gl_debug_drawer.h"
#include "state/process_state.h"
#include "tests/game/physics_log_capture.h"

namespace {

const btQuaternion kIdentity(0, 0, 0, 1);
constexpr float kRadius = 0.7f;

// Collects, in call order, the object passed to each onCollision.
struct Recorder : BulletObject {
    using BulletObject::BulletObject;
    void onCollision(BulletObject& other) override { others.push_back(&other); }
    std::vector<BulletObject*> others;
};

// A static ground box with its top at y = 0 and a sphere resting on it, kept awake
// so that their contact lasts.
class PhysicsWorld : public ::testing::Test {
protected:
    void SetUp() override {
        world.addRigidBody(ground.body);
        world.addRigidBody(sphere.body);
        // Kept awake so the resting contact is found on every sub-step. Player kind keeps the pair
        // reported, since two Default sides would not be.
        sphere.body->setActivationState(DISABLE_DEACTIVATION);
        sphere.kind = ObjectKind::Player;
    }
    void TearDown() override {
        world.removeRigidBody(sphere.body);
        world.removeRigidBody(ground.body);
    }

    BulletUniverse world{{0, -9.81f, 0}};
    Recorder ground{{0, -0.5f, 0}, kIdentity, new btBoxShape({50, 0.5f, 50}), 0.0f};
    Recorder sphere{{0, kRadius, 0}, kIdentity, new btSphereShape(kRadius), 1.0f};
};

struct StepCase {
    const char* name;
    std::vector<double> framesMs;
    int subSteps;        // contact reports on each side
    bool collisionPass;  // a step ran, so the manifolds exist
    double leftMs;       // accumulatedMs afterwards
};

// The cases bear out the rule. 0.01 ms stays below 1/60 ms and is carried, while 0.02 ms allows a
// step but no sub-step. accumulatedMs is 0 in every case that steps. 17 ms holds one 16.67 ms
// sub-step, 51 ms three (51 / 16.67 = 3.06), and 1001 ms sixty.
TEST_F(PhysicsWorld, StepsInFixedSubStepsFromMilliseconds) {
    const std::vector<StepCase> cases = {
        {"zero does not step", {0.0}, 0, false, 0.0},
        {"below a sixtieth of a ms is carried", {0.01}, 0, false, 0.01},
        {"carried time steps without a sub-step", {0.0, 0.01, 0.01}, 0, true, 0.0},
        {"16 ms is short of one sub-step", {16.0}, 0, true, 0.0},
        {"17 ms is one sub-step", {17.0}, 1, true, 0.0},
        {"51 ms is three sub-steps", {51.0}, 3, true, 0.0},
        {"a long frame is not capped", {1001.0}, 60, true, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BulletUniverse fresh({0, -9.81f, 0});
        Recorder ground({0, -0.5f, 0}, kIdentity, new btBoxShape({50, 0.5f, 50}), 0.0f);
        Recorder ball({0, kRadius, 0}, kIdentity, new btSphereShape(kRadius), 1.0f);
        ball.kind = ObjectKind::Player;
        ball.body->setActivationState(DISABLE_DEACTIVATION);
        fresh.addRigidBody(ground.body);
        fresh.addRigidBody(ball.body);

        for (double ms : c.framesMs) fresh.step(ms);
        EXPECT_EQ(static_cast<int>(ball.others.size()), c.subSteps);
        EXPECT_EQ(static_cast<int>(ground.others.size()), c.subSteps);
        // Manifolds exist once a step has run collision detection, even a step without a sub-step.
        EXPECT_EQ(fresh.dispatcher->getNumManifolds() > 0, c.collisionPass);
        EXPECT_DOUBLE_EQ(fresh.accumulatedMs, c.leftMs);

        fresh.removeRigidBody(ball.body);
        fresh.removeRigidBody(ground.body);
    }
}

TEST_F(PhysicsWorld, SixteenMillisecondFramesRunTwentyFourSubStepsInTwentyFive) {
    // Once it has run its first sub-step, a body falling freely beside the ground
    // moves on every frame, also on frames without one (Bullet interpolates).
    BulletObject falling({100, 50, 0}, kIdentity, new btSphereShape(kRadius), 1.0f);
    // At x 100 it lies beyond the ground box's half width of 50, so nothing stops its fall.
    world.addRigidBody(falling.body);
    float lastY = falling.getTransform().getOrigin().y();
    int framesWithoutSubStep = 0;
    // At most one sub-step runs per 16 ms frame. 110 frames minus the 105 sub-steps noted below
    // leaves five frames without one.
    for (int frame = 0; frame < 110; ++frame) {
        const std::size_t before = sphere.others.size();
        world.step(16.0);
        const std::size_t ran = sphere.others.size() - before;
        ASSERT_LE(ran, 1u) << "frame " << frame;
        if (ran == 0) ++framesWithoutSubStep;
        const float y = falling.getTransform().getOrigin().y();
        // Frame 0 has no sub-step yet (16 < 16.67 ms), so the falling body's movement is compared
        // only from frame 1 on.
        if (frame > 0) {
            EXPECT_LT(y, lastY) << "frame " << frame;
        }
        lastY = y;
    }
    // 1760 ms hold 105 whole sub-steps of 1/60 s.
    EXPECT_EQ(sphere.others.size(), 105u);
    EXPECT_EQ(framesWithoutSubStep, 5);
    world.removeRigidBody(falling.body);
}

TEST_F(PhysicsWorld, ContactsReachBothSidesUnlessBothAreDefault) {
    struct KindCase {
        ObjectKind ground, sphere;
        bool reported;
    };
    // The last case uses a value with no named kind, showing that only two Default sides suppress
    // the report.
    const std::vector<KindCase> cases = {
        {ObjectKind::Default, ObjectKind::Default, false},
        {ObjectKind::Default, ObjectKind::Player, true},
        {ObjectKind::Player, ObjectKind::Default, true},
        {ObjectKind::Default, ObjectKind::Platform, true},
        {ObjectKind::Entity, ObjectKind::Projectile, true},
        {ObjectKind::Default, static_cast<ObjectKind>(42), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ground) * 100 + static_cast<int>(c.sphere));
        ground.kind = c.ground;
        sphere.kind = c.sphere;
        ground.others.clear();
        sphere.others.clear();
        // One 17 ms sub-step gives exactly one report per side.
        world.step(17.0);
        if (c.reported) {
            EXPECT_EQ(ground.others, std::vector<BulletObject*>{&sphere});
            EXPECT_EQ(sphere.others, std::vector<BulletObject*>{&ground});
        } else {
            EXPECT_TRUE(ground.others.empty());
            EXPECT_TRUE(sphere.others.empty());
        }
    }
}

TEST_F(PhysicsWorld, PairsThatOnlyOverlapInTheBroadphaseAreNotReported) {
    // 3 cm above the ground: the bounding boxes overlap, the shapes do not touch.
    sphere.setTransform({0, kRadius + 0.03f, 0}, kIdentity);
    // With no gravity, the sphere stays 3 cm up for the step.
    sphere.body->setGravity({0, 0, 0});
    world.step(17.0);
    ASSERT_EQ(world.dispatcher->getNumManifolds(), 1);
    // The broadphase pair has a manifold but no contact point, and such a pair calls no
    // onCollision.
    ASSERT_EQ(world.dispatcher->getManifoldByIndexInternal(0)->getNumContacts(), 0);
    EXPECT_TRUE(sphere.others.empty());
    EXPECT_TRUE(ground.others.empty());
}

TEST_F(PhysicsWorld, GroundRayFromARestingSphereHitsTheGroundNotTheSphere) {
    sphere.setTransform({0, 1.5f, 0}, kIdentity);
    // 180 frames of 16 ms (2.88 s) let the sphere fall 0.8 and settle at y 0.7.
    for (int frame = 0; frame < 180; ++frame) world.step(16.0);
    const btVector3 p = sphere.getTransform().getOrigin();
    ASSERT_NEAR(p.y(), kRadius, 1e-3f);

    // The ray runs 0.7 down from the centre and ends at the ground's top. The expectation is that
    // the sphere the ray starts inside is not the reported hit.
    btCollisionWorld::ClosestRayResultCallback probe(p, p - btVector3(0, 0.7f, 0));
    world.rayTest(p, p - btVector3(0, 0.7f, 0), probe);
    ASSERT_TRUE(probe.hasHit());
    EXPECT_EQ(probe.m_collisionObject, ground.body);

    // Lifted by 10 cm the same probe finds nothing.
    const btVector3 high = p + btVector3(0, 0.1f, 0);
    btCollisionWorld::ClosestRayResultCallback air(high, high - btVector3(0, 0.7f, 0));
    world.rayTest(high, high - btVector3(0, 0.7f, 0), air);
    EXPECT_FALSE(air.hasHit());
}

TEST_F(PhysicsWorld, ContactTestFindsWhatTouchesAnObjectOutsideTheWorld) {
    // Records both objects of each contact, because the side the tested body lands on is not
    // fixed.
    struct Collect : btCollisionWorld::ContactResultCallback {
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper* b, int, int) override {
            touched.push_back(a->getCollisionObject());
            touched.push_back(b->getCollisionObject());
            return 0;
        }
        std::vector<const btCollisionObject*> touched;
    };
    // Never added to the world. The box spans y -0.5 to 0.5, overlapping the ground, and sits 3
    // away from the sphere of radius 0.7.
    BulletObject hurtbox({3, 0, 0}, kIdentity, new btBoxShape({0.5f, 0.5f, 0.5f}), 0.0f);
    Collect result;
    world.contactTest(hurtbox.body, result);
    EXPECT_NE(std::find(result.touched.begin(), result.touched.end(), ground.body), result.touched.end());
    EXPECT_EQ(std::find(result.touched.begin(), result.touched.end(), sphere.body), result.touched.end());

    // Now spanning z 0.4 to 1.4 at the sphere's height, the box overlaps the sphere, which reaches
    // z 0.7.
    hurtbox.setTransform({0, kRadius, 0.9f}, kIdentity);
    Collect both;
    world.contactTest(hurtbox.body, both);
    EXPECT_NE(std::find(both.touched.begin(), both.touched.end(), sphere.body), both.touched.end());
}

// left outlives the world, so its objects can be checked after the world is destroyed. They are
// out of the broadphase, their user pointers are intact, and the warning counts three bodies.
TEST(BulletUniverse, DestructionWarnsAboutBodiesLeftAndEmptiesTheWorld) {
    PhysicsLogCapture console("console");
    std::vector<std::unique_ptr<BulletObject>> left;
    {
        BulletUniverse world({0, -9.81f, 0});
        for (int i = 0; i < 3; ++i) {
            left.push_back(std::make_unique<BulletObject>(btVector3(i * 3.0f, 0, 0), kIdentity,
                                                          new btSphereShape(1), 1.0f));
            world.addRigidBody(left.back()->body);
        }
        world.step(17.0);
    }
    EXPECT_NE(console.text().find("[warning] There are still Objects 3 in the World!"), std::string::npos);
    // Out of the world, yet not deleted: their owners do that.
    for (const auto& object : left) {
        EXPECT_EQ(object->body->getBroadphaseHandle(), nullptr);
        EXPECT_EQ(object->body->getUserPointer(), object.get());
    }

    // A fresh capture holds only what the empty world logs in its construction and destruction.
    PhysicsLogCapture quiet("console");
    { BulletUniverse empty({0, -9.81f, 0}); }
    EXPECT_EQ(quiet.text(), "");
}

// The drawer always exists. Only with bulletDebugEnabled set is it handed to the dynamics world,
// given debug mode 1 and logged during construction, which is why the capture is made before the
// world.
TEST(BulletUniverse, DebugDrawerIsInstalledOnlyWhenDebuggingIsOn) {
    const bool saved = bulletDebugEnabled;
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        bulletDebugEnabled = enabled;
        PhysicsLogCapture bullet("Bullet");
        BulletUniverse world({0, -9.81f, 0});
        ASSERT_NE(world.debugDrawer, nullptr);
        EXPECT_EQ(world.debugEnabled, enabled);
        EXPECT_EQ(world.dynamicsWorld->getDebugDrawer(), enabled ? world.debugDrawer.get() : nullptr);
        EXPECT_EQ(world.debugDrawer->getDebugMode(), enabled ? 1 : 0);
        const std::string log = bullet.text();
        EXPECT_EQ(log, enabled ? "[info] Setting Debug Mode to 1\n" : "");

        // The world's debug view reaches the drawer as lines (a box is 12 edges).
        BulletObject box({0, 0, 0}, kIdentity, new btBoxShape({1, 1, 1}), 0.0f);
        world.addRigidBody(box.body);
        world.debugDrawWorld();
        if (enabled) {
            EXPECT_GE(world.debugDrawer->lines.size(), 12u);
            EXPECT_EQ(world.debugDrawer->colours.size(), 2 * world.debugDrawer->lines.size());
        } else {
            EXPECT_TRUE(world.debugDrawer->lines.empty());
        }
        world.removeRigidBody(box.body);
    }
    bulletDebugEnabled = saved;
}

// The text passes through verbatim, so the braces are not treated as a format placeholder.
TEST(GLDebugDrawer, ReportsBulletWarningsAtTheErrorLevel) {
    PhysicsLogCapture bullet("Bullet");
    GLDebugDrawer drawer;
    drawer.reportErrorWarning("bad {} shape");
    EXPECT_EQ(bullet.text(), "[error] bad {} shape\n");
}

}  // namespace
