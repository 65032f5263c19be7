/*
 * Defines the process-wide globals declared in the header, with their starting values.
 */
#include "state/process_state.h"

AppState appState = AppState::MainMenu;
std::shared_ptr<Level> currentLevel;
irrklang::ISoundEngine* soundEngine = nullptr;
bool bulletDebugEnabled = false;
