/*
 * Tests Level against the fixture's window, scene and menus. The script passed to make runs at
 * construction, and the level then waits Paused and loading. load, called directly or through
 * loaded, builds from the script's globals and calls show. update applies the win and loss rules,
 * reload hides and shows again, and destroying the level unregisters it. Script errors go to
 * stderr or the Lua error handler while play goes on; only an unusable sky or a list global that
 * is no table throws runtime_error naming level.lua.
 */
#include "game/level.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/label.h"
#include "engine/model3d_object.h"
#include "engine/skybox.h"
#include "engine/scene.h"
#include "engine/window.h"
#include "game/physics/bullet_object.h"
#include "game/player.h"
#include "tests/support/temp_dir.h"
#include "tests/game/level_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/game_menu.h"
#include "ui/menu_manager.h"
#include "ui/player_hud.h"

namespace {

using ui_testing::UiTest;

// A sky, the player at y 2 and the lists; `extra` runs after them.
std::string levelScript(const std::string& extra = "") {
    // kMinimalLevel comes first and `extra` last, so extra can override anything, for example
    // 'victory = nil' or a new hide. Each callback appends its name and ';', so a restart reads
    // 'show;hide;show;'.
    return std::string(testing_support::kMinimalLevel) + R"(
calls = ""
function show() calls = calls .. "show;" end
function hide() calls = calls .. "hide;" end
function victory() calls = calls .. "victory;" end
function lost() calls = calls .. "lost;" end
)" + extra;
}

class LevelTest : public game_testing::LevelFixture {
protected:
    std::string calls() const { return level->lua["calls"].get<std::string>(); }
    // True only when this very widget object is on the window's list; shared_ptr equality compares
    // pointers, so an equal but distinct widget does not count.
    bool overlay(const std::shared_ptr<Widget>& widget) const {
        const auto& widgets = window->getWidgets();
        return std::find(widgets.begin(), widgets.end(), widget) != widgets.end();
    }

};

TEST_F(LevelTest, ConstructionRunsTheScriptAndWaitsPaused) {
    // Construction alone runs the script, and the `level` global already exists while it runs. It
    // creates the sky but no player, has no window and calls no callback. The escape key handler
    // and the pause menu's link to the level are set up at once.
    Level& l = make(levelScript("built = level ~= nil"));
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Paused));
    EXPECT_TRUE(l.isLoading());
    EXPECT_TRUE(l.lua["built"].get<bool>());
    EXPECT_TRUE(l.skybox);
    EXPECT_FALSE(l.player);
    EXPECT_EQ(l.window, nullptr);
    EXPECT_TRUE(window->hasKeyCallback(l.escapeCallbackId));
    auto pauseMenu = std::dynamic_pointer_cast<GameMenu>(menus.at(MenuId::GameMenu));
    ASSERT_TRUE(pauseMenu);
    EXPECT_EQ(pauseMenu->level, &l);
    EXPECT_FALSE(overlay(l.messageLabel));
    EXPECT_FALSE(overlay(l.loadingLabel));
    EXPECT_EQ(calls(), "");
}

TEST_F(LevelTest, AScriptErrorIsReportedAndConstructionGoesOn) {
    testing::internal::CaptureStderr();
    // A runtime error in the chunk is written to stderr and does not abort construction. The lines
    // after the error never run, so `after` is not set to true.
    Level& l = make(levelScript("error('broken level script')\nafter = true"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("broken level script"), std::string::npos) << errors;
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Paused));
    EXPECT_FALSE(l.lua["after"].get<bool>()) << "the chunk stops at its error";
}

// Named instead of silent: a first view toward the eye itself, and an enemy spawned from
// hide, where the level is being taken down and the queue is dropped.
TEST_F(LevelTest, ALookAtTheEyeAndASpawnFromHideAreNamed) {
    testing::internal::CaptureStderr();
    // Both faults are reported rather than thrown. The load goes on and names a look direction of
    // zero length on stderr. hide makes its calls under pcall, so each refusal comes back as a
    // false status and a message.
    Level& l = loaded(levelScript(R"(
player = { speed = 5, position = vec3(0, 2, 0), lookAt = vec3(0, 2, 0) }
dummy = ScriptedEntity("Dummy", { "standard" }, 1, vec3(0, 2, -5), 1, vec4(0, 0, 0, 1), "chaser", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), { think = function() end })
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.1, 0.1, vec3(0.1, 0.1, 0.1),
  ParticleSystem(1, { "particle" }, "particle.png", { init = function() end, generateParticles = function() end })) }
function hide()
  spawned, refusal = pcall(level.spawnEntity, level, dummy, vec3(0, 2, -5))
  shot, shotRefusal = pcall(level.spawnProjectile, level, 1, vec3(0, 2, -5), vec3(0, 2, -9))
end
)"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("level.lua: player.lookAt: the same point as player.position gives no direction"),
              std::string::npos)
        << errors;
    // reload runs hide, where spawnEntity and spawnProjectile refuse.
    l.reload();
    EXPECT_FALSE(l.lua["spawned"].get<bool>());
    EXPECT_NE(l.lua["refusal"].get<std::string>().find("spawnEntity: called from hide"), std::string::npos);
    EXPECT_FALSE(l.lua["shot"].get<bool>());
    EXPECT_NE(l.lua["shotRefusal"].get<std::string>().find("spawnProjectile: called from hide"), std::string::npos);
    // The same spawnEntity call made from a plain chunk outside hide is accepted and lands in
    // spawnQueue.
    EXPECT_TRUE(l.lua.dostring("level:spawnEntity(dummy, vec3(0, 2, -5))"));
    EXPECT_EQ(l.spawnQueue.size(), 1u) << "outside hide it spawns";
}

TEST_F(LevelTest, AMissingOrMalformedSkyboxEndsConstructionNamingTheFile) {
    // Four ways to lack a usable sky: no script at all, a number, a table whose file is no string,
    // and a chunk that cannot compile. Whatever the cause, construction must throw runtime_error
    // with text that names level.lua.
    for (const char* script : {"", "skybox = 5", "skybox = { file = {}, ext = '.png' }", "syntax error here"}) {
        testing::internal::CaptureStderr();
        try {
            make(script);
            ADD_FAILURE() << "constructed from: " << script;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("level.lua"), std::string::npos) << e.what();
        }
        // Each capture is read within its own iteration, so the next capture starts clean; the
        // text is dropped.
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(LevelTest, LoadBuildsFromTheGlobalsAndShowsTheLevelRunning) {
    // Keys out of order: lights are built by ascending key; key 0 is an item but not counted.
    Level& l = loaded(levelScript(R"(
lights = {
  [1] = PointLight(vec3(3, 0, 0), vec3(1, 1, 1), vec3(0, 0, 0), vec3(0, 0, 0), 1),
  [0] = PointLight(vec3(1, 0, 0), vec3(1, 1, 1), vec3(0, 0, 0), vec3(0, 0, 0), 1),
}
)"));
    // After load the level is running and is the UI's level. It holds the fixture's window and has
    // a player in the scene with its HUD shown. show has run exactly once.
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Running));
    EXPECT_FALSE(l.isLoading());
    EXPECT_EQ(uiLevel, &l);
    EXPECT_EQ(l.window, window.get());
    ASSERT_TRUE(l.player);
    EXPECT_TRUE(inScene(l.player));
    EXPECT_TRUE(overlay(l.player->hud));
    EXPECT_FALSE(overlay(l.loadingLabel)) << "the progress line goes when the load ends";
    EXPECT_EQ(l.loadingLabel->getText(), "Loading lights (2 / 1)") << "last item of a list whose raw length is 1";
    EXPECT_EQ(scene().skybox, std::static_pointer_cast<Object3DAbstract>(l.skybox));
    ASSERT_EQ(scene().lights.size(), 2u);
    EXPECT_EQ(scene().lights[0].position[0], 1.0f);
    EXPECT_EQ(scene().lights[1].position[0], 3.0f);
    EXPECT_TRUE(window->hasFrameCallback(l.playerFrameCallbackId));
    EXPECT_EQ(calls(), "show;");
}

TEST_F(LevelTest, AListThatIsNoTableEndsTheLoadNamingTheFileAndGlobal) {
    // make succeeds because the list is not read until load, and load(window) then throws, naming
    // both the file and the global.
    Level& l = make(levelScript("triggers = 7"));
    try {
        l.load(window.get());
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("level.lua"), std::string::npos) << what;
        EXPECT_NE(what.find("triggers"), std::string::npos) << what;
    }
}

TEST_F(LevelTest, ALevelWithoutEnemiesIsWonAtItsFirstUpdate) {
    testing::internal::CaptureStderr();
    Level& l = loaded(levelScript());
    // One 16 ms update ends the level. victory runs, 'Victory!' is shown, the menu moves to the
    // back-to-menu window and the player's controls are turned off.
    l.update(16);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Won));
    EXPECT_EQ(l.message, "Victory!");
    EXPECT_TRUE(overlay(l.messageLabel));
    EXPECT_EQ(currentMenu, MenuId::BackToMenuWindow);
    EXPECT_FALSE(l.player->controls);
    EXPECT_EQ(calls(), "show;victory;");

    // An ended level is not simulated any more.
    l.update(16);
    EXPECT_EQ(calls(), "show;victory;");
}

TEST_F(LevelTest, BelowTheDeathHeightTheLevelIsLostAndVictoryIsCheckedFirst) {
    // With no enemies the same update is a victory and then a defeat.
    Level& l = loaded(levelScript("deathHeight = 100"));
    // With the player at y 2, deathHeight 100 lies above him, so the update that wins also loses
    // and ends with Lost and 'Game Over!'.
    l.update(16);
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Lost));
    EXPECT_EQ(l.message, "Game Over!");
    EXPECT_EQ(calls(), "show;victory;lost;");
    const auto& widgets = window->getWidgets();
    EXPECT_EQ(std::count(widgets.begin(), widgets.end(), std::static_pointer_cast<Widget>(l.messageLabel)), 1)
        << "the message stands once";
}

// A death height the script breaks during play is a script error named once; the last
// good height holds, so play goes on and the level can still be lost.
TEST_F(LevelTest, ADeathHeightBrokenDuringPlayKeepsTheLastGoodOne) {
    // One far enemy keeps the level running.
    Level& l = loaded(levelScript(R"(
entities = { ScriptedEntity("Far", { "standard" }, 1, vec3(0, 0, 80), 1, vec4(0, 0, 0, 1), "chaser", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), { think = function() end }) }
)"));
    std::vector<std::string> errors;
    // From here script errors are collected by the test, so each one can be counted.
    l.lua.setErrorHandler([&errors](std::string_view message) { errors.emplace_back(message); });
    l.update(16);
    for (const char* broken :
         {"deathHeight = 'low'", "deathHeight = 0/0", "deathHeight = {}",
          // Read through the global table's __index, which raises.
          "deathHeight = nil setmetatable(_G, { __index = function(_, k) error('no ' .. k) end })"}) {
        SCOPED_TRACE(broken);
        errors.clear();
        // Each broken value is set and followed by two updates; neither update may throw and the
        // level keeps running.
        l.lua.dostring(broken);
        EXPECT_NO_THROW(l.update(16));
        EXPECT_NO_THROW(l.update(16));
        // Two updates give one message, so a broken height is named once and not on every update;
        // the message names the height kept, -100.
        ASSERT_EQ(errors.size(), 1u) << "named once";
        EXPECT_NE(errors[0].find("deathHeight"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("the last death height, -100, holds"), std::string::npos) << errors[0];
        EXPECT_EQ(l.state, static_cast<int>(LevelState::Running));
        // Restores the good height so the next case starts from -100. In the raising-__index case
        // this assignment sets a raw global, and later reads find it without calling __index.
        l.lua.dostring("deathHeight = -100");
        l.update(16);
    }
    // A good height read again takes over; a broken one after it keeps that one.
    l.lua.dostring("deathHeight = 100");
    l.update(16);
    // The level is expected to end Lost, with the good height 100 read before the broken 'low' set
    // after it.
    l.lua.dostring("deathHeight = 'low'");
    l.resume();
    l.update(16);
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Lost));
}

// A level script's os.exit does not end the process from inside the level's call: it
// asks main for the normal shutdown with its code, and stops the script where it stands.
TEST_F(LevelTest, OsExitAsksForTheShutdownWithItsCodeAndStopsTheScript) {
    Level& l = loaded(levelScript());
    std::vector<std::string> errors;
    l.lua.setErrorHandler([&errors](std::string_view message) { errors.emplace_back(message); });
    struct Case {
        const char* call;
        int code;
    };
    // Each code differs from the one before it.
    const Case cases[] = {{"os.exit(3)", 3}, {"os.exit(0, true)", 0}, {"os.exit(false)", 1},
                          {"os.exit(true, true)", 0}, {"os.exit(7.0)", 7}, {"os.exit()", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        errors.clear();
        // dostring returns false because os.exit stops the chunk. `reached` is set to false first,
        // so only running on past os.exit could make it true.
        EXPECT_FALSE(l.lua.dostring(std::string("reached = false ") + c.call + " reached = true"));
        EXPECT_EQ(requestedExitCode(), std::optional<int>(c.code));
        EXPECT_FALSE(l.lua["reached"].get<bool>()) << "the script went on past os.exit";
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("the game ends with code " + std::to_string(c.code)), std::string::npos)
            << errors[0];
    }
    // The state is still the level's: close did not close it.
    EXPECT_TRUE(l.lua.dostring("reached = 1 + 1"));
    l.update(16);
}

TEST_F(LevelTest, AMissingVictoryFunctionIsReportedAndTheLevelStillEnds) {
    testing::internal::CaptureStderr();
    Level& l = loaded(levelScript("victory = nil"));
    // With victory set to nil the level is still Won. Only the call of the missing function fails,
    // and the binding's message goes to stderr.
    l.update(16);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(" is not function or thread"), std::string::npos) << errors;
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Won));
}

TEST(LevelRules, DefeatAtZeroHealthOrStrictlyBelowTheDeathHeight) {
    struct Case {
        int health;
        float height, deathHeight;
        bool lost;
    } cases[] = {
        {100, 2.0f, 1.0f, false}, {100, 2.0f, 2.0f, false},  // equal is no defeat
        {100, 2.0f, 2.5f, true},  {1, 2.0f, 3.0f, true},
        {0, 2.0f, 1.0f, true},    {-5, 2.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        bool asked = false;
        // lost takes the death height as a function and calls it only when health is above zero,
        // so health 0 or -5 loses without it. Traced: at height 2 a death height of 2 is no loss
        // because the test is strictly below, while 2.5 loses.
        bool lost = level_rules::lost(c.health, c.height, [&] {
            asked = true;
            return c.deathHeight;
        });
        EXPECT_EQ(lost, c.lost) << c.health << " " << c.height << " " << c.deathHeight;
        EXPECT_EQ(asked, c.health > 0) << "the death height is read only while the player has health";
    }
    EXPECT_TRUE(level_rules::won(0));
    EXPECT_TRUE(level_rules::won(-1));  // negative health counts: -2 + 1
    EXPECT_FALSE(level_rules::won(1));
}

TEST_F(LevelTest, RestartHidesKeepsStaticObjectsAndShowsAgainWithANewPlayer) {
    Level& l = loaded(levelScript(R"(
objects = { StaticObject("ground", { "standard" }, vec3(0, 0, 0), 50, vec4(0, 0, 0, 1),
  { BoxShape(vec3(0, -1, 0), vec4(0, 0, 0, 1), 0, vec3(20, 1, 20)) }, {}) }
lights = { PointLight(vec3(1, 5, 0), vec3(1, 1, 1), vec3(0, 0, 0), vec3(0, 0, 0), 1) }
)"));
    // The script gives one static object with one collision body; both pointers are kept to
    // compare after reload.
    ASSERT_EQ(l.staticObjects.size(), 1u);
    ASSERT_EQ(l.collisionObjects.size(), 1u);
    const auto ground = l.staticObjects[0];
    const auto body = l.collisionObjects[0];
    const std::weak_ptr<Player> firstPlayer = l.player;
    const int firstCallback = l.playerFrameCallbackId;
    // Pausing first lets the test check that reload clears the 'Paused' message and sets Running.
    l.pause(true);
    ASSERT_EQ(l.message, "Paused");

    l.reload();
    // The log reads 'show;hide;show;' rather than restarting from 'show;', because the script,
    // which sets calls to "", is not run again. Static objects and their body are kept, and the
    // body stays in the physics world. The old player and its frame callback go, and the light is
    // not added twice.
    EXPECT_EQ(calls(), "show;hide;show;");
    EXPECT_EQ(l.state, static_cast<int>(LevelState::Running));
    EXPECT_EQ(l.message, "");
    ASSERT_EQ(l.staticObjects.size(), 1u);
    EXPECT_EQ(l.staticObjects[0], ground) << "kept, not rebuilt";
    ASSERT_EQ(l.collisionObjects.size(), 1u);
    EXPECT_EQ(l.collisionObjects[0], body);
    EXPECT_TRUE(body->body->isInWorld());
    EXPECT_TRUE(inScene(ground));
    EXPECT_TRUE(firstPlayer.expired()) << "a new player";
    EXPECT_TRUE(inScene(l.player));
    EXPECT_FALSE(window->hasFrameCallback(firstCallback));
    EXPECT_TRUE(window->hasFrameCallback(l.playerFrameCallbackId));
    EXPECT_EQ(scene().lights.size(), 1u) << "the light once, not twice";
    EXPECT_NEAR(l.player->getPosition().y, 2.0f, 1e-4f);
}

TEST_F(LevelTest, DestroyingTheLevelHidesItAndRemovesItsCallbacks) {
    Level& l = loaded(levelScript());
    const int escape = l.escapeCallbackId, frame = l.playerFrameCallbackId;
    const std::weak_ptr<Player> player = l.player;
    // The UI's pointer to the level is cleared first; the fixture's reset then runs the
    // destructor.
    setUiLevel(nullptr);
    level.reset();
    // The destructor removes both callbacks, releases the player from the scene and clears the
    // scene's sky.
    EXPECT_FALSE(window->hasKeyCallback(escape));
    EXPECT_FALSE(window->hasFrameCallback(frame));
    EXPECT_TRUE(player.expired()) << "the scene let go of the player";
    EXPECT_FALSE(scene().skybox);
}

}  // namespace
