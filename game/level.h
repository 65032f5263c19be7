#pragma once
#include <memory>
#include <string>

class GameMenu;
class Window;

// The state of a level; only a running level is updated.
enum class LevelState : int {
    Running = 0,
    Lost = 1,
    Won = 2,
    Paused = 3,
};

// Minimal stand-in for the level: only what the menus act on (pausing and resuming,
// its pause menu and Escape handler, the time from construction to the end of its
// load). The full level with its script, world and objects replaces it.
class Level {
public:
    static constexpr int kEscapeKey = 256;  // GLFW_KEY_ESCAPE

    // Makes the pause menu, enters it in the menu table and registers the Escape
    // handler with the menu manager's window (needs initUi to have run).
    explicit Level(const std::string& path);
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // Hands the level to the menu manager and starts it.
    void load(Window* window);
    // Stops the simulation and the player's controls; shows "Paused" when asked.
    void pause(bool showText);
    // Restarts the simulation and the controls and takes the message off the screen.
    void resume();
    // Escape release: toggles the pause menu, then gives the GUI its mouse back.
    void onEscapeKey(int key, int scancode, int action, int mods);
    // From construction until its load has finished; keys that open menus are
    // ignored meanwhile, since a menu may only pause a loaded level.
    bool isLoading() const { return loading; }

    int state = static_cast<int>(LevelState::Paused);
    // The text of the message label ("Paused"); empty when none is shown.
    std::string message;
    std::shared_ptr<GameMenu> gameMenu;
    int escapeCallbackId = -1;

private:
    std::string path;
    bool loading = true;
};
