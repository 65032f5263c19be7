// The real program starts on the launch screen and is worked from its main menu.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

const std::string kConfig = testing_support::screenSizedConfig();

// Screen pixels (window = screen at 1280 x 720). The main menu stands at (515, 170):
// "Play" on 174-215, "Settings" on 219-260, "Exit Game" on 443-484.
constexpr int kButtonX = 525;
constexpr int kSettingsY = 239, kExitY = 463;
constexpr int kPlayTopY = 182;  // the strip of "Play" above where the settings window begins
// The settings window at (515, 190): its title bar and its "Back" button.
constexpr int kSettingsHeaderX = 700, kSettingsHeaderY = 200;
constexpr int kBackX = 630, kBackY = 501;

// Dark glyph pixels of the title, centred above the menu.
int titlePixels(const Screenshot& s) {
    int dark = 0;
    for (int y = 70; y < 135; ++y)
        for (int x = 440; x < 840; ++x) dark += s.at(x, y)[0] < 50;
    return dark;
}

// A main-menu button is a translucent dark bar over the lighter marble on its left.
bool buttonAt(const Screenshot& s, int y) {
    return s.at(kButtonX, y)[0] + 30 < s.at(kButtonX - 20, y)[0];
}

bool launchScreenShown(const Screenshot& s) {
    return titlePixels(s) > 500 && buttonAt(s, kPlayTopY) && buttonAt(s, kSettingsY) && buttonAt(s, kExitY);
}

bool settingsShown(const Screenshot& s) {
    auto header = s.at(kSettingsHeaderX, kSettingsHeaderY);
    return std::abs(header[0] - 40) <= 4 && std::abs(header[2] - 40) <= 4;
}

class LaunchScreenE2E : public ::testing::Test {
protected:
    void SetUp() override {
        game.start();
        ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
        ASSERT_TRUE(waitForScreen(game, launchScreenShown)) << game.output();
    }
    void TearDown() override {
        if (HasFailure()) game.screenshot().writePng(game.root() / "launch.png");
        if (!game.running()) return;
        game.closeWindow();
        EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
    }
    void clickAt(int x, int y) {
        game.moveMouse(x, y);
        std::this_thread::sleep_for(100ms);
        game.click();
    }

    GameProcess game{kConfig};
};

TEST_F(LaunchScreenE2E, SettingsOpenOverTheBackdropAndBackReturnsToTheMainMenu) {
    clickAt(kButtonX, kSettingsY);
    ASSERT_TRUE(waitForScreen(game, settingsShown)) << game.output();
    const Screenshot shot = game.screenshot();
    EXPECT_GT(titlePixels(shot), 500) << "the title stays";
    EXPECT_FALSE(buttonAt(shot, kPlayTopY)) << "the main menu is not drawn";

    clickAt(kBackX, kBackY);
    EXPECT_TRUE(waitForScreen(game, launchScreenShown)) << game.output();
    EXPECT_FALSE(settingsShown(game.screenshot()));
}

TEST_F(LaunchScreenE2E, ExitGameEndsTheProgramCleanly) {
    clickAt(kButtonX, kExitY);
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
}

// Loading straight into a level never shows the launch screen; the level is loaded on
// the first pass, so Escape (ignored until the load ends) opens its pause menu.
TEST(LaunchScreenDirectLevel, NeverShownWhenLoadingIntoALevel) {
    GameProcess game(testing_support::screenSizedConfig({{"debug.loadIntoLevel", "true"}}));
    // A sky, the player and one far enemy.
    writeGreySky(game);
    game.writeFile("resources/level/tutorial.lua", testing_support::kRunningLevel);

    game.start();
    ASSERT_TRUE(game.waitForWindow()) << game.output() << game.errors();
    ASSERT_TRUE(game.waitForOutput("Loading directly into Level: tutorial.lua")) << game.output();
    // The pause menu's body, dark over the grey clear colour.
    const auto paused = [](const Screenshot& s) {
        auto body = s.at(kButtonX, 300);
        return body[0] < 30 && body[2] < 30;
    };
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        game.key("Escape");
        shown = waitForScreen(game, paused, 2s);
    }
    ASSERT_TRUE(shown) << game.output();
    EXPECT_EQ(titlePixels(game.screenshot()), 0) << "no title, no backdrop";
    game.closeWindow();
    EXPECT_EQ(game.waitForExit(), std::optional<int>(0)) << game.output() << game.errors();
}

}  // namespace
