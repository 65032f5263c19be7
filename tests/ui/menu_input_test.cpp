// Clicks as the X server delivers them, through the window's polling and the shared
// context's input step: quick clicks, presses that began before a window opened, and
// the level-finished window with the script's text box.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "game/level.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/launch_fixture.h"
#include "ui/text_box_window.h"

namespace {

using ui_testing::LaunchTest;

// "Play again" in the level-finished window at (502, 200).
constexpr int kPlayAgainX = 634, kPlayAgainY = 220;

class MenuInputTest : public LaunchTest {
protected:
    std::shared_ptr<Level> loadedLevel() {
        auto level = std::make_shared<Level>(scripts.write("level.lua", ui_testing::kMinimalLevel));
        currentLevel = level;
        level->load(window.get());
        return level;
    }
    // One pass of the main loop for the shared context: input, then the draw, then the poll.
    void pass() {
        uiContext->handleInput();
        uiContext->draw(window->getProjection(), 1.0f);
        glfwPollEvents();
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) pass();
    }
    void placeCursor(int x, int y) {
        glfwSetCursorPos(window->getGlfwWindow(), x, y);
        glfwPollEvents();
    }
    // xdotool's click sends the press and the release together: both arrive in one poll.
    void quickClick() {
        const unsigned before = window->mousePressCount(GLFW_MOUSE_BUTTON_LEFT);
        ASSERT_EQ(std::system("xdotool click 1"), 0);
        for (int i = 0; i < 200 && window->mousePressCount(GLFW_MOUSE_BUTTON_LEFT) == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            glfwPollEvents();
        }
        ASSERT_EQ(window->mousePressCount(GLFW_MOUSE_BUTTON_LEFT), before + 1);
        ASSERT_EQ(glfwGetMouseButton(window->getGlfwWindow(), GLFW_MOUSE_BUTTON_LEFT), GLFW_RELEASE);
    }

    testing_support::TempDir scripts{"menu-input"};
};

TEST_F(MenuInputTest, AQuickClickFiresItsButtonOnce) {
    auto level = loadedLevel();
    showMenu(MenuId::BackToMenuWindow, true);
    placeCursor(kPlayAgainX, kPlayAgainY);
    passes(3);
    engine.played.clear();

    quickClick();
    passes(3);
    EXPECT_EQ(appState, AppState::RestartLevel);
    EXPECT_EQ(engine.played.size(), 1u);
    EXPECT_EQ(currentMenu, MenuId::None);
}

// A sword swing in flight when the level ends: held, or pressed and released in the
// poll before the window opened. Neither clicks it; a press after it opened does.
TEST_F(MenuInputTest, APressThatBeganBeforeTheFinishedWindowOpenedNeverClicksIt) {
    auto level = loadedLevel();
    placeCursor(kPlayAgainX, kPlayAgainY);

    pressButton(kPlayAgainX, kPlayAgainY);
    showMenu(MenuId::BackToMenuWindow, true);
    passes(3);
    releaseButton();
    passes(3);
    EXPECT_EQ(appState, AppState::MainMenu) << "the held press clicked";
    EXPECT_EQ(currentMenu, MenuId::BackToMenuWindow);
    closeMenu(false);

    quickClick();
    showMenu(MenuId::BackToMenuWindow, true);
    passes(3);
    EXPECT_EQ(appState, AppState::MainMenu) << "the quick click before the window clicked it";
    EXPECT_EQ(currentMenu, MenuId::BackToMenuWindow);

    quickClick();
    passes(3);
    EXPECT_EQ(appState, AppState::RestartLevel);
}

// The text box turns the mouse off; the level-finished window works whichever of the
// two a script opens first (its victory or lost may open the box after the window).
TEST_F(MenuInputTest, TheFinishedWindowIsClickableWithTheTextBoxOpenedBeforeOrAfterIt) {
    auto level = loadedLevel();
    placeCursor(kPlayAgainX, kPlayAgainY);
    for (bool boxFirst : {true, false}) {
        appState = AppState::Playing;
        auto* box = static_cast<TextBoxWindow*>(menus.at(MenuId::TextBoxWindow).get());
        box->setText("A word from the script");
        if (boxFirst) showMenu(MenuId::TextBoxWindow, false);
        showMenu(MenuId::BackToMenuWindow, true);
        if (!boxFirst) showMenu(MenuId::TextBoxWindow, false);
        passes(3);
        quickClick();
        passes(3);
        EXPECT_EQ(appState, AppState::RestartLevel) << (boxFirst ? "box first" : "box after");
        EXPECT_FALSE(uiContext->mouseInputDisabled);
        closeMenu(false);
    }
}

// The box takes the mouse once Escape opened the pause menu over it; a click on it must
// not bring it in front of the menu, where it would cover "Exit Game".
TEST_F(MenuInputTest, AClickOnTheTextBoxLeavesItBehindThePauseMenu) {
    auto level = loadedLevel();
    static_cast<TextBoxWindow*>(menus.at(MenuId::TextBoxWindow).get())->setText("Read me");
    showMenu(MenuId::TextBoxWindow, false);
    window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    ASSERT_EQ(currentMenu, MenuId::GameMenu);
    ASSERT_FALSE(uiContext->mouseInputDisabled);

    // The box at (390, 523), beside the pause menu; then "Exit Game", on 554-579 where
    // the two overlap.
    for (int y : {560, 566}) {
        const int x = y == 560 ? 420 : 640;
        for (bool down : {false, true, false}) frame(*uiContext, {double(x), double(y), down});
    }
    EXPECT_FALSE(window->isOpen()) << "the click on \"Exit Game\" reached the box";
}

}  // namespace
