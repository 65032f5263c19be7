#include "ui/launch_screen.h"

#include <stdexcept>
#include <string>

#include "engine/font_manager.h"
#include "engine/label.h"
#include "engine/texture_manager.h"
#include "engine/window.h"
#include "sound/irrklang.h"
#include "ui/gui.h"
#include "ui/image.h"
#include "ui/level_select_menu.h"
#include "ui/menu_manager.h"
#include "ui/settings_menu.h"

namespace {

constexpr vec3 kTitleColour{0.09f, 0.09f, 0.09f};
constexpr float kButtonRow = 41;  // pixels
constexpr float kGapRow = 175;    // between "Settings" and "Exit Game"
constexpr const char* kMenuWindow = "__GAME__MENU__HEADER__";

enum class MenuChoice { None, Play, Settings };

std::shared_ptr<Font> titleFont() {
    std::shared_ptr<Font> font = FontManager::get(LaunchScreen::kTitleFont);
    if (!font)
        throw std::runtime_error(std::string("Launch screen: the font \"") + LaunchScreen::kTitleFont +
                                 "\" is not loaded");
    return font;
}

}  // namespace

LaunchScreenLayout launchScreenLayout(float windowWidth, float windowHeight, float titleWidth,
                                      std::int32_t menuWidth, std::int32_t menuHeight) {
    return {windowWidth * 0.5f - titleWidth * 0.5f, LaunchScreen::kTitleBaseline,
            static_cast<std::int32_t>(windowWidth * 0.5f - static_cast<float>(menuWidth) * 0.5f),
            static_cast<std::int32_t>(windowHeight * 0.5f - static_cast<float>(menuHeight) * 0.5f)};
}

LaunchScreen::LaunchScreen(Window* window, irrklang::ISound* music)
    : window(window),
      context(std::make_shared<NuklearContext>(window)),
      title(std::make_shared<Label>(kTitle, titleFont(), 1.0f, 1.0f, 1.0f, kTitleColour)),
      backdrop(std::make_shared<Image>(0.0f, 0.0f, static_cast<float>(window->getWidth()),
                                       static_cast<float>(window->getHeight()),
                                       TextureManager::getTexture(kBackdropTexture))),
      music(music) {
    GuiStyle& style = context->style;
    style.windowFixedBackground = IM_COL32(15, 15, 15, 0);
    style.buttonNormal = IM_COL32(15, 15, 15, 145);
    style.buttonBorderColor = IM_COL32(0, 0, 0, 255);
    style.buttonBorderWidth = 0.2f;
    style.buttonTextNormal = IM_COL32(245, 245, 245, 255);
    style.buttonTextHover = IM_COL32(245, 245, 245, 255);
    if (music) music->setVolume(kMusicVolume);
    resize(static_cast<float>(window->getWidth()), static_cast<float>(window->getHeight()));
}

LaunchScreen::~LaunchScreen() = default;

void LaunchScreen::resize(float w, float h) {
    const LaunchScreenLayout layout = launchScreenLayout(w, h, title->getWidth(), width, height);
    title->setPosition(layout.titleX, layout.titleY);
    // The backdrop covers the window whatever its size: a grey band would show otherwise.
    backdrop->resize(w, h);
    x = layout.menuX;
    y = layout.menuY;
}

void LaunchScreen::draw(const mat4& projection, float screenGamma) {
    backdrop->draw(projection, screenGamma);
    title->draw(projection, screenGamma);
    // NOTE: the own context is also one of the window's overlays, drawn right after
    // this. Like nuklear, whose commands are cleared once drawn, it must show the
    // menu once per frame, and nothing while a menu is open: it stays invisible
    // except inside this draw.
    context->visible = currentMenu == MenuId::None;
    // A press held while the main menu comes back (a button of the closed menu) is not a click.
    if (context->visible && !mainMenuShown) context->ignoreHeldButtons();
    mainMenuShown = context->visible;
    if (context->visible) {
        if (context->beginFrame()) render();
        // Taken after the menu was built: the next frame's render acts on it.
        context->handleInput();
        context->draw(projection, screenGamma);
    }
    context->visible = false;
}

void LaunchScreen::render() {
    NuklearContext& c = *context;
    MenuChoice choice = MenuChoice::None;
    gui::setFont(c, c.fonts[1]);
    if (gui::begin(c, kMenuWindow, {float(x), float(y), float(width), float(height)}, gui::kBorder)) {
        gui::setFont(c, c.fonts[1]);
        gui::layoutRowDynamic(c, kButtonRow, 1);
        if (gui::buttonLabel(c, "Play")) {
            playButtonClick();
            choice = MenuChoice::Play;
        }
        gui::layoutRowDynamic(c, kButtonRow, 1);
        if (gui::buttonLabel(c, "Settings")) {
            playButtonClick();
            choice = MenuChoice::Settings;
        }
        gui::layoutRowDynamic(c, kGapRow, 1);
        gui::layoutRowDynamic(c, kButtonRow, 1);
        if (gui::buttonLabel(c, "Exit Game")) {
            playButtonClick();
            window->close();
        }
    }
    gui::end(c);

    // A new window each time: the index is read again and the settings start from
    // the current values.
    if (choice == MenuChoice::Play) {
        menus[MenuId::LevelSelectMenu] = std::make_shared<LevelSelectMenu>(uiContext);
        showMenu(MenuId::LevelSelectMenu, true);
    } else if (choice == MenuChoice::Settings) {
        menus[MenuId::SettingsMenu] = std::make_shared<SettingsMenu>(uiContext);
        showMenu(MenuId::SettingsMenu, true);
    }
}

void LaunchScreen::show() {
    shown = true;
    mainMenuShown = false;
    // Resizes while a level ran did not reach the hidden launch screen.
    resize(static_cast<float>(window->getWidth()), static_cast<float>(window->getHeight()));
    window->mouseLook = false;
    window->enableCursor();
    // Removed first, so showing twice does not draw twice.
    const std::shared_ptr<LaunchScreen> self = shared_from_this();
    window->removeWidget(self);
    window->removeWidget(context);
    window->addWidget(self);
    window->addWidget(context);
    // The shared context goes last, so the menus it opens lie on top of the backdrop.
    if (uiContext) {
        window->removeWidget(uiContext);
        window->addWidget(uiContext);
    }
    if (music) {
        music->setPlayPosition(0);
        music->setIsPaused(false);
    }
}

void LaunchScreen::hide() {
    shown = false;
    window->removeWidget(shared_from_this());
    window->removeWidget(context);
    if (music) music->setIsPaused(true);
}
