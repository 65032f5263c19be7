// The game's window under what scripts and window managers do to it from outside: another
// client destroying it, resizes to any size and back, and the overlays laid out again
// for the new size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/scripted_player.h"
#include "tests/support/view_match.h"

namespace {

using testing_support::bestOffset;
using testing_support::GameProcess;
using testing_support::Grey;
using testing_support::grey;
using testing_support::Offset;
using testing_support::Screenshot;
using testing_support::ViewMatch;
using testing_support::waitForScreen;
using namespace std::chrono_literals;

// The view compared as the first-view test compares it.
constexpr int kWidth = ViewMatch::kWidth, kHeight = ViewMatch::kHeight;
constexpr int kShrink = ViewMatch::kShrink;
constexpr double kPixelsPerDegree = ViewMatch::kPixelsPerDegree;

std::string tutorialConfig() {
    return testing_support::screenSizedConfig(
        {{"debug.loadIntoLevel", "true"}, {"debug.levelFile", "\"tutorial.lua\""}});
}

// Resizes the game's window as a script or window manager would, and waits until the
// game has followed.
void resizeWindow(GameProcess& game, int width, int height) {
    const std::string line = "Resizing window to " + std::to_string(width) + "x" + std::to_string(height);
    const int before = game.countInOutput(line);
    game.xdotool(
        {"search", "--name", "Tollvane", "windowsize", std::to_string(width), std::to_string(height)});
    ASSERT_TRUE(game.waitForOutputCount(line, before + 1, 30s)) << line << "\n" << game.output();
}

// With TOLLVANE_WINDOW_TEST_DIR set, pictures are kept there for a look.
void keep(const Screenshot& shot, const std::string& name) {
    if (const char* dir = std::getenv("TOLLVANE_WINDOW_TEST_DIR"))
        shot.writePng(std::string(dir) + "/" + name + ".png");
}

// Mean grey difference over the lower corners, where the sword and the shield stand.
double cornerDifference(const Grey& reference, const Grey& view) {
    double sum = 0;
    int n = 0;
    for (int y = 560 / kShrink; y < kHeight / kShrink; ++y)
        for (int x = 0; x < reference.width; ++x) {
            if (x >= 340 / kShrink && x < 1100 / kShrink) continue;  // bars, text box
            sum += std::fabs(reference.at(x, y) - view.at(x, y));
            ++n;
        }
    return sum / n;
}

// Within the first-view test's tolerance: shifted by less than a degree, little left over;
// and the weapons where they were.
bool sameView(const Grey& reference, const Screenshot& shot, std::string* why = nullptr) {
    const Grey view = grey(shot);
    const Offset o = bestOffset(reference, view);
    const double limit = kPixelsPerDegree / kShrink;
    const double corners = cornerDifference(reference, view);
    if (why)
        *why = "shifted by " + std::to_string(o.dx) + ", " + std::to_string(o.dy) + " (limit " +
               std::to_string(limit) + "), difference " + std::to_string(o.difference) +
               " (limit 12), corners " + std::to_string(corners) + " (limit 12)";
    return std::abs(o.dx) <= limit && std::abs(o.dy) <= limit && o.difference < 12.0 && corners < 12.0;
}

// The player has landed and stands still once the picture stops changing.
Screenshot steadyView(GameProcess& game) {
    // Each look on a frame drawn after the last one (the level has the pointer: see
    // ScriptedPlayer::settle), some game time later.
    testing_support::ScriptedPlayer player(game);
    Screenshot last = game.screenshot();
    const bool settled = game.waitUntil(
        [&] {
            std::this_thread::sleep_for(200ms);
            if (!player.settle()) return false;
            Screenshot next = game.screenshot();
            const bool same =
                sameView(grey(last), next) && bestOffset(grey(last), grey(next)).difference < 2.0;
            last = std::move(next);
            return same;
        },
        20s, "a steady view", 0ms);
    if (!settled) ADD_FAILURE() << "the view never settled";
    return last;
}

// A round trip through any size leaves the view as it was: the camera has not turned and
// the weapons are drawn where they were, with no mouse input at all.
TEST(WindowResize, RoundTripsThroughAnySizeLeaveTheViewAsItWas) {
    GameProcess game(tutorialConfig());
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForLoads(1)) << game.output() << game.errors();
    const Screenshot reference = steadyView(game);
    keep(reference, "reference");
    const Grey ref = grey(reference);
    for (auto [w, h] : {std::pair{1, 1}, std::pair{800, 600}, std::pair{1, 1}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        resizeWindow(game, w, h);
        // Some time at that size: X moves the captured pointer into the shrunk window.
        std::this_thread::sleep_for(1000ms);
        resizeWindow(game, kWidth, kHeight);
        waitForScreen(
            game, [&](const Screenshot& s) { return sameView(ref, s); }, 10s);
        const Screenshot back = game.screenshot();
        std::string why;
        EXPECT_TRUE(sameView(ref, back, &why)) << "back from " << size << ": " << why;
        if (::testing::Test::HasFailure())
            back.writePng(::testing::TempDir() + "window-back-from-" + size + ".png");
    }
    game.closeWindow();
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
}

// The white pixels of the "Paused" text in the band where a window of width x height
// should show it (its baseline 32 pixels above a quarter of the height): how many, and
// their mean column. Clouds and the menu's headings are not this white.
struct Text {
    int pixels = 0;
    double middle = -1;
};

Text pausedText(const Screenshot& s, int width, int height) {
    const int baseline = height / 4 - 32;
    Text t;
    double sum = 0;
    for (int y = std::max(0, baseline - 55); y <= baseline + 5; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = s.at(x, y);
            if (p[0] >= 252 && p[1] >= 252 && p[2] >= 252) {
                ++t.pixels;
                sum += x;
            }
        }
    if (t.pixels > 0) t.middle = sum / t.pixels;
    return t;
}

// Paused, then resized: the label is laid out again for every size, centred a quarter of
// the way down.
TEST(WindowResize, ThePausedLabelIsLaidOutAgainForEverySize) {
    GameProcess game(tutorialConfig());
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForLoads(1)) << game.output() << game.errors();
    game.key("Escape");
    auto placedFor = [](int w, int h, int pixels) {
        return [=](const Screenshot& s) {
            const Text t = pausedText(s, w, h);
            return t.pixels > pixels * 0.85 && t.pixels < pixels * 1.15 && std::abs(t.middle - w / 2.0) <= 5;
        };
    };
    ASSERT_TRUE(waitForScreen(game, placedFor(kWidth, kHeight, 1500))) << "the pause shows its label";
    const int pixels = pausedText(game.screenshot(), kWidth, kHeight).pixels;
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1000, 700}, std::pair{kWidth, kHeight}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        resizeWindow(game, w, h);
        const bool placed = waitForScreen(game, placedFor(w, h, pixels), 10s);
        const Screenshot shot = game.screenshot();
        const Text t = pausedText(shot, w, h);
        EXPECT_TRUE(placed) << size << ": " << t.pixels << " white pixels (" << pixels
                            << " wanted) about column " << t.middle << " (" << w / 2
                            << " wanted) where the label belongs";
        if (!placed) shot.writePng(::testing::TempDir() + "window-paused-" + size + ".png");
    }
    game.closeWindow();
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
}

// `xdotool windowclose`, a script's usual way to close a window, destroys it: the game
// ends as a close ends it, and the failing requests on the lost window are not logged on
// every frame.
TEST(WindowClose, AWindowDestroyedByAnotherClientEndsTheGameWithExitCodeZero) {
    GameProcess game(tutorialConfig());
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForLoads(1)) << game.output() << game.errors();
    game.xdotool({"search", "--name", "Tollvane", "windowclose"});
    EXPECT_EQ(game.waitForExit(30s), std::optional<int>(0)) << game.output() << game.errors();
    EXPECT_EQ(game.countInOutput("The window was destroyed from outside; closing"), 1) << game.output();
    EXPECT_LT(game.countInOutput("X error"), 10) << game.output();
}

// Whether the view stays as it was for a while (a jump lifts it for more than a second).
bool viewStaysFor(GameProcess& game, const Grey& reference, std::chrono::milliseconds time,
                  std::string* why) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        if (!sameView(reference, game.screenshot(), why)) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Space tapped while the level is paused, held down or as one quick press and release,
// does not jump when play resumes; Space still held when play resumes does.
TEST(PausedKeys, ATapWhilePausedNeverActsAndAKeyHeldOnResumeDoes) {
    GameProcess game(tutorialConfig());
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForLoads(1)) << game.output() << game.errors();
    const Grey reference = grey(steadyView(game));
    auto pauseShown = [](const Screenshot& s) { return pausedText(s, kWidth, kHeight).pixels > 1000; };
    auto toggle = [&](bool paused) {
        game.key("Escape");
        ASSERT_TRUE(waitForScreen(game, [&](const Screenshot& s) { return pauseShown(s) == paused; }))
            << (paused ? "paused" : "resumed");
    };

    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "a press and release delivered together" : "a tap of 100 ms");
        toggle(true);
        if (quick)
            game.xdotool({"key", "space"});
        else
            game.key("space");
        toggle(false);
        std::string why;
        EXPECT_TRUE(viewStaysFor(game, reference, 2500ms, &why)) << "the player jumped: " << why;
    }

    toggle(true);
    game.xdotool({"keydown", "space"});
    toggle(false);
    std::string why;
    EXPECT_FALSE(viewStaysFor(game, reference, 3000ms, &why)) << "Space held on resume jumps";
    game.xdotool({"keyup", "space"});
    game.closeWindow();
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
}

}  // namespace
