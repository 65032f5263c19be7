// The real program in a temporary tree, each test on its own X server.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "tests/support/game_process.h"

namespace {

using testing_support::containsInOrder;
using testing_support::gameConfig;
using testing_support::GameProcess;

// Waits for the main loop, closes the window and expects a clean exit.
void closeAndExpectCleanExit(GameProcess& game) {
    // ASSERT_* inside a void helper returns only from this helper, so callers keep running after a
    // failure here; the streams are printed so the failed start-up can be read.
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.closeWindow());
    // waitForExit gives an empty optional when the process has not ended within its wait, and that
    // case is reported before the exit code is dereferenced.
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(*code, 0) << game.output() << game.errors();
}

// debug.bullet adds the Bullet line; the order is checked only after the exit, once all output has
// been written.
TEST(Startup, LogsStartUpInOrderAndExitsCleanlyWhenTheWindowCloses) {
    GameProcess game(gameConfig({{"debug.bullet", "true"}}));
    game.start();
    // Vsync is the last of the expected lines, so waiting for it means the whole start-up is
    // logged before the close is sent.
    ASSERT_TRUE(game.waitForOutput("Enabling Vsync")) << game.output() << game.errors();
    closeAndExpectCleanExit(game);
    // The monitor mode line is the test X server's 1280x720 screen, not the 640x480 window asked
    // for.
    EXPECT_TRUE(containsInOrder(game.output(),
                                {
                                    "[console] [info] Loading ../config.lua",
                                    "[console] [info] Enabling Bullet DebugContext",
                                    "[console] [info] Shader root is ../resources/shader",
                                    "[Window] [info] Creating Window: Tollvane (640x480)",
                                    "[Window] [info] Monitor: screen",
                                    "[Window] [info] \tMode: 1280x720 @ 0Hz, (8,8,8)",
                                    "[Window] [info] Enabling Vsync",
                                }))
        << game.output();
    // debug.opengl is not set here, unlike DebugOpenGlCountsAnyValueButNilAndFalseAsTrue, so no
    // debugging line may appear.
    EXPECT_EQ(game.output().find("Enabling OpenGL debugging"), std::string::npos);
    EXPECT_EQ(game.output().find("[critical]"), std::string::npos) << game.output();
}

// GLFW fails before the config is read, which is why the Loading line must be absent and the exit
// code is 1.
TEST(Startup, WithoutADisplayGlfwFailsAndTheProcessEndsWithCode1) {
    GameProcess game(gameConfig());
    game.start({"DISPLAY="});
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(game.output().find("[console] [error] Failed to initialize GLFW!"), std::string::npos)
        << game.output();
    EXPECT_EQ(game.output().find("Loading ../config.lua"), std::string::npos) << game.output();
}

TEST(Startup, WithoutConfigTheScriptErrorGoesToStderrAndNoWindowOpens) {
    // With no config written, the script error appears on stderr while the Loading line still
    // appears on stdout.
    GameProcess game(std::nullopt);
    game.start();
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_NE(game.output().find("Loading ../config.lua"), std::string::npos) << game.output();
    // The failed script is read through, so the first numeric setting is then missing and its key,
    // window.height, is named before any window is made.
    EXPECT_NE(game.errors().find("cannot open ../config.lua"), std::string::npos) << game.errors();
    EXPECT_EQ(game.output().find("Creating Window"), std::string::npos) << game.output();
    // The first number read names its key.
    EXPECT_NE(game.output().find("window.height"), std::string::npos) << game.output();
}

TEST(Startup, BrokenConfigIsReportedAndItsEarlierGlobalsAreUsed) {
    // error() runs after every generated setting, so the globals it set before failing still open
    // the window and the run closes with 0.
    GameProcess game(gameConfig() + "error('half way')\n");
    game.start();
    ASSERT_TRUE(game.waitForError("half way")) << game.errors();
    closeAndExpectCleanExit(game);
}

TEST(Startup, DebugOpenGlCountsAnyValueButNilAndFalseAsTrue) {
    // In Lua only nil and false are false, so "0" turns debugging on and the context then reports
    // its debug bit.
    GameProcess game(gameConfig({{"debug.opengl", "0"}}));
    game.start();
    ASSERT_TRUE(game.waitForOutput("Enabling Vsync")) << game.output() << game.errors();
    closeAndExpectCleanExit(game);
    EXPECT_TRUE(containsInOrder(game.output(), {"[console] [info] Enabling OpenGL debugging",
                                                "OpenGL Context has DEBUG Bit set, requesting debug output"}))
        << game.output();
}

// The camera reads numbers, the window integers: 800.5 passes the first and fails the second.
struct MismatchCase {
    // key must appear in exactly one line of the output; expected is the type phrase the critical
    // line must contain.
    std::string name, key;
    std::map<std::string, std::string> settings;
    std::string expected;
    // True for keys read after the window exists, so "Creating Window" is logged before the
    // failure.
    bool windowMade;
};

// Gives gtest the case name to print instead of a byte dump of the struct.
void PrintTo(const MismatchCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigTypeMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ConfigTypeMismatch, EndsWithOneLineNamingTheKey) {
    const MismatchCase& c = GetParam();
    GameProcess game(gameConfig(c.settings));
    game.start();
    auto code = game.waitForExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    std::string out = game.output();
    // One critical line names the file, the key and the expected type.
    const std::string prefix = "[console] [critical] ../config.lua: ";
    auto at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    // Cuts the critical line at its newline; if none follows, find gives npos, npos - at is huge,
    // and substr keeps the rest of the output.
    std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find(c.key), std::string::npos) << line;
    EXPECT_NE(line.find(c.expected), std::string::npos) << line;
    // find equal to rfind means the key occurs only once, in the critical line found above.
    EXPECT_EQ(out.find(c.key), out.rfind(c.key)) << "more than one line names the key";
    EXPECT_EQ(out.find("Creating Window") != std::string::npos, c.windowMade) << out;
    // Lines queued before the failure are written too.
    EXPECT_TRUE(containsInOrder(out, {"Loading ../config.lua", "Shader root is", line})) << out;
}

// The lambda makes each case's name its test name, e.g. .../FractionalWidth.
INSTANTIATE_TEST_SUITE_P(
    Startup, ConfigTypeMismatch,
    ::testing::Values(
        MismatchCase{
            "FractionalWidth", "window.width", {{"window.width", "800.5"}}, "expected integer", false},
        MismatchCase{"TextFov", "camera.fov", {{"camera.fov", "\"wide\""}}, "expected number", false},
        MismatchCase{"NoMusic",
                     "game_menu.background_music",
                     {{"game_menu.background_music", ""}},
                     "expected string",
                     true},
        MismatchCase{"DirectLevelWithoutFile",
                     "debug.levelFile",
                     {{"debug.loadIntoLevel", "true"}, {"debug.levelFile", ""}},
                     "expected string",
                     true}),
    [](const auto& info) { return info.param.name; });

struct GammaCase {
    std::string name;
    std::map<std::string, std::string> settings;
    // Each entry must be found after the one before it.
    std::vector<std::string> expected;  // in order
    // Each entry is searched in the whole output, case-sensitively, which is why WindowedOne lists
    // both "gamma" and "Gamma".
    std::vector<std::string> absent;
};

void PrintTo(const GammaCase& c, std::ostream* os) {
    *os << c.name;
}

class GammaBranch : public ::testing::TestWithParam<GammaCase> {};

TEST_P(GammaBranch, LogsWhatItDoes) {
    const GammaCase& c = GetParam();
    GameProcess game(gameConfig(c.settings));
    game.start();
    ASSERT_TRUE(game.waitForOutput("Enabling Vsync")) << game.output() << game.errors();
    closeAndExpectCleanExit(game);
    EXPECT_TRUE(containsInOrder(game.output(), c.expected)) << game.output();
    // One expectation per absent string, so a failure names which text appeared.
    for (const auto& text : c.absent) EXPECT_EQ(game.output().find(text), std::string::npos) << game.output();
}

// window.fullscreen gives a monitor index; 0 is the server's only monitor, so those cases go full
// screen.
INSTANTIATE_TEST_SUITE_P(
    Startup, GammaBranch,
    ::testing::Values(
        // Windowed, monitor gamma asked for: exactly 1 says nothing.
        GammaCase{"WindowedOne",
                  {{"window.useShaderGamma", "false"}, {"window.gamma", "1"}},
                  {"Enabling Vsync"},
                  {"gamma", "Gamma"}},
        GammaCase{"WindowedOtherThanOne",
                  {{"window.useShaderGamma", "false"}, {"window.gamma", "1.2"}},
                  {"[console] [critical] Can not set gamma value in windowed mode!",
                   "[console] [info] Function setScreenGamma will be used!"},
                  {"Setting Gamma"}},
        // Shader gamma: no monitor ramp, no complaint.
        GammaCase{
            "ShaderGamma", {{"window.gamma", "1.2"}}, {"Enabling Vsync"}, {"gamma value", "Setting Gamma"}},
        // Full screen: the monitor's ramp; an invalid value is refused and the game goes on.
        GammaCase{"FullScreenRamp",
                  {{"window.fullscreen", "0"}, {"window.useShaderGamma", "false"}, {"window.gamma", "1.2"}},
                  {"[Window] [info] Setting Gamma to 1.2"},
                  {"Invalid gamma"}},
        GammaCase{
            "FullScreenInvalid",
            {{"window.fullscreen", "0"}, {"window.useShaderGamma", "false"}, {"window.gamma", "0"}},
            {"[Window] [info] Setting Gamma to 0", "[Window] [error] (65540): Invalid gamma value 0.000000"},
            {}}),
    [](const auto& info) { return info.param.name; });

TEST(Startup, MonitorIndexThatNamesNoMonitorOpensADecoratedWindow) {
    // Index 1 is past the one monitor, so start-up logs the critical line and falls back to a
    // decorated window on "screen".
    GameProcess game(gameConfig({{"window.fullscreen", "1"}}));
    game.start();
    ASSERT_TRUE(game.waitForOutput("Enabling Vsync")) << game.output() << game.errors();
    EXPECT_TRUE(containsInOrder(game.output(),
                                {"[Window] [critical] Not enough Monitors connected to open at Monitor: 1",
                                 "[Window] [info] Monitor: screen"}))
        << game.output();
    closeAndExpectCleanExit(game);
    // Checked after the exit so every line the run wrote is searched.
    EXPECT_EQ(game.output().find("Resizing window"), std::string::npos)
        << "a full-screen window would resize";
}

// No music handle: the launch screen and shutdown have nothing to play or drop.
TEST(Startup, UnplayableMusicIsLoggedAndTheGameRunsOn) {
    // The file does not exist in the temporary tree; the game logs the failure and must still
    // close with code 0.
    GameProcess game(gameConfig({{"game_menu.background_music", "\"no-such-music.ogg\""}}));
    game.start();
    ASSERT_TRUE(game.waitForOutput("Unable to play sound file ../resources/audio/no-such-music.ogg"))
        << game.output() << game.errors();
    closeAndExpectCleanExit(game);
}

TEST(Startup, KeepsDrawingIntoTheWindowUntilClosed) {
    GameProcess game(gameConfig());
    game.start();
    ASSERT_TRUE(game.waitForOutput("Enabling Vsync")) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForWindow());
    // The 640x480 window sits at the top left of the 1280x720 screen.
    testing_support::Screenshot shot;
    // Up to 500 shots, stopping once a pixel inside the window (320,240) differs from one outside
    // it (1000,600).
    for (int i = 0; i < 500; ++i) {
        shot = game.screenshot();
        // A width of 0 marks a failed capture; at() is not called on it.
        if (shot.width && shot.at(320, 240) != shot.at(1000, 600)) break;
    }
    // Width 1280 shows a full-screen capture was taken at all, before the pixels are compared.
    ASSERT_EQ(shot.width, 1280);
    EXPECT_NE(shot.at(320, 240), shot.at(1000, 600)) << "nothing drawn into the window";
    // The game must still run after drawing, so the close below tests a live process.
    EXPECT_TRUE(game.running());
    closeAndExpectCleanExit(game);
}

}  // namespace
