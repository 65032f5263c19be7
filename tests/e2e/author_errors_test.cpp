// A level author's mistake in the real program: a level loaded directly that cannot be
// built ends the game with one critical line naming the first cause.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::gameConfig;
using testing_support::GameProcess;

// One case: a level name given to the game, an optional script and the expected critical text.
struct BrokenLevel {
    const char* name;
    std::string levelFile;              // debug.levelFile
    // With nullopt no file is written, so the level file is absent.
    std::optional<std::string> script;  // written as resources/level/broken.lua when given
    std::string critical;               // the critical line after "[critical] "
};

// gtest prints the parameter by its name in failure messages.
void PrintTo(const BrokenLevel& c, std::ostream* out) {
    *out << c.name;
}

class AuthorErrors : public testing::TestWithParam<BrokenLevel> {};

TEST_P(AuthorErrors, TheCriticalLineNamesTheFirstCause) {
    const BrokenLevel& c = GetParam();
    GameProcess game(
        gameConfig({{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"" + c.levelFile + "\""}}));
    if (c.script) game.writeFile("resources/level/broken.lua", *c.script);
    game.start();
    const std::optional<int> code = game.waitForExit();
    // Stops here if the game has not exited, so the exit code is never read when it is empty.
    ASSERT_TRUE(code.has_value()) << "still running: " << game.output();
    EXPECT_EQ(*code, 1) << game.output() << game.errors();
    // The trailing newline makes the critical text end where expected, so a longer line that only
    // starts with it does not pass.
    EXPECT_NE(game.output().find("[critical] " + c.critical + "\n"), std::string::npos) << game.output();
}

// The paths in the messages are resolved under ../resources/level/, so an empty name names the
// directory itself.
const BrokenLevel kBrokenLevels[] = {
    {"missingFile", "missing.lua", std::nullopt,
     "cannot open ../resources/level/missing.lua: No such file or directory"},
    {"emptyName", "", std::nullopt, "cannot open ../resources/level/: not a regular file (a directory)"},
    {"syntaxError", "broken.lua", "skybox = { file = 'x', ext = '.png' }\nplayer = { speed = 5,,\n}",
     "../resources/level/broken.lua:2: unexpected symbol near ','"},
    {"wrongArgument", "broken.lua",
     std::string(testing_support::kMinimalLevel) +
         "entities = nil\nentities = { ScriptedEntity('E', {}, 2.5) }\n",
     "../resources/level/broken.lua:13: maybe...Argument mismatch:string,table,number candidate is: "
     "string,table,integer,vec3,number,vec4,string,number,BoxShape,table ScriptedEntity: argument 3 "
     "(health): "
     "expected integer, got number (2.5) - then ../resources/level/broken.lua: entities: expected a list (a "
     "table), got nil"},
    // A level file begun and not written yet.
    {"emptyFile", "broken.lua", "",
     "../resources/level/broken.lua: skybox is missing: the file defines nothing (it sets no global)"},
};

// Test names come from each case's name, e.g.
// Levels/AuthorErrors.TheCriticalLineNamesTheFirstCause/missingFile.
INSTANTIATE_TEST_SUITE_P(Levels, AuthorErrors, testing::ValuesIn(kBrokenLevels),
                         [](const testing::TestParamInfo<BrokenLevel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
