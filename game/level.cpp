#include "game/level.h"

#include "engine/window.h"
#include "ui/game_menu.h"
#include "ui/menu_manager.h"

Level::Level(const std::string& path) : path(path) {
    gameMenu = std::make_shared<GameMenu>(uiContext, this);
    if (uiWindow)
        escapeCallbackId = uiWindow->addKeyCallback([this](int key, int scancode, int action, int mods) {
            onEscapeKey(key, scancode, action, mods);
        });
    menus[MenuId::GameMenu] = gameMenu;
}

Level::~Level() {
    if (uiWindow && escapeCallbackId >= 0) uiWindow->removeKeyCallback(escapeCallbackId);
}

void Level::load(Window* /*window*/) {
    setUiLevel(this);
    loading = false;
    state = static_cast<int>(LevelState::Running);
}

void Level::pause(bool showText) {
    state = static_cast<int>(LevelState::Paused);
    if (showText) message = "Paused";
}

void Level::resume() {
    state = static_cast<int>(LevelState::Running);
    message.clear();
}

void Level::onEscapeKey(int key, int /*scancode*/, int action, int /*mods*/) {
    if (key != kEscapeKey || action != 0 || loading) return;
    toggleMenu(MenuId::GameMenu, true);
    if (uiContext) uiContext->mouseInputDisabled = false;
}
