// A level author's broken model, sky face or shader choice in the real program: the one
// critical line that ends the game names the item, the file and what is wrong with it.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::gameConfig;
using testing_support::GameProcess;

// One case: an empty file placed under the game's tree, a script appended to the minimal level and
// the expected critical text.
struct BrokenResource {
    const char* name;
    const char* file;      // written empty under the game's tree
    std::string script;    // after the minimal level
    std::string critical;  // the critical line after "[critical] ../resources/level/broken.lua: "
};

void PrintTo(const BrokenResource& c, std::ostream* out) { *out << c.name; }

class AuthorErrorsInResources : public testing::TestWithParam<BrokenResource> {};

// The level broken.lua is loaded directly; the game must exit with code 1 and print the critical
// line with the level's path, then the cause.
TEST_P(AuthorErrorsInResources, TheCriticalLineNamesTheFileAndWhy) {
    const BrokenResource& c = GetParam();
    GameProcess game(gameConfig({{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"broken.lua\""}}));
    // The file is written with zero bytes; in the shader case it is never read, since the cause
    // there is the shader choice.
    game.writeFile(c.file, "");
    // The script runs after the minimal level, so a global it assigns again, such as skybox,
    // replaces the minimal level's value.
    game.writeFile("resources/level/broken.lua", std::string(testing_support::kMinimalLevel) + c.script);
    game.start();
    const std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running: " << game.output();
    EXPECT_EQ(*code, 1) << game.output() << game.errors();
    // The expected text begins with the item that failed, e.g. "objects[1]: " for the first entry
    // of objects, and ends at the line break.
    EXPECT_NE(game.output().find("[critical] ../resources/level/broken.lua: " + c.critical + "\n"),
              std::string::npos)
        << game.output();
}

// The first two cases leave a model or one sky face empty; the third gives an object with
// instances the shader "standard".
const BrokenResource kBrokenResources[] = {
    {"emptyModel", "resources/emptym.gltf",
     "objects = { StaticObject('emptym', { 'standard' }, vec3(0, 0, 0), 5, vec4(0, 0, 0, 1), {}, {}) }\n",
     "objects[1]: Unable to load model file: ../resources/emptym.gltf! Empty file."},
    {"emptySkyFace", "resources/skybox/bare_Right.png",
     "skybox = { file = '../resources/skybox/bare', ext = '.png' }\n",
     "skybox (file \"../resources/skybox/bare\", ext \".png\"): Failed to load texture! "
     "(../resources/skybox/bare_Right.png): empty file"},
    {"instancesWithTheStandardShader", "resources/level/unused",
     "scriptedObjects = { ScriptedObject('platform', { 'standard' }, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1),\n"
     "  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(1, 0.2, 1)), {}, 5,\n"
     "  { init = function(self) end, think = function(self, dt) end }) }\n",
     "scriptedObjects[1]: ../resources/platform.gltf: Unable to set instanced VAO attributes (sure that is the "
     "right shader?) The shader \"standard\" has no vertex input \"model\"; an object with instances needs the "
     "shader \"standard-instanced\"."},
};

// Test names come from each case's name, e.g.
// Levels/AuthorErrorsInResources.TheCriticalLineNamesTheFileAndWhy/emptyModel.
INSTANTIATE_TEST_SUITE_P(Levels, AuthorErrorsInResources, testing::ValuesIn(kBrokenResources),
                         [](const testing::TestParamInfo<BrokenResource>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
