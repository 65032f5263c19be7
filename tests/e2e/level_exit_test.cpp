// A level script that calls os.exit ends the real program with the code it gave,
// through the normal shutdown: no signal, no fault report, with or without `close`.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::gameConfig;
using testing_support::GameProcess;

struct ExitCase {
    const char* name;
    const char* think;  // the enemy's think, once the level runs
    int code;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class LevelExit : public testing::TestWithParam<ExitCase> {};

TEST_P(LevelExit, EndsTheGameWithTheScriptsCode) {
    const ExitCase& c = GetParam();
    GameProcess game(gameConfig({{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"exit.lua\""}}));
    testing_support::writeGreySky(game);
    std::string level = testing_support::kRunningLevel;
    const std::string quiet = "{ think = function() end }";
    level.replace(level.find(quiet), quiet.size(), std::string("{ think = function(self, dt) ") + c.think + " end }");
    game.writeFile("resources/level/exit.lua", level + "\nfunction hide() print('hidden') end\n");
    game.start();
    const std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running: " << game.output() << game.errors();
    EXPECT_EQ(*code, c.code) << game.output() << game.errors();
    EXPECT_NE(game.errors().find("the game ends with code " + std::to_string(c.code)), std::string::npos)
        << game.errors();
    // The normal shutdown took the level down: its hide ran, once.
    EXPECT_EQ(game.countInOutput("hidden\n"), 1) << game.output();
    EXPECT_EQ(game.errors().find("runtime error"), std::string::npos) << game.errors();
}

const ExitCase kExits[] = {
    {"code", "os.exit(3)", 3},
    {"closeTheState", "os.exit(0, true)", 0},
    {"failure", "os.exit(false, true)", 1},
};

INSTANTIATE_TEST_SUITE_P(Calls, LevelExit, testing::ValuesIn(kExits),
                         [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Xlib ends the process itself (exit(1)) when the X server goes away; with a level loaded
// that exit must not take the level down after the menus it reaches are gone.
TEST(LevelExitOnLostDisplay, EndsWithXlibsCodeAndNoFault) {
    GameProcess game(gameConfig({{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"running.lua\""}}));
    testing_support::writeGreySky(game);
    game.writeFile("resources/level/running.lua", testing_support::kRunningLevel +
                                                      std::string("\nfunction hide() print('hidden') end\n"));
    game.start();
    ASSERT_TRUE(game.waitForLoads(1)) << game.output() << game.errors();
    // The server is the test's own: its lock file names its process.
    std::ifstream lock("/tmp/.X" + game.display().substr(1) + "-lock");
    pid_t server = 0;
    ASSERT_TRUE(lock >> server) << "no lock file for " << game.display();
    ASSERT_GT(server, 0);
    kill(server, SIGKILL);
    const std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running: " << game.output() << game.errors();
    EXPECT_EQ(*code, 1) << "ended by a signal: " << game.output() << game.errors();
    EXPECT_EQ(game.countInOutput("hidden\n"), 0) << "the level was taken down by the exit";
    EXPECT_EQ(game.errors().find("runtime error"), std::string::npos) << game.errors();
}

}  // namespace
