#include "game/script/script_api.h"

#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/logger.h"
#include "engine/noise.h"
#include "game/abstract_scripted_object.h"
#include "game/entity.h"
#include "game/instanced_projectile.h"
#include "game/level.h"
#include "game/level_menus.h"
#include "game/player.h"
#include "game/script/level_reader.h"
#include "game/script/lua_collision_shapes.h"
#include "game/script/lua_entity.h"
#include "game/script/lua_light.h"
#include "game/script/lua_projectile.h"
#include "game/script/lua_scripted_object.h"
#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_sound.h"
#include "game/script/lua_static_object.h"
#include "game/script/lua_trigger.h"
#include "game/script/lua_vectors.h"
#include "luabind/luabind.h"
#include "sound/irrklang.h"
#include "state/process_state.h"

namespace {

constexpr const char* kAudioDir = "../resources/audio/";
constexpr float kProjectileSpeed = 5.0f;

using luabind::Table;

// Names the parameters of a class's constructor (`new` and calling the class table), so
// a mismatch says which argument of which class is wrong.
void nameConstructor(luabind::State& lua, const char* className, std::initializer_list<const char*> names) {
    lua_State* L = lua.get();
    luabind::StackRestore restore(L);
    if (lua_getglobal(L, className) != LUA_TTABLE) return;
    lua_pushliteral(L, "new");
    lua_rawget(L, -2);
    luabind::nameParameters(L, -1, className, names);
    lua_pop(L, 1);
    if (!lua_getmetatable(L, -1)) return;
    lua_pushliteral(L, "__call");
    lua_rawget(L, -2);
    luabind::nameParameters(L, -1, className, names);
}

// The same for a function of the class `className` (called with a colon) or of the
// plain table `className` (called with a dot).
void nameFunction(luabind::State& lua, const char* className, const char* function, const char* title,
                  std::initializer_list<const char*> names, bool method) {
    lua_State* L = lua.get();
    luabind::StackRestore restore(L);
    if (lua_getglobal(L, className) != LUA_TTABLE) return;
    lua_pushstring(L, function);
    lua_rawget(L, -2);
    luabind::nameParameters(L, -1, title, names, method);
}

void nameDescriptorParameters(luabind::State& lua) {
    nameConstructor(lua, "vec3", {"x", "y", "z"});
    nameConstructor(lua, "vec4", {"x", "y", "z", "w"});
    nameConstructor(lua, "StaticObject",
                    {"model", "shaders", "position", "radius", "rotation", "collisionShapes", "textures"});
    nameConstructor(lua, "ScriptedEntity", {"name", "shaders", "health", "position", "radius", "rotation",
                                            "model", "mass", "hitbox", "script"});
    nameConstructor(lua, "ScriptedObject", {"model", "shaders", "position", "radius", "rotation", "hitbox",
                                            "textures", "instances", "script"});
    nameConstructor(lua, "SphereShape", {"position", "rotation", "mass", "radius"});
    nameConstructor(lua, "BoxShape", {"position", "rotation", "mass", "halfExtents"});
    nameConstructor(lua, "PointLight", {"position", "ambient", "shaderVectorA", "shaderVectorB", "shaderScalar"});
    nameConstructor(lua, "ParticleSystem", {"radius", "shaders", "texture", "script"});
    nameConstructor(lua, "Projectile", {"model", "shaders", "ignored", "radius", "mass", "halfExtents", "trail"});
    nameConstructor(lua, "Trigger", {"position", "radius", "script"});
    nameFunction(lua, "noise", "stb_perlin_ridge_noise3", "noise.stb_perlin_ridge_noise3",
                 {"x", "y", "z", "lacunarity", "gain", "offset", "octaves", "xWrap", "yWrap", "zWrap"}, false);
}

void nameLevelFunctions(luabind::State& lua) {
    const bool method = true;
    nameFunction(lua, "Level", "spawnProjectile", "level:spawnProjectile", {"level", "index", "position", "target"},
                 method);
    nameFunction(lua, "Level", "spawnEntity", "level:spawnEntity", {"level", "descriptor", "position"}, method);
    nameFunction(lua, "Level", "showTextbox", "level:showTextbox", {"level", "text"}, method);
    nameFunction(lua, "Level", "play3DSound", "level:play3DSound", {"level", "file", "position", "loop"}, method);
    nameFunction(lua, "Level", "play2DSound", "level:play2DSound", {"level", "file", "loop"}, method);
    nameFunction(lua, "Level", "getPlayerPos", "level:getPlayerPos", {"level"}, method);
    nameFunction(lua, "Level", "hideTextbox", "level:hideTextbox", {"level"}, method);
}

void registerVectors(luabind::State& lua) {
    lua.newClass<LuaVec3>("vec3")
        .constructor<float, float, float>()
        .function("x", &LuaVec3::getX)
        .function("y", &LuaVec3::getY)
        .function("z", &LuaVec3::getZ)
        .function("distance", &LuaVec3::distance);
    lua.newClass<LuaVec4>("vec4")
        .constructor<float, float, float, float>()
        .function("x", &LuaVec4::getX)
        .function("y", &LuaVec4::getY)
        .function("z", &LuaVec4::getZ)
        .function("w", &LuaVec4::getW);
}

void registerDescriptors(luabind::State& lua) {
    lua.newClass<LuaStaticObject>("StaticObject")
        .constructor<std::string, Table, LuaVec3, float, LuaVec4, Table, Table>();
    lua.newClass<LuaEntity>("Entity");
    lua.newClass<LuaScriptedEntity, LuaEntity>("ScriptedEntity")
        .constructor<std::string, Table, int, LuaVec3, float, LuaVec4, std::string, float, LuaBtBox, Table>();
    lua.newClass<LuaScriptedObject>("ScriptedObject")
        .constructor<std::string, Table, LuaVec3, float, LuaVec4, LuaBtBox, Table, int, Table>();
    lua.newClass<LuaBtCollisionShape>("btCollisionShape");
    lua.newClass<LuaBtSphere, LuaBtCollisionShape>("SphereShape")
        .constructor<LuaVec3, LuaVec4, double, double>();
    lua.newClass<LuaBtBox, LuaBtCollisionShape>("BoxShape").constructor<LuaVec3, LuaVec4, double, LuaVec3>();
    lua.newClass<LuaLight>("PointLight").constructor<LuaVec3, LuaVec3, LuaVec3, LuaVec3, float>();
    lua.newClass<LuaScriptedParticleSystem>("ParticleSystem").constructor<float, Table, std::string, Table>();
    lua.newClass<LuaProjectile>("Projectile")
        .constructor<std::string, Table, float, float, float, LuaVec3, LuaScriptedParticleSystem>();
    lua.newClass<LuaTrigger>("Trigger").constructor<LuaVec3, float, Table>();
}

void registerNoise(luabind::State& lua) {
    lua.newTable("noise").setFunction(
        "stb_perlin_ridge_noise3", [](float x, float y, float z, float lacunarity, float gain, float offset,
                                      int octaves, int xWrap, int yWrap, int zWrap) {
            return ridgeNoise3(x, y, z, lacunarity, gain, offset, octaves, xWrap, yWrap, zWrap);
        });
}

void registerSound(luabind::State& lua) {
    lua.newClass<LuaSound>("Sound")
        .function("stop", &LuaSound::stop)
        .function("destroy", &LuaSound::destroy)
        .function("setVolume", &LuaSound::setVolume)
        .function("setPosition", &LuaSound::setPosition)
        .function("resume", &LuaSound::resume)
        .function("setLoop", &LuaSound::setLoop);
}

void registerLevel(luabind::State& lua, Level& level) {
    lua.newClass<Level>("Level")
        .function("spawnProjectile",
                  [](Level& level, int index, const LuaVec3& position, const LuaVec3& target) {
                      if (index < 1 || index > static_cast<int>(level.projectiles.size()))
                          throw std::out_of_range(
                              fmt::format("spawnProjectile: no projectile kind {} (the level has {})", index,
                                          level.projectiles.size()));
                      try {
                          level_reader::requireFinite("position", position);
                          level_reader::requireFinite("target", target);
                      } catch (const level_reader::FieldError& e) {
                          throw std::invalid_argument(std::string("spawnProjectile: ") + e.what());
                      }
                      level.projectiles[index - 1]->spawn(position.toVec3(), target.toVec3(),
                                                          kProjectileSpeed);
                  })
        .function("getPlayerPos",
                  [](Level& level) {
                      if (!level.player)
                          throw std::runtime_error("getPlayerPos: the level is not loaded yet");
                      const vec3 p = level.player->getPosition();
                      return LuaVec3(p.x, p.y, p.z);
                  })
        .function("spawnEntity",
                  [](Level& level, const LuaEntity& descriptor, const LuaVec3& position) {
                      try {
                          if (const auto* scripted = dynamic_cast<const LuaScriptedEntity*>(&descriptor))
                              level_reader::checkDescriptor(*scripted);
                          level_reader::requireFinite("position", position);
                      } catch (const level_reader::FieldError& e) {
                          throw std::invalid_argument(std::string("spawnEntity: ") + e.what());
                      }
                      auto entity = descriptor.create(level.world);
                      if (const auto* scripted = dynamic_cast<const LuaScriptedEntity*>(&descriptor))
                          if (auto* object = dynamic_cast<AbstractScriptedObject*>(entity.get()))
                              object->scriptItem = "spawnEntity \"" + scripted->name + "\"";
                      // The rotation the load gives the player: half a turn about z.
                      entity->setTransform(position.toVec3(), quat{0, 0, 1, 0});
                      level.spawnQueue.push_back(std::move(entity));
                  })
        .function("showTextbox", [](Level&, const std::string& text) { showTextbox(text); })
        .function("hideTextbox", [](Level&) { hideTextbox(); })
        .function("play3DSound", [](Level&, const std::string& file, const LuaVec3& position,
                                    bool loop) { return play3DSound(file, position, loop); })
        .function("play2DSound",
                  [](Level&, const std::string& file, bool loop) { return play2DSound(file, loop); });
    lua.setGlobal("level", &level);
}

}  // namespace

void registerScriptClasses(luabind::State& lua) {
    registerVectors(lua);
    registerDescriptors(lua);
    registerNoise(lua);
    registerSound(lua);
    nameDescriptorParameters(lua);
}

void registerScriptApi(luabind::State& lua, Level& level) {
    // The level's order: vectors, descriptors, Level and `level`, noise, Sound.
    registerVectors(lua);
    registerDescriptors(lua);
    registerLevel(lua, level);
    registerNoise(lua);
    registerSound(lua);
    nameDescriptorParameters(lua);
    nameLevelFunctions(lua);
}

LuaSound play2DSound(const std::string& file, bool loop) {
    const std::string path = kAudioDir + file;
    irrklang::ISound* sound =
        soundEngine ? soundEngine->play2D(path.c_str(), loop, false, true, irrklang::ESM_AUTO_DETECT)
                    : nullptr;
    return LuaSound(sound);
}

LuaSound play3DSound(const std::string& file, const LuaVec3& position, bool loop) {
    const std::string path = kAudioDir + file;
    irrklang::ISound* sound = soundEngine
                                  ? soundEngine->play3D(path.c_str(), {position.x, position.y, position.z},
                                                        loop, false, true, irrklang::ESM_AUTO_DETECT)
                                  : nullptr;
    return LuaSound(sound);
}

void showTextbox(const std::string& text) {
    levelMenus().showTextBox(text);
    logging::stdoutColor("Level")->info("Show Text: {}", text);
}

void hideTextbox() {
    levelMenus().hideTextBox();
}
