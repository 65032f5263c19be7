// A level author's mistakes, each with the message that says what to fix: the first
// failure of a level that cannot be built, table and typed arguments, resources that
// cannot be loaded, and callbacks that fail during play.
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gltf_loader.h"
#include "game/level.h"
#include "tests/game/level_fixture.h"
#include "tests/support/test_levels.h"

namespace {

// A level that loads, with one far enemy to keep it running.
std::string levelScript(const std::string& extra) {
    return std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
function box() return BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)) end
entities = { ScriptedEntity("Far", { "standard" }, 1, vec3(0, 0, 80), 1, vec4(0, 0, 0, 1), "chaser", 0,
  box(), { think = function() end }) }
function trail(shaders, script)
  return ParticleSystem(1, shaders or { "particle" }, "particle.png",
    script or { init = function() end, generateParticles = function() end })
end
)" + extra;
}

constexpr const char* kGround = R"(StaticObject("ground", { "standard" }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, {}))";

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
        {dir + "level.lua", "skybox = { file = 'x', ext = '.png' }\nplayer = {\n  speed = 5,\n  position = vec3(0, 2, 0\n}",
         dir + "level.lua:5: ')' expected (to close '(' at line 4) near '}'"},
        {dir + "level.lua", "local a = 1\nerror('the author stopped here')\nskybox = { file = 'x', ext = '.png' }",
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
         dir + "level.lua:1: maybe...Argument mismatch:string,table,number,vec3,number,vec4,string,number,nil,table"
               " candidate is: string,table,integer,vec3,number,vec4,string,number,BoxShape,table"
               " ScriptedEntity: argument 3 (health): expected integer, got number (2.5)"},
    };
    for (const Case& c : cases) {
        if (!c.script.empty()) scripts.write("level.lua", c.script);
        EXPECT_EQ(failure(c.path), c.message) << c.path << "\n" << c.script;
    }

    // The skybox was set before the failing line: the load's last line names the script's
    // failure, then what the load found missing.
    const std::string message = failureOf(std::string(testing_support::kMinimalLevel) +
                                          "\nentities = nil\nlocal hitbox = SphereShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 1, 1)\n"
                                          "entities = { ScriptedEntity('E', {}, 3, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1),"
                                          " 'chaser', 1, hitbox, {}) }\n");
    EXPECT_EQ(message.rfind(dir + "level.lua:15: maybe...Argument mismatch:", 0), 0u) << message;
    EXPECT_NE(message.find("ScriptedEntity: argument 9 (hitbox): expected BoxShape, got SphereShape - then " + dir +
                           "level.lua: entities: expected a list (a table), got nil"),
              std::string::npos)
        << message;
}

struct LoadCase {
    const char* name;
    std::string script, message;
};
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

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
     "objects[1].collisionShapes: expected a list of collision shapes (SphereShape or BoxShape), got BoxShape"},
    {"texturesAsANumber",
     R"(objects = { )" + std::string(kGround) + R"(, StaticObject("wall", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, 5) })",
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
    {"countAsAWord", R"(particlesystem = { { position = vec3(0, 0, 0), particle = trail(), number = "three" } })",
     "particlesystem[1].number: expected an integer, got string"},
    {"missingModel", R"(objects = { StaticObject("no-such-tree", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, {}) })",
     "objects[1]: Unable to load model file: ../resources/no-such-tree.gltf!"},
    {"missingTexture",
     R"(objects = { StaticObject("ground", {}, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, { [0] = "no-such.png", "no-such.png" }) })",
     "objects[1]: Failed to load texture! (../resources/texture/no-such.png)"},
    {"aThirtyFirstLight",
     "lights = {}\nfor i = 1, 31 do lights[i] = PointLight(vec3(0, 0, 0), vec3(1, 1, 1), vec3(0, 0, 0), vec3(0, 0, 0), 1) end",
     "lights: light 31: Error MAX_LGIHTS is 30!"},
    {"missingSkyFace", R"(skybox = { file = "../resources/skybox/none", ext = ".png" })",
     "skybox (file \"../resources/skybox/none\", ext \".png\"): Failed to load texture!"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LevelLoadFaults, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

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
    for (const std::string& line : expected) EXPECT_NE(errors.find(line), std::string::npos) << line << "in:\n" << errors;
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
)"));
    EXPECT_FALSE(l.lua["ok"].get<bool>());
    const std::string err = l.lua["err"].get<std::string>();
    EXPECT_EQ(err.rfind("spawnEntity: shaders: expected a list of shader names, got string", 0), 0u) << err;
    const std::string err2 = l.lua["err2"].get<std::string>();
    EXPECT_NE(err2.find("\tlevel:spawnEntity: argument 2 (position): expected vec3, got number (5)\n"), std::string::npos)
        << err2;
    EXPECT_TRUE(l.spawnQueue.empty());
}

}  // namespace
