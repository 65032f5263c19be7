#include "game/script/script_api.h"

#include "game/level.h"
#include "game/script/lua_sound.h"
#include "luabind/luabind.h"

void registerScriptClasses(luabind::State&) {}

void registerScriptApi(luabind::State& lua, Level&) { registerScriptClasses(lua); }

LuaSound play2DSound(const std::string&, bool) { return LuaSound(nullptr); }

LuaSound play3DSound(const std::string&, const LuaVec3&, bool) { return LuaSound(nullptr); }

void showTextbox(const std::string&) {}

void hideTextbox() {}
