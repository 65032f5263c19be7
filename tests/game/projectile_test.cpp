#include "game/instanced_projectile.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "game/physics/bullet_universe.h"
#include "game/player.h"
#include "game/script/lua_projectile.h"
#include "game/script/lua_vectors.h"
#include "game/script/script_api.h"
#include "game/scripted_particle_system.h"
#include "luabind/luabind.h"
#include "state/process_state.h"
#include "tests/game/recording_sound_engine.h"
#include "tests/support/gl_context.h"

namespace {

// Records the contacts the world reports to it.
struct Target : BulletObject {
    Target(vec3 position, ObjectKind bodyKind, btCollisionShape* shape = new btBoxShape({1, 1, 1}))
        : BulletObject({position.x, position.y, position.z}, btQuaternion(0, 0, 0, 1), shape, 0.0f) {
        kind = bodyKind;
    }
    void onCollision(BulletObject& other) override {
        if (other.kind == ObjectKind::Projectile) ++projectileHits;
    }
    int projectileHits = 0;
};

// A projectile kind on the shipped model and shaders, its trail described by a script
// that counts its init calls and pushes n particles.
class ProjectileTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ShaderManager::setShaderRoot("../resources/shader/");
        TextureManager::setTextureRoot("../resources/texture/");
        GltfLoader::setBasePath("../resources/");
        lua.setErrorHandler([this](std::string_view message) { errors.emplace_back(message); });
        registerScriptClasses(lua);
        ASSERT_TRUE(lua.dostring(R"(
            inits = 0
            trailScript = {
                init = function(self)
                    inits = inits + 1
                    lastDirection = self.direction
                    lastHitbox = self.hitbox
                end,
                generateParticles = function(self, n)
                    for i = 1, n do self.push_particle(vec3(0, 0, 0), vec3(0, 1, 0), 1, 1000) end
                end,
            }
            projectiles = { Projectile("projectile", {"standard-instanced"}, 0, 0.5, 1, vec3(0.2, 0.2, 0.2),
                                       ParticleSystem(1, {"particle"}, "particle.png", trailScript)) }
        )"));
        world = std::make_shared<BulletUniverse>(btVector3(0, -9.81f, 0));
        group = makeGroup();
    }

    void TearDown() override {
        group.reset();
        GlTest::TearDown();
    }

    // Through the descriptor, as the level's load makes it.
    std::shared_ptr<InstancedProjectile> makeGroup() {
        return lua["projectiles"][1].get<LuaProjectile*>()->create(world);
    }

    // One level update: the physics step, then the projectiles.
    void frame(double ms) {
        world->step(ms);
        group->updateProjectiles(ms);
    }

    luabind::State lua;
    std::vector<std::string> errors;
    std::shared_ptr<BulletUniverse> world;
    std::shared_ptr<InstancedProjectile> group;
};

vec3 instanceOrigin(const InstancedProjectile& group, int id) {
    const mat4& m = group.getModelMatrix(static_cast<std::size_t>(group.indexOf(id)));
    return {m.c[3].x, m.c[3].y, m.c[3].z};
}

}  // namespace

TEST_F(ProjectileTest, NewGroupIsEmptyAndNeverCulled) {
    EXPECT_TRUE(group->projectiles.empty());
    EXPECT_EQ(group->getInstanceCount(), 0u);
    EXPECT_EQ(group->getRadius(), std::numeric_limits<float>::max());
    const vec3& p = group->getPosition();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
}

TEST_F(ProjectileTest, FliesStraightAtItsSpeedAndDiesAfterItsLife) {
    group->spawn({0, 10, 0}, {0, 10, -10}, 5);
    ASSERT_EQ(group->projectiles.size(), 1u);
    auto projectile = group->projectiles[0];
    EXPECT_EQ(projectile->alive, 100);
    EXPECT_EQ(projectile->kind, ObjectKind::Projectile);
    EXPECT_FLOAT_EQ(projectile->direction.z, -1);
    EXPECT_EQ(group->getInstanceCount(), 1u);

    // The trail was built from the description and initialised with the flight
    // direction and the box size.
    EXPECT_EQ(lua["inits"].get<int>(), 1);
    EXPECT_FLOAT_EQ(lua["lastDirection"].get<LuaVec3*>()->z, -1);
    EXPECT_FLOAT_EQ(lua["lastHitbox"].get<LuaVec3*>()->x, 0.2f);
    EXPECT_EQ(projectile->trail->uploadedCount(), 8u);

    // In flight from the first step on, untouched by gravity: 5 s at 5 units per s
    // (Bullet keeps a part of a sub-step for later).
    for (int i = 0; i < 50; ++i) frame(100);
    const btVector3 origin = projectile->body->getWorldTransform().getOrigin();
    EXPECT_NEAR(origin.z(), -25, 0.25);
    EXPECT_NEAR(origin.x(), 0, 1e-3);
    EXPECT_NEAR(origin.y(), 10, 1e-3);
    const vec3 shown = instanceOrigin(*group, projectile->instanceId);
    EXPECT_NEAR(shown.z, origin.z(), 0.2);  // the instance trails the body by one step
    EXPECT_NEAR(projectile->trail->modelMatrix.c[3].z, shown.z, 1e-4);

    for (int i = 0; i < 49; ++i) frame(100);
    EXPECT_FALSE(projectile->isDead());
    frame(100);  // life reaches 0
    EXPECT_TRUE(projectile->isDead());
    EXPECT_EQ(group->projectiles.size(), 1u);
    frame(100);  // removed at the next update
    EXPECT_TRUE(group->projectiles.empty());
    EXPECT_EQ(group->getInstanceCount(), 0u);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ProjectileTest, ContactWithThePlayerHitsHimAndRemovesTheProjectile) {
    Target player({0, 0, -4}, ObjectKind::Player);
    world->addRigidBody(player.body);
    group->spawn({0, 0, 0}, {0, 0, -4}, 5);
    auto projectile = group->projectiles[0];
    for (int i = 0; i < 40 && !projectile->isDead(); ++i) frame(50);
    EXPECT_TRUE(projectile->isDead());
    EXPECT_EQ(player.projectileHits, 1);  // 3 sub-steps per frame, one hit
    frame(50);
    EXPECT_TRUE(group->projectiles.empty());
    EXPECT_EQ(group->getInstanceCount(), 0u);
    world->removeRigidBody(player.body);
}

// A projectile hits once, however many physics sub-steps a frame holds. Without
// gravity, so the player stands where he was put.
TEST_F(ProjectileTest, PlayerLosesTenHealthPerProjectileWhateverTheFrameTime) {
    FontManager::init("../resources/fonts/");
    FontManager::load("Lato-Regular", "Lato-24", 24);
    RecordingSoundEngine sound;
    soundEngine = &sound;
    Camera camera({0, 0, 0}, {0, 1, 0}, -90, 0, 45, 256, 256, 0.1f, 100);
    for (double frameMs : {17.0, 50.0, 100.0}) {
        world = std::make_shared<BulletUniverse>(btVector3(0, 0, 0));
        group = makeGroup();
        Player player(&camera, nullptr, world);
        player.setTransform(vec3{0, 0, -4}, quat{0, 0, 0, 1});
        const int health = player.health;
        group->spawn({0, 0, 0}, {0, 0, -4}, 5);
        for (int i = 0; i < 2000 / frameMs && !group->projectiles.empty(); ++i) frame(frameMs);
        EXPECT_TRUE(group->projectiles.empty()) << frameMs << " ms";
        EXPECT_EQ(player.health, health - 10) << frameMs << " ms";
        ASSERT_FALSE(sound.played.empty());
        EXPECT_NE(sound.played.back().find("body_hit.wav"), std::string::npos) << sound.played.back();
        group.reset();
    }
    soundEngine = nullptr;
    FontManager::shutdown();
}

// A shot fired level, a little above the ground, at a player standing on it: it flies
// straight from its spawn, so it hits him however long the frames are. Falling
// under gravity through a long first frame, it would strike the ground instead.
TEST_F(ProjectileTest, ShotAlongTheGroundHitsThePlayerWhateverTheFrameTime) {
    Target ground({0, -0.5f, 0}, ObjectKind::Default, new btBoxShape({10, 0.5f, 10}));
    Target player({0, 0.7f, 1}, ObjectKind::Player, new btSphereShape(0.7f));
    world->addRigidBody(ground.body);
    world->addRigidBody(player.body);
    for (double frameMs : {17.0, 100.0, 250.0, 400.0, 600.0}) {
        ground.projectileHits = player.projectileHits = 0;
        group->spawn({-6, 0.8f, -6}, {0, 0.7f, 1}, 5);
        for (int i = 0; i < 4000 / frameMs && !group->projectiles.empty(); ++i) frame(frameMs);
        EXPECT_TRUE(group->projectiles.empty()) << frameMs << " ms";
        EXPECT_EQ(player.projectileHits, 1) << frameMs << " ms";
        EXPECT_EQ(ground.projectileHits, 0) << frameMs << " ms";
    }
    world->removeRigidBody(player.body);
    world->removeRigidBody(ground.body);
}

TEST_F(ProjectileTest, SurvivesEnemiesOnlyDuringItsFirstSecond) {
    struct Case {
        ObjectKind other;
        float life;
        bool dies;
    };
    const Case cases[] = {
        {ObjectKind::Entity, 10000, false},  {ObjectKind::Entity, 9000.5f, false},
        {ObjectKind::Entity, 9000, true},    {ObjectKind::Player, 10000, true},
        {ObjectKind::Default, 10000, true},  {ObjectKind::Projectile, 10000, true},
        {ObjectKind::Platform, 10000, true},
    };
    for (const Case& c : cases) {
        group->spawn({0, 0, 0}, {1, 0, 0}, 5);
        auto projectile = group->projectiles.back();
        projectile->life = c.life;
        Target other({9, 9, 9}, c.other);
        projectile->onCollision(other);
        projectile->onCollision(other);  // a dead projectile stays dead
        EXPECT_EQ(projectile->alive, c.dies ? -100 : 100)
            << "kind " << static_cast<int>(c.other) << " life " << c.life;
    }
}

TEST_F(ProjectileTest, TwoProjectilesThatMeetBothDie) {
    group->spawn({-2, 0, 0}, {2, 0, 0}, 5);
    group->spawn({2, 0, 0}, {-2, 0, 0}, 5);
    for (int i = 0; i < 40 && group->projectiles.size() == 2; ++i) frame(50);
    EXPECT_TRUE(group->projectiles.empty());
}

TEST_F(ProjectileTest, RemovingOneKeepsTheOthersWithTheirInstances) {
    for (float x : {0.0f, 10.0f, 20.0f}) group->spawn({x, 0, 0}, {x, 0, -1}, 5);
    auto first = group->projectiles[0], second = group->projectiles[1], third = group->projectiles[2];
    first->alive = -first->alive;
    group->updateProjectiles(0);
    ASSERT_EQ(group->projectiles.size(), 2u);
    EXPECT_EQ(group->projectiles[0], second);
    EXPECT_EQ(group->projectiles[1], third);
    EXPECT_EQ(group->indexOf(first->instanceId), -1);
    EXPECT_EQ(group->indexOf(third->instanceId), 0);  // the last moved into the freed slot
    EXPECT_EQ(group->indexOf(second->instanceId), 1);
    EXPECT_NEAR(instanceOrigin(*group, second->instanceId).x, 10, 1e-4);
    EXPECT_NEAR(instanceOrigin(*group, third->instanceId).x, 20, 1e-4);
    // The removed body has left the world.
    EXPECT_EQ(first.use_count(), 1);
    first.reset();
    frame(50);
    EXPECT_EQ(group->projectiles.size(), 2u);
}

TEST_F(ProjectileTest, TargetAtTheStartFliesAlongZ) {
    group->spawn({1, 2, 3}, {1, 2, 3}, 5);
    const vec3 d = group->projectiles[0]->direction;
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.z, 1);
    for (int i = 0; i < 10; ++i) frame(100);
    EXPECT_GT(group->projectiles[0]->body->getWorldTransform().getOrigin().z(), 6);
}

// The group keeps its own copy of the trail's description: the script may drop its
// descriptors and collect them, and later spawns still build trails from them.
TEST_F(ProjectileTest, TrailDescriptionOutlivesTheScriptsDescriptor) {
    ASSERT_TRUE(lua.dostring("projectiles = nil; trailScript = nil; collectgarbage(); collectgarbage()"));
    group->spawn({0, 0, 0}, {0, 0, -1}, 5);
    ASSERT_EQ(group->projectiles.size(), 1u);
    EXPECT_EQ(lua["inits"].get<int>(), 1);
    EXPECT_EQ(group->projectiles[0]->trail->uploadedCount(), 8u);
}

TEST_F(ProjectileTest, BadParticleCountFailsTheSpawnAndLeavesNothing) {
    ASSERT_TRUE(lua.dostring("trailScript.particles = 'many'"));
    EXPECT_THROW(group->spawn({0, 0, 0}, {0, 0, -1}, 5), luabind::TypeError);
    EXPECT_TRUE(group->projectiles.empty());
    EXPECT_EQ(group->getInstanceCount(), 0u);
}

TEST_F(ProjectileTest, FirstDrawOfAFrameDrawsModelsTheSecondTrails) {
    Camera camera({0, 0, 5}, {0, 1, 0}, -90, 0, 45, 256, 256, 0.1f, 100);
    Scene scene(&camera);
    scene.initLightBuffer();
    group->render(scene);
    EXPECT_EQ(group->renderToggle, 0);  // nothing alive: nothing drawn, toggle kept
    group->spawn({0, 0, 0}, {0, 0, -1}, 5);
    group->update(scene);
    group->render(scene);
    EXPECT_EQ(group->renderToggle, 1);
    group->render(scene);
    EXPECT_EQ(group->renderToggle, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
