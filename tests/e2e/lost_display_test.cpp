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

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::gameConfig;
using testing_support::GameProcess;

struct LostDisplayCase {
    const char* name;
    bool inLevel;  // loaded directly into a running level, or on the launch screen
    int signal;    // what ends the server
};

void PrintTo(const LostDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

// The marble behind the launch screen's menu, lighter than the clear grey of the frames
// before it, in the window's lower left, where no menu or label is drawn. Looked at
// through a connection of its own, closed at once: a connection still open when the
// server goes would end this process through Xlib.
bool marbleShown(const std::string& display) {
    // A window that goes between two requests fails the next; it is looked at again.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    bool shown = false;
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !shown; ++i) {
            char* name = nullptr;
            if (!XFetchName(x, children[i], &name) || !name) continue;
            const bool game = std::string(name) == "Tollvane";
            XFree(name);
            XWindowAttributes attributes;
            if (!game || !XGetWindowAttributes(x, children[i], &attributes) ||
                attributes.map_state != IsViewable || attributes.height < 80 || attributes.width < 200)
                continue;
            XImage* image =
                XGetImage(x, children[i], 10, attributes.height - 80, 190, 70, AllPlanes, ZPixmap);
            if (!image) continue;
            const unsigned long red = image->red_mask, lowest = red & (~red + 1);
            long sum = 0;
            for (int py = 0; py < 70; ++py)
                for (int px = 0; px < 190; ++px)
                    sum += static_cast<long>((XGetPixel(image, px, py) & red) / lowest);
            XDestroyImage(image);
            shown = sum / (70 * 190) > 100;
        }
        if (children) XFree(children);
    }
    XCloseDisplay(x);
    return shown;
}

class LostDisplay : public testing::TestWithParam<LostDisplayCase> {};

TEST_P(LostDisplay, EndsWithTheFailureCodeAndTheSoundDeviceClosed) {
    const LostDisplayCase& c = GetParam();
    GameProcess game(
        c.inLevel ? gameConfig({{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"running.lua\""}})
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
        ASSERT_TRUE(game.waitUntil([&] { return marbleShown(game.display()); }, std::chrono::seconds(180),
                                   "the launch screen", std::chrono::milliseconds(100)))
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

namespace {

// The configuration's os.exit is the process's exit(), with the sound device already open.
TEST(ExitFromTheConfiguration, ClosesTheSoundDeviceFirst) {
    GameProcess game("os.exit(3)\n");
    game.start({"ALSOFT_LOGLEVEL=1"});
    const std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running: " << game.output() << game.errors();
    const std::string all = game.output() + game.errors();
    EXPECT_EQ(*code, 3) << all;
    EXPECT_EQ(all.find("device not closed"), std::string::npos) << all;
}

}  // namespace
