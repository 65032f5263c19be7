// The real program given what a path can name besides a regular file, started with its
// standard output closed or on a dead pipe, and without a display: it ends with a line
// that says why, or runs on, and never hangs.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::gameConfig;
using testing_support::GameProcess;

std::string directLevel(const std::string& file) {
    return gameConfig({{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"" + file + "\""}});
}

// A texture name that climbs from resources/texture/ to the root and down to `target`
// (an absolute path), as a level may name any file.
std::string fromTheRoot(const std::filesystem::path& target) {
    std::string climb;
    for (int i = 0; i < 32; ++i) climb += "../";
    return climb + target.relative_path().string();
}

void closeAndExpectCleanExit(GameProcess& game) {
    ASSERT_TRUE(game.closeWindow());
    const std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(*code, 0) << game.output() << game.errors();
}

TEST(HostileFiles, ALevelNamingAFifoTextureEndsWithTheMessageInsteadOfHanging) {
    GameProcess game(directLevel("fifo.lua"));
    const std::filesystem::path fifo = game.root() / "texture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string texture = fromTheRoot(fifo);
    game.writeFile(
        "resources/level/fifo.lua",
        std::string(testing_support::kMinimalLevel) +
            "objects = { StaticObject('ground', { 'standard' }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, "
            "{ [0] = '" +
            texture + "', '" + texture + "' }) }\n");
    game.start();
    const std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running: " << game.output();
    EXPECT_EQ(*code, 1) << game.output() << game.errors();
    EXPECT_NE(
        game.output().find("[critical] ../resources/level/fifo.lua: objects[1]: Failed to load texture! "
                           "(../resources/texture/" +
                           texture + "): not a regular file (a FIFO)\n"),
        std::string::npos)
        << game.output();
}

// A particle system spawned during play whose texture is a FIFO: a script error naming the
// file, and play goes on.
TEST(HostileFiles, AParticleTextureSpawnedInPlayIsAScriptErrorAndPlayGoesOn) {
    GameProcess game(directLevel("spawn.lua"));
    const std::filesystem::path fifo = game.root() / "sparks.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    game.writeFile("resources/level/spawn.lua", std::string(testing_support::kMinimalLevel) + R"(
local spawned = false
local sparks = ParticleSystem(1.0, { "particle" }, ")" +
                                                    fromTheRoot(fifo) + R"(", {
    init = function(self) end,
    generateParticles = function(self, n) end,
})
local still = vec4(0, 0, 0, 1)
scriptedObjects = { ScriptedObject("platform", { "standard" }, vec3(0, -5, 0), 2, still,
    BoxShape(vec3(0, 0, 0), still, 0, vec3(1, 0.2, 1)), {}, 0, {
    init = function(self) end,
    think = function(self, dt)
        if spawned then return end
        spawned = true
        self.spawnParticleSystem(sparks, vec3(0, 0, 0), 1)
    end,
}) }
)");
    game.start();
    ASSERT_TRUE(game.waitForError("sparks.fifo): not a regular file (a FIFO)"))
        << game.output() << game.errors();
    ASSERT_TRUE(game.running()) << game.output();
    closeAndExpectCleanExit(game);
}

// The X connection must not become standard output: the log would go into it and the game
// would wait for a reply for good.
TEST(HostileFiles, StartedWithStandardOutputClosedTheGameRunsAndCloses) {
    GameProcess game(gameConfig());
    game.start({}, GameProcess::Output::Closed);
    ASSERT_NE(game.waitForWindow(), 0u) << game.errors();
    closeAndExpectCleanExit(game);
}

// A log whose reader is gone loses its lines; the game goes on.
TEST(HostileFiles, AStandardOutputWithNoReaderDropsTheLogAndTheGameRunsOn) {
    GameProcess game(gameConfig());
    game.start({}, GameProcess::Output::BrokenPipe);
    ASSERT_NE(game.waitForWindow(), 0u) << game.errors();
    closeAndExpectCleanExit(game);
}

// GLFW's own reason follows the line, for a missing and for a dead display.
TEST(HostileFiles, WithoutADisplayTheLineGivesGlfwsReason) {
    struct Case {
        const char* display;
        std::string reason;
    };
    const Case cases[] = {
        {"DISPLAY=", "Failed to initialize GLFW! X11: Failed to open display \n"},
        {"DISPLAY=:1999", "Failed to initialize GLFW! X11: Failed to open display :1999\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        GameProcess game(gameConfig());
        game.start({c.display});
        const std::optional<int> code = game.waitForExit();
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 1);
        EXPECT_NE(game.output().find("[console] [error] " + c.reason), std::string::npos) << game.output();
    }
}

}  // namespace
