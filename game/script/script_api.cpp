/*
 * Registers the script-facing API in a Lua state: the vector and descriptor classes, the noise
 * table and Sound, and for a level also the Level class, the global `level` and a replacement
 * os.exit. Each binding is registered together with its parameter names, so an argument mismatch
 * can name the class and parameter. The level functions check the hiding state, their arguments
 * and the level's limits before changing anything, and their exceptions carry the function's name.
 * play2DSound and play3DSound resolve files under the audio directory and wrap the engine's handle
 * in LuaSound.
 */
#include "game/script/script_api.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <sndfile.h>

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
#include "game/script/particle_budget.h"
#include "game/script/script_args.h"
#include "game/script/script_limits.h"
#include "luabind/luabind.h"
#include "sound/irrklang.h"
#include "state/process_state.h"

namespace {

// A relative path, so it resolves against the working directory; file names from scripts are
// appended to it with no separator.
constexpr const char* kAudioDir = "../resources/audio/";
// Speed given to every spawned projectile; scripts cannot choose it.
constexpr float kProjectileSpeed = 5.0f;

using luabind::Table;

// Names the parameters of a class's constructor (`new` and calling the class table), so
// a mismatch says which argument of which class is wrong.
void nameConstructor(luabind::State& lua, const char* className, std::initializer_list<const char*> names) {
    lua_State* L = lua.get();
    // The early returns, and the final rawget, leave values pushed; restore is relied on to reset
    // the stack when the function leaves.
    luabind::StackRestore restore(L);
    // Skips quietly when the class is not a global table, so naming never makes registration fail.
    if (lua_getglobal(L, className) != LUA_TTABLE) return;
    lua_pushliteral(L, "new");
    // lua_rawget bypasses metamethods, so only a `new` stored in the class table itself is found.
    lua_rawget(L, -2);
    luabind::nameParameters(L, -1, className, names);
    // Pops `new`, leaving the class table on top for lua_getmetatable.
    lua_pop(L, 1);
    // Calling the class table goes through its metatable's __call, so that function is given the
    // same names.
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

// How many parameters a callable takes (a lambda, or a member function with its object).
template <class F>
struct ParameterCount : ParameterCount<decltype(&std::remove_cvref_t<F>::operator())> {};
// Matches only a const call operator or a const member function, and counts its parameters, not
// the object. A mutable lambda has no match and does not compile.
template <class C, class R, class... A>
struct ParameterCount<R (C::*)(A...) const> : std::integral_constant<std::size_t, sizeof...(A)> {};

// Each binding below is given its parameters' names in the same call as its signature,
// and the compiler holds them to one name per parameter.
template <class... P, class T, class Base, std::size_t N>
void constructor(luabind::State& lua, luabind::ClassBinding<T, Base>& binding, const char* className,
                 const char* const (&names)[N]) {
    // For example, constructor<float, float, float> with {"x", "y"} fails to compile here instead
    // of mislabelling an argument.
    static_assert(sizeof...(P) == N, "one name for each constructor parameter");
    // The template keyword is needed because binding's type depends on the template parameters.
    binding.template constructor<P...>();
    // The immediately invoked lambda expands the array into an initializer list of its N names.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        nameConstructor(lua, className, {names[I]...});
    }(std::make_index_sequence<N>{});
}

// A function of `level`, called with a colon: the first name is the level's.
template <class F, std::size_t N>
void levelFunction(luabind::State& lua, luabind::ClassBinding<Level>& binding, const char* function, F&& callable,
                   const char* const (&names)[N]) {
    // The count includes the Level& parameter, so a function with one script argument needs two
    // names, with "level" first.
    static_assert(ParameterCount<F>::value == N, "one name for each parameter, the level's first");
    binding.function(function, std::forward<F>(callable));
    // The title uses the colon form scripts write, as in level:spawnEntity.
    const std::string title = std::string("level:") + function;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        // true because Level's functions are called with a colon on the level object.
        nameFunction(lua, "Level", function, title.c_str(), {names[I]...}, true);
    }(std::make_index_sequence<N>{});
}

void registerVectors(luabind::State& lua) {
    auto vec3 = lua.newClass<LuaVec3>("vec3");
    // Only the constructor and the getters are bound here.
    constructor<float, float, float>(lua, vec3, "vec3", {"x", "y", "z"});
    vec3.function("x", &LuaVec3::getX)
        .function("y", &LuaVec3::getY)
        .function("z", &LuaVec3::getZ)
        .function("distance", &LuaVec3::distance);
    auto vec4 = lua.newClass<LuaVec4>("vec4");
    constructor<float, float, float, float>(lua, vec4, "vec4", {"x", "y", "z", "w"});
    vec4.function("x", &LuaVec4::getX)
        .function("y", &LuaVec4::getY)
        .function("z", &LuaVec4::getZ)
        .function("w", &LuaVec4::getW);
}

// The names must follow the C++ constructor's parameter order; the static_assert checks only their
// count, not their order.
void registerDescriptors(luabind::State& lua) {
    auto staticObject = lua.newClass<LuaStaticObject>("StaticObject");
    constructor<std::string, Table, LuaVec3, float, LuaVec4, Table, Table>(
        lua, staticObject, "StaticObject",
        {"model", "shaders", "position", "radius", "rotation", "collisionShapes", "textures"});
    // Entity is registered first, with no constructor, so ScriptedEntity can name it as its base
    // and scripts cannot construct it directly.
    lua.newClass<LuaEntity>("Entity");
    auto scriptedEntity = lua.newClass<LuaScriptedEntity, LuaEntity>("ScriptedEntity");
    constructor<std::string, Table, int, LuaVec3, float, LuaVec4, std::string, float, LuaBtBox, Table>(
        lua, scriptedEntity, "ScriptedEntity",
        {"name", "shaders", "health", "position", "radius", "rotation", "model", "mass", "hitbox", "script"});
    auto scriptedObject = lua.newClass<LuaScriptedObject>("ScriptedObject");
    constructor<std::string, Table, LuaVec3, float, LuaVec4, LuaBtBox, Table, int, Table>(
        lua, scriptedObject, "ScriptedObject",
        {"model", "shaders", "position", "radius", "rotation", "hitbox", "textures", "instances", "script"});
    // Registered before SphereShape and BoxShape, with no constructor, so both can name it as
    // their base.
    lua.newClass<LuaBtCollisionShape>("btCollisionShape");
    auto sphere = lua.newClass<LuaBtSphere, LuaBtCollisionShape>("SphereShape");
    constructor<LuaVec3, LuaVec4, double, double>(lua, sphere, "SphereShape",
                                                  {"position", "rotation", "mass", "radius"});
    auto box = lua.newClass<LuaBtBox, LuaBtCollisionShape>("BoxShape");
    constructor<LuaVec3, LuaVec4, double, LuaVec3>(lua, box, "BoxShape",
                                                   {"position", "rotation", "mass", "halfExtents"});
    auto light = lua.newClass<LuaLight>("PointLight");
    constructor<LuaVec3, LuaVec3, LuaVec3, LuaVec3, float>(
        lua, light, "PointLight", {"position", "ambient", "shaderVectorA", "shaderVectorB", "shaderScalar"});
    auto particles = lua.newClass<LuaScriptedParticleSystem>("ParticleSystem");
    constructor<float, Table, std::string, Table>(lua, particles, "ParticleSystem",
                                                  {"radius", "shaders", "texture", "script"});
    auto projectile = lua.newClass<LuaProjectile>("Projectile");
    constructor<std::string, Table, float, float, float, LuaVec3, LuaScriptedParticleSystem>(
        lua, projectile, "Projectile", {"model", "shaders", "ignored", "radius", "mass", "halfExtents", "trail"});
    auto trigger = lua.newClass<LuaTrigger>("Trigger");
    constructor<LuaVec3, float, Table>(lua, trigger, "Trigger", {"position", "radius", "script"});
}

void registerNoise(luabind::State& lua) {
    // Used as the title in this function's argument errors.
    constexpr const char* kName = "noise.stb_perlin_ridge_noise3";
    const auto noise = [](float x, float y, float z, float lacunarity, float gain, float offset, int octaves,
                          int xWrap, int yWrap, int zWrap) {
        script_args::finite(kName, "position", LuaVec3(x, y, z));
        script_args::finite(kName, "lacunarity", lacunarity);
        script_args::finite(kName, "gain", gain);
        script_args::finite(kName, "offset", offset);
        // Each octave is one more noise sample: 2147483647 of them took 40 s.
        script_args::count(kName, "octaves", octaves, kMaxNoiseOctaves, "octaves");
        return ridgeNoise3(x, y, z, lacunarity, gain, offset, octaves, xWrap, yWrap, zWrap);
    };
    constexpr const char* kNames[] = {"x",    "y",      "z",       "lacunarity", "gain",
                                      "offset", "octaves", "xWrap", "yWrap",      "zWrap"};
    // Applies the same one-name-per-parameter rule as levelFunction to the lambda's ten
    // parameters.
    static_assert(ParameterCount<decltype(noise)>::value == std::size(kNames), "one name for each parameter");
    // noise is a plain table, so its function is called with a dot, hence method is false below.
    lua.newTable("noise").setFunction("stb_perlin_ridge_noise3", noise);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        nameFunction(lua, "noise", "stb_perlin_ridge_noise3", kName, {kNames[I]...}, false);
    }(std::make_index_sequence<std::size(kNames)>{});
}

// hide runs as the level is restarted or left: what it spawned would be dropped with the
// lists right after, never seen.
void refuseWhileHiding(const Level& level, const char* function, const char* what) {
    if (level.isHiding())
        throw std::logic_error(fmt::format(
            "{}: called from hide, where the level is being taken down; no {} is spawned", function, what));
}

long long flyingProjectiles(const Level& level) {
    long long flying = 0;
    // Counts the live projectiles of every kind, so the cap in spawnProjectile is level-wide, not
    // per kind.
    for (const auto& kind : level.projectiles) flying += static_cast<long long>(kind->projectiles.size());
    return flying;
}

// The channels of a sound file from its header; 0 when it cannot be read. Only regular
// files are opened: a FIFO would block.
int channelsOf(const std::string& path) {
    std::error_code error;
    // This overload takes an error code, so a missing or unreadable path returns false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, error)) return 0;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // sf_open has already filled in the channel count, so the file is closed at once.
    if (!file) return 0;
    sf_close(file);
    return info.channels;
}

// A positioned sound plays a mono mix of its file: a file of more channels is named once.
void warnIfNotMono(const std::string& file, const std::string& path) {
    // Static, so each path warns at most once per run. Only paths found to have more than one
    // channel are recorded, so an unreadable file is probed again on every call.
    static std::set<std::string> named;
    if (named.count(path)) return;
    const int channels = channelsOf(path);
    // 0 (unreadable) and 1 (mono) both stay silent.
    if (channels <= 1) return;
    named.insert(path);
    logging::stdoutColor("Level")->warn(
        "play3DSound: \"{}\" has {} channels; a positioned sound is heard as their mono mix", file, channels);
}

void registerSound(luabind::State& lua) {
    // No constructor is bound, so scripts get Sound objects only from play2DSound and play3DSound.
    lua.newClass<LuaSound>("Sound")
        .function("stop", &LuaSound::stop)
        .function("destroy", &LuaSound::destroy)
        .function("setVolume", &LuaSound::setVolume)
        .function("setPosition", &LuaSound::setPosition)
        .function("resume", &LuaSound::resume)
        .function("setLoop", &LuaSound::setLoop);
}

// Each lambda receives the Level object the script calls it on with a colon.
void registerLevel(luabind::State& lua, Level& level) {
    auto binding = lua.newClass<Level>("Level");
    levelFunction(lua, binding, "spawnProjectile",
                  [](Level& level, int index, const LuaVec3& position, const LuaVec3& target) {
                      // Checked before the index, so a call during hide fails the same way
                      // whatever its arguments.
                      refuseWhileHiding(level, "spawnProjectile", "projectile");
                      // index is 1-based, as in Lua: with 3 kinds, 1 to 3 are valid and map to
                      // projectiles[0] to projectiles[2].
                      if (index < 1 || index > static_cast<int>(level.projectiles.size()))
                          throw std::out_of_range(
                              fmt::format("spawnProjectile: no projectile kind {} (the level has {})", index,
                                          level.projectiles.size()));
                      script_args::finite("spawnProjectile", "position", position);
                      script_args::finite("spawnProjectile", "target", target);
                      const long long flying = flyingProjectiles(level);
                      // Counts only projectiles already flying, so one below the maximum still
                      // allows one more spawn.
                      if (flying >= kMaxProjectiles)
                          throw std::length_error(fmt::format(
                              "spawnProjectile: {} projectiles are flying, the maximum of {}", flying,
                              kMaxProjectiles));
                      // spawn can throw Exceeded for the trail's particles. It is rethrown as the
                      // same type with this function's name added, so handlers that catch Exceeded
                      // still match.
                      try {
                          level.projectiles[index - 1]->spawn(position.toVec3(), target.toVec3(),
                                                              kProjectileSpeed);
                      } catch (const ParticleBudget::Exceeded& e) {
                          throw ParticleBudget::Exceeded(
                              fmt::format("spawnProjectile: its trail: {}; no projectile is made", e.what()));
                      }
                  },
                  {"level", "index", "position", "target"});
    levelFunction(lua, binding, "getPlayerPos",
                  [](Level& level) {
                      // The player is absent until the level has loaded, and a call before then
                      // would otherwise dereference null.
                      if (!level.player)
                          throw std::runtime_error("getPlayerPos: the level is not loaded yet");
                      const vec3 p = level.player->getPosition();
                      return LuaVec3(p.x, p.y, p.z);
                  },
                  {"level"});
    levelFunction(lua, binding, "spawnEntity",
                  [](Level& level, const LuaEntity& descriptor, const LuaVec3& position) {
                      refuseWhileHiding(level, "spawnEntity", "enemy");
                      // Field errors from the descriptor check become std::invalid_argument
                      // prefixed with spawnEntity, so they read as a bad argument of this call.
                      try {
                          // Only ScriptedEntity descriptors have fields to check here; any other
                          // Entity goes straight to the position check.
                          if (const auto* scripted = dynamic_cast<const LuaScriptedEntity*>(&descriptor))
                              level_reader::checkDescriptor(*scripted);
                          level_reader::requireFinite("position", position);
                      } catch (const level_reader::FieldError& e) {
                          throw std::invalid_argument(std::string("spawnEntity: ") + e.what());
                      }
                      // Spawns still waiting in the queue count against the limit, as well as live
                      // enemies.
                      const auto enemies = static_cast<long long>(level.entities.size() + level.spawnQueue.size());
                      if (enemies >= kMaxEntities)
                          throw std::length_error(fmt::format(
                              "spawnEntity: the level already has {} enemies, the maximum of {}", enemies,
                              kMaxEntities));
                      // Runs only after every check has passed, so a refused spawn never creates a
                      // body in the world.
                      auto entity = descriptor.create(level.world);
                      // Records the object's origin as its scriptItem; for example, a descriptor
                      // named Drone gives spawnEntity "Drone".
                      if (const auto* scripted = dynamic_cast<const LuaScriptedEntity*>(&descriptor))
                          if (auto* object = dynamic_cast<AbstractScriptedObject*>(entity.get()))
                              object->scriptItem = "spawnEntity \"" + scripted->name + "\"";
                      // The rotation the load gives the player: half a turn about z.
                      entity->setTransform(position.toVec3(), quat{0, 0, 1, 0});
                      // New enemies go to spawnQueue, not to entities; both lists count toward the
                      // cap above.
                      level.spawnQueue.push_back(std::move(entity));
                  },
                  {"level", "descriptor", "position"});
    // These take the level only so scripts can call them with a colon; they forward to the free
    // functions at the end of the file.
    levelFunction(
        lua, binding, "showTextbox", [](Level&, const std::string& text) { showTextbox(text); }, {"level", "text"});
    levelFunction(lua, binding, "hideTextbox", [](Level&) { hideTextbox(); }, {"level"});
    levelFunction(
        lua, binding, "play3DSound",
        [](Level&, const std::string& file, const LuaVec3& position, bool loop) {
            return play3DSound(file, position, loop);
        },
        {"level", "file", "position", "loop"});
    levelFunction(
        lua, binding, "play2DSound",
        [](Level&, const std::string& file, bool loop) { return play2DSound(file, loop); },
        {"level", "file", "loop"});
    // Scripts reach the functions above through this global, as in level:spawnEntity(...).
    lua.setGlobal("level", &level);
}

// os.exit for level scripts (see requestExit): takes its arguments as Lua's does and
// stops the script there, as Lua's never returns; the game ends after this frame.
int levelExit(lua_State* L) {
    int code = EXIT_SUCCESS;
    // A boolean maps true to EXIT_SUCCESS and false to EXIT_FAILURE. Otherwise the argument must
    // be an integer, and nil or none gives EXIT_SUCCESS.
    if (lua_isboolean(L, 1))
        code = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else
        code = static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS));
    // The exit is only requested here; the error below unwinds the script so nothing after os.exit
    // runs.
    requestExit(code);
    // luaL_error does not return; writing it as a return satisfies the lua_CFunction signature.
    return luaL_error(L, "os.exit(%d): the game ends with code %d after this frame", code, code);
}

void replaceExit(luabind::State& lua) {
    lua_State* L = lua.get();
    luabind::StackRestore restore(L);
    // Without an os table there is nothing to replace, and the state is left as it is.
    if (lua_getglobal(L, "os") != LUA_TTABLE) return;
    lua_pushcfunction(L, levelExit);
    lua_setfield(L, -2, "exit");
}

}  // namespace

// Registers the classes alone, without Level, the global `level` or the os.exit replacement.
void registerScriptClasses(luabind::State& lua) {
    registerVectors(lua);
    registerDescriptors(lua);
    registerNoise(lua);
    registerSound(lua);
}

void registerScriptApi(luabind::State& lua, Level& level) {
    // The level's order: vectors, descriptors, Level and `level`, noise, Sound.
    registerVectors(lua);
    registerDescriptors(lua);
    registerLevel(lua, level);
    registerNoise(lua);
    registerSound(lua);
    // Only states set up for a level get the replacement os.exit.
    replaceExit(lua);
}

LuaSound play2DSound(const std::string& file, bool loop) {
    // file is appended as given; for example, "music/a.ogg" becomes
    // ../resources/audio/music/a.ogg.
    const std::string path = kAudioDir + file;
    irrklang::ISound* sound =
        soundEngine ? soundEngine->play2D(path.c_str(), loop, false, true, irrklang::ESM_AUTO_DETECT)
                    : nullptr;
    return LuaSound(sound);
}

LuaSound play3DSound(const std::string& file, const LuaVec3& position, bool loop) {
    // Checked before the path is built or the file is probed, so a non-finite position plays
    // nothing.
    script_args::finite("play3DSound", "position", position);
    const std::string path = kAudioDir + file;
    // Probes the file's header before it plays, once for each path that has more than one channel.
    warnIfNotMono(file, path);
    irrklang::ISound* sound = soundEngine
                                  ? soundEngine->play3D(path.c_str(), {position.x, position.y, position.z},
                                                        loop, false, true, irrklang::ESM_AUTO_DETECT)
                                  : nullptr;
    return LuaSound(sound);
}

void showTextbox(const std::string& text) {
    levelMenus().showTextBox(text);
    // The text is also written to the Level log.
    logging::stdoutColor("Level")->info("Show Text: {}", text);
}

void hideTextbox() {
    levelMenus().hideTextBox();
}
