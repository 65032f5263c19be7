/*
 * Holds the one registered LevelMenus and hands it out, falling back to a static set of menus that
 * do nothing and make a head-up display that draws nothing, so a level can call its menus before
 * initUi or without any.
 */
#include "game/level_menus.h"

#include "game/player_display.h"

namespace {

// A level without menus (a benchmark, a test of the world alone) shows nothing.
class NoDisplay final : public PlayerDisplay {
public:
    void draw(const mat4&, float) override {}
    void resize(float, float) override {}
    void setHealth(int) override {}
    void setShield(int) override {}
    void setTarget(const std::string&, int, int) override {}
    void fadeHitFlash(double) override {}
};

class NoMenus final : public LevelMenus {
public:
    Window* window() override { return nullptr; }
    void makePauseMenu(Level&) override {}
    void togglePauseMenu() override {}
    void showTextBox(const std::string&) override {}
    void hideTextBox() override {}
    void showLevelFinished() override {}
    void setLevel(Level*) override {}
    std::shared_ptr<PlayerDisplay> makePlayerDisplay(float, float) override {
        return std::make_shared<NoDisplay>();
    }
};

NoMenus noMenus;
LevelMenus* registered = nullptr;

}  // namespace

void setLevelMenus(LevelMenus* menus) {
    registered = menus;
}

LevelMenus& levelMenus() {
    // Checked on every call, so registering or clearing the menus later takes effect at once.
    return registered ? *registered : noMenus;
}
