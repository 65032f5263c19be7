/*
 * Tests for script-driven enemies, objects and particle systems. The fixture opens a GL context,
 * points the loaders at the resource folders, registers the script classes in a Lua state and
 * records every script error in `errors`. Each test runs a Lua chunk, takes the named global table
 * and builds an engine object around it in a gravity-free BulletUniverse. It then checks how the
 * object calls the table's functions and how the script's calls act back on the body. Physics
 * moves only when stepWorld advances the world, and an object sees the new body state only at its
 * own step or update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/gltf_loader.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "game/physics/bullet_universe.h"
#include "game/script/script_api.h"
#include "game/scripted_entity.h"
#include "game/scripted_object.h"
#include "game/scripted_particle_system.h"
#include "luabind/luabind.h"
#include "tests/support/gl_context.h"

namespace {

// One frame in milliseconds, used both for world steps and for object steps, so expected timers
// and distances are multiples of it.
constexpr double kFrameMs = 16;

class ScriptedTest : public GlTest {
protected:
    // The base GL context comes up first. The error handler is installed before
    // registerScriptClasses and before any chunk runs, so every report lands in errors.
    void SetUp() override {
        GlTest::SetUp();
        GltfLoader::setBasePath("../resources/");
        ShaderManager::setShaderRoot("../resources/shader/");
        TextureManager::setTextureRoot("../resources/texture/");
        lua.setErrorHandler([this](std::string_view message) { errors.emplace_back(message); });
        registerScriptClasses(lua);
    }
    // Cached models and textures are dropped before the GL context they were loaded under is torn
    // down.
    void TearDown() override {
        GltfLoader::clearCache();
        TextureManager::clear();
        GlTest::TearDown();
    }

    // A failed chunk is a non-fatal failure carrying the last recorded error; the test still goes
    // on and reads the named global as a table.
    luabind::Table run(const std::string& source, const char* global) {
        EXPECT_TRUE(lua.dostring(source)) << (errors.empty() ? "" : errors.back());
        return lua[global].get<luabind::Table>();
    }
    // A half-unit box of mass 1 at `position`, its model drawn one unit above it.
    std::shared_ptr<ScriptedEntity> enemy(luabind::Table script, int health = 10, vec3 position = {0, 5, 0}) {
        // The body joins the fixture's `world`, so stepWorld moves it; every call allocates a new
        // box shape.
        return std::make_shared<ScriptedEntity>(
            "chaser", std::vector<std::shared_ptr<Shader>>{}, health, position, 1.0f, quat{0, 0, 0, 1},
            "chaser", 1.0f, vec3{0, 1, 0}, new btBoxShape({0.5f, 0.5f, 0.5f}), world, script);
    }
    std::shared_ptr<ScriptedObject> object(luabind::Table script, vec3 position = {0, 5, 0}) {
        // Like enemy, but with the "platform" model from GltfLoader and the world passed last.
        return std::make_shared<ScriptedObject>(
            position, quat{0, 0, 0, 1}, new btBoxShape({0.5f, 0.5f, 0.5f}), 1.0f, 1.0f,
            GltfLoader::load("platform"), std::vector<std::shared_ptr<Shader>>{}, 0, script, world);
    }
    std::shared_ptr<ScriptedParticleSystem> particles(luabind::Table script, int count) {
        // The system sits at the origin with no texture; count is passed as given, so negative
        // values reach the constructor.
        return std::make_shared<ScriptedParticleSystem>(
            vec3{0, 0, 0}, 1.0f, std::vector<std::shared_ptr<Shader>>{}, nullptr, count, script);
    }
    // Returns the result so callers can ASSERT on it. A failure with a recorded error also marks
    // the test failed, so tests that expect a script to fail call lua.dostring directly.
    bool runs(const std::string& source) {
        const bool ok = lua.dostring(source);
        if (!ok && !errors.empty()) ADD_FAILURE() << errors.back();
        return ok;
    }
    // Advances only the physics; an entity or object reads the body's new transform at its next
    // step or update.
    void stepWorld(int frames) {
        for (int i = 0; i < frames; ++i) world->step(kFrameMs);
    }

    // Filled in order by the handler; tests check both the count and the exact texts.
    std::vector<std::string> errors;
    // Declared after errors, so it is destroyed first and the handler never writes into a
    // destroyed vector.
    luabind::State lua;
    // Zero gravity, so bodies move only by velocities that scripts set; tests that need gravity
    // replace it before building anything.
    std::shared_ptr<BulletUniverse> world = std::make_shared<BulletUniverse>(btVector3(0, 0, 0));
};

TEST_F(ScriptedTest, EnemyThinksEveryUpdateWithItsTableAndSteersItsBody) {
    luabind::Table script = run(R"(
        calls, lastDt, sameSelf = 0, 0, false
        enemy = {}
        function enemy.think(self, dt)
            calls = calls + 1
            lastDt = dt
            sameSelf = self == enemy
            self.setLinearVelocity(vec3(2, 0, 0))
        end
    )",
                                "enemy");
    auto e = enemy(script);
    EXPECT_EQ(e->kind(), ObjectKind::Entity);
    // A new enemy starts with its hit cooldown at kHitCooldownMs.
    EXPECT_EQ(e->hitCooldown, ScriptedEntity::kHitCooldownMs);
    EXPECT_EQ(e->getPosition().y, 5) << "reports the body's origin, not the model's offset";

    ASSERT_TRUE(e->step(kFrameMs));
    EXPECT_EQ(lua["calls"].get<int>(), 1);
    EXPECT_EQ(lua["lastDt"].get<double>(), kFrameMs);
    EXPECT_TRUE(lua["sameSelf"].get<bool>());
    // The hit timer counts down by the frame time: 100 - 16 = 84 after the first step.
    EXPECT_EQ(e->hitTimer, 100 - kFrameMs);

    // Sixty frames of 16 ms is 0.96 s, so at 2 units per second the body moves about 1.92, which
    // is within 0.2 of 2.
    stepWorld(60);  // about a second at 2 units per second
    e->step(kFrameMs);
    EXPECT_EQ(lua["calls"].get<int>(), 2);
    EXPECT_NEAR(e->getPosition().x, 2, 0.2);
    // The table's own functions now act on this enemy from the script side.
    ASSERT_TRUE(runs("x = enemy.getPosition():x(); health = enemy.getHealth()"));
    EXPECT_FLOAT_EQ(lua["x"].get<float>(), e->getPosition().x);
    EXPECT_EQ(lua["health"].get<int>(), 10);
    // gtest evaluates the streamed message only when the expectation fails, so front() is not read
    // while errors is empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ScriptedTest, ThinkWaitsForAHundredAndTwentiethOfAMillisecondAndGetsTheFrameTime) {
    // A local subclass that inherits the constructor, so think can be driven directly without a
    // body or a world.
    struct Thinker : AbstractScriptedObject {
        using AbstractScriptedObject::AbstractScriptedObject;
    };
    Thinker thinker(
        run("calls, got = 0, -1; t = { think = function(self, dt) calls = calls + 1; got = dt end }", "t"));
    // The dt fed in, then the call count and the last dt the script should have seen.
    struct Case {
        double dt;
        int calls;
        double got;
    };
    // Loading frames have a frame time of 0; small ones add up, and think gets this frame's.
    for (const Case& c :
         {Case{0, 0, -1}, Case{0.005, 0, -1}, Case{0.005, 1, 0.005}, Case{16, 2, 16}, Case{0, 2, 16}}) {
        // Trace: 0 adds nothing. 0.005 leaves the sum below 1/120 ≈ 0.00833. A second 0.005 makes
        // 0.01, so think runs with this frame's 0.005 and not the sum. 16 runs it again, and the
        // final 0 leaves got at 16.
        thinker.think(c.dt);
        EXPECT_EQ(lua["calls"].get<int>(), c.calls) << "after dt " << c.dt;
        EXPECT_EQ(lua["got"].get<double>(), c.got) << "after dt " << c.dt;
    }
    // Each call that runs think resets the accumulator, and the last dt of 0 adds nothing.
    EXPECT_EQ(thinker.thinkAccumulator, 0);
}

TEST_F(ScriptedTest, DeadEnemyNeitherThinksNorFollowsItsBody) {
    luabind::Table script = run("calls = 0; enemy = { think = function() calls = calls + 1 end }", "enemy");
    auto born = enemy(script, 0);
    // Health is checked before think, so an enemy built with 0 health never runs its script.
    EXPECT_FALSE(born->step(kFrameMs)) << "a health of 0 from the start is dead";

    auto e = enemy(script, 1);
    ASSERT_TRUE(e->step(kFrameMs));
    // Health is written directly; the next step sees it.
    e->health = 0;
    const double timer = e->hitTimer;
    EXPECT_FALSE(e->step(kFrameMs));
    EXPECT_EQ(lua["calls"].get<int>(), 1);
    // The timer counts down only while the enemy is alive.
    EXPECT_EQ(e->hitTimer, timer);
}

TEST_F(ScriptedTest, EnemyModelIsDrawnAtItsOffsetFromTheBody) {
    luabind::Table script = run("enemy = { think = function() end }", "enemy");
    auto e = enemy(script);
    // Column 3 of the model matrix is its translation.
    const vec4 drawn = e->getModelMatrix(0).c[3];

    e->setTransform(vec3{10, 5, 0}, quat{0, 0, 0, 1});
    EXPECT_FLOAT_EQ(e->getModelMatrix(0).c[3].x, drawn.x + 10);
    // The body's origin y of 5 plus the one-unit model offset gives 6; getPosition follows the
    // model until step syncs it from the body.
    EXPECT_FLOAT_EQ(e->getPosition().y, 6) << "reports the model's place until the next update";
    // After the step the position is the body's origin, while the model keeps its offset above it.
    ASSERT_TRUE(e->step(kFrameMs));
    EXPECT_FLOAT_EQ(e->getPosition().x, 10);
    EXPECT_FLOAT_EQ(e->getPosition().y, 5);
    EXPECT_FLOAT_EQ(e->getModelMatrix(0).c[3].x, drawn.x + 10);
    EXPECT_FLOAT_EQ(e->getModelMatrix(0).c[3].y, drawn.y);

    // "setAngularVelocity" sets the rotation's per-axis factor, not a velocity.
    ASSERT_TRUE(runs("enemy.setAngularVelocity(vec3(0, 1, 0))"));
    // The factor becomes (0, 1, 0) and the spin stays zero.
    EXPECT_EQ(e->body->getAngularFactor(), btVector3(0, 1, 0));
    EXPECT_EQ(e->body->getAngularVelocity(), btVector3(0, 0, 0));
}

TEST_F(ScriptedTest, MustBeKilledTakesTheScriptValueByTruth) {
    struct Case {
        const char* table;
        bool mustBeKilled;
    };
    // In Lua only nil and false are false, so a missing field, 0 and '' all mean the enemy must be
    // killed.
    for (const Case& c : {Case{"{}", true}, Case{"{ mustBeKilled = false }", false},
                          Case{"{ mustBeKilled = 0 }", true}, Case{"{ mustBeKilled = '' }", true}}) {
        luabind::Table script = run(std::string("enemy = ") + c.table, "enemy");
        EXPECT_EQ(enemy(script)->mustBeKilled, c.mustBeKilled) << c.table;
    }
}

TEST_F(ScriptedTest, SpawnPositionLiesOnTheShapesBoundingSphereTowardsTheTarget) {
    luabind::Table script = run("enemy = {}", "enemy");
    auto e = enemy(script);
    btVector3 centre;
    btScalar radius = 0;
    // The box's bounding sphere gives the radius that the spawn position is pushed out by.
    e->shape->getBoundingSphere(centre, radius);
    ASSERT_TRUE(runs(R"(
        local p = enemy.getSpawnPosFor(vec3(0, 50, 0))
        x, y, z = p:x(), p:y(), p:z()
        local same = enemy.getSpawnPosFor(enemy.getPosition())
        sx, sy = same:x(), same:y()
    )"));
    // The target lies straight above, so the direction is (0, 1, 0) and the point is (0, 5 +
    // radius, 0).
    EXPECT_FLOAT_EQ(lua["x"].get<float>(), 0);
    EXPECT_FLOAT_EQ(lua["y"].get<float>(), 5 + radius);
    EXPECT_FLOAT_EQ(lua["z"].get<float>(), 0);
    // Aimed at itself: no direction, so the body's origin rather than NaN.
    EXPECT_FLOAT_EQ(lua["sx"].get<float>(), 0);
    EXPECT_FLOAT_EQ(lua["sy"].get<float>(), 5);
}

TEST_F(ScriptedTest, TwoEnemiesOfOneDescriptorShareTheTableWhoseFunctionsActOnTheLastBuilt) {
    luabind::Table script = run("calls = 0; enemy = { think = function() calls = calls + 1 end }", "enemy");
    auto first = enemy(script, 3);
    auto second = enemy(script, 7);
    // The table was bound last by the enemy with health 7, so getHealth reads 7 and not 3.
    ASSERT_TRUE(runs("health = enemy.getHealth()"));
    EXPECT_EQ(lua["health"].get<int>(), 7);
    first->step(kFrameMs);
    second->step(kFrameMs);
    // Both enemies still call think through the shared table.
    EXPECT_EQ(lua["calls"].get<int>(), 2);

    // The stored functions outlive their enemy: a call is a script error, not a crash.
    second.reset();
    // dostring is used directly, because runs would turn the expected failure into a test failure.
    EXPECT_FALSE(lua.dostring("enemy.getHealth()"));
    EXPECT_FALSE(errors.empty());
}

TEST_F(ScriptedTest, ObjectInitGravityKindAndStickinessSurviveJoiningTheWorld) {
    // Replaced before object() is called, because the body joins whichever world the fixture holds
    // at construction.
    world = std::make_shared<BulletUniverse>(btVector3(0, -10, 0));
    luabind::Table script = run(R"(
        platform = {}
        function platform.init(self)
            self.setGravity(vec3(0, 0, 0))
            self.kind = 5
            self.sticky = true
        end
    )",
                                "platform");
    auto o = object(script);
    EXPECT_EQ(o->body->getGravity(), btVector3(0, 0, 0));
    // The script's number 5 becomes ObjectKind::Platform.
    EXPECT_EQ(o->kind, ObjectKind::Platform);
    EXPECT_TRUE(o->sticky);
    // Thirty frames under gravity of -10 would drop a body, so a y that stays at 5 shows init's
    // zero gravity held.
    stepWorld(30);
    o->update(kFrameMs);
    EXPECT_FLOAT_EQ(o->getPosition().y, 5) << "the platform must not fall";

    // Without init: the defaults, the world's gravity, and the missing init reported.
    errors.clear();
    auto plain = object(run("prop = {}", "prop"));
    EXPECT_EQ(plain->kind, ObjectKind::Default);
    EXPECT_FALSE(plain->sticky);
    EXPECT_EQ(plain->body->getGravity(), btVector3(0, -10, 0));
    // The single error is the missing init.
    EXPECT_EQ(errors.size(), 1u);

    // A string kind is not reported through the handler; the TypeError escapes the constructor.
    EXPECT_THROW(object(run("bad = { kind = 'five' }", "bad")), luabind::TypeError);
}

TEST_F(ScriptedTest, SettingAVelocityWakesASleepingBody) {
    luabind::Table script = run("prop = {}", "prop");
    auto e = enemy(run("enemy = {}", "enemy"));
    auto o = object(script, {5, 0, 0});
    for (BulletObject* b : {static_cast<BulletObject*>(e.get()), static_cast<BulletObject*>(o.get())}) {
        // Both bodies are forced asleep, so any movement below comes from the velocity call waking
        // them.
        b->body->setActivationState(ISLAND_SLEEPING);
        ASSERT_FALSE(b->body->isActive());
    }
    ASSERT_TRUE(runs("enemy.setLinearVelocity(vec3(0, 0, 3)); prop.setLinearVelocity(vec3(0, 0, 3))"));
    // At 3 units per second, 30 frames of 16 ms (0.48 s) move about 1.44, which is over 1.
    stepWorld(30);
    e->step(kFrameMs);
    o->update(kFrameMs);
    EXPECT_GT(e->getPosition().z, 1);
    EXPECT_GT(o->getPosition().z, 1);
}

TEST_F(ScriptedTest, ObjectRotationFromTheScriptTurnsTheModelOnlyUntilTheNextUpdate) {
    luabind::Table script = run("prop = {}", "prop");
    auto o = object(script);
    const mat4 before = o->getModelMatrix(0);
    // (0, sin 45°, 0, cos 45°) is a 90° turn about y, which takes the matrix's c[0].x from about 1
    // to about 0.
    ASSERT_TRUE(runs("prop.setRotation(vec4(0, 0.70710678, 0, 0.70710678)); prop.disableDeactivation()"));
    EXPECT_EQ(o->body->getActivationState(), DISABLE_DEACTIVATION);
    EXPECT_GT(std::abs(o->getModelMatrix(0).c[0].x - before.c[0].x), 0.5f);
    // The body's own rotation stays the identity; only the drawn model turned.
    EXPECT_EQ(o->body->getWorldTransform().getRotation(), btQuaternion(0, 0, 0, 1));
    o->update(kFrameMs);
    // The update rebuilds the model matrix from the body, which undoes the script's turn.
    EXPECT_NEAR(o->getModelMatrix(0).c[0].x, before.c[0].x, 1e-5f);
}

TEST_F(ScriptedTest, ObjectCarriesTheParticleSystemsItsScriptAttaches) {
    luabind::Table script = run(R"(
        sparks = ParticleSystem(1, { "particle" }, "spark.png", {
            init = function() end,
            generateParticles = function(self, n)
                for i = 1, n do self.push_particle(vec3(0, 0, 0), vec3(0, 0, 0), 0, 1) end
            end,
        })
        prop = { think = function() end }
        function prop.init(self) self.spawnParticleSystem(sparks, vec3(0, 1, 0), 50) end
    )",
                                "prop");
    auto o = object(script);
    ASSERT_EQ(o->particleSystems.size(), 1u);
    const auto& system = o->particleSystems[0];
    // The 50 passed to spawnParticleSystem replaces the 1 the system was built with.
    EXPECT_EQ(system->count, 50);
    EXPECT_EQ(system->uploadedCount(), 50u);
    // The object's y of 5 plus the offset of 1 gives 6.
    EXPECT_FLOAT_EQ(system->getPosition().y, 6);

    ASSERT_TRUE(runs("prop.setLinearVelocity(vec3(3, 0, 0))"));
    stepWorld(30);
    o->update(kFrameMs);
    EXPECT_GT(o->getPosition().x, 1);
    // Update moves each attached system to the object's new position plus its offset.
    EXPECT_FLOAT_EQ(system->getPosition().x, o->getPosition().x);
    EXPECT_FLOAT_EQ(system->getPosition().y, o->getPosition().y + 1);
    EXPECT_TRUE(errors.empty()) << errors.front();

    // A count that is not an integer is the script's error; nothing is attached.
    EXPECT_FALSE(lua.dostring("prop.spawnParticleSystem(sparks, vec3(0, 1, 0), 2.5)"));
    EXPECT_EQ(o->particleSystems.size(), 1u);
}

TEST_F(ScriptedTest, ParticleScriptGeneratesTheCountedRecords) {
    luabind::Table script = run(R"(
        sparks = {}
        function sparks.init(self) self.setSize(10, 4) end
        function sparks.generateParticles(self, n)
            for i = 1, n do self.push_particle(vec3(1, 2, 3), vec3(0, 1, 0), 5, 7) end
        end
    )",
                                "sparks");
    auto system = particles(script, 3);
    system->init();
    ASSERT_EQ(system->particles.size(), 3u);
    EXPECT_EQ(system->uploadedCount(), 3u);
    EXPECT_EQ(system->count, 3);
    EXPECT_EQ(system->particleSize.x, 10);
    EXPECT_EQ(system->particleSize.y, 4);
    const Particle& p = system->particles[0];
    // Twelve floats from the first field: position, the third argument, the second vector and a 0,
    // the position again, and the fourth argument.
    const std::vector<float> floats(&p.position.x, &p.position.x + 12);
    EXPECT_EQ(floats, (std::vector<float>{1, 2, 3, 5, 0, 1, 0, 0, 1, 2, 3, 7}));

    // "particles" overrides the count made with; a negative one is none at all, and named.
    struct Case {
        const char* particles;
        int count;
    };
    // Numeric strings and integral floats are accepted; -4 becomes 0 and is reported.
    for (const Case& c : {Case{"5", 5}, Case{"'6'", 6}, Case{"6.0", 6}, Case{"-4", 0}}) {
        ASSERT_TRUE(runs(std::string("sparks.particles = ") + c.particles));
        auto other = particles(script, 3);
        other->init();
        EXPECT_EQ(other->count, c.count) << c.particles;
        EXPECT_EQ(other->uploadedCount(), static_cast<std::size_t>(c.count)) << c.particles;
    }
    // The constructor clamps a negative count to 0 in the same way.
    EXPECT_EQ(particles(script, -2)->count, 0);
    // Each negative one is named.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "ParticleSystem \"particles\": -4 is below 0; no particles are made");
    EXPECT_EQ(errors[1], "ParticleSystem count: -2 is below 0; no particles are made");

    ASSERT_TRUE(runs("sparks.particles = 'many'"));
    // A non-numeric string is a TypeError from init rather than a report.
    EXPECT_THROW(particles(script, 3)->init(), luabind::TypeError);
}

TEST_F(ScriptedTest, CoroutineGeneratorUploadsWhatItPushedBeforeYielding) {
    luabind::Table script = run(R"(
        trail = {}
        trail.generateParticles = coroutine.create(function(self, n)
            while true do
                self.push_particle(vec3(0, 0, 0), vec3(0, 0, 0), 0, 1)
                self, n = coroutine.yield()
            end
        end)
    )",
                                "trail");
    // The first init resumes the coroutine, which pushes one particle and yields.
    auto first = particles(script, 8);
    first->init();
    EXPECT_EQ(first->uploadedCount(), 1u);
    auto second = particles(script, 8);
    // The second resume gets the second system as self, so its push lands there.
    second->init();
    EXPECT_EQ(second->uploadedCount(), 1u) << "resumed with the second system as self";
    // The first system keeps only its own particle.
    EXPECT_EQ(first->particles.size(), 1u);
    // trail has no init, so each system's init call is reported once.
    ASSERT_EQ(errors.size(), 2u) << "each init is not a function or thread";
    EXPECT_NE(errors[0].find(" is not function or thread"), std::string::npos) << errors[0];
}

TEST_F(ScriptedTest, NilScriptTablesReportTheirCallbacksAndNeverAbort) {
    // A table built only from the state, with no value behind it, standing in for a nil script.
    const luabind::Table nil(lua.get());
    auto e = enemy(nil);
    EXPECT_TRUE(e->mustBeKilled);
    EXPECT_TRUE(e->step(kFrameMs));

    auto o = object(nil);
    EXPECT_EQ(o->kind, ObjectKind::Default);
    o->update(kFrameMs);

    auto system = particles(nil, 4);
    system->init();
    // The count is kept even though nothing was generated.
    EXPECT_EQ(system->count, 4);
    EXPECT_EQ(system->uploadedCount(), 0u);
    // think of the enemy; init and think of the object; init and generator of the system.
    EXPECT_EQ(errors.size(), 5u);
}

}  // namespace

namespace {

TEST_F(ScriptedTest, AnObjectOfMassZeroOrLessIsStaticAndOneAboveZeroFalls) {
    auto fallen = [&](float mass) {
        auto gravity = std::make_shared<BulletUniverse>(btVector3(0, -9.81f, 0));
        auto o = std::make_shared<ScriptedObject>(vec3{0, 5, 0}, quat{0, 0, 0, 1}, new btBoxShape({0.5f, 0.5f, 0.5f}),
                                                  mass, 1.0f, GltfLoader::load("platform"),
                                                  std::vector<std::shared_ptr<Shader>>{}, 0,
                                                  run("t = { think = function() end }", "t"), gravity);
        // !(mass > 0) is also true for NaN, since every comparison with NaN is false.
        EXPECT_EQ(o->body->isStaticObject(), !(mass > 0)) << "mass " << mass;
        EXPECT_EQ(o->mass, mass > 0 ? mass : 0) << "mass " << mass;
        for (int i = 0; i < 60; ++i) {
            gravity->step(kFrameMs);
            o->update(kFrameMs);
        }
        // Returns how far the object fell from its start at y = 5.
        return 5 - o->getPosition().y;
    };
    for (float mass : {0.0f, -1.0f, -0.001f, std::nanf("")}) EXPECT_EQ(fallen(mass), 0) << "mass " << mass;
    // Sixty steps of 16 ms is 0.96 s of fall, so any falling body clears 3, while a static one
    // stays at 0.
    EXPECT_GT(fallen(1), 3) << "about 4.7 units in a second";
}

}  // namespace
