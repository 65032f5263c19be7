#pragma once
#include <map>
#include <memory>

#include "ui/nuklear_context.h"
#include "ui/nuklear_widget.h"

class DebugTextHud;
class Level;
class LevelMenus;
class Window;

// The key of each menu window in the menu table; 2 is not used.
enum class MenuId : int {
    GameMenu = 0,
    HelpMenu = 1,
    None = 3,
    LevelSelectMenu = 4,
    SettingsMenu = 5,
    BackToMenuWindow = 6,
    TextBoxWindow = 7,
};

// Process-wide menu state, main thread only.
extern Window* uiWindow;                           // not owned
extern Level* uiLevel;                             // not owned; the loaded level, null when there is none
extern double uiInputTimer;                        // ms since the shared context last took input
extern std::shared_ptr<NuklearContext> uiContext;  // shared by all menus (the launch screen has its own)
extern std::map<MenuId, std::shared_ptr<NuklearWidget>> menus;
extern std::shared_ptr<DebugTextHud> debugTextHud;
extern MenuId currentMenu;

// The file every menu button plays before it acts.
inline constexpr const char* kButtonClickSound = "../resources/audio/button-50.mp3";

// Once, after the fonts are loaded, with the window's GL context current; registers
// uiLevelMenus as the levels' menus.
void initUi(Window* window);
// What a level asks of the menus, answered by this menu table.
LevelMenus& uiLevelMenus();
// Every pass of the main loop, before the frame; dt in ms.
void updateUi(double dt);
// At shutdown, after the level was dropped and before the window is deleted.
void shutdownUi();

// Opens the menu (appended to whatever is open) and releases the cursor when asked.
// An id that has no window in the table does nothing.
void showMenu(MenuId id, bool releaseCursor);
// Closes the open menu: only it is told, every window leaves the active list.
void closeMenu(bool captureCursor);
// Closes the menu when it is the open one, otherwise opens it.
void toggleMenu(MenuId id, bool cursorSwitch);
void setUiLevel(Level* level);
// F1 released: opens the help window over a paused level, or closes any open menu.
void onHelpKey(int key, int scancode, int action, int mods);
// Plays the click sound (nothing when there is no sound engine).
void playButtonClick();
