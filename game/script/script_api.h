#pragma once
#include <string>

class Level;
struct LuaVec3;
struct LuaSound;
namespace luabind {
class State;
}

// Registers every class and function level scripts see, in the level's order, with
// `level` as the non-owning global of class Level. Called once by the level
// constructor after it made its Lua state and before it runs the script.
void registerScriptApi(luabind::State& lua, Level& level);

// The parts of registerScriptApi that need no level (vectors, descriptors, noise, Sound).
void registerScriptClasses(luabind::State& lua);

// The sound functions of `level`: "../resources/audio/" + file through soundEngine,
// looped as asked, tracked. A file the engine cannot play throws "Unable to load Sound!".
LuaSound play2DSound(const std::string& file, bool loop);
LuaSound play3DSound(const std::string& file, const LuaVec3& position, bool loop);

// showTextbox and hideTextbox of `level`: the text box of the menu table, opened and
// closed without touching the cursor. hideTextbox closes only the text box, never
// another window that is open (the level-finished window, say).
void showTextbox(const std::string& text);
void hideTextbox();
