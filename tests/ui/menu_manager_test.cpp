#include "ui/menu_manager.h"

#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/level.h"
#include "sound/irrklang.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "ui/back_to_menu_window.h"
#include "ui/debug_text_hud.h"
#include "ui/game_menu.h"
#include "ui/help_menu.h"
#include "ui/level_select_menu.h"
#include "ui/settings_menu.h"
#include "ui/text_box_window.h"

namespace {

using ui_testing::UiTest;

constexpr int kF1 = GLFW_KEY_F1;

class MenuManagerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        initUi(window.get());
    }

    std::shared_ptr<NuklearWidget> menu(MenuId id) { return menus.at(id); }
    std::vector<NuklearWidget*> activeList() {
        std::vector<NuklearWidget*> list;
        for (const auto& widget : uiContext->widgets) list.push_back(widget.get());
        return list;
    }
    // A level as the level selection makes it, then loaded.
    std::shared_ptr<Level> loadedLevel() {
        auto level = std::make_shared<Level>(scripts.write("level.lua", ui_testing::kMinimalLevel));
        currentLevel = level;
        level->load(window.get());
        return level;
    }
    void draw(MouseSample mouse = {}) { frame(*uiContext, mouse); }

    testing_support::TempDir scripts{"ui-levels"};
};

TEST_F(MenuManagerTest, InitMakesTheContextOverlayAndWindows) {
    EXPECT_EQ(uiWindow, window.get());
    ASSERT_TRUE(uiContext);
    ASSERT_TRUE(debugTextHud);
    EXPECT_TRUE(menus.count(MenuId::HelpMenu));
    EXPECT_TRUE(menus.count(MenuId::BackToMenuWindow));
    EXPECT_TRUE(menus.count(MenuId::TextBoxWindow));
    EXPECT_EQ(currentMenu, MenuId::None);
    const auto& overlays = window->getWidgets();
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_EQ(overlays[0].get(), static_cast<Widget*>(debugTextHud.get()));
    EXPECT_EQ(overlays[1].get(), static_cast<Widget*>(uiContext.get()));

    shutdownUi();
    EXPECT_EQ(uiWindow, nullptr);
    EXPECT_FALSE(uiContext);
    EXPECT_TRUE(menus.empty());
    EXPECT_FALSE(debugTextHud);
}

// Closing the game with menus open: the context and every menu go with shutdownUi.
TEST_F(MenuManagerTest, ShutdownWithMenusOpenFreesTheContextAndTheMenus) {
    auto level = loadedLevel();
    showMenu(MenuId::TextBoxWindow, false);
    showMenu(MenuId::GameMenu, true);
    showMenu(MenuId::HelpMenu, true);
    draw();
    std::weak_ptr<NuklearContext> context = uiContext;
    std::vector<std::weak_ptr<NuklearWidget>> open;
    for (const auto& widget : uiContext->widgets) open.push_back(widget);
    ASSERT_EQ(open.size(), 3u);
    window->removeWidget(uiContext);  // the window's overlays would hold it until the window goes
    currentLevel.reset();
    level.reset();

    shutdownUi();
    EXPECT_TRUE(context.expired());
    for (const auto& widget : open) EXPECT_TRUE(widget.expired());
}

TEST_F(MenuManagerTest, ShowCloseAndToggleSwitchTheListAndCursor) {
    window->disableCursor();
    showMenu(MenuId::HelpMenu, true);
    EXPECT_EQ(currentMenu, MenuId::HelpMenu);
    EXPECT_EQ(activeList(), std::vector<NuklearWidget*>{menu(MenuId::HelpMenu).get()});
    EXPECT_TRUE(uiContext->visible);
    EXPECT_TRUE(menu(MenuId::HelpMenu)->visible);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL);

    closeMenu(true);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_TRUE(uiContext->widgets.empty());
    EXPECT_FALSE(uiContext->visible);
    EXPECT_FALSE(menu(MenuId::HelpMenu)->visible);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED);

    // Nothing open: not even the cursor changes.
    window->enableCursor();
    closeMenu(true);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL);

    // The text box opens without touching the cursor.
    window->disableCursor();
    showMenu(MenuId::TextBoxWindow, false);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED);
    closeMenu(false);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED);

    toggleMenu(MenuId::HelpMenu, true);
    EXPECT_EQ(currentMenu, MenuId::HelpMenu);
    toggleMenu(MenuId::HelpMenu, true);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED);
}

TEST_F(MenuManagerTest, AMenuOpenedOverAnotherIsAppendedAndOnlyItIsHidden) {
    auto level = loadedLevel();
    showMenu(MenuId::TextBoxWindow, false);
    EXPECT_TRUE(uiContext->mouseInputDisabled);

    // Escape over the text box: the pause menu joins it and the mouse works again.
    window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::GameMenu);
    EXPECT_EQ(activeList(),
              (std::vector<NuklearWidget*>{menu(MenuId::TextBoxWindow).get(), menu(MenuId::GameMenu).get()}));
    EXPECT_FALSE(uiContext->mouseInputDisabled);
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Paused));

    // Closing tells only the pause menu; its hide resumes the level.
    uiContext->mouseInputDisabled = true;
    closeMenu(true);
    EXPECT_TRUE(uiContext->widgets.empty());
    EXPECT_TRUE(uiContext->mouseInputDisabled) << "the text box was not told";
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));

    // An id without a window changes nothing.
    showMenu(MenuId::SettingsMenu, true);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_FALSE(menus.count(MenuId::SettingsMenu));
}

TEST_F(MenuManagerTest, EscapeTwiceOpensAndClosesThePauseMenu) {
    auto level = loadedLevel();
    window->disableCursor();
    window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    EXPECT_EQ(currentMenu, MenuId::None);
    window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::GameMenu);
    EXPECT_EQ(level->message, "Paused");
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL);
    window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_EQ(level->message, "");
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED);

    // Over the level-finished window, Escape opens the pause menu in addition.
    showMenu(MenuId::BackToMenuWindow, true);
    window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::GameMenu);
    EXPECT_EQ(activeList(), (std::vector<NuklearWidget*>{menu(MenuId::BackToMenuWindow).get(),
                                                         menu(MenuId::GameMenu).get()}));
}

TEST_F(MenuManagerTest, HelpKeyActsOnF1ReleaseOnly) {
    struct Case {
        int key, action;
    };
    const Case ignored[] = {
        {kF1, GLFW_PRESS}, {kF1, GLFW_REPEAT}, {GLFW_KEY_F2, GLFW_RELEASE}, {GLFW_KEY_ESCAPE, GLFW_RELEASE}};
    for (const Case& c : ignored) {
        onHelpKey(c.key, 0, c.action, 0);
        EXPECT_EQ(currentMenu, MenuId::None) << c.key << " " << c.action;
    }
    // Through the window's key table, as GLFW delivers it.
    window->onKey(window->getGlfwWindow(), kF1, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::HelpMenu);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL);
    window->onKey(window->getGlfwWindow(), kF1, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL) << "no level: the launch screen keeps the cursor free";
}

// F1 over the level selection or the settings on the launch screen closes them, but the
// cursor stays free, or the main menu would take no mouse and only closing the window
// would get out.
TEST_F(MenuManagerTest, HelpKeyOnTheLaunchScreenLeavesTheCursorFree) {
    menus[MenuId::SettingsMenu] = std::make_shared<SettingsMenu>(uiContext);
    menus[MenuId::LevelSelectMenu] =
        std::make_shared<LevelSelectMenu>(uiContext, scripts.write("index.lua", "levels = {}"));
    for (MenuId id : {MenuId::SettingsMenu, MenuId::LevelSelectMenu, MenuId::HelpMenu}) {
        showMenu(id, true);
        onHelpKey(kF1, 0, GLFW_RELEASE, 0);
        EXPECT_EQ(currentMenu, MenuId::None) << static_cast<int>(id);
        EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL) << static_cast<int>(id);
    }
}

TEST_F(MenuManagerTest, HelpKeyPausesAndResumesTheLevelAroundTheHelpWindow) {
    auto level = loadedLevel();
    ASSERT_EQ(uiLevel, level.get());
    onHelpKey(kF1, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::HelpMenu);
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Paused));
    EXPECT_EQ(level->message, "Paused");
    onHelpKey(kF1, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));
    EXPECT_EQ(level->message, "");

    // Over the pause menu, F1 closes it (its hide resumes) and resumes again.
    window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    ASSERT_EQ(currentMenu, MenuId::GameMenu);
    onHelpKey(kF1, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED);
}

TEST_F(MenuManagerTest, MenuKeysWaitUntilTheLevelHasLoaded) {
    auto level = std::make_shared<Level>(scripts.write("level.lua", ui_testing::kMinimalLevel));
    currentLevel = level;
    onHelpKey(kF1, 0, GLFW_RELEASE, 0);
    window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::None);
    level->load(window.get());
    onHelpKey(kF1, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(currentMenu, MenuId::HelpMenu);
}

// Counts the frames the shared context builds: one per input step.
class CountingWidget final : public NuklearWidget {
public:
    void render() override { ++renders; }
    void resize(float, float) override {}
    void show() override {}
    void hide() override {}
    int renders = 0;
};

TEST_F(MenuManagerTest, UpdateFeedsInputOnceEnoughFrameTimeHasPassed) {
    showMenu(MenuId::HelpMenu, true);
    auto counter = std::make_shared<CountingWidget>();
    uiContext->addWidget(counter);
    // The pointer is shared by every test on the display: count input steps instead.
    uiContext->mouseInputDisabled = true;
    const auto pass = [&](double dt) {
        updateUi(dt);
        uiContext->draw(window->getProjection(), 1.0f);
        return counter->renders;
    };
    EXPECT_EQ(pass(0), 1) << "the first frame is built without input";
    EXPECT_EQ(pass(0), 1) << "a frame time of 0 feeds nothing";
    EXPECT_EQ(pass(0.03), 1);
    EXPECT_EQ(pass(0.03), 2) << "0.06 ms in all";
    EXPECT_EQ(uiInputTimer, 0);
    EXPECT_EQ(pass(0.05), 3);
    EXPECT_EQ(pass(16.7), 4);
}

TEST_F(MenuManagerTest, WindowRectanglesAtStartAndAfterAResize) {
    auto level = loadedLevel();
    struct Rect {
        int x, y, width, height;
    };
    const auto rectOf = [&](MenuId id) -> Rect {
        NuklearWidget* w = menu(id).get();
        if (id == MenuId::GameMenu) {
            auto* m = static_cast<GameMenu*>(w);
            return {m->x, m->y, m->width, m->height};
        }
        if (id == MenuId::HelpMenu) {
            auto* m = static_cast<HelpMenu*>(w);
            return {m->x, m->y, m->width, m->height};
        }
        if (id == MenuId::BackToMenuWindow) {
            auto* m = static_cast<BackToMenuWindow*>(w);
            return {m->x, m->y, m->width, m->height};
        }
        auto* m = static_cast<TextBoxWindow*>(w);
        return {m->x, m->y, m->width, m->height};
    };
    struct Case {
        MenuId id;
        Rect at1280x720, at1001x600;
    };
    const Case cases[] = {
        {MenuId::GameMenu, {515, 170, 250, 440}, {375, 110, 250, 440}},
        {MenuId::HelpMenu, {500, 147, 280, 425}, {360, 87, 280, 425}},
        {MenuId::BackToMenuWindow, {502, 200, 275, 122}, {363, 140, 275, 122}},
        {MenuId::TextBoxWindow, {390, 523, 500, 122}, {250, 403, 500, 122}},
    };
    for (const Case& c : cases) {
        const Rect r = rectOf(c.id);
        EXPECT_EQ(r.x, c.at1280x720.x) << static_cast<int>(c.id);
        EXPECT_EQ(r.y, c.at1280x720.y) << static_cast<int>(c.id);
        EXPECT_EQ(r.width, c.at1280x720.width);
        EXPECT_EQ(r.height, c.at1280x720.height);
    }
    // A resize reaches only the open windows; the others keep their rectangles.
    showMenu(MenuId::HelpMenu, true);
    window->resize(1001, 600);
    EXPECT_EQ(rectOf(MenuId::HelpMenu).x, 360);
    EXPECT_EQ(rectOf(MenuId::HelpMenu).y, 87);
    EXPECT_EQ(rectOf(MenuId::TextBoxWindow).x, 390);
    // A window opened after the resize is laid out for the window's size when it opens.
    for (const Case& c : cases) {
        closeMenu(false);
        showMenu(c.id, false);
        const Rect r = rectOf(c.id);
        EXPECT_EQ(r.x, c.at1001x600.x) << static_cast<int>(c.id);
        EXPECT_EQ(r.y, c.at1001x600.y) << static_cast<int>(c.id);
    }
}

TEST(TextBoxLines, SplitAtNewlines) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"one line", {"one line"}},
        {"first\nsecond", {"first", "second"}},
        {"ends with a newline\n", {"ends with a newline"}},
        {"\n\n", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << '"' << c.text << '"';
}

TEST_F(MenuManagerTest, TextBoxBlocksTheMouseWhileShownAndTheFinishedWindowFreesIt) {
    auto* box = static_cast<TextBoxWindow*>(menu(MenuId::TextBoxWindow).get());
    box->setText("first\nsecond");
    showMenu(MenuId::TextBoxWindow, false);
    EXPECT_TRUE(uiContext->mouseInputDisabled);
    draw();
    closeMenu(false);
    EXPECT_FALSE(uiContext->mouseInputDisabled);
    EXPECT_EQ(box->lines.size(), 2u) << "kept between showings";

    // The level ends while a script's text box is open.
    showMenu(MenuId::TextBoxWindow, false);
    showMenu(MenuId::BackToMenuWindow, true);
    EXPECT_FALSE(uiContext->mouseInputDisabled);
}

TEST_F(MenuManagerTest, PauseMenuTakesTheCurrentSettingsWhenShown) {
    auto level = loadedLevel();
    soundEngine = irrklang::createIrrKlangDevice(irrklang::ESOD_NULL);
    ASSERT_NE(soundEngine, nullptr);
    soundEngine->setSoundVolume(0.7f);
    window->setScreenGamma(1.8f);
    Light light;
    light.ambient = {0.25f, 0.1f, 0.1f};
    scene().addLight(light);

    showMenu(MenuId::GameMenu, true);
    auto* pause = static_cast<GameMenu*>(menu(MenuId::GameMenu).get());
    EXPECT_FLOAT_EQ(pause->gamma, 1.8f);
    EXPECT_FLOAT_EQ(pause->ambient, 0.25f);
    EXPECT_FLOAT_EQ(pause->lastAmbient, 0.25f);
    EXPECT_FLOAT_EQ(pause->volume, 0.7f);

    // Every frame it is open it applies gamma and volume.
    pause->gamma = 2.0f;
    pause->volume = 1.5f;
    draw();
    EXPECT_FLOAT_EQ(window->getScreenGamma(), 2.0f);
    EXPECT_FLOAT_EQ(soundEngine->getSoundVolume(), 1.5f);

    closeMenu(true);
    soundEngine->drop();
    soundEngine = nullptr;
}

TEST_F(MenuManagerTest, PauseMenuWritesTheAmbientLightOnlyWhenItChanged) {
    auto level = loadedLevel();
    Light light;
    light.ambient = {0.2f, 0.2f, 0.2f};
    scene().addLight(light);
    showMenu(MenuId::GameMenu, true);
    auto* pause = static_cast<GameMenu*>(menu(MenuId::GameMenu).get());

    scene().lightsChanged = false;
    draw();
    EXPECT_FALSE(scene().lightsChanged) << "slider left alone";

    pause->ambient = 0.35f;
    draw();
    EXPECT_TRUE(scene().lightsChanged);
    EXPECT_FLOAT_EQ(scene().lights[0].ambient.x, 0.35f);
    EXPECT_FLOAT_EQ(scene().lights[0].ambient.y, 0.35f);
    EXPECT_FLOAT_EQ(scene().lights[0].ambient.z, 0.35f);

    scene().lightsChanged = false;
    draw();
    EXPECT_FALSE(scene().lightsChanged);

    // Sliders clamp what they show: a mouse speed beyond the range comes back inside.
    camera->mouseSensitivity = 5;
    draw();
    EXPECT_FLOAT_EQ(camera->mouseSensitivity, 2);
}

TEST_F(MenuManagerTest, DraggingTheAmbientKnobMovesItInWholeSteps) {
    auto level = loadedLevel();
    scene().addLight(Light{});
    showMenu(MenuId::GameMenu, true);
    // The "Ambient: " row: its slider's track runs from x 647 to 741 at y 290, 4.7 px a step.
    draw({647, 290, false});
    draw({647, 290, true});
    draw({664, 290, true});
    draw({681, 290, true});
    draw({681, 290, false});
    EXPECT_NEAR(scene().lights[0].ambient.x, 0.35f, 1e-5);
    EXPECT_NEAR(scene().lights[0].ambient.z, 0.35f, 1e-5);
    // Moving the mouse without the button does not drag.
    draw({720, 290, false});
    EXPECT_NEAR(scene().lights[0].ambient.x, 0.35f, 1e-5);
}

TEST_F(MenuManagerTest, PauseMenuButtons) {
    // Rows below the 42-pixel title bar: "Resume Game" at y 476-501, "Back to main Menu"
    // at 505-530, "Exit Game" at 554-579.
    struct Case {
        double y;
        AppState state;
        MenuId open;
        int cursor;
        bool windowOpen;
    };
    const Case cases[] = {
        {488, AppState::MainMenu, MenuId::None, GLFW_CURSOR_DISABLED, true},
        {517, AppState::LeaveLevel, MenuId::None, GLFW_CURSOR_NORMAL, true},
        {566, AppState::MainMenu, MenuId::GameMenu, GLFW_CURSOR_NORMAL, false},
    };
    for (const Case& c : cases) {
        auto level = loadedLevel();
        appState = AppState::MainMenu;
        window->onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
        ASSERT_EQ(level->message, "Paused");
        draw({640, c.y, false});
        draw({640, c.y, true});
        draw({640, c.y, false});
        EXPECT_EQ(appState, c.state) << c.y;
        EXPECT_EQ(currentMenu, c.open) << c.y;
        EXPECT_EQ(cursorMode(), c.cursor) << c.y;
        EXPECT_EQ(window->isOpen(), c.windowOpen) << c.y;
        if (c.open == MenuId::None) {
            EXPECT_EQ(level->state, static_cast<int>(LevelState::Running)) << c.y;
            EXPECT_EQ(level->message, "") << c.y;
        }
        closeMenu(false);
        currentLevel.reset();
    }
}

TEST_F(MenuManagerTest, PauseMenuWithoutLightsWritesNoLight) {
    auto level = loadedLevel();
    showMenu(MenuId::GameMenu, true);
    auto* pause = static_cast<GameMenu*>(menu(MenuId::GameMenu).get());
    pause->ambient = 0.5f;
    draw();
    EXPECT_TRUE(scene().lights.empty());
    EXPECT_FLOAT_EQ(pause->lastAmbient, 0.5f);
}

TEST_F(MenuManagerTest, LevelFinishedButtonsSetTheStateAndLeaveTheStyleAsFound) {
    auto level = loadedLevel();
    showMenu(MenuId::BackToMenuWindow, true);
    const GuiStyle before = uiContext->style;
    draw();
    const GuiStyle defaults = GuiStyle::defaults();
    EXPECT_EQ(std::memcmp(&uiContext->style, &before, sizeof(GuiStyle)), 0);
    EXPECT_EQ(std::memcmp(&uiContext->style, &defaults, sizeof(GuiStyle)), 0);

    // "Play again": the first button, 32 pixels high below the window's top padding.
    const MouseSample over{634, 220, false}, press{634, 220, true};
    draw(over);
    draw(press);
    EXPECT_EQ(appState, AppState::RestartLevel);
    EXPECT_EQ(currentMenu, MenuId::None);
    EXPECT_FALSE(uiContext->visible);
}

TEST_F(MenuManagerTest, LevelFinishedLookStaysOffAPauseMenuDrawnBeforeOrAfterIt) {
    auto level = loadedLevel();
    // A spot of the pause menu's "Resume Game" button away from its text, outside the
    // level-finished window.
    constexpr int kX = 530, kY = 480;
    struct Case {
        MenuId first, second;
    };
    const Case cases[] = {{MenuId::GameMenu, MenuId::BackToMenuWindow},
                          {MenuId::BackToMenuWindow, MenuId::GameMenu}};
    for (const Case& c : cases) {
        showMenu(c.first, true);
        showMenu(c.second, true);
        // Offscreen: the default framebuffer of a window on a shared display may be covered.
        testing_support::Framebuffer target(ui_testing::kWidth, ui_testing::kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
        const auto pixel = testing_support::readPixel(kX, ui_testing::kHeight - 1 - kY);
        EXPECT_NEAR(pixel[0], 66, 1) << static_cast<int>(c.first);
        EXPECT_NEAR(pixel[2], 66, 1) << static_cast<int>(c.first);
        closeMenu(false);
    }
}

// A finished level under the menu keys (E Escape, F F1, T F3, X F11), clicks on the
// edges of "Play again" and the gaps round it (c; p on the button itself) and frames
// (.): once the pause menu and the help window are closed again with their keys, the
// level-finished window is open, last in the list, and drawn with its buttons filled,
// also in wire-frame mode.
TEST_F(MenuManagerTest, AFinishedLevelOffersItsButtonsAgainWhateverIsPressed) {
    const std::array<int, 2> edges[] = {{506, 204}, {763, 236}, {504, 220}, {765, 220}, {640, 202},
                                        {640, 238}, {640, 245}, {776, 244}, {502, 201}, {508, 240}};
    // One sequence a word.
    const std::string sequences =
        "E EE F FF EF FE E.F.E. EFEFEF T TTT ETFT. X.EX. EcFcTc cEcEcEcE FcFcFcFcF EpE pE.F.T "
        "EE.FF.TT.XcEF Ec.Ec. TcEcTcFcXc E.c.F.c.E FEFcEFcT. EcFcTcXcEcFcTcXc";
    const std::map<char, int> keys = {
        {'E', GLFW_KEY_ESCAPE}, {'F', kF1}, {'T', GLFW_KEY_F3}, {'X', GLFW_KEY_F11}};
    const auto pass = [&](MouseSample mouse) {
        // What main does with the state the windows set.
        if (appState == AppState::RestartLevel) {
            currentLevel->reload();
            appState = AppState::Playing;
        } else if (currentLevel) {
            currentLevel->update(16);
        }
        draw(mouse);
    };
    const auto key = [&](int k) {
        window->onKey(window->getGlfwWindow(), k, 0, GLFW_PRESS, 0);
        window->onKey(window->getGlfwWindow(), k, 0, GLFW_RELEASE, 0);
    };
    const auto click = [&](int x, int y) {
        pass({double(x), double(y), false});
        pass({double(x), double(y), true});
        pass({double(x), double(y), false});
    };
    std::istringstream words(sequences);
    for (std::string sequence; words >> sequence;) {
        SCOPED_TRACE(sequence);
        auto level = loadedLevel();  // won at its first update: it has no enemies
        appState = AppState::Playing;
        pass({});
        ASSERT_EQ(currentMenu, MenuId::BackToMenuWindow);
        std::size_t edge = 0;
        for (const char* c = sequence.c_str(); *c; ++c) {
            if (keys.count(*c)) {
                key(keys.at(*c));
            } else if (*c == 'c') {
                click(edges[edge][0], edges[edge][1]);
                edge = (edge + 1) % std::size(edges);
            } else if (*c == 'p') {
                click(640, 220);
            } else {
                pass({});
            }
            ASSERT_NE(appState, AppState::LeaveLevel);
        }
        // Out as a player gets out: the key of whatever is open over it.
        for (int step = 0; step < 6 && currentMenu != MenuId::BackToMenuWindow; ++step) {
            if (currentMenu == MenuId::GameMenu) key(GLFW_KEY_ESCAPE);
            if (currentMenu == MenuId::HelpMenu) key(kF1);
            pass({});
        }
        EXPECT_EQ(currentMenu, MenuId::BackToMenuWindow);
        ASSERT_FALSE(activeList().empty());
        EXPECT_EQ(activeList().back(), menu(MenuId::BackToMenuWindow).get());
        EXPECT_TRUE(uiContext->visible);
        // "Play again" away from its text: its translucent dark fill over a red clear colour.
        testing_support::Framebuffer target(ui_testing::kWidth, ui_testing::kHeight);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
        const auto pixel = testing_support::readPixel(520, ui_testing::kHeight - 1 - 212);
        EXPECT_LT(pixel[0], 128) << "the button is not filled";

        closeMenu(false);
        setUiLevel(nullptr);
        currentLevel.reset();
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        debugTextHud->wireframe = false;
    }
    appState = AppState::MainMenu;
}

// Records what was played and the state of the game at that moment.
class RecordingSoundEngine final : public irrklang::ISoundEngine {
public:
    struct Play {
        std::string file;
        bool looped, paused, tracked;
        AppState stateWhenPlayed;
    };
    irrklang::ISound* play2D(const char* file, bool looped, bool paused, bool track, irrklang::E_STREAM_MODE,
                             bool) override {
        plays.push_back({file, looped, paused, track, appState});
        return nullptr;
    }
    irrklang::ISound* play3D(const char*, irrklang::vec3df, bool, bool, bool, irrklang::E_STREAM_MODE,
                             bool) override {
        return nullptr;
    }
    void setListenerPosition(const irrklang::vec3df&, const irrklang::vec3df&, const irrklang::vec3df&,
                             const irrklang::vec3df&) override {}
    void setSoundVolume(irrklang::ik_f32 v) override { volume = v; }
    irrklang::ik_f32 getSoundVolume() override { return volume; }

    std::vector<Play> plays;
    irrklang::ik_f32 volume = 1;
};

TEST_F(MenuManagerTest, ButtonsPlayTheClickBeforeTheyAct) {
    RecordingSoundEngine sound;
    soundEngine = &sound;
    // Also when an assertion ends the test early: the engine lives on this stack.
    struct Unset {
        ~Unset() { soundEngine = nullptr; }
    } unset;
    struct Case {
        MenuId menu;
        double y;  // of the button, at x 640
        AppState after;
    };
    const Case cases[] = {
        {MenuId::BackToMenuWindow, 220, AppState::RestartLevel},  // "Play again"
        {MenuId::BackToMenuWindow, 268, AppState::LeaveLevel},    // "Back to main Menu"
        {MenuId::GameMenu, 517, AppState::LeaveLevel},            // the pause menu's "Back to main Menu"
    };
    for (const Case& c : cases) {
        auto level = loadedLevel();
        appState = AppState::Playing;
        sound.plays.clear();
        showMenu(c.menu, true);
        draw({640, c.y, false});
        draw({640, c.y, true});
        draw({640, c.y, false});
        EXPECT_EQ(appState, c.after) << c.y;
        ASSERT_EQ(sound.plays.size(), 1u) << c.y;
        const RecordingSoundEngine::Play& click = sound.plays[0];
        EXPECT_EQ(click.file, "../resources/audio/button-50.mp3");
        EXPECT_FALSE(click.looped || click.paused || click.tracked);
        EXPECT_EQ(click.stateWhenPlayed, AppState::Playing) << "played before the action, " << c.y;
        closeMenu(false);
        currentLevel.reset();
    }
}

}  // namespace
