// BulletUniverse::step against a bare btDiscreteDynamicsWorld stepped with the same
// frame times and sub-steps, on scenes of boxes resting on the ground (kept awake).
// "bare+pass" adds the one collision pass over the final positions that our step
// makes after Bullet's, to tell that pass apart from the rest of our wrapping.
// Run by hand from tests/: ../build/bench/physics_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "game/physics/bullet_object.h"
#include "game/physics/bullet_universe.h"

namespace {

constexpr double kFrameMs = 16.0;
constexpr float kSubStepS = 0.016666668f;
constexpr float kHalf = 0.5f;      // box half extent, m
constexpr float kSpacing = 1.5f;   // between box centres, m
constexpr int kSettleFrames = 120;
const btVector3 kGravity(0, -9.81f, 0);
const btQuaternion kIdentity(0, 0, 0, 1);

btVector3 boxPosition(int i, int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const float offset = (side - 1) * kSpacing * 0.5f;
    return {(i % side) * kSpacing - offset, kHalf, (i / side) * kSpacing - offset};
}

float groundHalfExtent(int count) { return std::sqrt(static_cast<float>(count)) * kSpacing + 10.0f; }

struct OurScene {
    explicit OurScene(int count)
        : world(kGravity),
          ground({0, -kHalf, 0}, kIdentity,
                 new btBoxShape({groundHalfExtent(count), kHalf, groundHalfExtent(count)}), 0.0f) {
        world.addRigidBody(ground.body);
        for (int i = 0; i < count; ++i) {
            boxes.push_back(std::make_unique<BulletObject>(boxPosition(i, count), kIdentity,
                                                           new btBoxShape({kHalf, kHalf, kHalf}), 1.0f));
            boxes.back()->body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(boxes.back()->body);
        }
    }
    ~OurScene() {
        for (auto& box : boxes) world.removeRigidBody(box->body);
        world.removeRigidBody(ground.body);
    }
    void frame() { world.step(kFrameMs); }

    BulletUniverse world;
    BulletObject ground;
    std::vector<std::unique_ptr<BulletObject>> boxes;
};

// The same bodies in a world with nothing of ours around it.
template <bool kFinalPass>
struct BareScene {
    explicit BareScene(int count)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        world.setGravity(kGravity);
        const float g = groundHalfExtent(count);
        add(new btBoxShape({g, kHalf, g}), {0, -kHalf, 0}, 0.0f);
        for (int i = 0; i < count; ++i)
            add(new btBoxShape({kHalf, kHalf, kHalf}), boxPosition(i, count), 1.0f)
                ->setActivationState(DISABLE_DEACTIVATION);
    }
    ~BareScene() {
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
            delete body->getMotionState();
        }
    }
    btRigidBody* add(btCollisionShape* shape, const btVector3& position, float mass) {
        shapes.emplace_back(shape);
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        auto* motion = new btDefaultMotionState(btTransform(kIdentity, position));
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(mass, motion, shape, inertia)));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    void frame() {
        const int maxSubSteps = static_cast<int>(std::ceil(static_cast<float>(kFrameMs) / kSubStepS + 1.0f));
        world.stepSimulation(static_cast<float>(kFrameMs / 1000.0), maxSubSteps, kSubStepS);
        if constexpr (kFinalPass) world.performDiscreteCollisionDetection();
    }

    btDbvtBroadphase broadphase;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// One frame of each world in turn, each timed on its own, so that the machine's
// drifting load falls on all of them alike. Reports the time per frame of each and
// the ratios per scene (goal: ours/bare at most 1.05).
void sideBySide(benchmark::State& state) {
    const int boxes = static_cast<int>(state.range(0));
    OurScene ours(boxes);
    BareScene<false> bare(boxes);
    BareScene<true> pass(boxes);
    for (int i = 0; i < kSettleFrames; ++i) {
        ours.frame();
        bare.frame();
        pass.frame();
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, bareTime{}, passTime{};
    auto timed = [](auto& scene, Clock::duration& total) {
        const auto start = Clock::now();
        scene.frame();
        total += Clock::now() - start;
    };
    for (auto _ : state) {
        timed(ours, oursTime);
        timed(bare, bareTime);
        timed(pass, passTime);
    }
    const double frames = static_cast<double>(state.iterations());
    auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / frames; };
    state.counters["ours_us"] = us(oursTime);
    state.counters["bare_us"] = us(bareTime);
    state.counters["bare+pass_us"] = us(passTime);
    state.counters["ours/bare"] = us(oursTime) / us(bareTime);
    state.counters["ours/bare+pass"] = us(oursTime) / us(passTime);
}

BENCHMARK(sideBySide)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
