/*
 * Tests the Lua script API: the vector and noise bindings, the argument-mismatch messages of the
 * descriptor constructors, what the descriptors keep of their arguments, static collision bodies,
 * sounds and text boxes driven from scripts, the `level` functions on a constructed level, and how
 * texture override tables are planned. Each fixture routes its Lua state's errors into `errors`,
 * so a test can check that no failure escaped a pcall. A call expected to fail runs inside pcall,
 * and the script stores the message in the global `result`, which the test then reads back as a
 * string.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/gltf_loader.h"
#include "engine/noise.h"
#include "game/entity.h"
#include "game/level.h"
#include "game/level_menus.h"
#include "game/physics/bullet_object.h"
#include "game/physics/bullet_universe.h"
#include "game/script/level_reader.h"
#include "game/script/lua_entity.h"
#include "game/script/lua_light.h"
#include "game/script/lua_projectile.h"
#include "game/script/lua_scripted_object.h"
#include "game/script/lua_sound.h"
#include "game/script/lua_static_object.h"
#include "game/script/lua_trigger.h"
#include "game/script/script_api.h"
#include "game/script/texture_overrides.h"
#include "luabind/luabind.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "tests/support/cube_faces.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu_manager.h"
#include "ui/text_box_window.h"

namespace {

// A Lua state with the script classes and the free script functions as globals; errors
// are collected instead of written to standard error.
class ScriptApiTest : public ::testing::Test {
protected:
    ScriptApiTest() {
        lua.setErrorHandler([this](std::string_view message) { errors.emplace_back(message); });
        registerScriptClasses(lua);
        // These are the same functions the sound tests below call directly from C++; bound here,
        // their exceptions reach scripts as errors that pcall can catch.
        lua.setFunction("play2DSound", &play2DSound);
        lua.setFunction("play3DSound", &play3DSound);
    }

    // Runs the chunk and returns what it left in the global `result`.
    std::string run(const std::string& source) {
        // The chunk must succeed, and the last collected error is printed if it does not. If
        // `result` is missing or is not a string, an empty string comes back.
        EXPECT_TRUE(lua.dostring(source)) << (errors.empty() ? "" : errors.back());
        return lua["result"].getOr<std::string>("");
    }

    luabind::State lua;
    std::vector<std::string> errors;
};

// Every argument mismatch message starts with this prefix. The tests check it with rfind(prefix,
// 0) == 0, which only matches at position 0.
constexpr const char* kMismatch = "maybe...Argument mismatch:";

TEST_F(ScriptApiTest, VectorsReadBackAndMeasure) {
    // Both call forms are covered, vec3(...) and vec3.new(...). The string "1" is accepted for a
    // number and reads back as 1. The distance from (0,0,0) to (3,4,0) is 5.
    EXPECT_TRUE(lua.dostring(R"(
        a = vec3(1, 2, 3)
        b = vec3.new("1", 2, 3)
        d = vec3(0, 0, 0):distance(vec3(3, 4, 0))
        q = vec4(0, 0, 1, 0)
        comps = { a:x(), a:y(), a:z(), b:x(), q:x(), q:y(), q:z(), q:w() }
    )"));
    EXPECT_DOUBLE_EQ(lua["d"].get<double>(), 5.0);
    std::vector<double> expected = {1, 2, 3, 1, 0, 0, 1, 0};
    // Lua tables are 1-based, so expected[i] sits at comps[i + 1].
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(lua["comps"][i + 1].get<double>(), expected[i]) << i;
    // Single-precision components, widened.
    EXPECT_TRUE(lua.dostring("f = vec3(0.1, 0, 0):x()"));
    // 0.1 has no exact float form, so the component equals 0.1f widened to double, not the double
    // 0.1.
    EXPECT_DOUBLE_EQ(lua["f"].get<double>(), static_cast<double>(0.1f));
}

// Each call must fail inside pcall with the binding's mismatch message.
TEST_F(ScriptApiTest, WrongArgumentsAreMismatches) {
    const char* calls[] = {
        "vec3(1, 2)",
        "vec4(1, 2, 3)",
        "vec3(1, 2, 3):distance(vec4(1, 2, 3, 4))",
        // A SphereShape is no hitbox.
        "ScriptedEntity('e', {}, 10, vec3(0,0,0), 1, vec4(0,0,0,1), 'm', 1,"
        " SphereShape(vec3(0,0,0), vec4(0,0,0,1), 1, 1), {})",
        "ScriptedObject('m', {}, vec3(0,0,0), 1, vec4(0,0,0,1),"
        " SphereShape(vec3(0,0,0), vec4(0,0,0,1), 1, 1), {}, 1, {})",
        // Health and instances are integers.
        "ScriptedEntity('e', {}, 2.5, vec3(0,0,0), 1, vec4(0,0,0,1), 'm', 1,"
        " BoxShape(vec3(0,0,0), vec4(0,0,0,1), 1, vec3(1,1,1)), {})",
        "Projectile('m', {}, 0, 1, 1, vec3(1,1,1), vec3(0,0,0))",
        "Trigger(vec4(0,0,0,1), 1, {})",
        "noise.stb_perlin_ridge_noise3(0.5, 0.5, 0.5, 2, 0.5, 1, 6.5, 0, 0, 0)",
        // A colon passes the table as the first argument.
        "noise:stb_perlin_ridge_noise3(0.5, 0.5, 0.5, 2, 0.5, 1, 6, 0, 0, 0)",
    };
    // Resetting `result` first keeps the previous call's message from passing for this one. If a
    // call succeeds, `not ok and err` leaves false, and the prefix check fails.
    for (const char* call : calls) {
        lua.dostring("result = nil");
        const std::string message = run(std::string("local ok, err = pcall(function() return ") + call +
                                        " end)\nresult = not ok and err");
        EXPECT_EQ(message.rfind(kMismatch, 0), 0u) << call << "\n" << message;
    }
    // pcall kept every failure inside the script, so the handler must have collected nothing.
    EXPECT_TRUE(errors.empty());
}

// The mismatch keeps its accepted signature and adds which argument, by position and
// name, has which wrong type.
TEST_F(ScriptApiTest, MismatchesNameTheWrongArgument) {
    // `line` is a fragment that must appear somewhere in the message. In the first case it also
    // covers the tab-indented accepted signature just before the argument line. Positions count
    // from 1, so vec3(1, 2) fails at argument 3, the missing z, which is reported as "got
    // nothing".
    struct Case {
        const char* call;
        const char* line;
    } cases[] = {
        {"ScriptedEntity('e', {}, 2.5, vec3(0,0,0), 1, vec4(0,0,0,1), 'm', 1,"
         " BoxShape(vec3(0,0,0), vec4(0,0,0,1), 1, vec3(1,1,1)), {})",
         "\t\tstring,table,integer,vec3,number,vec4,string,number,BoxShape,table\n"
         "\tScriptedEntity: argument 3 (health): expected integer, got number (2.5)\n"},
        {"ScriptedEntity.new('e', {}, 2, vec3(0,0,0), 1, vec4(0,0,0,1), 'm', 1,"
         " SphereShape(vec3(0,0,0), vec4(0,0,0,1), 1, 1), {})",
         "\tScriptedEntity: argument 9 (hitbox): expected BoxShape, got SphereShape\n"},
        {"ScriptedObject('m', {}, vec3(0,0,0), 1, vec4(0,0,0,1), BoxShape(vec3(0,0,0), vec4(0,0,0,1), 1,"
         " vec3(1,1,1)), {}, 'two', {})",
         "\tScriptedObject: argument 8 (instances): expected integer, got string (\"two\")\n"},
        {"StaticObject('wall', {}, vec3(0,0,0), 1, vec3(0,0,0), {}, {})",
         "\tStaticObject: argument 5 (rotation): expected vec4, got vec3\n"},
        {"Projectile('m', {}, 0, 1, 1, vec3(1,1,1), vec3(0,0,0))",
         "\tProjectile: argument 7 (trail): expected ParticleSystem, got vec3\n"},
        {"Trigger(vec4(0,0,0,1), 1, {})", "\tTrigger: argument 1 (position): expected vec3, got vec4\n"},
        {"PointLight(vec3(0,0,0), vec3(1,1,1), vec3(0,0,0), vec3(0,0,0))",
         "\tPointLight: argument 5 (shaderScalar): expected number, got nothing\n"},
        {"vec3(1, 2)", "\tvec3: argument 3 (z): expected number, got nothing\n"},
        {"noise.stb_perlin_ridge_noise3(0.5, 0.5, 0.5, 2, 0.5, 1, 6.5, 0, 0, 0)",
         "\tnoise.stb_perlin_ridge_noise3: argument 7 (octaves): expected integer, got number (6.5)\n"},
    };
    for (const Case& c : cases) {
        lua.dostring("result = nil");
        const std::string message = run(std::string("local ok, err = pcall(function() return ") + c.call +
                                        " end)\nresult = not ok and err");
        EXPECT_EQ(message.rfind(kMismatch, 0), 0u) << c.call << "\n" << message;
        // The prefix and the named argument are checked separately, so a message must carry both
        // the signature part and the per-argument detail.
        EXPECT_NE(message.find(c.line), std::string::npos) << c.call << "\n" << message;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptApiTest, NoiseIsTheRidgeNoiseOfItsArguments) {
    EXPECT_TRUE(
        lua.dostring("n = noise.stb_perlin_ridge_noise3(0.5, 0.5, 0.5, 2, 0.5, 1, 6, 0, 0, 0)\n"
                     "w = noise.stb_perlin_ridge_noise3(1.25, 3.5, 7.75, 2.1, 0.4, 1.1, 3, 4, 8, 16)"));
    // Both sides are computed in float. The second call gives each parameter a different value, so
    // swapping any two arguments in the binding would change the result.
    EXPECT_FLOAT_EQ(lua["n"].get<float>(), ridgeNoise3(0.5f, 0.5f, 0.5f, 2, 0.5f, 1, 6, 0, 0, 0));
    EXPECT_FLOAT_EQ(lua["w"].get<float>(), ridgeNoise3(1.25f, 3.5f, 7.75f, 2.1f, 0.4f, 1.1f, 3, 4, 8, 16));
}

TEST_F(ScriptApiTest, DescriptorsKeepTheirArguments) {
    EXPECT_TRUE(lua.dostring(R"(
        script = { speed = 3 }
        hitbox = BoxShape(vec3(0, -1, 0), vec4(0, 0, 0, 1), 7, vec3(0.5, 1, 0.25))
        entity = ScriptedEntity("Orc", { "a", "b" }, "12", vec3(1, 2, 3), 4, vec4(0, 1, 0, 0), "orc.glb", 80,
                                hitbox, script)
        object = ScriptedObject("crate", {}, vec3(5, 6, 7), 2, vec4(0, 0, 0, 1), hitbox, { [0] = "t.png" }, 3.0, script)
        light = PointLight(vec3(1, 2, 3), vec3(0.1, 0.2, 0.3), vec3(4, 5, 6), vec3(7, 8, 9), 0.5)
        trigger = Trigger(vec3(9, 8, 7), 2.5, script)
        sphere = SphereShape(vec3(1, 1, 1), vec4(0, 0, 0, 1), 0, 0.75)
    )"));
    // Health was passed as the string "12" and reads back as the integer 12. Following the
    // signature, 4 is the radius and 80 the mass, and the hitbox's half extents are copied into
    // the descriptor.
    const auto& entity = *lua["entity"].get<LuaScriptedEntity*>();
    EXPECT_EQ(entity.name, "Orc");
    EXPECT_EQ(entity.health, 12);
    EXPECT_EQ(entity.model, "orc.glb");
    EXPECT_FLOAT_EQ(entity.mass, 80);
    EXPECT_FLOAT_EQ(entity.radius, 4);
    EXPECT_FLOAT_EQ(entity.position.z, 3);
    EXPECT_FLOAT_EQ(entity.rotation.y, 1);
    EXPECT_FLOAT_EQ(entity.hitbox.halfExtents.z, 0.25f);
    EXPECT_FLOAT_EQ(entity.modelOffset.y, -1);  // the hitbox's position
    // The array-style shader list becomes the keys 1 and 2.
    EXPECT_EQ((entity.shaders.toMap<int, std::string>()), (std::map<int, std::string>{{1, "a"}, {2, "b"}}));

    const auto& object = *lua["object"].get<LuaScriptedObject*>();
    // 3.0 is accepted for the integer instances because it has no fraction, unlike 2.5 or 'two' in
    // the mismatch cases.
    EXPECT_EQ(object.instances, 3);
    EXPECT_DOUBLE_EQ(object.mass, 7);  // the hitbox's mass
    EXPECT_FLOAT_EQ(object.position.x, 5);
    // Lua's length counts from index 1, so a table holding only [0] has raw length 0.
    EXPECT_EQ(object.textures.rawLength(), 0u);

    // Script tables are the script's own, not copies.
    EXPECT_TRUE(lua.dostring("script.speed = 9"));
    EXPECT_EQ(entity.script["speed"].get<int>(), 9);
    EXPECT_EQ(object.script["speed"].get<int>(), 9);
    EXPECT_EQ(lua["trigger"].get<LuaTrigger*>()->script["speed"].get<int>(), 9);
    // The trigger keeps its radius from the second argument, 2.5.
    EXPECT_FLOAT_EQ(lua["trigger"].get<LuaTrigger*>()->radius, 2.5f);

    const Light light = lua["light"].get<LuaLight*>()->toLight();
    EXPECT_FLOAT_EQ(light.position.y, 2);
    EXPECT_FLOAT_EQ(light.ambient.z, 0.3f);
    EXPECT_FLOAT_EQ(light.shaderVectorA.x, 4);
    EXPECT_FLOAT_EQ(light.shaderVectorB.z, 9);
    EXPECT_FLOAT_EQ(light.shaderScalar, 0.5f);
    // The padding field must be exactly zero after the conversion.
    EXPECT_EQ(light.pad0, 0.0f);

    // The fourth argument is the radius; the third, 0, is the mass.
    EXPECT_DOUBLE_EQ(lua["sphere"].get<LuaBtSphere*>()->radius, 0.75);
    // Derived descriptors are accepted for their bases.
    EXPECT_NE(lua["entity"].get<LuaEntity*>(), nullptr);
    EXPECT_NE(lua["sphere"].get<LuaBtCollisionShape*>(), nullptr);
}

TEST_F(ScriptApiTest, NilTablesAreEmpty) {
    EXPECT_TRUE(lua.dostring(R"(
        object = StaticObject("rock", nil, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1), nil, nil)
        particles = ParticleSystem(1, nil, "fire.png", nil)
    )"));
    const auto& object = *lua["object"].get<LuaStaticObject*>();
    // Passing nil for the collision shapes yields no bodies, and nil shader and texture tables
    // read as empty.
    EXPECT_TRUE(object.createCollisionObjects().empty());
    EXPECT_TRUE((object.shaders.toMap<int, std::string>().empty()));
    EXPECT_EQ(object.textures.rawLength(), 0u);
    const auto& particles = *lua["particles"].get<LuaScriptedParticleSystem*>();
    EXPECT_TRUE(particles.script.isNil());
    // With a nil script, callMethod finds no init and returns false instead of raising an error.
    EXPECT_FALSE(particles.script.callMethod("init"));
}

TEST_F(ScriptApiTest, ProjectileTrailOutlivesTheScriptsDescriptors) {
    EXPECT_TRUE(lua.dostring(R"(
        projectiles = { Projectile("ball", { "s" }, 12345, 0.5, 2, vec3(0.1, 0.2, 0.3),
                                   ParticleSystem(3, { "p" }, "spark.png", { life = 7 })) }
    )"));
    // The descriptor is copied into C++ before the script drops its table and the collector runs
    // twice. The copy must still reach the trail's script table and shader names afterwards.
    const LuaProjectile kind = *lua["projectiles"][1].get<LuaProjectile*>();
    EXPECT_TRUE(lua.dostring("projectiles = nil; collectgarbage(); collectgarbage()"));
    EXPECT_FLOAT_EQ(kind.ignored, 12345);
    EXPECT_FLOAT_EQ(kind.halfExtents.y, 0.2f);
    // The trail's radius is the first ParticleSystem argument, 3.
    EXPECT_FLOAT_EQ(kind.trail.radius, 3);
    EXPECT_EQ(kind.trail.texture, "spark.png");
    EXPECT_EQ(kind.trail.script["life"].get<int>(), 7);
    EXPECT_EQ(kind.trail.shaders[1].get<std::string>(), "p");
}

TEST_F(ScriptApiTest, StaticCollisionBodiesSitAtTheShapesOwnPlaces) {
    EXPECT_TRUE(lua.dostring(R"(
        object = StaticObject("rock", {}, vec3(10, 0, 0), 1, vec4(0, 0, 0, 1), {
            [2] = SphereShape(vec3(0, 5, 0), vec4(0, 0, 0, 1), 1, 0.5),
            [1] = BoxShape(vec3(0, 0, 0), vec4(0, 0, 1, 0), 0, vec3(1, 2, 3)),
        }, {})
        bad = StaticObject("rock", {}, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1), { x = BoxShape(vec3(0, 0, 0),
                           vec4(0, 0, 0, 1), 0, vec3(1, 1, 1)) }, {})
        wrong = StaticObject("rock", {}, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1), { Trigger(vec3(0, 0, 0), 1, {}) }, {})
    )"));
    // The shapes were listed under keys 2 and 1, in that order; bodies come out ordered by key.
    const auto bodies = lua["object"].get<LuaStaticObject*>()->createCollisionObjects();
    ASSERT_EQ(bodies.size(), 2u);
    // Key order: the box first, at the origin, not at the object's (10, 0, 0).
    const btTransform box = bodies[0]->getTransform();
    EXPECT_NEAR(box.getOrigin().length(), 0, 1e-6);
    // The quaternion vec4(0, 0, 1, 0) has z = 1, and the body's rotation keeps it.
    EXPECT_NEAR(box.getRotation().z(), 1, 1e-6);
    EXPECT_EQ(bodies[0]->shape->getShapeType(), BOX_SHAPE_PROXYTYPE);
    // The box was given mass 0, so its inverse mass is 0 and it stays put. The sphere's mass of 1
    // gives an inverse mass of 1.
    EXPECT_FLOAT_EQ(bodies[0]->body->getInvMass(), 0);
    EXPECT_EQ(bodies[1]->shape->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_NEAR(bodies[1]->getTransform().getOrigin().y(), 5, 1e-6);
    EXPECT_FLOAT_EQ(bodies[1]->body->getInvMass(), 1);

    // Both descriptors were built without error in the chunk above. The bad key x and the Trigger
    // in place of a shape only throw TypeError when the bodies are created.
    EXPECT_THROW(lua["bad"].get<LuaStaticObject*>()->createCollisionObjects(), luabind::TypeError);
    EXPECT_THROW(lua["wrong"].get<LuaStaticObject*>()->createCollisionObjects(), luabind::TypeError);
}

// Uses a real irrKlang device installed as the global engine. TearDown clears the global before
// dropping the device.
class ScriptSoundTest : public ScriptApiTest {
protected:
    void SetUp() override {
        engine = irrklang::createIrrKlangDevice();
        ASSERT_NE(engine, nullptr);
        soundEngine = engine;
    }
    void TearDown() override {
        soundEngine = nullptr;
        // engine stays null if the assertion in SetUp failed, hence the check.
        if (engine) engine->drop();
    }
    irrklang::ISoundEngine* engine = nullptr;
};

TEST_F(ScriptSoundTest, MissingFileIsAScriptErrorAndDestroyedSoundsRefuseCalls) {
    // Only the first 42 characters are compared: the two falses, then the 2D load's message, then
    // the start of its stack traceback, whose rest can vary.
    EXPECT_EQ(run(R"(
        local ok, err = pcall(play2DSound, "no-such-file.wav", false)
        local ok3, err3 = pcall(play3DSound, "no-such-file.wav", vec3(1, 2, 3), true)
        result = tostring(ok) .. tostring(ok3) .. "|" .. err .. "|" .. err3
    )")
                  .substr(0, 42),
              "falsefalse|Unable to load Sound!\nstack tra");

    // After destroy, any further call on the sound raises a Lua error, even a second destroy, so
    // both pcalls return false.
    EXPECT_EQ(run(R"(
        local s = play3DSound("body_hit.wav", vec3(1, 2, 3), false)
        s:setVolume(0.5); s:setPosition(vec3(0, 0, 0)); s:setLoop(true); s:resume(); s:stop()
        s:destroy()
        local ok = pcall(function() s:stop() end)
        local ok2 = pcall(function() s:destroy() end)
        result = tostring(ok) .. tostring(ok2)
    )"),
              "falsefalse");
    EXPECT_TRUE(errors.empty());
}

// Runs outside ScriptSoundTest, so the global engine must be unset; play2DSound then throws
// runtime_error.
TEST(ScriptSoundNoEngine, PlayingWithoutAnEngineIsAScriptError) {
    ASSERT_EQ(soundEngine, nullptr);
    EXPECT_THROW(play2DSound("body_hit.wav", false), std::runtime_error);
}

// A widget that only records whether it was hidden.
struct FakeMenu final : NuklearWidget {
    void render() override {}
    void resize(float, float) override {}
    void show() override {}
    void hide() override { hidden = true; }
    bool hidden = false;
};

TEST(ScriptTextbox, HideClosesOnlyTheTextBox) {
    setLevelMenus(&uiLevelMenus());
    auto textBox = std::make_shared<FakeMenu>();
    auto finished = std::make_shared<FakeMenu>();
    menus[MenuId::TextBoxWindow] = textBox;
    menus[MenuId::BackToMenuWindow] = finished;

    // With the level-finished window current, hideTextbox changes neither currentMenu nor that
    // window.
    currentMenu = MenuId::BackToMenuWindow;
    hideTextbox();
    EXPECT_EQ(currentMenu, MenuId::BackToMenuWindow);
    EXPECT_FALSE(finished->hidden);

    // With the text box current, it is hidden and currentMenu becomes None.
    currentMenu = MenuId::TextBoxWindow;
    hideTextbox();
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_TRUE(textBox->hidden);

    // Clears the global menus and the level-menus pointer so that later tests do not see these
    // fakes.
    menus.clear();
    setLevelMenus(nullptr);
}

}  // namespace

namespace {

// The `level` functions on a real level, constructed (not loaded) from a script.
class LevelScriptFunctionsTest : public ui_testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        FontManager::load("Metamorphous-Regular", "Metamorphous-64", 64);
        initUi(window.get());
        // The level script names a skybox, so cube faces are written into the temp directory first
        // and the script points at them.
        const std::string sky = testing_support::writeCubeFaces(scripts, "sky");
        level = std::make_shared<Level>(
            scripts.write("level.lua", "skybox = { file = '" + sky + "', ext = '.png' }"));
        GltfLoader::setBasePath("../resources/");
        ShaderManager::setShaderRoot("../resources/shader/");
        // A world is created only when the constructed level has none.
        if (!level->world) level->world = std::make_shared<BulletUniverse>(btVector3(0, -9.81f, 0));
        // The constructor registers the script API; register it here while it does not.
        if (level->lua["level"].isNil()) registerScriptApi(level->lua, *level);
        // Set after registration, this handler replaces the level's own, so script errors land in
        // `errors`.
        level->lua.setErrorHandler([this](std::string_view message) { errors.emplace_back(message); });
    }
    void TearDown() override {
        level.reset();
        GltfLoader::clearCache();
        UiTest::TearDown();
    }
    std::string run(const std::string& source) {
        EXPECT_TRUE(level->lua.dostring(source)) << (errors.empty() ? "" : errors.back());
        return level->lua["result"].getOr<std::string>("");
    }
    // static_cast relies on initUi having put a TextBoxWindow under this id; at() throws if the id
    // is missing.
    TextBoxWindow& textBox() { return static_cast<TextBoxWindow&>(*menus.at(MenuId::TextBoxWindow)); }

    testing_support::TempDir scripts{"script-api-levels"};
    std::shared_ptr<Level> level;
    std::vector<std::string> errors;
};

TEST_F(LevelScriptFunctionsTest, TextBoxShowsTextAndHideLeavesOtherWindowsOpen) {
    // A number is shown as its text, so 5 becomes the single line "5".
    run("level:showTextbox(5)");
    EXPECT_EQ(currentMenu, MenuId::TextBoxWindow);
    EXPECT_EQ(textBox().lines, (std::vector<std::string>{"5"}));
    // The C++ "\\n" reaches Lua as an escape sequence, so the text holds a real newline and splits
    // into two lines.
    run("level:showTextbox('first\\nsecond')");
    EXPECT_EQ(textBox().lines, (std::vector<std::string>{"first", "second"}));
    run("level:hideTextbox()");
    EXPECT_EQ(currentMenu, MenuId::None);

    // From victory or lost: the level-finished window must stay.
    showMenu(MenuId::BackToMenuWindow, true);
    run("level:hideTextbox()");
    EXPECT_EQ(currentMenu, MenuId::BackToMenuWindow);
    EXPECT_TRUE(errors.empty());
}

TEST_F(LevelScriptFunctionsTest, SpawnedEntitiesWaitInTheQueueAndShareTheirScriptTable) {
    run(R"(
        script = {}
        chaser = ScriptedEntity("Chaser", { "standard" }, 10, vec3(0, 0, 0), 1, vec4(0, 0, 0, 1), "chaser", 1,
                                BoxShape(vec3(0, -1, 0), vec4(0, 0, 0, 1), 5, vec3(0.5, 0.5, 0.5)), script)
        level:spawnEntity(chaser, vec3(3, 4, 5))
        level:spawnEntity(chaser, vec3(-3, 4, 5))
        local ok, err = pcall(function() level:spawnEntity(vec3(0, 0, 0), vec3(0, 0, 0)) end)
        result = err
    )");
    // Passing a vec3 where an entity descriptor is expected is a mismatch, caught by pcall.
    EXPECT_EQ(level->lua["result"].get<std::string>().rfind(kMismatch, 0), 0u);
    // Spawned entities wait in spawnQueue and have not yet been added to entities.
    ASSERT_EQ(level->spawnQueue.size(), 2u);
    EXPECT_TRUE(level->entities.empty());
    // The drawn model sits at the body's place plus the hitbox's offset.
    const vec3 first = level->spawnQueue[0]->getPosition();
    EXPECT_FLOAT_EQ(first.x, 3);
    // 4 from the spawn position plus -1 from the hitbox's offset gives 3.
    EXPECT_FLOAT_EQ(first.y, 3);
    EXPECT_FLOAT_EQ(level->spawnQueue[1]->getPosition().x, -3);
    // Both stored their functions in the one table: those of the second remain.
    run("result = script.getPosition():x()");
    // The second spawn sits at x = -3, so a negative x shows that its getPosition is the one left
    // in the table.
    EXPECT_LT(level->lua["result"].get<double>(), 0);
}

TEST_F(LevelScriptFunctionsTest, PlayFunctionsBeforeTheLoadAreScriptErrors) {
    // Each call must fail with a message that carries a stack traceback.
    const char* calls[] = {
        "level:getPlayerPos()",
        "level:spawnProjectile(1, vec3(0, 0, 0), vec3(1, 0, 0))",
        "level:play2DSound('no-such-file.wav', false)",
        "level:spawnProjectile(1.5, vec3(0, 0, 0), vec3(1, 0, 0))",
    };
    for (const char* call : calls) {
        run("result = nil");
        const std::string message = run(std::string("local ok, err = pcall(function() return ") + call +
                                        " end)\nresult = not ok and err");
        // An empty message means the call succeeded, because `result` was then set to false.
        EXPECT_FALSE(message.empty()) << call;
        EXPECT_NE(message.find("stack traceback"), std::string::npos) << message;
    }
}

}  // namespace

namespace {

TEST_F(ScriptApiTest, TextureOverridesReplaceInRangeAndAppendBeyond) {
    using O = TextureOverride;
    constexpr std::size_t kAppend = O::kAppend;
    struct Case {
        const char* table;
        std::size_t textures;
        std::vector<O> steps;
    };
    // With 1 texture, index 0 replaces in place and index 1, past the end, becomes an append. Keys
    // outside 0..textures-1, such as 5 and 7 with 2 textures or -1 with 4, are appended. A nil
    // table plans nothing.
    const Case cases[] = {
        {"{ [0] = 'a' }", 2, {}},  // raw length 0: nothing changes
        {"{ [0] = 'a', [1] = 'b' }", 2, {{0, "a"}, {1, "b"}}},
        {"{ [0] = 'a', [1] = 'b' }", 1, {{0, "a"}, {kAppend, "b"}}},
        {"{ [1] = 'a', [5] = 'b', [7] = 'c' }", 2, {{1, "a"}, {kAppend, "b"}, {kAppend, "c"}}},
        {"{ [1] = 'a', [-1] = 'z', [0] = 'b' }", 4, {{0, "b"}, {1, "a"}, {kAppend, "z"}}},
        {"nil", 2, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(lua.dostring(std::string("t = ") + c.table));
        const TexturePlan plan = planTextureOverrides(lua["t"].get<luabind::Table>(), c.textures);
        EXPECT_EQ(plan.steps, c.steps) << c.table;
        // Entries that apply nothing are told apart from none at all.
        EXPECT_EQ(plan.unused, std::string(c.table) == "{ [0] = 'a' }") << c.table;
    }
}

// Keys that are no whole numbers are named, also where the length is 0 and nothing would
// be applied: { ["0"] = ... } kept the model's own textures without a word.
TEST_F(ScriptApiTest, TextureOverridesWithKeysThatAreNoIndicesAreRefusedNamingTheKey) {
    // A proper index 1 does not excuse a second key such as x. The messages name the offending
    // key's value and type, or only its type when it is neither a string nor a number.
    const std::pair<const char*, const char*> cases[] = {
        {"{ ['0'] = 'a' }",
         "textures: expected texture file names under 0-based integer indices, got key \"0\" (a string)"},
        {"{ ['0'] = 'a', ['1'] = 'b' }", "got key \""},
        {"{ 'a', x = 'b' }", "got key \"x\" (a string)"},
        {"{ [1.5] = 'a' }", "got key 1.5 (not a whole number)"},
        {"{ [true] = 'a' }", "got key of type boolean"},
        {"{ [0] = {} }", "textures[0]: expected a texture file name, got table"},
    };
    // A table that plans without throwing fails the case. Only FieldError is caught, so any other
    // exception type also fails the test.
    for (const auto& [table, message] : cases) {
        ASSERT_TRUE(lua.dostring(std::string("t = ") + table));
        try {
            planTextureOverrides(lua["t"].get<luabind::Table>(), 1);
            ADD_FAILURE() << table << " was accepted";
        } catch (const level_reader::FieldError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << table << ": " << e.what();
        }
    }
}

}  // namespace
