#pragma once
#include <memory>

class Level;
namespace irrklang {
class ISoundEngine;
}

// What main acts on once per pass of its loop. 3 is not a state.
enum class AppState : int {
    MainMenu = 0,
    Playing = 1,
    StartLevel = 2,
    LeaveLevel = 4,
    RestartLevel = 5,
};

// Process-wide state, main thread only.
extern AppState appState;
extern std::shared_ptr<Level> currentLevel;
extern irrklang::ISoundEngine* soundEngine;
extern bool bulletDebugEnabled;
