#pragma once
#include <memory>
#include <string>

class Level;
class PlayerDisplay;
class Window;

// What a level asks of the menus: its pause menu, the text box, the level-finished
// window, closing the open one, and handing itself over. The menus implement it and
// register it once they are set up (initUi); until then a level runs without menus.
class LevelMenus {
public:
    virtual ~LevelMenus() = default;

    // The window whose keys the level's Escape handler listens to; null without menus.
    virtual Window* window() = 0;
    // Makes the level's pause menu and keeps it as the pause menu of the menus.
    virtual void makePauseMenu(Level& level) = 0;
    // Escape: opens the pause menu, or closes it when it is the open one.
    virtual void togglePauseMenu() = 0;
    // Fills the text box and opens it, the cursor unchanged.
    virtual void showTextBox(const std::string& text) = 0;
    // Closes the text box when it is the open menu, the cursor unchanged.
    virtual void hideTextBox() = 0;
    // The level has ended: opens the level-finished window and releases the cursor.
    virtual void showLevelFinished() = 0;
    // The loaded level (null: none), which the help window pauses and resumes.
    virtual void setLevel(Level* level) = 0;
    // The player's head-up display for a window of this size (pixels).
    virtual std::shared_ptr<PlayerDisplay> makePlayerDisplay(float width, float height) = 0;
};

// Registers the menus (null: none); not owned, and kept until replaced.
void setLevelMenus(LevelMenus* menus);
// The registered menus, or menus that do nothing.
LevelMenus& levelMenus();
