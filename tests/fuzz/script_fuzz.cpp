// A level script with the game's classes and functions bound, run as a level runs it:
// a fixed script makes a small valid level, the fuzzer's bytes then run as a chunk of
// that script (replacing globals, descriptors and callbacks as they like), the level
// loads (models, textures, shaders, bodies, the callbacks' init) and runs a few updates
// (think, triggers, spawns, projectiles, particles, the rules), then is dropped. The
// script has the collector and the debug library as a level has them, and its
// finalizers run where the game runs them, under the game's memory limit (set lower).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/cubemap_texture.h"
#include "game/level.h"
#include "game/script/script_context.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Read before the globals that reach files and the process go: the chunk's source, which
// the target calls once the level's state is held to the fuzz limits.
constexpr const char* kHead = R"lua(
local source
do
    local file = io.open(chunkPath, "rb")
    source = file and file:read("a") or ""
    if file then file:close() end
end
chunkPath = nil
local loadText = load
for _, name in ipairs({ "os", "io", "package", "require", "dofile", "loadfile", "load" }) do
    _G[name] = nil
end
string.dump = nil
)lua";

constexpr const char* kLevel = R"lua(
identity = vec4(0, 0, 0, 1)
standard = { "standard" }
deathHeight = -10
player = { speed = 5, position = vec3(0, 2, 8), lookAt = vec3(1, 2, 8) }
objects = {
    StaticObject("wall", standard, vec3(0, 2, 0), 5.4, identity,
                 { BoxShape(vec3(0, 2, 0), identity, 0, vec3(5, 2, 0.5)),
                   SphereShape(vec3(4, 0.8, 1), identity, 1, 0.8) }, { [0] = "wall.jpg" }),
}
lights = { PointLight(vec3(0, 12, 4), vec3(0.25, 0.25, 0.28), vec3(1, 0.95, 0.85), vec3(0.4, 0.4, 0.4), 40) }
chaser = {
    think = function(self, dt)
        local p = level:getPlayerPos()
        self.setLinearVelocity(vec3(p:x() - self.getPosition():x(), 0, 0))
    end,
}
entities = {
    ScriptedEntity("Chaser", standard, 3, vec3(0, 0.7, 6), 0.7, identity, "chaser", 1,
                   BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.7, 0.7, 0.7)), chaser),
}
platform = { init = function(self) end, think = function(self, dt) end }
scriptedObjects = {
    ScriptedObject("projectile", standard, vec3(0, 3, -9), 0.15, identity,
                   BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.15, 0.15, 0.15)), {}, 0, platform),
}
sparks = {
    init = function(self) self.setSize(12, 12) end,
    generateParticles = function(self, n)
        for i = 1, n do self.push_particle(vec3(0, 0, 0), vec3(0, 0.001, 0), -i, 300) end
    end,
}
trail = ParticleSystem(1.0, { "particle" }, "spark.png", sparks)
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.15, 0.1, vec3(0.15, 0.15, 0.15), trail) }
zone = { entered = function() level:spawnProjectile(1, vec3(0, 2, 0), vec3(0, 2, 8)) end, left = function() end }
triggers = { Trigger(vec3(0, 1, 7.5), 2.5, zone) }
particlesystem = { { position = vec3(0, 0, 0), particle = trail, number = 20 } }
fuzzed = loadText(source, "=script.lua", "t")
)lua";

// A 1x1 24-bit BMP: the sky's six faces cost next to nothing to decode.
constexpr unsigned char kFace[] = {
    'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
    40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // info header
    200, 160, 120, 0,                                // one pixel, padded to 4 bytes
};

constexpr int kUpdates = 6;
constexpr double kFrameMs = 16.7;

std::string levelPath;
std::string chunkPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startWithGameWindow(argc, argv);
    for (const std::string& face : cubemapFaceNames) fuzz::writeScratch("sky_" + face + ".bmp", kFace, sizeof kFace);
    chunkPath = fuzz::scratchDir() + "/script.lua";
    const std::string script = "chunkPath = \"" + chunkPath + "\"\n" + kHead + "skybox = { file = \"" +
                               fuzz::scratchDir() + "/sky\", ext = \".bmp\" }\n" + kLevel;
    levelPath = fuzz::writeScratch("level.lua", reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeScratch("script.lua", data, size);
    Window& window = fuzz::gameWindow();
    try {
        auto level = std::make_shared<Level>(levelPath);
        // The game's own limits, lower: its allocations in the state are never refused.
        level->lua.setMemoryLimit(static_cast<std::size_t>(fuzz::MemoryBudget::kBytes));
        level->lua.setTimeLimit(std::chrono::milliseconds(100));
        // The designed end's line, which scripts/fuzz tells apart from a failure: the game
        // logs it through its Level logger, which stays quiet here.
        level->lua.setOverrunHandler([](std::string_view line) { luabind::writeToStderr(line); });
        level->lua.setErrorHandler(
            [](std::string_view message) { (void)script_context::describe(levelPath, message); });
        currentLevel = level;
        try {
            level->lua["fuzzed"].call<void>();
            level->load(&window);
            for (int i = 0; i < kUpdates; ++i) level->update(kFrameMs);
        } catch (const std::runtime_error&) {
            // A level that cannot be loaded, or a global that turned bad, ends the game
            // with its message.
        }
        setUiLevel(nullptr);
        closeMenu(false);
        currentLevel.reset();
    } catch (const std::runtime_error&) {
        // The fixed script always makes a level.
        std::abort();
    }
    return 0;
}
