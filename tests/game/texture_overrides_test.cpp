// The warning a load writes for a texture appended beyond a model's own: it names the
// object it is about, as the load's other messages do.
#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/model3d_object.h"
#include "tests/game/level_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_levels.h"

namespace {

constexpr const char* kWarning = "Texture will be appended and not overridden (array to small)!";

// How often the line "<prefix>Texture will be appended ..." was logged on "console".
int warnings(const std::string& log, const std::string& prefix) {
    const std::string line = "console|warning|" + prefix + kWarning + "\n";
    int n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

class TextureOverrides : public game_testing::LevelFixture {};

// Every shipped model has one texture: [0] replaces it and [1] is appended, once per
// object that asks; an object without overrides, or with [0] alone (raw length 0),
// writes nothing.
TEST_F(TextureOverrides, AnAppendedTextureIsReportedOnceForEachObjectThatAppendsNamingIt) {
    testing_support::LogCapture log({"console"});
    loaded(std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
function victory() end
function lost() end
local identity = vec4(0, 0, 0, 1)
local function wall(textures)
  return StaticObject("wall", { "standard" }, vec3(0, -10, 0), 6, identity, {}, textures)
end
local both = { [0] = "wall.jpg", [1] = "wall.jpg" }
objects = { wall(both), wall({}), wall({ [0] = "wall.jpg" }), wall(both) }
scriptedObjects = { ScriptedObject("platform", { "standard" }, vec3(0, -20, 0), 3, identity,
  BoxShape(vec3(0, 0, 0), identity, 0, vec3(2, 0.25, 2)), both, 0,
  { init = function() end, think = function() end }) }
)");
    const std::string text = log.text();
    for (const auto& [prefix, count] : std::initializer_list<std::pair<const char*, int>>{
             {"objects[1]: ", 1}, {"objects[2]: ", 0}, {"objects[3]: ", 0}, {"objects[4]: ", 1},
             {"scriptedObjects[1]: ", 1}, {"", 0}})
        EXPECT_EQ(warnings(text, prefix), count) << '"' << prefix << "\"\n" << text;
    ASSERT_EQ(level->staticObjects.size(), 4u);
    EXPECT_EQ(level->staticObjects[0]->textures.size(), 2u);
    EXPECT_EQ(level->staticObjects[1]->textures.size(), 1u);
}

}  // namespace
