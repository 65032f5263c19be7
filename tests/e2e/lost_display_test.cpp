// The X server goes away while the game runs (its Xvfb ended, as scripts/run's Ctrl+C
// or a crash of the server does): the game ends with the code of a failure and one
// critical line, with the sound device closed before the libraries clean up at exit;
// OpenAL then has no open device to complain of, and its clean-up has nothing to abort on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::gameConfig;
using testing_support::GameProcess;
using testing_support::Screenshot;
using testing_support::waitForScreen;

struct LostDisplayCase {
    const char* name;
    bool inLevel;  // loaded directly into a running level, or on the launch screen
    int signal;    // what ends the server
};

void PrintTo(const LostDisplayCase& c, std::ostream* out) { *out << c.name; }

// The marble behind the launch screen's menu, lighter than the clear grey of the frames
// before it, in the window's lower left, where no menu or label is drawn.
bool marbleShown(GameProcess& game, const Screenshot& s) {
    const auto middle = game.windowMiddle();
    if (!middle) return false;
    long sum = 0, count = 0;
    for (int y = (*middle)[1] + 160; y < (*middle)[1] + 230; y += 4)
        for (int x = (*middle)[0] - 310; x < (*middle)[0] - 120; x += 4) {
            if (x < 0 || y < 0 || x >= s.width || y >= s.height) return false;
            sum += s.at(x, y)[0];
            ++count;
        }
    return count > 0 && sum / count > 100;
}

class LostDisplay : public testing::TestWithParam<LostDisplayCase> {};

TEST_P(LostDisplay, EndsWithTheFailureCodeAndTheSoundDeviceClosed) {
    const LostDisplayCase& c = GetParam();
    GameProcess game(c.inLevel ? gameConfig({{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"running.lua\""}})
                               : gameConfig());
    testing_support::writeGreySky(game);
    game.writeFile("resources/level/running.lua", testing_support::kRunningLevel);
    // OpenAL's errors shown (the harness silences them), so its line on a device left
    // open at exit would be seen.
    game.start({"ALSOFT_LOGLEVEL=1"});
    if (c.inLevel) {
        ASSERT_TRUE(game.waitForLoads(1)) << game.output() << game.errors();
    } else {
        // The launch screen plays the music from the moment it shows.
        ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
        ASSERT_TRUE(waitForScreen(game, [&](const Screenshot& s) { return marbleShown(game, s); },
                                  std::chrono::seconds(180)))
            << game.output() << game.errors();
    }
    // The server is the test's own: its lock file names its process.
    std::ifstream lock("/tmp/.X" + game.display().substr(1) + "-lock");
    pid_t server = 0;
    ASSERT_TRUE(lock >> server) << "no lock file for " << game.display();
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, c.signal), 0);

    const std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running: " << game.output() << game.errors();
    const std::string all = game.output() + game.errors();
    EXPECT_EQ(*code, 1) << "not the lost display's code (134 is an abort): " << all;
    EXPECT_NE(game.output().find("[critical] Lost the connection to the X display " + game.display() +
                                 "; the game ends"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("device not closed"), std::string::npos) << all;
    EXPECT_EQ(all.find("Assertion"), std::string::npos) << all;
}

const LostDisplayCase kCases[] = {
    {"LaunchScreenServerEnded", false, SIGTERM},
    {"LevelServerKilled", true, SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Places, LostDisplay, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LostDisplayCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
