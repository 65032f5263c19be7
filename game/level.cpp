#include "game/level.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "engine/cubemap_texture.h"
#include "engine/font_manager.h"
#include "engine/label.h"
#include "engine/model3d_object.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "engine/skybox.h"
#include "engine/window.h"
#include "game/abstract_scripted_object.h"
#include "game/entity.h"
#include "game/instanced_projectile.h"
#include "game/level_menus.h"
#include "game/physics/bullet_object.h"
#include "game/physics/bullet_universe.h"
#include "game/physics/gl_debug_drawer.h"
#include "game/player.h"
#include "game/player_display.h"
#include "game/script/level_reader.h"
#include "game/script/lua_entity.h"
#include "game/script/lua_light.h"
#include "game/script/lua_projectile.h"
#include "game/script/lua_scripted_object.h"
#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_static_object.h"
#include "game/script/lua_trigger.h"
#include "game/script/lua_vectors.h"
#include "game/script/particle_budget.h"
#include "game/script/script_api.h"
#include "game/script/script_context.h"
#include "game/script/script_limits.h"
#include "game/script/time_limit_stops.h"
#include "game/scripted_object.h"
#include "game/scripted_particle_system.h"
#include "game/trigger.h"
#include "luabind/luabind.h"
#include "luabind/stack_restore.h"

namespace {

constexpr float kGravity = -9.81f;  // units per second squared, y up
constexpr double kNanosPerMilli = 1'000'000.0;
constexpr vec3 kMessageColour{1, 1, 1};
constexpr vec3 kLoadingColour{0, 0, 0};
constexpr float kMessageRise = 32;      // pixels above a quarter of the window's height
constexpr float kLoadingFromBottom = 64;  // pixels
constexpr std::size_t kProgressTextSize = 256;
// A half turn about z: the player's body rotation at its start.
constexpr quat kPlayerStartRotation{0, 0, 1, 0};

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double millisSince(std::int64_t start) { return static_cast<double>(nowNanos() - start) / kNanosPerMilli; }

// Builds one item; a fault in one of its fields is named with the item in front:
// "objects[2]" and "shaders: expected ..." give "objects[2].shaders: expected ...";
// a resource that cannot be loaded gives "objects[2]: Unable to load model file: ...".
// The errors of the callbacks it runs (a scripted object's init) name it too.
template <class Build>
void buildItem(const std::string& item, Build&& build) {
    script_context::Scope scope(item, nullptr);
    try {
        build();
    } catch (const level_reader::FieldError& e) {
        throw level_reader::FieldError(item + "." + e.what());
    } catch (const std::exception& e) {
        throw level_reader::FieldError(item + ": " + e.what());
    }
}

constexpr std::string_view kTraceback = "\nstack traceback:";

// Whether the message starts with a place, "<chunk>:<line>:".
bool startsWithPlace(std::string_view message) {
    const std::size_t colon = message.find(':');
    if (colon == std::string_view::npos || colon + 1 >= message.size()) return false;
    std::size_t end = colon + 1;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    return end > colon + 1 && end < message.size() && message[end] == ':';
}

// A script error on one line: the message without its traceback, led by the script line
// that failed (from the traceback when the message has none, as the binding's own errors),
// and its line breaks and tabs as single spaces.
std::string oneLine(std::string_view message) {
    std::string_view body = message.substr(0, message.find(kTraceback));
    std::string out;
    if (!startsWithPlace(body) && message.size() > body.size()) {
        std::string_view trace = message.substr(body.size() + kTraceback.size());
        std::size_t at = 0;
        while ((at = trace.find("\n\t", at)) != std::string_view::npos) {
            at += 2;
            std::string_view line = trace.substr(at, trace.find('\n', at) - at);
            if (line.substr(0, 4) == "[C]:" || !startsWithPlace(line)) continue;
            const std::size_t colon = line.find(':', line.find(':') + 1);
            out = std::string(line.substr(0, colon)) + ": ";
            break;
        }
    }
    bool blank = false;
    for (char c : body) {
        const bool space = c == '\n' || c == '\t' || c == ' ';
        if (space && !blank && !out.empty() && out.back() != ' ') out += ' ';
        if (!space) out += c;
        blank = space;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::optional<int> exitRequest;

// A report without a place made while the script's own code runs ("not table"), led by
// the script line that made it: "level.lua:7: not table".
std::string placed(lua_State* L, std::string_view message) {
    if (startsWithPlace(message)) return std::string(message);
    lua_Debug caller;
    // Level 0 is the game's function that reports, level 1 the script line calling it.
    if (lua_getstack(L, 1, &caller) == 0 || lua_getinfo(L, "Sl", &caller) == 0 || caller.currentline < 0)
        return std::string(message);
    return fmt::format("{}:{}: {}", caller.short_src, caller.currentline, message);
}

constexpr const char* kSkyboxForm = "a table { file = \"../resources/skybox/day\", ext = \".png\" }";

// The names of the global table's string keys, raw: what a script's run added shows
// against the names from before it.
std::set<std::string> globalNames(lua_State* L) {
    std::set<std::string> names;
    luabind::StackRestore restore(L);
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING)
            names.insert(lua_tostring(L, -1));
        else
            names.insert("");  // any other key is something the script set
    }
    return names;
}

// A string (a number gives its text); otherwise "<where>: expected a string, got <type>".
std::string readString(const luabind::Path& value, const std::string& where) {
    try {
        return value.get<std::string>();
    } catch (const luabind::TypeError&) {
        throw level_reader::FieldError(where + ": expected a string, got " + value.typeName());
    }
}

}  // namespace

std::optional<int> requestedExitCode() { return exitRequest; }

void requestExit(int code) { exitRequest = code; }

Level::Level(const std::string& path) : particleBudget(std::make_shared<ParticleBudget>()), path(path) {
    lua.setMemoryLimit(luabind::kScriptMemoryLimit);
    particleBudget->attachTo(lua.get());
    world = std::make_shared<BulletUniverse>(btVector3(0, kGravity, 0));
    state = static_cast<int>(LevelState::Paused);
    messageLabel = std::make_shared<Label>("", FontManager::get("Metamorphous-64"), 0.0f, 0.0f, 1.0f, kMessageColour);
    // Centred a quarter of the way down, also after the window is resized.
    messageLabel->setPlacement([](float width, float height, float labelWidth) {
        return vec2{width * 0.5f - labelWidth * 0.5f, height * 0.25f - kMessageRise};
    });
    loadingLabel = std::make_shared<Label>("", FontManager::get("Lato-12"), 0.0f, 0.0f, 1.0f, kLoadingColour);
    logger.logger->info("Loading file {}", path);
    std::int64_t start = nowNanos();

    registerScriptApi(lua, *this);
    // A script stuck where the time limit cannot stop it ends the game with this line.
    lua.setOverrunHandler([](std::string_view line) {
        logging::stdoutColor("Level")->critical("{}", line);
        // The end skips glfwTerminate, which would give a full-screen monitor its ramp back.
        Window::restoreDisplay();
        logging::shutdown();
    });
    // The error that ended the run is kept: when the level cannot be built after it, it
    // is the cause to name, not the missing global it left behind. The run reports it
    // last; what came before it ("not table", a count held at its maximum) let the run
    // go on.
    std::string lastError;
    lua.setErrorHandler([&lastError, L = lua.get()](std::string_view message) {
        lastError = message;
        luabind::writeToStderr(placed(L, message));
    });
    const std::set<std::string> before = globalNames(lua.get());
    if (!lua.dofile(path)) scriptFailure = oneLine(lastError);
    // The core owns the handler, so the handler never outlives it.
    luabind::StateCore* core = lua.core().get();
    lua.setErrorHandler([file = path, core, stops = core->timeLimitStops](std::string_view message) mutable {
        std::string line = script_context::describe(file, message);
        // The first report since the time limit stopped a callback is that stop's line.
        if (core->timeLimitStops != stops) {
            stops = core->timeLimitStops;
            if (script_context::current().callback != nullptr) line += "; it is not called again";
        }
        luabind::writeToStderr(line);
    });

    std::string ext, file;
    try {
        const std::string type = lua["skybox"].typeName();
        if (type == "nil" && globalNames(lua.get()) == before)
            throw level_reader::FieldError("skybox is missing: the file defines nothing (it sets no global)");
        if (type == "nil") throw level_reader::FieldError("skybox is missing: " + std::string(kSkyboxForm));
        if (type != "table")
            throw level_reader::FieldError("skybox: expected " + std::string(kSkyboxForm) + ", got " + type);
        ext = readString(lua["skybox"]["ext"], "skybox.ext");
        file = readString(lua["skybox"]["file"], "skybox.file");
    } catch (const luabind::TypeError& e) {
        throw std::runtime_error(scriptFailure.empty() ? path + ": " + e.what() : scriptFailure);
    }
    std::shared_ptr<CubemapTexture> cubemap;
    try {
        cubemap = std::make_shared<CubemapTexture>(file, ext);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": skybox (file \"" + file + "\", ext \"" + ext + "\"): " + e.what());
    }
    skybox = std::make_shared<Skybox>(cubemap, std::vector<std::shared_ptr<Shader>>{ShaderManager::getShader("skybox")});
    logger.logger->info("Finished loading file {} in {} ms", path, millisSince(start));

    levelMenus().makePauseMenu(*this);
    if (Window* keys = levelMenus().window())
        escapeCallbackId = keys->addKeyCallback(
            [this](int key, int scancode, int action, int mods) { onEscapeKey(key, scancode, action, mods); });
}

Level::~Level() {
    // Runs the script's hide; nothing may escape a destructor.
    try {
        destroy();
    } catch (const std::exception& e) {
        logger.logger->error("{}", e.what());
    }
    // Closing runs every finalizer the script left (__gc), and those may call the
    // level's functions: close while all they reach still lives.
    lua.close();
}

void Level::destroy() {
    Window* keys = levelMenus().window();
    if (keys && escapeCallbackId >= 0) keys->removeKeyCallback(escapeCallbackId);
    // A level that was never loaded has nothing in the window, scene or world.
    if (!window) return;
    window->removeFrameCallback(playerFrameCallbackId);
    for (const auto& object : collisionObjects) world->removeRigidBody(object->body);
    if (player) player->disableControls();
    hide();
}

void Level::load(Window* target) {
    window = target;
    loading = true;
    try {
        loadFromGlobals();
    } catch (const std::exception& e) {
        const std::string fault = path + ": " + e.what();
        throw std::runtime_error(scriptFailure.empty() ? fault : scriptFailure + " - then " + fault);
    }
    loading = false;
}

void Level::loadFromGlobals() {
    levelMenus().setLevel(this);
    Scene& scene = *window->getScene();
    window->addWidget(loadingLabel);
    scene.skybox = skybox;
    std::int64_t start = nowNanos();

    player.reset();
    player = std::make_shared<Player>(scene.camera, window, world);
    if (world->debugEnabled) scene.debugDrawer = world->debugDrawer;
    using namespace level_reader;
    if (lua["player"].typeName() != "table")
        throw FieldError("player: expected a table, got " + lua["player"].typeName());
    const double speed = readNumber(lua["player"]["speed"], "player.speed");
    // A negative speed walks the player backwards on every key.
    requireNotNegative("player.speed", speed);
    player->setWalkSpeed(static_cast<float>(speed));
    // Copies: the script may drop its vectors while the load runs its callbacks.
    const LuaVec3 position = readVec3(lua["player"]["position"], "player.position");
    const LuaVec3 lookAt = readVec3(lua["player"]["lookAt"], "player.lookAt");
    if (lookAt.x == position.x && lookAt.y == position.y && lookAt.z == position.z)
        lua.reportError(path + ": player.lookAt: the same point as player.position gives no direction to look in; "
                               "the view keeps its own");
    player->setTransform(position.toVec3(), kPlayerStartRotation);
    playerFrameCallbackId = window->addFrameCallback(player->keyHandler);

    // Each list is read whole before its first item is built, and its items are held
    // while they are built: the callbacks of one item (a scripted object's init) may
    // change the list or drop its entries without changing what this load builds.
    {
        const auto list = readList<LuaEntity>(lua, "entities", "ScriptedEntity");
        int i = 0;
        for (const auto& item : list.items) {
            showLoadingProgress("entities", ++i, list.count);
            const std::string name = itemName("entities", item.key);
            const auto* scripted = dynamic_cast<const LuaScriptedEntity*>(item.descriptor);
            buildItem(name, [&] {
                if (scripted) checkDescriptor(*scripted);
                auto entity = item.descriptor->create(world);
                if (scripted)
                    warnIfNotBoolean(scripted->script, name, "mustBeKilled", "the enemy must be killed");
                // Its callbacks' errors also give its name, as the player sees it.
                if (auto* object = dynamic_cast<AbstractScriptedObject*>(entity.get()))
                    object->scriptItem = scripted ? name + " \"" + scripted->name + "\"" : name;
                entities.push_back(std::move(entity));
            });
        }
    }
    {
        const auto list = readList<LuaLight>(lua, "lights", "PointLight");
        int i = 0;
        for (const auto& item : list.items) {
            showLoadingProgress("lights", ++i, list.count);
            buildItem(itemName("lights", item.key), [&] {
                checkDescriptor(*item.descriptor);
                lights.push_back(item.descriptor->toLight());
                warnIfNotAColour(itemName("lights", item.key), *item.descriptor);
            });
        }
    }
    if (staticObjects.empty()) {
        const auto list = readList<LuaStaticObject>(lua, "objects", "StaticObject");
        int i = 0;
        for (const auto& item : list.items) {
            showLoadingProgress("objects", ++i, list.count);
            buildItem(itemName("objects", item.key), [&] {
                checkDescriptor(*item.descriptor);
                staticObjects.push_back(item.descriptor->create());
                for (auto& body : item.descriptor->createCollisionObjects()) collisionObjects.push_back(std::move(body));
            });
        }
    } else {
        listTable(lua, "objects");
    }
    {
        const auto list = readList<LuaScriptedObject>(lua, "scriptedObjects", "ScriptedObject");
        int i = 0;
        for (const auto& item : list.items) {
            showLoadingProgress("scripted objects", ++i, list.count);
            const std::string name = itemName("scriptedObjects", item.key);
            buildItem(name, [&] {
                checkDescriptor(*item.descriptor);
                scriptedObjects.push_back(item.descriptor->create(world));
                scriptedObjects.back()->scriptItem = name;
                warnIfNotBoolean(scriptedObjects.back()->script, name, "sticky",
                                 "the object carries the player when its kind is 5");
            });
        }
    }
    for (std::size_t i = 0; i < collisionObjects.size(); ++i) {
        showLoadingProgress("bullet physics", static_cast<int>(i + 1), static_cast<int>(collisionObjects.size()));
        world->addRigidBody(collisionObjects[i]->body);
    }
    {
        const auto list = readList<LuaProjectile>(lua, "projectiles", "Projectile");
        int i = 0;
        for (const auto& item : list.items) {
            showLoadingProgress("projectiles", ++i, list.count);
            const std::string name = itemName("projectiles", item.key);
            buildItem(name, [&] {
                checkDescriptor(*item.descriptor);
                projectiles.push_back(item.descriptor->create(world));
                projectiles.back()->trailItem = name + " trail";
            });
        }
    }
    {
        const auto list = readList<LuaTrigger>(lua, "triggers", "Trigger");
        int i = 0;
        for (const auto& item : list.items) {
            showLoadingProgress("triggers", ++i, list.count);
            const std::string name = itemName("triggers", item.key);
            buildItem(name, [&] {
                const LuaTrigger& trigger = *item.descriptor;
                checkDescriptor(trigger);
                triggers.push_back(std::make_shared<Trigger>(trigger.position.toVec3(), trigger.radius, trigger.script));
                triggers.back()->scriptItem = name;
            });
        }
    }
    if (particleSystems.empty()) {
        const auto list = readList<PlainTable>(lua, "particlesystem", "a table");
        int i = 0;
        for (const auto& item : list.items) {
            showLoadingProgress("particles", ++i, list.count);
            const std::string name = itemName("particlesystem", item.key);
            const LuaVec3 where = readVec3(item.value["position"], name + ".position");
            const auto particle =
                readObject<LuaScriptedParticleSystem>(item.value["particle"], name + ".particle", "ParticleSystem");
            const LuaScriptedParticleSystem* descriptor = particle.descriptor;
            const long long number = readInteger(item.value["number"], name + ".number");
            buildItem(name + ".particle", [&] { checkDescriptor(*descriptor); });
            const int count = static_cast<int>(capCount(number, kMaxParticles, name + ".number", "particles", item.value));
            buildItem(name, [&] {
                try {
                    particleSystems.push_back(descriptor->create(where.toVec3(), count, true));
                    particleSystems.back()->scriptItem = name;
                } catch (const ParticleBudget::Exceeded& e) {
                    // The level's particles in all are a limit of play, not a mistake in
                    // the globals: the system is left out and the load goes on.
                    lua.reportError(fmt::format("{}: {}: {}; the system is not made", path, name, e.what()));
                }
            });
        }
    } else {
        listTable(lua, "particlesystem");
    }

    auto& log = logger.logger;
    log->info("Loaded {} entities", entities.size());
    log->info("Loaded {} objects", staticObjects.size());
    log->info("Loaded {} collision primitives", collisionObjects.size());
    log->info("Loaded {} light sources", lights.size());
    log->info("Loaded {} projectiles", projectiles.size());
    log->info("Loaded {} scripted objects", scriptedObjects.size());
    log->info("Loaded {} triggers", triggers.size());
    log->info("Loaded {} particles", particleSystems.size());
    window->removeWidget(loadingLabel);
    log->info("Level loaded in {} ms", millisSince(start));
    state = static_cast<int>(LevelState::Running);
    show();
    // The script's first view is lookAt applied to an upright camera, whatever pitch the
    // last level or the mouse left it at.
    scene.camera->pitch = 0;
    scene.camera->updateVectors();
    player->lookAt(lookAt.toVec3());
    warnIfDeathHeightAbove(position.y);
}

void Level::warnIfNotBoolean(const luabind::Ref& script, const std::string& item, const char* key,
                             const char* meaning) {
    const std::string given = level_reader::nonBoolean(script, key);
    if (!given.empty())
        logger.logger->warn("{}: {}: {} is {}, which counts as true: {} (only false and nil count as false)",
                            path, item, key, given, meaning);
}

void Level::warnIfNotAColour(const std::string& item, const LuaLight& light) {
    const std::pair<const char*, const LuaVec3*> colours[] = {{"ambient", &light.ambient},
                                                              {"shaderVectorA", &light.shaderVectorA},
                                                              {"shaderVectorB", &light.shaderVectorB}};
    for (const auto& [field, colour] : colours) {
        const std::string why = level_reader::colourOutOfRange(*colour);
        if (!why.empty()) logger.logger->warn("{}: {}.{}: {}", path, item, field, why);
    }
}

void Level::warnIfDeathHeightAbove(float startHeight) {
    // Raw, as the update reads it first: its mistakes are the update's to name.
    lua_State* L = lua.get();
    luabind::StackRestore restore(L);
    lua_pushglobaltable(L);
    lua_pushliteral(L, "deathHeight");
    if (lua_rawget(L, -2) != LUA_TNUMBER) return;
    const float height = static_cast<float>(lua_tonumber(L, -1));
    if (std::isfinite(height) && height > startHeight)
        logger.logger->warn(
            "{}: deathHeight {} is above the player's start height {} (player.position): the level "
            "is lost on its first update",
            path, height, startHeight);
}

void Level::showLoadingProgress(const std::string& kind, int number, int count) {
    char text[kProgressTextSize];
    std::snprintf(text, sizeof text, "Loading %s (%d / %d)", kind.c_str(), number, count);
    loadingLabel->setText(text);
    loadingLabel->setPosition(static_cast<float>(window->getWidth()) * 0.5f - loadingLabel->getWidth() * 0.5f,
                              static_cast<float>(window->getHeight()) - kLoadingFromBottom);
    window->renderFrame(0.0);
}

void Level::update(double dtMs) {
    if (state != static_cast<int>(LevelState::Running)) return;
    Scene& scene = *window->getScene();
    world->step(dtMs);
    if (world->debugEnabled) world->debugDrawWorld();

    for (Entity* gone : removalQueue) {
        for (auto it = entities.begin(); it != entities.end();) {
            if (it->get() != gone) {
                ++it;
                continue;
            }
            scene.removeObject(*it);
            it = entities.erase(it);
        }
    }
    for (const auto& entity : spawnQueue) {
        entities.push_back(entity);
        scene.addObject(entity);
    }
    removalQueue.clear();
    spawnQueue.clear();

    for (const auto& projectile : projectiles) projectile->updateProjectiles(dtMs);
    for (const auto& object : scriptedObjects) object->update(*this, dtMs);
    long long mustBeKilledHealth = 0;
    // By index: a script may spawn (queued) but the list itself stays as it is.
    for (std::size_t i = 0; i < entities.size(); ++i) {
        std::shared_ptr<Entity> entity = entities[i];
        if (entity->mustBeKilled) mustBeKilledHealth += entity->health;
        entity->update(*this, dtMs);
    }
    player->update(dtMs);
    player->updateTarget(entities);
    for (const auto& trigger : triggers) trigger->update(player->getPosition());

    if (level_rules::won(mustBeKilledHealth)) endLevel(LevelState::Won, "Victory!", "victory");
    auto deathHeight = [this] {
        // Read raw every frame without building a path; anything but a finite number
        // takes the path, whose read gives the usual conversion or error.
        lua_State* L = lua.get();
        lua_pushglobaltable(L);
        lua_pushliteral(L, "deathHeight");
        const bool number = lua_rawget(L, -2) == LUA_TNUMBER;
        const float raw = number ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 2);
        if (number && std::isfinite(raw)) {
            keptDeathHeight = raw;
            deathHeightRefused = false;
            return raw;
        }
        try {
            const float height = lua["deathHeight"].get<float>();
            level_reader::requireFinite("deathHeight", height);
            keptDeathHeight = height;
            deathHeightRefused = false;
            return height;
        } catch (const std::exception& e) {
            // A global table whose __index raises or is stopped ends up here too.
            // Without any height the level cannot be lost: it was never playable.
            if (!keptDeathHeight) throw std::runtime_error(path + ": " + e.what());
            // A script's mistake during play: named once, and the last good height holds.
            if (!std::exchange(deathHeightRefused, true))
                lua.reportError(fmt::format("{}: {}; the last death height, {}, holds", path, e.what(),
                                            *keptDeathHeight));
            return *keptDeathHeight;
        }
    };
    if (level_rules::lost(player->health, player->getPosition().y, deathHeight))
        endLevel(LevelState::Lost, "Game Over!", "lost");
}

void Level::endLevel(LevelState end, const char* text, const char* scriptFunction) {
    player->disableControls();
    player->setCrosshair(false);
    state = static_cast<int>(end);
    showText(text);
    levelMenus().showLevelFinished();
    callScript(scriptFunction);
}

void Level::callScript(const char* function) {
    static const std::string kLevelItself;  // the level's own globals belong to no item
    if (std::find(stoppedScriptFunctions.begin(), stoppedScriptFunctions.end(), function) !=
        stoppedScriptFunctions.end())
        return;
    script_context::Scope scope(kLevelItself, function);
    bool stopped = false;
    time_limit_stops::callUnlessStopped(lua.get(), stopped, [&] { lua[function].call(); });
    if (stopped) stoppedScriptFunctions.emplace_back(function);
}

void Level::show() {
    callScript("show");
    Scene& scene = *window->getScene();
    player->enableControls();
    player->setCrosshair(true);
    state = static_cast<int>(LevelState::Running);
    window->removeWidget(messageLabel);
    message.clear();
    for (const auto& entity : entities) scene.addObject(entity);
    for (const auto& object : staticObjects) scene.addObject(object);
    for (const auto& object : scriptedObjects) {
        scene.addObject(object);
        object->addParticleSystemsToScene(scene);
    }
    for (std::size_t i = 0; i < lights.size(); ++i) {
        try {
            scene.addLight(lights[i]);
        } catch (const std::exception& e) {
            throw std::runtime_error("lights: light " + std::to_string(i + 1) + ": " + e.what());
        }
    }
    for (const auto& system : particleSystems) scene.addParticleSystem(system);
    window->addWidget(player->hud);
    scene.addObject(player);
    scene.skybox = skybox;
    for (const auto& projectile : projectiles) {
        scene.addObject(projectile);
        scene.addParticleSystem(projectile);
    }
}

void Level::hide() {
    {
        // Cleared also when the call throws.
        struct Clear {
            bool& flag;
            ~Clear() { flag = false; }
        } clear{hiding};
        hiding = true;
        callScript("hide");
    }
    if (player) {
        player->disableControls();
        player->setCrosshair(false);
    }
    state = static_cast<int>(LevelState::Paused);
    // A window already taken apart has no scene left to take the level out of.
    if (!window || !window->getScene()) return;
    Scene& scene = *window->getScene();
    for (const auto& entity : entities) scene.removeObject(entity);
    for (const auto& object : staticObjects) scene.removeObject(object);
    for (const auto& object : scriptedObjects) {
        scene.removeObject(object);
        object->removeParticleSystemsFromScene(scene);
    }
    for (const Light& light : lights) scene.removeLight(light);
    for (const auto& system : particleSystems) scene.removeParticleSystem(system);
    if (player) window->removeWidget(player->hud);
    window->removeWidget(messageLabel);
    message.clear();
    if (player) scene.removeObject(player);
    scene.skybox = nullptr;
    for (const auto& projectile : projectiles) {
        scene.removeObject(projectile);
        scene.removeParticleSystem(projectile);
    }
}

void Level::pause(bool showPaused) {
    if (player) {
        player->disableControls();
        player->setCrosshair(false);
    }
    state = static_cast<int>(LevelState::Paused);
    if (showPaused) showText("Paused");
}

void Level::resume() {
    if (player) {
        player->enableControls();
        player->setCrosshair(true);
    }
    state = static_cast<int>(LevelState::Running);
    if (window) window->removeWidget(messageLabel);
    message.clear();
}

void Level::showText(const std::string& text) {
    messageLabel->setText(text);
    if (!window) return;
    messageLabel->resize(static_cast<float>(window->getWidth()), static_cast<float>(window->getHeight()));
    if (state == static_cast<int>(LevelState::Running)) return;
    const auto& overlays = window->getWidgets();
    bool shown = false;
    for (const auto& widget : overlays) shown = shown || widget == messageLabel;
    if (!shown) window->addWidget(messageLabel);
    message = text;
}

void Level::reload() {
    state = static_cast<int>(LevelState::Paused);
    hide();
    entities.clear();
    removalQueue.clear();
    spawnQueue.clear();
    lights.clear();
    scriptedObjects.clear();
    projectiles.clear();
    triggers.clear();
    Scene& scene = *window->getScene();
    scene.lights.clear();
    scene.lightsChanged = true;
    window->removeFrameCallback(playerFrameCallbackId);
    for (const auto& object : collisionObjects) world->removeRigidBody(object->body);
    load(window);
}

void Level::removeEntity(Entity* entity) { removalQueue.push_back(entity); }

void Level::onEscapeKey(int key, int /*scancode*/, int action, int /*mods*/) {
    if (key != kEscapeKey || action != kKeyRelease || loading) return;
    levelMenus().togglePauseMenu();
}
