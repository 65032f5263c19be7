#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/light.h"
#include "engine/logger.h"
#include "luabind/state.h"

class BulletObject;
class BulletUniverse;
class Entity;
class InstancedProjectile;
class Label;
struct LuaLight;
class ParticleBudget;
class Model3DObject;
class Player;
class ScriptedObject;
class ScriptedParticleSystem;
class Skybox;
class Trigger;
class Window;

// The state of a level; only a running level is updated.
enum class LevelState : int {
    Running = 0,
    Lost = 1,
    Won = 2,
    Paused = 3,
};

// The rules of one update, apart from the level so they can be checked alone.
namespace level_rules {
// Won when the summed health of the entities that must be killed is 0 or less.
inline bool won(long long mustBeKilledHealth) { return mustBeKilledHealth <= 0; }
// Lost at 0 health, or strictly below the death height; deathHeight() is only asked
// for while the player still has health.
template <class DeathHeight>
bool lost(int playerHealth, float playerHeight, DeathHeight&& deathHeight) {
    return playerHealth <= 0 || deathHeight() > playerHeight;
}
}  // namespace level_rules

// A level script's os.exit(code [, close]) does not end the process from inside the
// level's call (the exit handlers would destroy the level after the menus it reaches, and
// `close` would close the state the game is still running): it asks main to end the
// game through its normal shutdown with this code, the last one asked for. Empty until
// a script asks.
std::optional<int> requestedExitCode();
void requestExit(int code);

// One playable level made from one level script. The constructor runs the script and
// makes the skybox, pause menu and Escape handler; load builds the player and objects
// from the script's globals and shows the level. Owned through a shared pointer.
class Level {
public:
    static constexpr int kEscapeKey = 256;  // GLFW_KEY_ESCAPE
    static constexpr int kKeyRelease = 0;   // GLFW_RELEASE

    // Runs the script at `path` (relative to the working directory). Script errors go to
    // standard error and construction goes on; a missing or malformed `skybox` table
    // throws std::runtime_error naming the file. Needs initUi to have run.
    explicit Level(const std::string& path);
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // Builds the player and every object from the script's globals, drawing one frame per
    // item with the progress line, then shows the level running. A required global of
    // the wrong form throws std::runtime_error naming the file.
    void load(Window* window);
    // One simulation step and the win and loss rules; dtMs in ms. Only while running.
    void update(double dtMs);
    // Into the scene and window / out of them; each first calls the script's function
    // of the same name.
    void show();
    void hide();
    // Stops the simulation and the player's controls; shows "Paused" when asked.
    void pause(bool showText);
    // Restarts the simulation and the controls and takes the message off the screen.
    void resume();
    // Sets and places the message; shows it unless the level is running.
    void showText(const std::string& text);
    // The restart: hides, drops what the load rebuilds (static objects and particle
    // systems stay) and loads again from the globals as the script left them.
    void reload();
    // The progress line, then one whole frame with a frame time of 0.
    void showLoadingProgress(const std::string& kind, int number, int count);
    // Queued; applied at the start of the next update.
    void removeEntity(Entity* entity);
    // Escape release: toggles the pause menu, then gives the GUI its mouse back.
    void onEscapeKey(int key, int scancode, int action, int mods);
    // From construction until its load has finished; keys that open menus are
    // ignored meanwhile, since a menu may only pause a loaded level.
    bool isLoading() const { return loading; }
    const std::string& getPath() const { return path; }
    // While the script's hide runs (a restart, or the level being left).
    bool isHiding() const { return hiding; }

    Logger logger{"Level"};
    // The particles of all the level's systems, held to kMaxParticlesInAll; found by the
    // systems through the Lua state, which closes before it goes.
    std::shared_ptr<ParticleBudget> particleBudget;
    // Closed first by the destructor, while everything its finalizers reach lives;
    // declared first, so references into it are never left with a closed state's memory.
    luabind::State lua;
    std::vector<std::shared_ptr<Entity>> entities;
    std::vector<std::shared_ptr<Entity>> spawnQueue;
    std::vector<Entity*> removalQueue;
    std::vector<std::shared_ptr<Model3DObject>> staticObjects;
    std::vector<std::shared_ptr<BulletObject>> collisionObjects;
    std::vector<Light> lights;
    std::vector<std::shared_ptr<InstancedProjectile>> projectiles;
    std::vector<std::shared_ptr<ScriptedObject>> scriptedObjects;
    std::vector<std::shared_ptr<Trigger>> triggers;
    std::vector<std::shared_ptr<ScriptedParticleSystem>> particleSystems;
    std::shared_ptr<Player> player;
    int playerFrameCallbackId = -1;
    std::shared_ptr<BulletUniverse> world;
    Window* window = nullptr;  // not owned; set by load
    int state = static_cast<int>(LevelState::Paused);
    std::shared_ptr<Label> messageLabel;
    std::shared_ptr<Label> loadingLabel;
    int escapeCallbackId = -1;
    std::shared_ptr<Skybox> skybox;
    // The text of the message label while it is on screen; empty when none is shown.
    std::string message;

private:
    // Declared last, so it goes first on every way out, a constructor that throws
    // included: closing runs the finalizers (__gc) the script left, and those may call
    // the level's functions, which reach the members above.
    struct StateCloser {
        luabind::State& lua;
        ~StateCloser() { lua.close(); }
    };
    void loadFromGlobals();
    // Load warnings for values the level keeps as given: a key read by its truth that
    // holds no boolean, a light colour outside 0 to 1, a death height above the start.
    void warnIfNotBoolean(const luabind::Ref& script, const std::string& item, const char* key,
                          const char* meaning);
    void warnIfNotAColour(const std::string& item, const LuaLight& light);
    void warnIfDeathHeightAbove(float startHeight);
    void endLevel(LevelState end, const char* text, const char* scriptFunction);
    void callScript(const char* function);
    void destroy();
    std::string path;
    // The error that ended the script's run, on one line; empty when it ran to its end.
    std::string scriptFailure;
    bool loading = true;
    bool hiding = false;
    // The script's globals (show, hide, victory, lost) that the time limit stopped: they
    // are not called again.
    std::vector<std::string> stoppedScriptFunctions;
    // The death height of the last update that could read one, and whether the script's
    // value is refused now (named once until it reads again).
    std::optional<float> keptDeathHeight;
    bool deathHeightRefused = false;
    StateCloser closer{lua};
};
