// The GUI keys of the real program: F1 help window, F2 frame-rate overlay, F11 shader reload.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/game_process.h"
#include "tests/support/test_levels.h"

namespace {

using testing_support::GameProcess;
using testing_support::Screenshot;
using testing_support::waitForScreen;
using testing_support::writeGreySky;
using namespace std::chrono_literals;

const std::string kConfig = testing_support::screenSizedConfig(
    {{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"ui_keys.lua\""}});

// Pixels the test looks at (window = screen at 1280 x 720). The keys are pressed in a
// level: on the launch screen its backdrop covers the frame-rate overlay.
constexpr int kHelpTitleY = 160;                           // the help window's title bar,
constexpr int kHelpTitleFromX = 600, kHelpTitleToX = 775;  // right of its title
constexpr int kHelpBodyY = 545;                            // inside it, below its rows
constexpr int kHelpBodyFromX = 510, kHelpBodyToX = 760;

bool near(std::array<std::uint8_t, 3> pixel, int r, int g, int b, int tolerance = 4) {
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance &&
           std::abs(pixel[2] - b) <= tolerance;
}

// The help window: an opaque header of nuklear's header colour and a dark body (15,
// 15, 15 at alpha 215), whatever lies behind it.
bool helpShown(const Screenshot& shot) {
    for (int x = kHelpTitleFromX; x <= kHelpTitleToX; x += 5)
        if (!near(shot.at(x, kHelpTitleY), 40, 40, 40)) return false;
    for (int x = kHelpBodyFromX; x <= kHelpBodyToX; x += 10)
        if (shot.at(x, kHelpBodyY)[0] > 60) return false;
    return true;
}

bool helpHidden(const Screenshot& shot) {
    for (int x = kHelpTitleFromX; x <= kHelpTitleToX; x += 5)
        if (!near(shot.at(x, kHelpTitleY), 40, 40, 40)) return true;
    return false;
}

// Pixels of the overlay's top-left corner that differ clearly from the same corner of
// an earlier screenshot: its bright text over whatever is drawn there.
int overlayTextPixels(const Screenshot& shot, const Screenshot& before) {
    int changed = 0;
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 300; ++x) changed += std::abs(shot.at(x, y)[0] - before.at(x, y)[0]) > 40;
    return changed;
}

// True while some client (the game, in GLFW's disabled cursor mode) holds the pointer.
bool pointerGrabbed(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    const int result = XGrabPointer(x, DefaultRootWindow(x), False, 0, GrabModeAsync, GrabModeAsync, None,
                                    None, CurrentTime);
    if (result == GrabSuccess) XUngrabPointer(x, CurrentTime);
    XCloseDisplay(x);
    return result == AlreadyGrabbed;
}

bool waitForGrab(GameProcess& game, bool grabbed) {
    return game.waitUntil([&] { return pointerGrabbed(game.display()) == grabbed; }, 10s,
                          grabbed ? "the pointer grabbed" : "the pointer free", 100ms);
}

class UiKeys : public ::testing::Test {
protected:
    void SetUp() override {
        game.writeFile("resources/level/ui_keys.lua", testing_support::kRunningLevel);
        writeGreySky(game);
        game.start();
        ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
        // Logged once the marble exists and the window has been focused.
        ASSERT_TRUE(game.waitForOutput("Loading directly into Level: ui_keys.lua")) << game.output();
        // Keys pressed while the level loads are dropped (the load draws frames, so it polls).
        ASSERT_TRUE(game.waitForOutput("Level loaded in", 120s)) << game.output();
        ASSERT_TRUE(waitForScreen(game, helpHidden)) << game.output();
    }
    void TearDown() override {
        if (!game.running()) return;
        game.closeWindow();
        auto code = game.waitForExit();
        EXPECT_EQ(code, std::optional<int>(0)) << game.output() << game.errors();
    }

    GameProcess game{kConfig};
};

TEST_F(UiKeys, F1OpensAndClosesTheHelpWindow) {
    EXPECT_TRUE(waitForGrab(game, true)) << "a level is played with the cursor captured";
    game.key("F1");
    ASSERT_TRUE(waitForScreen(game, helpShown)) << game.output();
    EXPECT_TRUE(waitForGrab(game, false)) << "the cursor is free over the help window";

    game.key("F1");
    ASSERT_TRUE(waitForScreen(game, helpHidden));
    EXPECT_TRUE(waitForGrab(game, true)) << "closing it captures the cursor";

    game.key("F1");
    ASSERT_TRUE(waitForScreen(game, helpShown));
    EXPECT_TRUE(waitForGrab(game, false));
    if (::testing::Test::HasFailure()) game.screenshot().writePng(game.root() / "help.png");
}

TEST_F(UiKeys, F2ShowsTheFrameRateOverlay) {
    const Screenshot before = game.screenshot();
    ASSERT_GT(before.width, 0);
    game.key("F2");
    EXPECT_TRUE(waitForScreen(game, [&](const Screenshot& s) { return overlayTextPixels(s, before) > 100; }));
    game.key("F2");
    EXPECT_TRUE(waitForScreen(game, [&](const Screenshot& s) { return overlayTextPixels(s, before) == 0; }));
}

TEST_F(UiKeys, F11RebuildsEveryShaderAndDrawingGoesOn) {
    game.key("F11");
    ASSERT_TRUE(game.waitForOutput("Recompiling Shader (../resources/shader/nuklear.vert")) << game.output();
    EXPECT_TRUE(game.waitForOutput("Recompiling Shader (../resources/shader/font.vert")) << game.output();
    // Menus and text still draw with the rebuilt programs.
    game.key("F1");
    EXPECT_TRUE(waitForScreen(game, helpShown)) << game.output();
    const Screenshot before = game.screenshot();
    ASSERT_GT(before.width, 0);
    game.key("F2");
    EXPECT_TRUE(waitForScreen(game, [&](const Screenshot& s) { return overlayTextPixels(s, before) > 100; }));
    EXPECT_EQ(game.output().find("[Shader] [error]"), std::string::npos) << game.output();
    EXPECT_EQ(game.output().find("[DebugHUD] [error]"), std::string::npos) << game.output();
}

}  // namespace
