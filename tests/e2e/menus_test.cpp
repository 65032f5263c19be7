// Through the menus as a new player goes: the launch screen, "Play" (a quick click, its
// press and release in one poll), a level of the shipped index, the pause menu's "Back
// to main Menu", and "Play" again. With TOLLVANE_SCREENSHOT_DIR set, the launch screen
// and the level selection are saved there as PNG files for the README.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/game_process.h"

namespace {

using testing_support::GameProcess;
using testing_support::Screenshot;
using testing_support::waitForScreen;
using namespace std::chrono_literals;

// Screen pixels at 1280 x 720 (window = screen). The main menu at (515, 170): "Play" on
// 174-215; the level selection at (515, 190): its title bar, then rows of 25 + 4 pixels;
// the pause menu at (515, 170): "Back to main Menu" on 505-530.
constexpr int kPlayX = 640, kPlayY = 194;
constexpr int kLevelX = 640, kFirstLevelY = 248;
constexpr int kBackToMainX = 640, kBackToMainY = 517;

// Dark glyph pixels of the title, centred above the menu, and the translucent "Play" bar.
bool launchScreenShown(const Screenshot& s) {
    int dark = 0;
    for (int y = 70; y < 135; ++y)
        for (int x = 440; x < 840; ++x) dark += s.at(x, y)[0] < 50;
    return dark > 500 && s.at(525, 182)[0] + 30 < s.at(505, 182)[0];
}

// The level selection's title bar, nuklear's header grey.
bool levelSelectionShown(const Screenshot& s) {
    const auto header = s.at(700, 200);
    return std::abs(header[0] - 40) <= 4 && std::abs(header[2] - 40) <= 4;
}

// The pause menu's title bar at (515, 170).
bool pauseMenuShown(const Screenshot& s) {
    const auto header = s.at(700, 180);
    return std::abs(header[0] - 40) <= 4 && std::abs(header[2] - 40) <= 4 && !launchScreenShown(s);
}

void saveForDocs(const Screenshot& shot, const std::string& name) {
    if (const char* dir = std::getenv("TOLLVANE_SCREENSHOT_DIR")) {
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(shot.writePng(std::filesystem::path(dir) / name)) << name;
    }
}

// The rows of the buttons (y from, to): the main menu's, and the level selection's for the
// shipped index.
struct Rows {
    int from, to;
};
const std::vector<Rows> kMainMenuButtons = {{174, 215}, {219, 260}, {442, 483}};
const std::vector<Rows> kLevelButtons = {{236, 261}, {265, 290}, {294, 319}};

// None of the buttons shows the hover colour (opaque 40, 40, 40) near its left end, clear
// of its text. (Between and below them the translucent windows show the marble through.)
bool noButtonHovered(const Screenshot& s, const std::vector<Rows>& buttons) {
    constexpr int kX = 530;
    for (const Rows& b : buttons) {
        int hover = 0;
        for (int y = b.from; y <= b.to; ++y) {
            const auto p = s.at(kX, y);
            hover += std::abs(p[0] - 40) <= 1 && std::abs(p[1] - 40) <= 1 && std::abs(p[2] - 40) <= 1;
        }
        if (hover * 10 >= (b.to - b.from + 1) * 9) return false;
    }
    return true;
}

// xdotool's click: the press and the release arrive together, between two polls.
void quickClick(GameProcess& game, int x, int y) {
    testing_support::pointAt(game, x, y);
    ASSERT_EQ(std::system(("DISPLAY=" + game.display() + " xdotool click 1").c_str()), 0);
}

void clickAt(GameProcess& game, int x, int y) {
    testing_support::pointAt(game, x, y);
    game.click();
}

TEST(Menus, PlayALevelLeaveItForTheLaunchScreenAndPlayAgain) {
    GameProcess game(testing_support::screenSizedConfig());
    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(waitForScreen(game, launchScreenShown)) << game.output();
    game.moveMouse(1100, 650);  // off the menu, for the picture
    ASSERT_TRUE(waitForScreen(game, [](const Screenshot& s) {
        return launchScreenShown(s) && noButtonHovered(s, kMainMenuButtons);
    })) << "a button stays lit with the pointer away";
    saveForDocs(game.screenshot(), "launch-screen.png");

    quickClick(game, kPlayX, kPlayY);
    ASSERT_TRUE(waitForScreen(game, levelSelectionShown, 10s)) << "a quick click on \"Play\" opened nothing";
    game.moveMouse(1100, 650);
    ASSERT_TRUE(waitForScreen(game, [](const Screenshot& s) {
        return levelSelectionShown(s) && noButtonHovered(s, kLevelButtons);
    })) << "a button stays lit with the pointer away";
    saveForDocs(game.screenshot(), "level-selection.png");

    // "1 - Tutorial", the first button of the shipped index.
    clickAt(game, kLevelX, kFirstLevelY);
    ASSERT_TRUE(game.waitForLoads(1)) << game.output() << game.errors();
    EXPECT_TRUE(game.waitForOutput("Loading file ../resources/level/tutorial.lua")) << game.output();
    // The level's first frames show its opening text.
    ASSERT_TRUE(game.waitForOutput("Show Text: Welcome!")) << game.output();
    EXPECT_TRUE(waitForScreen(game, [](const Screenshot& s) { return !launchScreenShown(s); }, 20s))
        << "the launch screen is hidden while the level runs";

    game.key("Escape");
    ASSERT_TRUE(waitForScreen(game, pauseMenuShown, 20s)) << "Escape opened the pause menu";
    clickAt(game, kBackToMainX, kBackToMainY);
    ASSERT_TRUE(waitForScreen(game, launchScreenShown, 20s)) << "the launch screen is back";

    clickAt(game, kPlayX, kPlayY);
    ASSERT_TRUE(waitForScreen(game, levelSelectionShown, 10s));
    clickAt(game, kLevelX, kFirstLevelY + 29);  // "2 - Arena"
    ASSERT_TRUE(game.waitForLoads(2)) << game.output() << game.errors();
    EXPECT_TRUE(game.waitForOutput("Loading file ../resources/level/arena.lua")) << game.output();

    if (::testing::Test::HasFailure()) game.screenshot().writePng(::testing::TempDir() + "menus.png");
    game.closeWindow();
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
}

}  // namespace
