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

void Level::load(Window* target) {
    setUiLevel(this);
    window = target;
    loading = false;
    state = static_cast<int>(LevelState::Running);
}

void Level::update(double /*dtMs*/) {}
void Level::show() {}
void Level::hide() {}
void Level::reload() {}
void Level::showText(const std::string& text) { message = text; }
void Level::showLoadingProgress(const std::string& /*kind*/, int /*number*/, int /*count*/) {}
void Level::removeEntity(Entity* entity) { removalQueue.push_back(entity); }
void Level::hideTextbox() {
    if (currentMenu == MenuId::TextBoxWindow) closeMenu(false);
}
void Level::endLevel(LevelState /*end*/, const char* /*text*/, const char* /*scriptFunction*/) {}
void Level::callScript(const char* /*function*/) {}

void Level::pause(bool showText) {
    state = static_cast<int>(LevelState::Paused);
    if (showText) message = "Paused";
}

void Level::resume() {
    state = static_cast<int>(LevelState::Running);
    message.clear();
}

void Level::onEscapeKey(int key, int /*scancode*/, int action, int /*mods*/) {
    if (key != kEscapeKey || action != kKeyRelease || loading) return;
    toggleMenu(MenuId::GameMenu, true);
    if (uiContext) uiContext->mouseInputDisabled = false;
}
