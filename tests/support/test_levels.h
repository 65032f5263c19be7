#pragma once
// Level scripts the tests share.
#include <string>

#include "tests/support/game_process.h"

namespace testing_support {

// The least a level script needs: a sky, the player and empty lists.
inline constexpr const char* kMinimalLevel = R"(
skybox = { file = "../resources/skybox/day", ext = ".png" }
player = { speed = 5, position = vec3(0, 2, 0), lookAt = vec3(0, 2, -1) }
deathHeight = -100
entities = {}
lights = {}
objects = {}
scriptedObjects = {}
projectiles = {}
triggers = {}
particlesystem = {}
)";

// kMinimalLevel with empty show and hide and one far enemy, which keeps the level running,
// then `extra`.
inline std::string levelWithAFarEnemy(const std::string& extra) {
    return std::string(kMinimalLevel) + R"(
function show() end
function hide() end
entities = { ScriptedEntity("Far", { "standard" }, 1, vec3(0, 0, 80), 1, vec4(0, 0, 0, 1), "chaser", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), { think = function() end }) }
)" + extra;
}

// A level that keeps running while an end-to-end test works the game: the grey sky of
// writeGreySky, one far enemy so it is not won at its first update, and a death height
// the falling player never reaches.
inline constexpr const char* kRunningLevel = R"(
skybox = { file = "../resources/level/grey", ext = ".png" }
deathHeight = -1e9  -- the player falls freely and must not lose during the test
player = { speed = 5, position = vec3(0, 2, 0), lookAt = vec3(0, 2, -1) }
-- One enemy far behind the player, so the level is not won at its first update.
entities = { ScriptedEntity("Dummy", { "standard" }, 100, vec3(0, 0, 40), 1, vec4(0, 0, 0, 1), "chaser", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), { think = function() end }) }
lights = {}
objects = {}
scriptedObjects = {}
projectiles = {}
triggers = {}
particlesystem = {}
)";

// A plain grey sky (1 x 1 PNG faces of 51, 51, 51, the clear colour) under the level
// directory, so screen checks see the same backdrop as over the grey clear colour.
inline void writeGreySky(GameProcess& game) {
    static const std::string kGreyPng(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
        "\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x30\x36\x36\x06\x00\x01"
        "\x36\x00\x9a\x79\xde\xa0\xa5\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        69);
    for (const char* face : {"Right", "Left", "Top", "Bottom", "Back", "Front"})
        game.writeFile(std::string("resources/level/grey_") + face + ".png", kGreyPng);
}

}  // namespace testing_support
