#include "ui/launch_screen.h"

#include <algorithm>
#include <memory>

#include "engine/label.h"
#include "tests/support/gl_context.h"
#include "tests/ui/launch_fixture.h"
#include "ui/image.h"
#include "ui/level_select_menu.h"
#include "ui/settings_menu.h"

namespace {

using ui_testing::FakeSound;
using ui_testing::kMarbleRgb;
using ui_testing::LaunchTest;

// Window pixels (y down) of the main menu at 1280 x 720: the menu stands at (515, 170).
constexpr int kMenuX = 515, kMenuY = 170;
constexpr int kPlayY = kMenuY + 4 + 20;            // window padding, half a 41-pixel row
constexpr int kSettingsY = kPlayY + 45;            // one row and the spacing
constexpr int kExitY = kSettingsY + 45 + 175 + 4;  // past the empty row
constexpr int kButtonLeftX = kMenuX + 10;          // inside a button, clear of its text

TEST(LaunchScreenLayout, CentresTheTitleAndTruncatesTheMenuCorner) {
    struct Case {
        float w, h, titleWidth;
        float titleX;
        int menuX, menuY;
    };
    const Case cases[] = {
        {1280, 720, 300, 490, 515, 170},
        {800, 600, 300, 250, 275, 110},
        {801, 601, 301, 250, 275, 110},  // 275.5 and 110.5 truncate
        {200, 300, 100, 50, -25, -40},   // smaller than the menu: off the top left
    };
    for (const Case& c : cases) {
        const LaunchScreenLayout l = launchScreenLayout(c.w, c.h, c.titleWidth, 250, 380);
        EXPECT_FLOAT_EQ(l.titleX, c.titleX) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(l.titleY, 128);
        EXPECT_EQ(l.menuX, c.menuX) << c.w << " x " << c.h;
        EXPECT_EQ(l.menuY, c.menuY) << c.w << " x " << c.h;
    }
}

TEST(ImageVertices, TwoTrianglesWithTheTopRowAtVZero) {
    const std::array<float, 24> expected = {
        10, 20, 0, 0, 110, 20, 1, 0, 10, 70, 0, 1, 110, 20, 1, 0, 110, 70, 1, 1, 10, 70, 0, 1,
    };
    EXPECT_EQ(imageVertices(10, 20, 100, 50), expected);
}

class LaunchScreenTest : public LaunchTest {
protected:
    std::shared_ptr<LaunchScreen> make() { return std::make_shared<LaunchScreen>(window.get(), &music); }

    // One frame of the launch screen's overlays into an offscreen framebuffer.
    void drawOverlays(testing_support::Framebuffer& target) {
        target.bind();
        glViewport(0, 0, ui_testing::kWidth, ui_testing::kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const auto overlays = window->getWidgets();
        for (const auto& widget : overlays) widget->draw(window->getProjection(), 1.0f);
    }
    // A window pixel (y down) of the framebuffer.
    std::array<std::uint8_t, 4> pixel(int x, int y) {
        return testing_support::readPixel(x, ui_testing::kHeight - 1 - y);
    }
    static bool isMarble(std::array<std::uint8_t, 4> p) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(p[i] - kMarbleRgb[i]) > 3) return false;
        return true;
    }

    FakeSound music;
};

TEST_F(LaunchScreenTest, MadeWithTitleMenuBackdropAndQuietMusic) {
    auto screen = make();
    EXPECT_FALSE(screen->isShown());
    EXPECT_EQ(screen->getTitle()->getText(), "Tollvane");
    EXPECT_FLOAT_EQ(screen->getTitle()->getX(), 640 - screen->getTitle()->getWidth() * 0.5f);
    EXPECT_FLOAT_EQ(screen->getTitle()->getY(), 128);
    EXPECT_EQ(screen->x, 515);
    EXPECT_EQ(screen->y, 170);
    EXPECT_EQ(screen->width, 250);
    EXPECT_EQ(screen->height, 380);
    EXPECT_FLOAT_EQ(music.volume, 0.2f);
    EXPECT_EQ(screen->getBackdrop()->getVertices(), imageVertices(0, 0, 1280, 720));
    const GuiStyle& style = screen->getContext()->style;
    EXPECT_EQ(style.windowFixedBackground, IM_COL32(15, 15, 15, 0));
    EXPECT_EQ(style.buttonNormal, IM_COL32(15, 15, 15, 145));
    EXPECT_EQ(style.buttonBorderColor, IM_COL32(0, 0, 0, 255));
    EXPECT_FLOAT_EQ(style.buttonBorderWidth, 0.2f);

    // A resize of the window re-centres the title and the menu, and the backdrop covers
    // the new size: while shown, and when shown again after resizes made while hidden.
    screen->show();
    window->resize(800, 600);
    EXPECT_EQ(screen->x, 275);
    EXPECT_EQ(screen->y, 110);
    EXPECT_FLOAT_EQ(screen->getTitle()->getX() + screen->getTitle()->getWidth() * 0.5f, 400);
    EXPECT_EQ(screen->getBackdrop()->getVertices(), imageVertices(0, 0, 800, 600));
    screen->hide();
    window->resize(1000, 700);
    EXPECT_EQ(screen->getBackdrop()->getVertices(), imageVertices(0, 0, 800, 600));
    screen->show();
    EXPECT_EQ(screen->x, 375);
    EXPECT_EQ(screen->y, 160);
    EXPECT_EQ(screen->getBackdrop()->getVertices(), imageVertices(0, 0, 1000, 700));
}

TEST_F(LaunchScreenTest, ShowAndHideSwitchOverlaysCursorAndMusic) {
    auto screen = make();
    window->disableCursor();
    window->mouseLook = true;
    screen->show();
    EXPECT_TRUE(screen->isShown());
    EXPECT_FALSE(window->mouseLook);
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL);
    EXPECT_EQ(music.position, 0u) << "played from its beginning";
    EXPECT_FALSE(music.paused);
    const auto& overlays = window->getWidgets();
    ASSERT_GE(overlays.size(), 3u);
    const std::size_t n = overlays.size();
    EXPECT_EQ(overlays[n - 3].get(), static_cast<Widget*>(screen.get()));
    EXPECT_EQ(overlays[n - 2].get(), static_cast<Widget*>(screen->getContext().get()));
    EXPECT_EQ(overlays[n - 1].get(), static_cast<Widget*>(uiContext.get()));
    EXPECT_EQ(std::count(overlays.begin(), overlays.end(), uiContext), 1);

    music.position = 5000;  // played on a while
    window->disableCursor();
    screen->hide();
    EXPECT_FALSE(screen->isShown());
    EXPECT_TRUE(music.paused);
    EXPECT_EQ(music.position, 5000u) << "paused where it is";
    EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED) << "hide leaves the cursor to main";
    for (const auto& widget : window->getWidgets()) {
        EXPECT_NE(widget.get(), static_cast<Widget*>(screen.get()));
        EXPECT_NE(widget.get(), static_cast<Widget*>(screen->getContext().get()));
    }

    // Shown again after a level: once in the overlays, music from the start.
    screen->show();
    screen->show();
    EXPECT_EQ(std::count(window->getWidgets().begin(), window->getWidgets().end(),
                         std::static_pointer_cast<Widget>(screen)),
              1);
    EXPECT_EQ(music.position, 0u);
}

TEST_F(LaunchScreenTest, DestroyedWhenItsOwnerDropsIt) {
    auto screen = make();
    std::weak_ptr<LaunchScreen> watch = screen;
    std::weak_ptr<NuklearContext> context = screen->getContext();
    screen->show();
    screen->hide();
    screen.reset();
    EXPECT_TRUE(watch.expired()) << "no reference to itself keeps it alive";
    EXPECT_TRUE(context.expired());

    // While shown the window's overlays keep it until it is hidden.
    screen = make();
    watch = screen;
    screen->show();
    screen.reset();
    ASSERT_FALSE(watch.expired());
    watch.lock()->hide();
    EXPECT_TRUE(watch.expired());
}

TEST_F(LaunchScreenTest, DrawsBackdropTitleAndMenuOnlyWhileNoMenuIsOpen) {
    auto screen = make();
    screen->show();
    testing_support::Framebuffer target(ui_testing::kWidth, ui_testing::kHeight);
    drawOverlays(target);

    EXPECT_TRUE(isMarble(pixel(5, 5))) << "backdrop over the whole window";
    EXPECT_TRUE(isMarble(pixel(1270, 710)));
    int titlePixels = 0;  // dark glyph pixels around the title's baseline
    for (int y = 80; y < 130; ++y)
        for (int x = 440; x < 840; ++x) titlePixels += pixel(x, y)[0] < 60;
    EXPECT_GT(titlePixels, 500);
    // One dark title pixel to look at again later.
    int glyphX = 0, glyphY = 0;
    for (int y = 80; y < 130 && !glyphX; ++y)
        for (int x = 440; x < 840 && !glyphX; ++x)
            if (pixel(x, y)[0] < 60) glyphX = x, glyphY = y;
    const auto button = pixel(kButtonLeftX, kPlayY);
    EXPECT_TRUE(isMarble(pixel(kButtonLeftX, kSettingsY + 60))) << "the menu window is transparent";

    // Its background (15, 15, 15, 145) blended once over the marble, though the own
    // context is an overlay of its own too; a second blend would give about 49.
    const int once = (kMarbleRgb[0] * (255 - 145) + 15 * 145) / 255;
    EXPECT_NEAR(button[0], once, 4);
    drawOverlays(target);
    EXPECT_NEAR(pixel(kButtonLeftX, kPlayY)[0], once, 4);

    showMenu(MenuId::HelpMenu, true);
    drawOverlays(target);
    EXPECT_TRUE(isMarble(pixel(kButtonLeftX, kExitY))) << "no main menu while a menu is open";
    EXPECT_TRUE(isMarble(pixel(5, 5))) << "the backdrop stays";
    EXPECT_LT(pixel(glyphX, glyphY)[0], 60) << "the title stays";
}

TEST_F(LaunchScreenTest, MenuButtonsOpenTheirWindowsAndExitCloses) {
    auto screen = make();
    screen->show();
    testing_support::Framebuffer target(ui_testing::kWidth, ui_testing::kHeight);
    drawOverlays(target);

    pressButton(kButtonLeftX, kSettingsY);
    drawOverlays(target);  // takes the press
    drawOverlays(target);  // acts on it
    releaseButton();
    EXPECT_EQ(currentMenu, MenuId::SettingsMenu);
    ASSERT_TRUE(menus.count(MenuId::SettingsMenu));
    EXPECT_NE(dynamic_cast<SettingsMenu*>(menus.at(MenuId::SettingsMenu).get()), nullptr);
    EXPECT_EQ(engine.played, std::vector<std::string>{kButtonClickSound});

    // With the settings open the main menu takes no input: a click on "Exit Game" is lost.
    pressButton(kButtonLeftX, kExitY);
    for (int i = 0; i < 3; ++i) drawOverlays(target);
    releaseButton();
    EXPECT_FALSE(glfwWindowShouldClose(window->getGlfwWindow()));

    closeMenu(false);
    drawOverlays(target);
    pressButton(kButtonLeftX, kPlayY);
    drawOverlays(target);
    drawOverlays(target);
    releaseButton();
    EXPECT_EQ(currentMenu, MenuId::LevelSelectMenu);
    EXPECT_NE(dynamic_cast<LevelSelectMenu*>(menus.at(MenuId::LevelSelectMenu).get()), nullptr);

    closeMenu(false);
    drawOverlays(target);
    pressButton(kButtonLeftX, kExitY);
    drawOverlays(target);
    drawOverlays(target);
    releaseButton();
    EXPECT_TRUE(glfwWindowShouldClose(window->getGlfwWindow()));
    EXPECT_EQ(currentMenu, MenuId::None) << "nothing else opens in that frame";
    EXPECT_EQ(engine.played.size(), 3u);
}

}  // namespace
