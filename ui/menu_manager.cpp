#include "ui/menu_manager.h"

#include "engine/font_manager.h"
#include "engine/window.h"
#include "game/level.h"
#include "game/level_menus.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "ui/back_to_menu_window.h"
#include "ui/debug_text_hud.h"
#include "ui/game_menu.h"
#include "ui/help_menu.h"
#include "ui/player_hud.h"
#include "ui/text_box_window.h"

Window* uiWindow = nullptr;
Level* uiLevel = nullptr;
double uiInputTimer = 0;
std::shared_ptr<NuklearContext> uiContext;
std::map<MenuId, std::shared_ptr<NuklearWidget>> menus;
std::shared_ptr<DebugTextHud> debugTextHud;
MenuId currentMenu = MenuId::None;

namespace {

constexpr int kF1 = 290;     // GLFW_KEY_F1
constexpr int kRelease = 0;  // GLFW_RELEASE
// Frame time (ms, not 50) that must pass before the shared context takes input again.
constexpr double kInputIntervalMs = 0.05;

NuklearWidget* findMenu(MenuId id) {
    auto it = menus.find(id);
    return it == menus.end() ? nullptr : it->second.get();
}

// What a level asks of the menus, done with the menu table.
class MenuManagerLevelMenus final : public LevelMenus {
public:
    Window* window() override { return uiWindow; }
    void makePauseMenu(Level& level) override {
        menus[MenuId::GameMenu] = std::make_shared<GameMenu>(uiContext, &level);
    }
    void togglePauseMenu() override {
        toggleMenu(MenuId::GameMenu, true);
        if (uiContext) uiContext->mouseInputDisabled = false;
    }
    void showTextBox(const std::string& text) override {
        if (auto box = std::dynamic_pointer_cast<TextBoxWindow>(findShared(MenuId::TextBoxWindow)))
            box->setText(text);
        showMenu(MenuId::TextBoxWindow, false);
    }
    void hideTextBox() override {
        // A script may call this from victory or lost: the level-finished window stays.
        if (currentMenu == MenuId::TextBoxWindow) closeMenu(false);
    }
    void showLevelFinished() override { showMenu(MenuId::BackToMenuWindow, true); }
    void setLevel(Level* level) override { setUiLevel(level); }
    std::shared_ptr<PlayerDisplay> makePlayerDisplay(float width, float height) override {
        return std::make_shared<PlayerHud>(FontManager::get("Lato-24"), width, height);
    }

private:
    static std::shared_ptr<NuklearWidget> findShared(MenuId id) {
        auto it = menus.find(id);
        return it == menus.end() ? nullptr : it->second;
    }
};

}  // namespace

LevelMenus& uiLevelMenus() {
    static MenuManagerLevelMenus answered;
    return answered;
}

void initUi(Window* window) {
    setLevelMenus(&uiLevelMenus());
    uiWindow = window;
    uiContext = std::make_shared<NuklearContext>(window);
    debugTextHud = std::make_shared<DebugTextHud>(window->getScene());
    menus[MenuId::HelpMenu] = std::make_shared<HelpMenu>(uiContext);
    menus[MenuId::BackToMenuWindow] = std::make_shared<BackToMenuWindow>(uiContext);
    menus[MenuId::TextBoxWindow] = std::make_shared<TextBoxWindow>(uiContext);
    window->addWidget(debugTextHud);
    window->addKeyCallback(debugTextHud->getKeyCallback());
    window->addKeyCallback(&onHelpKey);
    window->addWidget(uiContext);
}

void updateUi(double dt) {
    if (debugTextHud) debugTextHud->update(dt);
    uiInputTimer += dt;
    if (uiInputTimer >= kInputIntervalMs) {
        if (uiContext) uiContext->handleInput();
        uiInputTimer = 0;
    }
}

void shutdownUi() {
    uiWindow = nullptr;
    uiLevel = nullptr;
    // The open menus and the context hold each other: without this, closing the game
    // with a menu open would keep both, and the context's GL objects, for good.
    if (uiContext) uiContext->clearWidgets();
    uiContext.reset();
    menus.clear();
    debugTextHud.reset();
    currentMenu = MenuId::None;
    uiInputTimer = 0;
}

void showMenu(MenuId id, bool releaseCursor) {
    auto it = menus.find(id);
    if (it == menus.end() || !it->second || !uiContext) return;
    currentMenu = id;
    // A window closed during a resize was not told of it.
    if (uiWindow)
        it->second->resize(static_cast<float>(uiWindow->getWidth()),
                           static_cast<float>(uiWindow->getHeight()));
    uiContext->addWidget(it->second);
    uiContext->visible = true;
    it->second->show();
    if (releaseCursor && uiWindow) uiWindow->enableCursor();
}

void closeMenu(bool captureCursor) {
    if (currentMenu == MenuId::None) return;
    if (NuklearWidget* open = findMenu(currentMenu)) open->hide();
    currentMenu = MenuId::None;
    if (uiContext) {
        uiContext->clearWidgets();
        uiContext->visible = false;
    }
    if (captureCursor && uiWindow) uiWindow->disableCursor();
}

void toggleMenu(MenuId id, bool cursorSwitch) {
    if (currentMenu == id)
        closeMenu(cursorSwitch);
    else
        showMenu(id, cursorSwitch);
}

void setUiLevel(Level* level) {
    uiLevel = level;
}

void onHelpKey(int key, int /*scancode*/, int action, int /*mods*/) {
    if (key != kF1 || action != kRelease) return;
    // A level between its construction and the end of its load must not be paused
    // behind a menu: the load would set it running again.
    if (currentLevel && currentLevel->isLoading()) return;
    if (currentMenu == MenuId::None) {
        if (uiLevel) uiLevel->pause(true);
        showMenu(MenuId::HelpMenu, true);
    } else {
        // On the launch screen the main menu takes the mouse: the cursor stays free.
        closeMenu(uiLevel != nullptr);
        if (uiLevel) uiLevel->resume();
    }
}

void playButtonClick() {
    if (soundEngine)
        soundEngine->play2D(kButtonClickSound, false, false, false, irrklang::ESM_AUTO_DETECT, false);
}
