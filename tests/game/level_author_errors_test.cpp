// A level author's mistakes, each with the message that says what to fix: the first
// failure of a level that cannot be built, table and typed arguments, resources that
// cannot be loaded, and callbacks that fail during play.
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gltf_loader.h"
#include "engine/model3d_object.h"
#include "game/entity.h"
#include "game/level.h"
#include "game/scripted_object.h"
#include "game/scripted_particle_system.h"
#include "tests/game/level_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_levels.h"

namespace {

// A level that loads, with one far enemy to keep it running.
std::string levelScript(const std::string& extra) {
    return testing_support::levelWithAFarEnemy(R"(
function box() return BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)) end
function trail(shaders, script)
  return ParticleSystem(1, shaders or { "particle" }, "particle.png",
    script or { init = function() end, generateParticles = function() end })
end
)" + extra);
}

// destroyed(object): the object after the collector has run its finalizer, kept by a
// weak key, which holds it until the next collection.
constexpr const char* kDestroyed = R"(
function destroyed(object)
  local keep = setmetatable({}, { __mode = "k" })
  keep[object] = true
  object = nil
  collectgarbage()
  return (next(keep))
end
)";

constexpr const char* kGround =
    R"(StaticObject("ground", { "standard" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, {}))";

class LevelAuthorErrorsTest : public game_testing::LevelFixture {
protected:
    // The message the level's construction and load end with, or "" when it loaded.
    std::string failure(const std::string& path) {
        try {
            level = std::make_shared<Level>(path);
            level->load(window.get());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::string failureOf(const std::string& script) { return failure(scripts.write("level.lua", script)); }
};

// The line a level that cannot be built ends the game with names the first cause, not
// the global the failure left missing.
TEST_F(LevelAuthorErrorsTest, TheFirstFailureOfTheScriptIsTheOneReported) {
    const std::string dir = scripts.root();
    std::filesystem::create_directories(dir + "subdir");
    struct Case {
        std::string path, script, message;
    } cases[] = {
        {dir + "missing.lua", "", "cannot open " + dir + "missing.lua: No such file or directory"},
        {dir + "subdir", "", "cannot open " + dir + "subdir: not a regular file (a directory)"},
        {dir + "level.lua",
         "skybox = { file = 'x', ext = '.png' }\nplayer = {\n  speed = 5,\n  position = vec3(0, 2, 0\n}",
         dir + "level.lua:5: ')' expected (to close '(' at line 4) near '}'"},
        {dir + "level.lua",
         "local a = 1\nerror('the author stopped here')\nskybox = { file = 'x', ext = '.png' }",
         dir + "level.lua:2: the author stopped here"},
        // Two table arguments given strings are reported ("not table") and the run goes on:
        // they are not what ended it.
        {dir + "level.lua",
         "wall = StaticObject('wall', 'standard', vec3(0, 0, 0), 1, vec4(0, 0, 0, 1), 'shapes', {})\n"
         "error('the real cause')\nskybox = { file = 'x', ext = '.png' }",
         dir + "level.lua:2: the real cause"},
        // A wrong argument at the top level: the script's line, then the binding's message.
        {dir + "level.lua",
         "e = ScriptedEntity('E', {}, 2.5, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1), 'chaser', 1, box, {})\n",
         dir + "level.lua:1: maybe...Argument "
               "mismatch:string,table,number,vec3,number,vec4,string,number,nil,table"
               " candidate is: string,table,integer,vec3,number,vec4,string,number,BoxShape,table"
               " ScriptedEntity: argument 3 (health): expected integer, got number (2.5)"},
    };
    for (const Case& c : cases) {
        if (!c.script.empty()) scripts.write("level.lua", c.script);
        EXPECT_EQ(failure(c.path), c.message) << c.path << "\n" << c.script;
    }

    // A script that ran to its end without a sky: the sky is named, and a file that sets
    // no global at all (an empty one) is told to define nothing.
    const std::string form = "a table { file = \"../resources/skybox/day\", ext = \".png\" }";
    const std::pair<std::string, std::string> skies[] = {
        {"", "skybox is missing: the file defines nothing (it sets no global)"},
        {"-- the level to come\nlocal speed = 5\n",
         "skybox is missing: the file defines nothing (it sets no global)"},
        {"player = { speed = 5 }", "skybox is missing: " + form},
        {"skybox = 'day'", "skybox: expected " + form + ", got string"},
        {"skybox = { file = '../resources/skybox/day' }", "skybox.ext: expected a string, got nil"},
    };
    for (const auto& [script, message] : skies)
        EXPECT_EQ(failure(scripts.write("level.lua", script)), dir + "level.lua: " + message) << script;

    // The binding's "not table" while the script runs is led by the script line that gave it.
    testing::internal::CaptureStderr();
    failure(scripts.write("level.lua",
                          "local a = 1\nwall = StaticObject('wall', 'standard', vec3(0, 0, 0), 1, "
                          "vec4(0, 0, 0, 1), {}, {})\n"));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find(dir + "level.lua:2: not table\n"), std::string::npos) << reported;

    // The skybox was set before the failing line: the load's last line names the script's
    // failure, then what the load found missing.
    const std::string message =
        failureOf(std::string(testing_support::kMinimalLevel) +
                  "\nentities = nil\nlocal hitbox = SphereShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 1, 1)\n"
                  "entities = { ScriptedEntity('E', {}, 3, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1),"
                  " 'chaser', 1, hitbox, {}) }\n");
    EXPECT_EQ(message.rfind(dir + "level.lua:15: maybe...Argument mismatch:", 0), 0u) << message;
    EXPECT_NE(message.find("ScriptedEntity: argument 9 (hitbox): expected BoxShape, got SphereShape - then " +
                           dir + "level.lua: entities: expected a list (a table), got nil"),
              std::string::npos)
        << message;
}

struct LoadCase {
    const char* name;
    std::string script, message;
};
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LevelLoadFaults : public game_testing::LevelFixture, public testing::WithParamInterface<LoadCase> {};

// Table arguments given something else, numbers written as strings, and resources that
// cannot be loaded: each ends the load naming the file, the item and the field.
TEST_P(LevelLoadFaults, EndTheLoadNamingTheItem) {
    std::string message;
    const std::string path = scripts.write("level.lua", levelScript(GetParam().script));
    testing::internal::CaptureStderr();
    try {
        level = std::make_shared<Level>(path);
        level->load(window.get());
    } catch (const std::exception& e) {
        message = e.what();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, path + ": " + GetParam().message);
}

const LoadCase kLoadCases[] = {
    {"shadersAsAString",
     R"(objects = { StaticObject("wall", "standard", vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, {}) })",
     "objects[1].shaders: expected a list of shader names, got string"},
    {"collisionShapesAsAShape",
     R"(objects = { StaticObject("wall", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), box(), {}) })",
     "objects[1].collisionShapes: expected a list of collision shapes (SphereShape or BoxShape), got "
     "BoxShape"},
    {"texturesAsANumber",
     R"(objects = { )" + std::string(kGround) +
         R"(, StaticObject("wall", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, 5) })",
     "objects[2].textures: expected texture file names under 0-based integer indices, got number"},
    {"entityScriptAsAString",
     R"(entities = { ScriptedEntity("E", {}, 1, vec3(0, 0, 9), 1, vec4(0, 0, 0, 1), "chaser", 0, box(), "roam") })",
     "entities[1].script: expected a script table, got string"},
    {"scriptedObjectScriptAsANumber",
     R"(scriptedObjects = { ScriptedObject("platform", {}, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1), box(), {}, 0, 7) })",
     "scriptedObjects[1].script: expected a script table, got number"},
    {"triggerScriptAsAString", R"(triggers = { Trigger(vec3(0, 0, 0), 1, "x") })",
     "triggers[1].script: expected a script table, got string"},
    {"trailShadersAsAString",
     R"(projectiles = { Projectile("projectile", {}, 0, 0.1, 0.1, vec3(0.1, 0.1, 0.1), trail("particle")) })",
     "projectiles[1].trail.shaders: expected a list of shader names, got string"},
    {"particleScriptAsAVector",
     R"(particlesystem = { { position = vec3(0, 0, 0), particle = trail(nil, vec3(0, 0, 0)), number = 3 } })",
     "particlesystem[1].particle.script: expected a script table, got vec3"},
    {"speedAsAWord", R"(player = { speed = "fast", position = vec3(0, 2, 0), lookAt = vec3(0, 2, -1) })",
     "player.speed: expected a number, got string"},
    {"countAsAWord",
     R"(particlesystem = { { position = vec3(0, 0, 0), particle = trail(), number = "three" } })",
     "particlesystem[1].number: expected an integer, got string"},
    {"missingModel",
     R"(objects = { StaticObject("no-such-tree", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, {}) })",
     "objects[1]: Unable to load model file: ../resources/no-such-tree.gltf!"},
    {"missingTexture",
     R"(objects = { StaticObject("ground", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, { [0] = "no-such.png", "no-such.png" }) })",
     "objects[1]: Failed to load texture! (../resources/texture/no-such.png)"},
    {"aThirtyFirstLight",
     "lights = {}\nfor i = 1, 31 do lights[i] = PointLight(vec3(0, 0, 0), vec3(1, 1, 1), vec3(0, 0, 0), "
     "vec3(0, 0, 0), 1) end",
     "lights: light 31: Error MAX_LGIHTS is 30!"},
    {"missingSkyFace", R"(skybox = { file = "../resources/skybox/none", ext = ".png" })",
     "skybox (file \"../resources/skybox/none\", ext \".png\"): Failed to load texture! "
     "(../resources/skybox/none_Right.png)"},
    // Values that changed the world without a word.
    {"negativeSpeed", R"(player = { speed = -5, position = vec3(0, 2, 0), lookAt = vec3(0, 2, -1) })",
     "player.speed: expected a number of at least 0, got -5"},
    {"textureIndexAsAString",
     R"(objects = { StaticObject("ground", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, { ["0"] = "wall.jpg" }) })",
     "objects[1].textures: expected texture file names under 0-based integer indices, got key \"0\" (a "
     "string)"},
    {"scriptedObjectTextureIndexAsAString",
     R"(scriptedObjects = { ScriptedObject("platform", {}, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1), box(),
       { [0] = "wall.jpg", ["1"] = "wall.jpg" }, 0, { init = function() end }) })",
     "scriptedObjects[1].textures: expected texture file names under 0-based integer indices, got key \"1\" "
     "(a string)"},
    {"negativeCullingRadius",
     R"(objects = { StaticObject("ground", {}, vec3(0, 0, 0), -5, vec4(0, 0, 0, 1), {}, {}) })",
     "objects[1].radius: expected a number of at least 0, got -5"},
    {"negativeHitbox",
     R"(entities = { ScriptedEntity("E", {}, 1, vec3(0, 0, 9), 1, vec4(0, 0, 0, 1), "chaser", 0,
       BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(-0.5, 0.5, 0.5)), {}) })",
     "entities[1].hitbox.halfExtents: expected sizes of at least 0, got vec3(-0.5, 0.5, 0.5)"},
    {"negativeShape",
     R"(objects = { StaticObject("ground", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1),
       { BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(1, -1, 1)) }, {}) })",
     "objects[1].collisionShapes[1].halfExtents: expected sizes of at least 0, got vec3(1, -1, 1)"},
    {"negativeParticleRadius", R"(particlesystem = { { position = vec3(0, 0, 0),
       particle = ParticleSystem(-2, { "particle" }, "particle.png", {}), number = 3 } })",
     "particlesystem[1].particle.radius: expected a number of at least 0, got -2"},
    // An object whose finalizer was called by hand (the script collected it and kept it
    // through a weak key) is named as destroyed, not as the class it was.
    {"destroyedStaticObject",
     std::string(kDestroyed) + R"(objects = { destroyed(StaticObject("ground", {}, vec3(0, 0, 0),
       5, vec4(0, 0, 0, 1), {}, {})) })",
     "objects[1]: expected StaticObject, got StaticObject (destroyed: its finalizer has run)"},
    {"destroyedShape", std::string(kDestroyed) + R"(objects = { StaticObject("ground", {}, vec3(0, 0, 0), 5,
       vec4(0, 0, 0, 1), { destroyed(box()) }, {}) })",
     "objects[1].collisionShapes[1]: expected SphereShape or BoxShape, got BoxShape (destroyed: its "
     "finalizer has run)"},
    {"destroyedParticleSystem", std::string(kDestroyed) + R"(particlesystem = { { position = vec3(0, 0, 0),
       particle = destroyed(trail()), number = 3 } })",
     "particlesystem[1].particle: expected ParticleSystem, got ParticleSystem (destroyed: its finalizer has "
     "run)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LevelLoadFaults, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                             return std::string(info.param.name);
                         });

// Callback errors are written on every call, each naming the script, the item and the
// function; play goes on.
TEST_F(LevelAuthorErrorsTest, CallbackErrorsNameTheScriptTheItemAndTheFunction) {
    const std::string path = scripts.write("level.lua", levelScript(R"(
function hide() end
show = nil
entities[2] = ScriptedEntity("Roamer", {}, 1, vec3(0, 0, 90), 1, vec4(0, 0, 0, 1), "chaser", 0, box(), {})
entities[3] = ScriptedEntity("Thrower", {}, 1, vec3(0, 0, 95), 1, vec4(0, 0, 0, 1), "chaser", 0, box(),
  { think = function(self, dt) error("no aim") end })
scriptedObjects = { ScriptedObject("platform", {}, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1), box(), {}, 0, nil),
  ScriptedObject("platform", {}, vec3(0, -9, 0), 1, vec4(0, 0, 0, 1), box(), {}, 0, {
    init = function(self)
      self.spawnParticleSystem(trail(nil, { init = function() end,
        generateParticles = function() error("no sparks") end }), vec3(0, 1, 0), 2)
    end, think = function() end }) }
triggers = { Trigger(vec3(0, 2, 0), 5, {}) }
particlesystem = { { position = vec3(0, 0, 0), particle = trail(nil, { init = function() end }), number = 1 } }
)"));
    testing::internal::CaptureStderr();
    level = std::make_shared<Level>(path);
    level->load(window.get());
    level->update(16);
    level->update(16);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string expected[] = {
        path + ": scriptedObjects[1]: init is not function or thread\n",
        path + ": particlesystem[1]: generateParticles is not function or thread\n",
        // Attached while its object is built, before the load names the object.
        path + ": scriptedObjects[2] particle system: generateParticles: " + path + ":",
        ": no sparks\n",
        path + ": show is not function or thread\n",
        path + ": entities[2] \"Roamer\": think: attempt to call a nil value\n",
        path + ": entities[3] \"Thrower\": think: " + path + ":",
        path + ": triggers[1]: entered is not function or thread\n",
        ": no aim\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(errors.find(line), std::string::npos) << line << "in:\n" << errors;
    // Written on every call.
    const std::string think = path + ": entities[2] \"Roamer\": think: ";
    EXPECT_NE(errors.find(think, errors.find(think) + 1), std::string::npos) << errors;
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));
}

// spawnEntity refuses a descriptor with a table argument of another type as a script error.
TEST_F(LevelAuthorErrorsTest, SpawningABrokenDescriptorIsAScriptError) {
    Level& l = *(level = std::make_shared<Level>(scripts.write("level.lua", levelScript(""))));
    l.load(window.get());
    ASSERT_TRUE(l.lua.dostring(R"(
ok, err = pcall(function()
  level:spawnEntity(ScriptedEntity("E", "standard", 1, vec3(0, 0, 9), 1, vec4(0, 0, 0, 1), "chaser", 0, box(), {}),
    vec3(0, 0, 0))
end)
ok2, err2 = pcall(function() level:spawnEntity(entities[1], 5) end)
)" + std::string(kDestroyed) + R"(
local gone = destroyed(ScriptedEntity("E", {}, 1, vec3(0, 0, 9), 1, vec4(0, 0, 0, 1), "chaser", 0, box(), {}))
ok3, err3 = pcall(function() level:spawnEntity(gone, vec3(0, 0, 0)) end)
)"));
    EXPECT_FALSE(l.lua["ok"].get<bool>());
    const std::string err = l.lua["err"].get<std::string>();
    EXPECT_EQ(err.rfind("spawnEntity: shaders: expected a list of shader names, got string", 0), 0u) << err;
    const std::string err2 = l.lua["err2"].get<std::string>();
    EXPECT_NE(err2.find("\tlevel:spawnEntity: argument 2 (position): expected vec3, got number (5)\n"),
              std::string::npos)
        << err2;
    // A descriptor the collector destroyed is named so.
    const std::string err3 = l.lua["err3"].get<std::string>();
    EXPECT_NE(err3.find("argument 1 (descriptor): expected Entity, got ScriptedEntity (destroyed: its "
                        "finalizer has run)"),
              std::string::npos)
        << err3;
    EXPECT_TRUE(l.spawnQueue.empty());
}

// Values the level keeps as given, though they are most likely mistakes, are warned of
// at the load naming the item and the field; the world is as the values make it.
TEST_F(LevelAuthorErrorsTest, ValuesTheLevelKeepsAreWarnedOfNamingTheItemAndTheField) {
    testing_support::LogCapture log({"Level", "console"});
    const std::string path = scripts.write("level.lua", levelScript(R"(
deathHeight = 5
local function enemy(z, script)
  script.think = function() end
  return ScriptedEntity("E", {}, 1, vec3(0, 0, z), 1, vec4(0, 0, 0, 1), "chaser", 0, box(), script)
end
entities = { enemy(80, { mustBeKilled = "no" }), enemy(85, { mustBeKilled = 0 }), enemy(90, { mustBeKilled = false }),
  enemy(95, {}) }
lights = { PointLight(vec3(0, 5, 0), vec3(50, 50, 50), vec3(1, 1, 1), vec3(0.5, 0.5, 0.5), 10),
  PointLight(vec3(0, 5, 0), vec3(0.1, 0.1, 0.1), vec3(1, -0.5, 1), vec3(0, 0, 0), 10),
  PointLight(vec3(0, 5, 0), vec3(0, 0, 0), vec3(1, 1, 1), vec3(1, 1, 1), 10) }
scriptedObjects = { ScriptedObject("platform", {}, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1), box(), {}, 0,
  { init = function(self) self.sticky = "no" end, think = function() end }) }
objects = { StaticObject("ground", {}, vec3(0, -30, 0), 5, vec4(0, 0, 0, 1), {}, { [0] = "wall.jpg" }),
  StaticObject("ground", {}, vec3(0, -40, 0), 5, vec4(0, 0, 0, 1), {}, {}) }
)"));
    level = std::make_shared<Level>(path);
    level->load(window.get());
    const std::string text = log.text();
    const std::string counts = " (only false and nil count as false)\n";
    const std::string expected[] = {
        "Level|warning|" + path +
            ": entities[1]: mustBeKilled is a string (\"no\"), which counts as true: the enemy "
            "must be killed" +
            counts,
        "Level|warning|" + path +
            ": entities[2]: mustBeKilled is a number (0), which counts as true: the enemy must "
            "be killed" +
            counts,
        "Level|warning|" + path +
            ": lights[1].ambient: vec3(50, 50, 50) is above 1, brighter than full (a colour "
            "runs from 0, none, to 1, full); kept as given\n",
        "Level|warning|" + path + ": lights[2].shaderVectorA: vec3(1, -0.5, 1) is below 0, taking light away",
        "Level|warning|" + path +
            ": scriptedObjects[1]: sticky is a string (\"no\"), which counts as true: the "
            "object carries the player when its kind is 5" +
            counts,
        "console|warning|objects[1].textures: no index 1, so nothing is applied (a texture table applies "
        "only when "
        "its length, #textures, is above 0) and the model keeps its own textures\n",
        "Level|warning|" + path +
            ": deathHeight 5 is above the player's start height 2 (player.position): the "
            "level is lost on its first update\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    std::size_t warnings = 0;
    for (auto at = text.find("|warning|"); at != std::string::npos; at = text.find("|warning|", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, std::size(expected)) << text;

    // Kept as given: the values count by their truth, the colour is the script's.
    EXPECT_TRUE(level->entities.at(0)->mustBeKilled);
    EXPECT_TRUE(level->entities.at(1)->mustBeKilled);
    EXPECT_FALSE(level->entities.at(2)->mustBeKilled);
    EXPECT_TRUE(level->entities.at(3)->mustBeKilled);
    EXPECT_TRUE(level->scriptedObjects.at(0)->sticky);
    EXPECT_EQ(level->lights.at(0).ambient.x, 50.0f);
    EXPECT_EQ(level->staticObjects.at(0)->textures.size(), 1u);
    level->update(16);
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Lost));
}

// A negative particle size is refused as a script error; the size stays.
TEST_F(LevelAuthorErrorsTest, ANegativeParticleSizeIsAScriptErrorAndTheSizeStays) {
    level = std::make_shared<Level>(scripts.write("level.lua", levelScript(R"(
sparks = { init = function() end, generateParticles = function() end }
particlesystem = { { position = vec3(0, 0, 0), particle = trail(nil, sparks), number = 3 } }
)")));
    level->load(window.get());
    ASSERT_TRUE(level->lua.dostring(R"(
ok, err = pcall(sparks.setSize, -30, -30)
ok2, err2 = pcall(sparks.setSize, 10, -4)
)"));
    EXPECT_FALSE(level->lua["ok"].get<bool>());
    const std::string err = level->lua["err"].get<std::string>();
    EXPECT_EQ(err.rfind("setSize: x: expected a number of at least 0, got -30", 0), 0u) << err;
    const std::string err2 = level->lua["err2"].get<std::string>();
    EXPECT_EQ(err2.rfind("setSize: y: expected a number of at least 0, got -4", 0), 0u) << err2;
    EXPECT_EQ(level->particleSystems.at(0)->particleSize.x, 7.0f);
    EXPECT_EQ(level->particleSystems.at(0)->particleSize.y, 7.0f);
    ASSERT_TRUE(level->lua.dostring("sparks.setSize(0, 12)"));
    EXPECT_EQ(level->particleSystems.at(0)->particleSize.y, 12.0f);
}

// A negative count makes nothing, as before, and is named as a script error; the load
// goes on.
TEST_F(LevelAuthorErrorsTest, NegativeCountsAreNamedAndMakeNothing) {
    const std::string path = scripts.write("level.lua", levelScript(R"(
particlesystem = { { position = vec3(0, 0, 0), particle = trail(), number = -5 },
  { position = vec3(0, 0, 0), particle = trail(nil, { init = function(self) self.particles = -3 end,
    generateParticles = function() end }), number = 4 } }
scriptedObjects = { ScriptedObject("platform", {}, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1), box(), {}, -1,
  { init = function() end, think = function() end }) }
)"));
    testing::internal::CaptureStderr();
    level = std::make_shared<Level>(path);
    level->load(window.get());
    const std::string errors = testing::internal::GetCapturedStderr();
    for (const char* line : {"particlesystem[1].number: -5 is below 0; no particles are made\n",
                             "ParticleSystem \"particles\": -3 is below 0; no particles are made\n",
                             "ScriptedObject instances: -1 is below 0; no instances are made\n"})
        EXPECT_NE(errors.find(line), std::string::npos) << line << "in:\n" << errors;
    ASSERT_EQ(level->particleSystems.size(), 2u);
    EXPECT_EQ(level->particleSystems[0]->count, 0);
    EXPECT_EQ(level->particleSystems[1]->count, 0);
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));
}

// A sound the engine cannot play raises, as the README says: unguarded in show it ends
// show there, named; guarded with pcall, show goes on to what follows.
TEST_F(LevelAuthorErrorsTest, AMissingSoundInShowEndsShowUnlessGuarded) {
    const std::string path = scripts.write("level.lua", levelScript(R"(
function show()
  local ok, theme = pcall(function() return level:play2DSound("no-such-theme.ogg", true) end)
  guarded = ok and "played" or theme
  level:play2DSound("no-such-hum.ogg", true)
  after = true
end
)"));
    testing::internal::CaptureStderr();
    level = std::make_shared<Level>(path);
    level->load(window.get());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(level->lua["guarded"].get<std::string>().rfind("Unable to load Sound!", 0), 0u);
    EXPECT_TRUE(level->lua["after"].isNil());
    EXPECT_NE(errors.find(path + ": show: Unable to load Sound!\nstack traceback:"), std::string::npos)
        << errors;
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));
}

}  // namespace
