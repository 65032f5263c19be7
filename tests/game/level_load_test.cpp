// What a level's load makes of a script's globals when the script is not what it
// should be: lists changed by callbacks during the load, descriptors of the wrong class
// or with wrong fields, values that are not finite and counts too large to hold.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/label.h"
#include "game/level.h"
#include "game/player.h"
#include "game/script/script_limits.h"
#include "game/scripted_object.h"
#include "game/scripted_particle_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_levels.h"
#include "tests/game/level_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu_manager.h"

namespace {

using ui_testing::UiTest;

// One far enemy keeps the level running.
std::string levelScript(const std::string& extra) {
    // The helpers are defined ahead of `extra`, so every case can call box, prop and
    // emptyParticles; emptyParticles fills in a no-op init and generateParticles only where the
    // given table lacks them, so a case can set one callback and keep the other.
    return testing_support::levelWithAFarEnemy(R"(
function box(mass) return BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), mass or 0, vec3(1, 0.25, 1)) end
function prop(textures, script, instances)
  return ScriptedObject("platform", { "standard" }, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1), box(), textures or {},
    instances or 0, script or { init = function() end, think = function() end })
end
function emptyParticles(script)
  script = script or {}
  script.init = script.init or function() end
  script.generateParticles = script.generateParticles or function() end
  return ParticleSystem(1, { "particle" }, "particle.png", script)
end
)" + extra);
}

// Each call to loaded or loadError replaces the fixture's level with a new one built from the
// given script, so the cases of one test never share a Level.
class LevelLoadTest : public game_testing::LevelFixture {
protected:
    // The load's error message, or "" when it loaded.
    std::string loadError(const std::string& script) {
        // Only exceptions derived from std::exception are caught here; anything else escapes and
        // fails the test.
        try {
            loaded(script);
        } catch (const std::exception& e) {
            return e.what();
        }
        // Callers search the result for an expected text, so a script that loads gives "" and the
        // search returns npos, which counts as a failure.
        return "";
    }

};

// dropAll empties scriptedObjects in three steps (index 3, then a table.remove at 2, then index
// 1), so after it the list holds nothing and the collections may reclaim the dropped descriptors.
TEST_F(LevelLoadTest, ItemsDroppedFromTheirListByACallbackDuringTheLoadAreStillBuilt) {
    // The first object's init empties its list and collects: the load goes on with the
    // three descriptors it read (textures and scripts included), never with freed memory.
    Level& l = loaded(levelScript(R"(
local function dropAll(self)
  scriptedObjects[3] = nil
  table.remove(scriptedObjects, 2)
  scriptedObjects[1] = nil
  collectgarbage()
  collectgarbage()
end
scriptedObjects = {
  prop({ [0] = "wall.jpg", [1] = "wall.jpg" }, { init = dropAll, think = function() end }),
  prop({ [0] = "wall.jpg", [1] = "wall.jpg" }),
  prop({ [0] = "wall.jpg", [1] = "wall.jpg", [2] = "wall.jpg" }),
}
particlesystem = {
  { position = vec3(0, 1, 0), number = 4, particle = emptyParticles({ init = function(self)
      particlesystem[2] = nil
      collectgarbage()
    end }) },
  { position = vec3(0, 2, 0), number = 5, particle = emptyParticles() },
}
)"));
    // Still three, though the list was empty after the first init ran.
    ASSERT_EQ(l.scriptedObjects.size(), 3u);
    // The third descriptor lists textures at indices 0, 1 and 2, so three textures show its
    // overrides were read, not those of a default.
    EXPECT_EQ(l.scriptedObjects[2]->textures.size(), 3u) << "the third one's overrides applied";
    // Reads "2 / 2" although the first system's init removed the second entry, so the total was
    // counted before any init ran.
    EXPECT_EQ(l.loadingLabel->getText(), "Loading particles (2 / 2)");
    ASSERT_EQ(l.particleSystems.size(), 2u);
    // The count 5 comes from the `number` field of the entry that was removed during the load.
    EXPECT_EQ(l.particleSystems[1]->count, 5);
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Running));
}

// Each case pairs a script with the start of the message it must raise, in the form file, then
// global with index and field, then what was expected and what was found.
TEST_F(LevelLoadTest, AFaultyGlobalEndsTheLoadNamingTheFileTheItemAndTheField) {
    // A valid StaticObject with one BoxShape, reused as the wrong class for the entities list and
    // as the valid first item of objects.
    const std::string ground =
        R"(StaticObject("ground", { "standard" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), { box() }, {}))";
    struct Case {
        std::string script, message;
    } cases[] = {
        {"entities = { " + ground + " }", "level.lua: entities[1]: expected ScriptedEntity, got StaticObject"},
        {R"(objects = { )" + ground +
             R"(, StaticObject("ground", { a = "standard" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, {}) })",
         "level.lua: objects[2].shaders: expected a list of shader names"},
        {R"(objects = { StaticObject("ground", { "standard" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1),
             { box(), Trigger(vec3(0, 0, 0), 1, {}) }, {}) })",
         "level.lua: objects[1].collisionShapes[2]: expected SphereShape or BoxShape, got Trigger"},
        {R"(lights = { ok = PointLight(vec3(0, 0, 0), vec3(1, 1, 1), vec3(0, 0, 0), vec3(0, 0, 0), 1) })",
         "level.lua: lights: expected integer keys, got key \"ok\""},
        {"triggers = { [2] = 5 }", "level.lua: triggers[2]: expected Trigger, got number"},
        {"scriptedObjects = { prop({ 'wall.jpg', x = 'wall.jpg' }) }",
         "level.lua: scriptedObjects[1].textures: expected texture file names under 0-based integer indices"},
        {"player = { speed = 5, position = vec4(0, 2, 0, 1), lookAt = vec3(0, 2, -1) }",
         "level.lua: player.position: expected vec3, got vec4"},
        {"player = { speed = 'fast', position = vec3(0, 2, 0), lookAt = vec3(0, 2, -1) }",
         "level.lua: player.speed: expected a number, got string"},
        {"particlesystem = { { position = vec3(0, 0, 0), particle = 5, number = 3 } }",
         "level.lua: particlesystem[1].particle: expected ParticleSystem, got number"},
        {"particlesystem = { { position = vec3(0, 0, 0), particle = emptyParticles(), number = 2.5 } }",
         "level.lua: particlesystem[1].number: expected an integer, got number"},
        {"projectiles = 3", "level.lua: projectiles: expected a list (a table), got number"},
    };
    // EXPECT rather than ASSERT, so one case that gives the wrong message still lets the rest run,
    // and the failure prints the script with the message it gave.
    for (const Case& c : cases) {
        const std::string message = loadError(levelScript(c.script));
        EXPECT_NE(message.find(c.message), std::string::npos) << c.script << "\n gave: " << message;
    }
}

TEST_F(LevelLoadTest, AnUnreadableShaderNamesItsFile) {
    const std::string message = loadError(levelScript(
        R"(objects = { StaticObject("ground", { "no-such-shader" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, {}) })"));
    // The message names the vertex shader file, the shader name with ".vert" appended.
    EXPECT_NE(message.find("no-such-shader.vert"), std::string::npos) << message;
}

// In Lua 0/0 gives NaN and math.huge gives infinity; each case puts one of them, a zero quaternion
// or a negative radius into a single field.
TEST_F(LevelLoadTest, NonFiniteValuesOfTheLevelAreRefusedNamingTheGlobalAndTheField) {
    struct Case {
        std::string script, message;
    } cases[] = {
        {"lights = { PointLight(vec3(0, 0/0, 0), vec3(1, 1, 1), vec3(0, 0, 0), vec3(0, 0, 0), 1) }",
         "lights[1].position: expected finite numbers"},
        {"lights = { PointLight(vec3(0, 0, 0), vec3(1, 1, 1), vec3(0, 0, 0), vec3(0, 0, 0), math.huge) }",
         "lights[1].shaderScalar: expected a finite number"},
        {"player = { speed = 5, position = vec3(0/0, 2, 0), lookAt = vec3(0, 2, -1) }",
         "player.position: expected finite numbers"},
        {"player = { speed = 5, position = vec3(0, 2, 0), lookAt = vec3(0, -math.huge, -1) }",
         "player.lookAt: expected finite numbers"},
        {"player = { speed = 0/0, position = vec3(0, 2, 0), lookAt = vec3(0, 2, -1) }",
         "player.speed: expected a finite number"},
        {R"(entities = { ScriptedEntity("E", { "standard" }, 1, vec3(0, 0, 9), 0/0, vec4(0, 0, 0, 1), "chaser", 0,
             box(), {}) })",
         "entities[1].radius: expected a finite number"},
        {R"(objects = { StaticObject("ground", { "standard" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1),
             { BoxShape(vec3(0, math.huge, 0), vec4(0, 0, 0, 1), 0, vec3(1, 1, 1)) }, {}) })",
         "objects[1].collisionShapes[1].position: expected finite numbers"},
        {R"(scriptedObjects = { ScriptedObject("platform", { "standard" }, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1),
             BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0/0, 1, 1)), {}, 0, {}) })",
         "scriptedObjects[1].hitbox.halfExtents: expected finite numbers"},
        {"triggers = { Trigger(vec3(0, 0, 0), math.huge, {}) }", "triggers[1].radius: expected a finite number"},
        {R"(projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.1, 0/0, vec3(0.1, 0.1, 0.1),
             emptyParticles()) })",
         "projectiles[1].mass: expected a finite number"},
        {"particlesystem = { { position = vec3(0, 0/0, 0), particle = emptyParticles(), number = 3 } }",
         "particlesystem[1].position: expected finite numbers"},
        // A zero quaternion: Bullet's normalising gives NaN, and the ground stops colliding.
        {R"(objects = { StaticObject("ground", { "standard" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1),
             { BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 0), 0, vec3(1, 1, 1)) }, {}) })",
         "objects[1].collisionShapes[1].rotation: expected a rotation (a quaternion of non-zero length), got "
         "vec4(0, 0, 0, 0)"},
        {R"(entities = { ScriptedEntity("E", { "standard" }, 1, vec3(0, 0, 9), 1, vec4(0, 0, 0, 0), "chaser", 0,
             box(), {}) })",
         "entities[1].rotation: expected a rotation"},
        {R"(scriptedObjects = { ScriptedObject("platform", { "standard" }, vec3(0, 0, 0), 1, vec4(0, 0, 0, 0),
             box(), {}, 0, {}) })",
         "scriptedObjects[1].rotation: expected a rotation"},
        // A negative radius never lets the player in: named, not silent.
        {"triggers = { Trigger(vec3(0, 0, 0), -1, {}) }", "triggers[1].radius: expected a number of at least 0, got -1"},
        {R"(objects = { StaticObject("ground", { "standard" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1),
             { SphereShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, -2) }, {}) })",
         "objects[1].collisionShapes[1].radius: expected a number of at least 0, got -2"},
    };
    for (const Case& c : cases) {
        const std::string message = loadError(levelScript(c.script));
        // The "level.lua: " prefix is added here, so each case lists only the global, the index
        // and the field.
        EXPECT_NE(message.find("level.lua: " + c.message), std::string::npos) << c.script << "\n gave: " << message;
    }

    // The death height is read at every update.
    Level& l = loaded(levelScript("deathHeight = 0/0"));
    // deathHeight = 0/0 passes the load, since loaded above did not throw; the first update must
    // raise a runtime_error, and if it returns instead, the test fails.
    try {
        l.update(16);
        ADD_FAILURE() << "a NaN death height was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("level.lua: deathHeight: expected a finite number"), std::string::npos)
            << e.what();
    }
}

// huge is 2000000000 and the projectile sets 3000000000; each count over its maximum must be
// printed on stderr as a script error while the load and play go on.
TEST_F(LevelLoadTest, CountsAboveTheirMaximumAreScriptErrorsAndPlayGoesOn) {
    // Capture starts before the load because the first two refusals are met during it.
    testing::internal::CaptureStderr();
    Level& l = loaded(levelScript(R"(
local huge = 2000000000
particlesystem = { { position = vec3(0, 0, 0), particle = emptyParticles(), number = huge } }
local attach = emptyParticles()
scriptedObjects = {
  prop({}, { init = function(self)
      attached, refusal = pcall(self.spawnParticleSystem, attach, vec3(0, 1, 0), huge)
      self.spawnParticleSystem(attach, vec3(0, 1, 0), 3)
    end, think = function() end }),
  ScriptedObject("platform", { "standard-instanced" }, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1), box(), {}, huge,
    { init = function() end, think = function() end }),
}
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.1, 0.1, vec3(0.1, 0.1, 0.1),
  emptyParticles({ init = function(self) self.particles = 3000000000 end })) }
)"));
    // Spawning the projectile runs its particle system's init, where particles is set to
    // 3000000000; this must happen before the capture ends so that refusal is in errors.
    l.lua.dostring("level:spawnProjectile(1, vec3(0, 5, -3), vec3(0, 5, -10))");
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string max = std::to_string(kMaxParticles);
    // The three messages cover the level's particlesystem global, the second ScriptedObject's
    // instance count and the projectile's particle system, whose name is printed as "particles".
    for (const std::string& message :
         {"particlesystem[1].number: 2000000000 is above the maximum of " + max + " particles",
          "ScriptedObject instances: 2000000000 is above the maximum of " + std::to_string(kMaxInstances) +
              " instances",
          "ParticleSystem \"particles\": 3000000000 is above the maximum of " + max + " particles"})
        EXPECT_NE(errors.find(message), std::string::npos) << message << "\n in: " << errors;

    // Size 1: neither the system attached to the first object nor the projectile's is counted in
    // the level's list.
    ASSERT_EQ(l.particleSystems.size(), 1u);
    // The over-large number is lowered to kMaxParticles, not refused: the system is still built.
    EXPECT_EQ(l.particleSystems[0]->count, kMaxParticles);
    // pcall's first result is false because spawnParticleSystem raised for the count of
    // 2000000000.
    EXPECT_FALSE(l.lua["attached"].get<bool>());
    // The refusal names the call and its count argument, unlike the load messages, which name a
    // global and a field.
    EXPECT_NE(l.lua["refusal"].get<std::string>().find("spawnParticleSystem: count: 2000000000 is above the "
                                                        "maximum of " + max + " particles"),
              std::string::npos);
    ASSERT_EQ(l.scriptedObjects.size(), 2u);
    // The refused call added nothing; only the second call, with a count of 3, attached a system.
    ASSERT_EQ(l.scriptedObjects[0]->particleSystems.size(), 1u) << "only the allowed one";
    EXPECT_EQ(l.scriptedObjects[0]->particleSystems[0]->count, 3);
    // One update after all the refusals checks that the level still runs.
    l.update(16);
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Running));
}

}  // namespace
