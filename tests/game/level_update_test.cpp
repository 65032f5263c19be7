// One level update and the level's life around it, through a loaded level: the order
// of the steps, the enemies that count for victory, removals and spawns, the restart,
// what show and hide put into the scene, and what reaches the head-up display.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/label.h"
#include "engine/scene.h"
#include "engine/window.h"
#include "game/entity.h"
#include "game/instanced_projectile.h"
#include "game/level.h"
#include "game/physics/bullet_universe.h"
#include "game/physics/gl_debug_drawer.h"
#include "game/player.h"
#include "game/scripted_object.h"
#include "game/scripted_particle_system.h"
#include "state/process_state.h"
#include "tests/game/level_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_levels.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu_manager.h"
#include "ui/player_hud.h"

namespace {

using ui_testing::UiTest;

// The player at (0, 2, 0) looking along -z over nothing: he falls.
std::string levelScript(const std::string& extra) {
    // Builds the script from the minimal level plus shared helpers, then appends `extra`, so a
    // test's own lists override anything defined before it. `enemy` falls back to a script with an
    // empty think when none is given. `prop` sits at y = -20, out of the way. A `particles(count)`
    // generator pushes `count` records of life 1000 whatever `n` it is asked for.
    return std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
log = ""
function enemy(name, health, z, script)
  return ScriptedEntity(name, { "standard" }, health, vec3(0, 2, z), 1, vec4(0, 0, 0, 1), "chaser", 0,
    BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), script or { think = function() end })
end
function prop(script)
  return ScriptedObject("platform", { "standard" }, vec3(0, -20, 0), 1, vec4(0, 0, 0, 1),
    BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(1, 0.25, 1)), {}, 0, script)
end
function particles(count)
  return ParticleSystem(1, { "particle" }, "particle.png", { generateParticles = function(self, n)
    for i = 1, count do self.push_particle(vec3(0, 0, 0), vec3(0, 0, 0), 0, 1000) end
  end })
end
)" + extra;
}

class LevelUpdateTest : public game_testing::LevelFixture {
protected:
    // The base teardown runs first, then the debug switch is cleared, so a round that turned
    // Bullet debugging on cannot carry it into later tests.
    void TearDown() override {
        LevelFixture::TearDown();
        bulletDebugEnabled = false;
    }
    // Reads the Lua global `log` that the scripts' think and trigger functions append to.
    std::string log() const { return level->lua["log"].get<std::string>(); }
    // Compares `shared_ptr`s, so it finds this very system in the scene, not an equal one.
    bool particlesInScene(const std::shared_ptr<AbstractParticleSystem>& system) {
        const auto& systems = scene().particleSystems;
        return std::find(systems.begin(), systems.end(), system) != systems.end();
    }

};

TEST_F(LevelUpdateTest, OneUpdateRunsProjectilesScriptedObjectsEntitiesThePlayerAndThenTriggers) {
    // Each records the player's height it sees: the objects and enemies before the
    // player's update (which moves the camera to the falling body), the trigger after it.
    Level& l = loaded(levelScript(R"(
local function seen(who) return string.format("%s %.4f;", who, level:getPlayerPos():y()) end
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.1, 0.1, vec3(0.1, 0.1, 0.1), particles(0)) }
scriptedObjects = { prop({ init = function() end, think = function(self)
  log = log .. seen("object")
  if not fired then fired = true; level:spawnProjectile(1, vec3(0, 10, -5), vec3(0, 10, -20)) end
end }) }
entities = { enemy("Watcher", 5, 40, { think = function(self) log = log .. seen("entity") end }) }
triggers = { Trigger(vec3(0, 0, 0), 100, { entered = function() log = log .. seen("trigger") end }) }
)"));
    // The script formats heights with `%.4f`, so the same format below gives equal strings only if
    // the object and the enemy saw `before` and the trigger saw `after`.
    const float before = l.player->getPosition().y;
    l.update(100);
    const float after = l.player->getPosition().y;
    // Without a measurable fall, `before` and `after` would print alike and the order check below
    // could not tell the steps apart.
    ASSERT_LT(after, before - 0.01f) << "the player fell during the step";
    char expected[128];
    std::snprintf(expected, sizeof expected, "object %.4f;entity %.4f;trigger %.4f;", before, before, after);
    EXPECT_EQ(log(), expected);
    // The projectile spawned by the object's think missed this update's projectile step:
    // its life is counted only from the next one.
    ASSERT_EQ(l.projectiles.at(0)->projectiles.size(), 1u);
    // The reference is taken after the first update and held across the next one; this relies on a
    // 16 ms step not removing the shot.
    const auto& shot = *l.projectiles[0]->projectiles[0];
    // 10000 here, and after the next 16 ms step 10000 - 16 = 9984: only that later update counts
    // down its life.
    EXPECT_EQ(shot.life, 10000);
    l.update(16);
    EXPECT_EQ(shot.life, 10000 - 16);
}

// A turret like the arena's: static, firing at the player's eye from the edge of its
// bounding sphere each time its cooldown runs out, `kShots` times.
std::string turretLevel(float distance) {
    // The cooldown starts at 300 and loses `dt` on each think. The turret fires when it reaches 0
    // or below, then resets to 700. With 1 ms frames the shots come at 300, 1000 and 1700 ms, and
    // none after the third. `distance` puts the turret at z = -distance, ahead of the player who
    // looks toward -z.
    return levelScript(R"(
kShots = 3
shots = 0
objects = { StaticObject("ground", { "standard" }, vec3(0, -0.5, 0), 30, vec4(0, 0, 0, 1),
  { BoxShape(vec3(0, -0.5, 0), vec4(0, 0, 0, 1), 0, vec3(20, 0.5, 20)) }, {}) }
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.15, 0.1, vec3(0.15, 0.15, 0.15),
  particles(0)) }
player = { speed = 5, position = vec3(0, 0.8, 0), lookAt = vec3(0, 0.8, -1) }
entities = { ScriptedEntity("Turret", { "standard" }, 4, vec3(0, 0.8, -)" +
                       std::to_string(distance) + R"(), 0.8, vec4(0, 0, 0, 1), "turret", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.7, 0.8, 0.7)), {
    cooldown = 300,
    think = function(self, dt)
      if shots >= kShots then return end
      self.cooldown = self.cooldown - dt
      if self.cooldown > 0 then return end
      self.cooldown = 700
      local target = level:getPlayerPos()
      level:spawnProjectile(1, self.getSpawnPosFor(target), target)
      shots = shots + 1
    end,
  }) }
)");
}

TEST_F(LevelUpdateTest, EachTurretShotCostsThePlayerExactlyTenOnceAtAnyFrameTime) {
    for (float distance : {1.8f, 6.0f}) {
        // Frame times run from 1 ms to 600 ms, past the 300 ms first cooldown. A large step
        // overshoots the cooldown, so a shot can leave late or from a body that moved further in
        // one step.
        for (double dt : {1.0, 7.0, 16.0, 17.0, 33.0, 50.0, 100.0, 200.0, 300.0, 400.0, 600.0}) {
            SCOPED_TRACE("distance " + std::to_string(distance) + ", frame time " + std::to_string(dt) + " ms");
            // A fresh level is loaded for each pair, so health, shots and the cooldown start anew.
            Level& l = loaded(turretLevel(distance));
            const auto& shots = l.projectiles.at(0)->projectiles;
            // Steps stop at 6000 ms of simulated time, well after the third shot, or as soon as
            // the level leaves Running.
            for (double t = 0; t < 6000 && l.state == static_cast<int>(LevelState::Running); t += dt) l.update(dt);
            EXPECT_EQ(l.lua["shots"].get<int>(), 3);
            EXPECT_TRUE(shots.empty()) << "every shot has hit";
            // 100 - 3 × 10 = 70: a shot that hit twice, or never, would show here.
            EXPECT_EQ(l.player->health, 70);
            // The shield keeps its full 100, so every hit goes to health.
            EXPECT_EQ(l.player->shield.energy, 100);
        }
    }
}

TEST_F(LevelUpdateTest, ASpawnedProjectileFliesAtSpeedFiveTowardItsTarget) {
    Level& l = loaded(levelScript(R"(
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.1, 0.1, vec3(0.1, 0.1, 0.1), particles(0)) }
entities = { enemy("Far", 5, 60) }
)"));
    // A position or target that is not finite is refused as a script error.
    ASSERT_TRUE(l.lua.dostring(R"(
ok, refusal = pcall(level.spawnProjectile, level, 1, vec3(0, 0/0, 0), vec3(0, 0, 0))
ok2, refusal2 = pcall(level.spawnEntity, level, entities[1], vec3(math.huge, 0, 0))
)"));
    // The refusal is a Lua error caught by `pcall`, so its message reaches the script as
    // `refusal`.
    EXPECT_NE(l.lua["refusal"].get<std::string>().find("spawnProjectile: position: expected finite numbers"),
              std::string::npos);
    EXPECT_NE(l.lua["refusal2"].get<std::string>().find("spawnEntity: position: expected finite numbers"),
              std::string::npos);
    // Neither refused call left a projectile or a queued entity behind.
    EXPECT_TRUE(l.projectiles.at(0)->projectiles.empty());
    EXPECT_TRUE(l.spawnQueue.empty());
    // Target minus position is (3, 0, 4), of length 5, so the flight direction is (0.6, 0, 0.8).
    ASSERT_TRUE(l.lua.dostring("level:spawnProjectile(1, vec3(0, 10, -5), vec3(3, 10, -1))"));
    l.update(16);  // its first step
    const auto& shot = *l.projectiles.at(0)->projectiles.at(0);
    // The start is measured after the first step, so the next second's travel excludes whatever
    // that step did.
    const btVector3 start = shot.body->getWorldTransform().getOrigin();
    // 60 steps of 1000/60 ms make one second.
    for (int i = 0; i < 60; ++i) l.update(1000.0 / 60);
    const btVector3 moved = shot.body->getWorldTransform().getOrigin() - start;
    EXPECT_NEAR(moved.length(), 5, 0.1) << "a second at 5 units per second";
    // A dot product of 1 between unit vectors means no drift off the line to the target, including
    // no drop in height.
    EXPECT_NEAR(moved.normalized().dot(btVector3(3, 0, 4).normalized()), 1, 1e-4) << "straight at the target";
}

// An enemy whose update sets its own health, to show when the victory sum reads it.
class SelfWounding : public Entity, public BulletObject {
public:
    // A static sphere (mass 0) at z = 50, far from the player. With health 3 and `mustBeKilled`
    // set, it counts toward victory until its health is read as 0.
    SelfWounding()
        : BulletObject(btVector3(0, 0, 50), btQuaternion::getIdentity(), new btSphereShape(0.5f), 0) {
        health = maxHealth = 3;
        mustBeKilled = true;
    }
    // Moving it is ignored, so its body stays where the constructor put it.
    void setTransform(const vec3&, const quat&) override {}
    using BulletObject::setTransform;
    // The level's update of this entity is where its health drops to 0. The victory sum taken
    // before that call still sees 3.
    void update(double) override { health = 0; }
    using Entity::update;
    ObjectKind kind() override { return ObjectKind::Entity; }
    void render(Scene&) override {}
    float getRadius() override { return 0.5f; }
    const vec3& getPosition() override { return position; }
    // Kept equal to the body's origin, so the scene and the radius checks see it where the body
    // is.
    vec3 position{0, 0, 50};
};

// Ward counts toward victory. Spared's script sets `mustBeKilled = false`, so its 9 never count.
TEST_F(LevelUpdateTest, VictoryCountsTheHealthOfEnemiesThatMustBeKilledBeforeTheirUpdate) {
    Level& l = loaded(levelScript(R"(
entities = { enemy("Ward", 1, 40), enemy("Spared", 9, 45, { mustBeKilled = false, think = function() end }) }
)"));
    ASSERT_EQ(l.entities.size(), 2u);
    EXPECT_FALSE(l.entities[1]->mustBeKilled);
    auto wounding = std::make_shared<SelfWounding>();
    // Pushed straight into the list rather than spawned, so it takes part in this very update.
    l.entities.push_back(wounding);
    // The sum before the updates is Ward 1 + SelfWounding 3 = 4, so the level stays Running even
    // though SelfWounding then drops to 0.
    l.update(16);
    EXPECT_EQ(wounding->health, 0);
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Running)) << "its 3 were summed before its update";

    // A dead enemy is queued at its update and leaves the list and the scene at the next.
    std::shared_ptr<Entity> ward = l.entities[0];
    ward->health = 0;
    // Now the sum is Ward 0 + SelfWounding 0 = 0, and the level is won.
    l.update(16);
    EXPECT_EQ(l.removalQueue.size(), 1u) << "queued by its update";
    EXPECT_NE(std::find(l.entities.begin(), l.entities.end(), ward), l.entities.end()) << "still listed";
    EXPECT_TRUE(inScene(ward));
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Won)) << "0 + 0 and the spared enemy does not count";
    // Back to Running, so the next update runs and clears the removal queue.
    l.resume();
    l.update(16);
    EXPECT_EQ(std::find(l.entities.begin(), l.entities.end(), ward), l.entities.end());
    EXPECT_FALSE(inScene(ward));
}

TEST_F(LevelUpdateTest, AnEnemySpawnedDuringAnUpdateTakesPartFromTheNextOne) {
    Level& l = loaded(levelScript(R"(
reinforcement = enemy("Reinforcement", 4, 30)
entities = { enemy("Caller", 1, 40, { think = function()
  if not called then called = true; level:spawnEntity(reinforcement, vec3(0, 2, 30)) end
end }) }
)"));
    // Caller's think asks for the spawn during this update; the newcomer only waits in the spawn
    // queue.
    l.update(16);
    ASSERT_EQ(l.spawnQueue.size(), 1u);
    // A copy of the pointer keeps the newcomer for checks after the queue is drained.
    const auto spawned = l.spawnQueue[0];
    EXPECT_EQ(l.entities.size(), 1u);
    EXPECT_FALSE(inScene(spawned));
    l.entities[0]->health = 0;  // the caller dies: only the newcomer keeps the level going
    // The queue is drained into the list at this update. The sum is Caller 0 + Reinforcement 4 =
    // 4, so the level keeps running.
    l.update(16);
    EXPECT_EQ(l.entities.size(), 2u);
    EXPECT_TRUE(inScene(spawned));
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Running)) << "its 4 count at once";
}

TEST_F(LevelUpdateTest, TheRestartKeepsSceneryAndParticlesAndRereadsWhatTheScriptChanged) {
    Level& l = loaded(levelScript(R"(
objects = { StaticObject("ground", { "standard" }, vec3(0, 0, 0), 50, vec4(0, 0, 0, 1),
  { BoxShape(vec3(0, -1, 0), vec4(0, 0, 0, 1), 0, vec3(20, 1, 20)) }, {}) }
particlesystem = { { position = vec3(0, 1, 0), particle = particles(4), number = 4 } }
entities = { enemy("Far", 5, 40) }
entries = 0
triggers = { Trigger(vec3(0, 2, 0), 3, { entered = function() entries = entries + 1 end }) }
)"));
    // Pointers kept to check that the restart reuses these very objects rather than building new
    // ones.
    const auto ground = l.staticObjects.at(0);
    const auto embers = l.particleSystems.at(0);
    ASSERT_EQ(embers->particles.size(), 4u);
    // The player starts at (0, 2, 0), the trigger's centre, inside its radius 3, so the first
    // update counts one entry.
    l.update(16);
    EXPECT_EQ(l.lua["entries"].get<int>(), 1);
    // During play the script moves the start and adds a light and an enemy; its changes
    // to the scenery and particle lists come too late.
    ASSERT_TRUE(l.lua.dostring(R"(
player.position = vec3(1, 3, 0)
lights = { PointLight(vec3(0, 5, 0), vec3(1, 1, 1), vec3(0, 0, 0), vec3(0, 0, 0), 1) }
entities[2] = enemy("Second", 5, 45)
objects = {}
particlesystem = {}
)"));
    std::vector<std::string> progress;
    // Records the loading label's text on every frame drawn during the restart, to see which
    // stages it shows.
    const int recorder =
        window->addFrameCallback([&](const Window&) { progress.push_back(l.loadingLabel->getText()); });
    l.reload();
    // Removed before `progress` goes out of scope, so no later frame writes to it.
    window->removeFrameCallback(recorder);

    EXPECT_EQ(l.staticObjects.at(0), ground);
    EXPECT_EQ(l.particleSystems.at(0), embers);
    EXPECT_EQ(embers->particles.size(), 4u) << "kept with its particles, not generated again";
    EXPECT_TRUE(particlesInScene(embers));
    EXPECT_EQ(l.entities.size(), 2u);
    EXPECT_EQ(l.lights.size(), 1u);
    // The start is read again from the script: x = 1 from the changed `player.position`.
    EXPECT_NEAR(l.player->getPosition().x, 1, 1e-4);
    for (const std::string& text : progress) {
        EXPECT_EQ(text.find("Loading objects"), std::string::npos) << text;
        EXPECT_EQ(text.find("Loading particles"), std::string::npos) << text;
    }
    // The physics stage still runs and shows its one step.
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Loading bullet physics (1 / 1)"), progress.end());
    l.update(16);
    // The restarted player at (1, 3, 0) lies √2 ≈ 1.41 from the trigger's centre, within 3. The
    // rebuilt trigger counts that as a new entry.
    EXPECT_EQ(l.lua["entries"].get<int>(), 2) << "a new trigger, outside again, fires again";
}

TEST_F(LevelUpdateTest, AttachedParticleSystemsComeAndGoWithTheLevel) {
    Level& l = loaded(levelScript(R"(
entities = { enemy("Far", 5, 40) }
scriptedObjects = { prop({ init = function(self) self.spawnParticleSystem(particles(2), vec3(0, 1, 0), 2) end,
                           think = function() end }) }
)"));
    // Made by the prop's init during the load; the prop holds it, not the level's own list.
    const auto attached = l.scriptedObjects.at(0)->particleSystems.at(0);
    EXPECT_TRUE(particlesInScene(attached));
    l.hide();
    EXPECT_FALSE(particlesInScene(attached));
    l.show();
    EXPECT_TRUE(particlesInScene(attached));
}

TEST_F(LevelUpdateTest, TheDebugDrawerIsInTheSceneOnlyWithBulletDebuggingAndRefreshedEveryStep) {
    const std::string script = levelScript(R"(
entities = { enemy("Far", 5, 40) }
)");
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug.bullet on" : "debug.bullet off");
        // Set before the load, since whether the drawer is added is checked right after it.
        bulletDebugEnabled = debug;
        Level& l = loaded(script);
        // The drawer is in the scene exactly when debugging is on.
        EXPECT_EQ(scene().debugDrawer != nullptr, debug);
        l.update(16);
        // The enemy's and the player's bodies have been drawn into the drawer's lines.
        EXPECT_EQ(l.world->debugDrawer->lines.empty(), !debug);
        // The UI lets go of the level before it is released. The scene's drawer pointer is then
        // cleared by hand, so the next round's check reads only what its own load set.
        setUiLevel(nullptr);
        level.reset();
        scene().debugDrawer = nullptr;
    }
}

TEST_F(LevelUpdateTest, TheTargetBarShowsTheEnemysNameHealthAndMaximum) {
    // The player looks along -z; the enemy stands 5 units ahead at eye height.
    Level& l = loaded(levelScript(R"(
player.lookAt = vec3(1, 2, 0)
entities = { enemy("Sentinel", 7, -5) }
)"));
    // 4 of a maximum of 7, so both numbers reach the bar and differ.
    l.entities.at(0)->health = 4;
    // One update, even of 1 ms, picks the target and fills the bar.
    l.update(1);
    // The player's HUD is read as a `PlayerHud` to reach its target labels.
    const auto& hud = static_cast<const PlayerHud&>(*l.player->hud);
    EXPECT_TRUE(hud.targetVisible);
    EXPECT_EQ(hud.getTargetNameLabel().getText(), "Sentinel");
    // Built with the HUD's own formatter, so the test follows its layout and checks only the
    // numbers passed in.
    EXPECT_EQ(hud.getTargetHealthLabel().getText(), hud_layout::formatTargetHealth(4, 7));
}

}  // namespace
