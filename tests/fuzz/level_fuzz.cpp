// The level reader over a level script: a fixed prefix defines a valid level, then a
// chunk made of the fuzzer's bytes changes its globals as it likes, then every global a
// load reads goes through the reader's checks, as Level's load takes them, up to the
// point where models, textures and shaders would be made (which needs a GL context).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "game/script/level_reader.h"
#include "game/script/lua_entity.h"
#include "game/script/lua_light.h"
#include "game/script/lua_projectile.h"
#include "game/script/lua_scripted_object.h"
#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_static_object.h"
#include "game/script/lua_trigger.h"
#include "game/script/script_api.h"
#include "game/script/script_limits.h"
#include "luabind/type_error.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kPrefix = R"lua(
skybox = { file = "../resources/skybox/day", ext = ".png" }
identity = vec4(0, 0, 0, 1)
standard = { "standard" }
deathHeight = -10
player = { speed = 5, position = vec3(0, 2, 8), lookAt = vec3(1, 2, 8) }
objects = {
    StaticObject("wall", standard, vec3(0, 2, 0), 5.4, identity,
                 { BoxShape(vec3(0, 2, 0), identity, 0, vec3(5, 2, 0.5)),
                   SphereShape(vec3(4, 0.8, 1), identity, 0, 0.8) }, { [0] = "wall.jpg" }),
}
lights = { PointLight(vec3(0, 12, 4), vec3(0.25, 0.25, 0.28), vec3(1, 0.95, 0.85), vec3(0.4, 0.4, 0.4), 40) }
behaviour = { think = function(self, dt) end }
entities = {
    ScriptedEntity("Chaser", standard, 3, vec3(0, 0.7, -7), 0.7, identity, "chaser", 1,
                   BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.7, 0.7, 0.7)), behaviour),
}
scriptedObjects = {
    ScriptedObject("projectile", standard, vec3(0, 3, -9), 0.15, identity,
                   BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.15, 0.15, 0.15)), {}, 0, behaviour),
}
trail = ParticleSystem(1.0, { "particle" }, "spark.png", { generateParticles = function(self, n) end })
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.15, 0.1, vec3(0.15, 0.15, 0.15), trail) }
triggers = { Trigger(vec3(0, 1, 7.5), 2.5, { entered = function() end }) }
particlesystem = { { position = vec3(0, 0, 0), particle = trail, number = 200 } }
)lua";

template <class D, class Check>
void readEach(const luabind::State& lua, const char* name, const char* expected, Check&& check) {
    using namespace level_reader;
    const auto list = readList<D>(lua, name, expected);
    for (const auto& item : list.items) {
        try {
            check(*item.descriptor);
        } catch (const std::runtime_error&) {
            // Named by the load with the item in front; the next item is read all the same.
        }
    }
}

void readLevel(const luabind::State& lua) {
    using namespace level_reader;
    lua["skybox"]["ext"].get<std::string>();
    lua["skybox"]["file"].get<std::string>();
    if (lua["player"].typeName() != "table") return;
    readNumber(lua["player"]["speed"], "player.speed");
    readVec3(lua["player"]["position"], "player.position");
    readVec3(lua["player"]["lookAt"], "player.lookAt");
    readEach<LuaEntity>(lua, "entities", "ScriptedEntity", [](const LuaEntity& d) {
        if (auto* scripted = dynamic_cast<const LuaScriptedEntity*>(&d)) checkDescriptor(*scripted);
    });
    readEach<LuaLight>(lua, "lights", "PointLight", [](const LuaLight& d) {
        checkDescriptor(d);
        d.toLight();
    });
    readEach<LuaStaticObject>(lua, "objects", "StaticObject", [](const LuaStaticObject& d) {
        checkDescriptor(d);
        d.createCollisionObjects();
    });
    readEach<LuaScriptedObject>(lua, "scriptedObjects", "ScriptedObject",
                                [](const LuaScriptedObject& d) { checkDescriptor(d); });
    readEach<LuaProjectile>(lua, "projectiles", "Projectile", [](const LuaProjectile& d) { checkDescriptor(d); });
    readEach<LuaTrigger>(lua, "triggers", "Trigger", [](const LuaTrigger& d) { checkDescriptor(d); });
    const auto systems = readList<PlainTable>(lua, "particlesystem", "a table");
    for (const auto& item : systems.items) {
        const std::string name = itemName("particlesystem", item.key);
        readVec3(item.value["position"], name + ".position");
        const auto particle =
            readObject<LuaScriptedParticleSystem>(item.value["particle"], name + ".particle", "ParticleSystem");
        const long long number = readInteger(item.value["number"], name + ".number");
        checkDescriptor(*particle.descriptor);
        capCount(number, kMaxParticles, name + ".number", "particles", item.value);
    }
    readNumber(lua["deathHeight"], "deathHeight");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SandboxedState lua;
    registerScriptClasses(*lua);
    if (!lua->dostring(kPrefix, "=prefix")) std::abort();
    lua->dostring(std::string_view(reinterpret_cast<const char*>(data), size), "=level.lua");
    try {
        readLevel(*lua);
    } catch (const std::runtime_error&) {
        // A refused level (or a script error in a value's metamethod) ends the load with
        // its message.
    }
    return 0;
}
