// The shipped level scripts, checked without the game: each compiles, and each runs
// against stand-ins of the script-visible classes that check argument kinds the way
// the binding does. Its callbacks are then played through (show, thinks, triggers,
// particle generators, hide) to find runtime errors, missing callbacks, files that do
// not exist and looped sounds left playing after hide.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "luabind/luabind.h"

namespace {

// Stand-ins for what the level registers. Every constructor and function checks the
// kinds of its arguments and records its name in `used`.
const char* const kStandIns = R"lua(
used = {}
local function use(name) used[name] = true end

local function kindOf(v)
    local t = type(v)
    if t == "table" and rawget(v, "__class") then return rawget(v, "__class") end
    if t == "number" and math.type(v) == "integer" then return "integer" end
    return t
end

-- Kinds: number, integer (also an integral float), string (also a number), table
-- (also nil), boolean (anything), or a class name; "shape" is either collision shape.
local function accepts(kind, v)
    local k = kindOf(v)
    if kind == "number" then return type(v) == "number" or (type(v) == "string" and tonumber(v) ~= nil) end
    if kind == "integer" then return math.tointeger(type(v) == "string" and tonumber(v) or v) ~= nil end
    if kind == "string" then return type(v) == "string" or type(v) == "number" end
    if kind == "table" then return v == nil or type(v) == "table" end
    if kind == "boolean" then return true end
    if kind == "shape" then return k == "BoxShape" or k == "SphereShape" end
    if kind == "Entity" then return k == "ScriptedEntity" end
    return k == kind
end

local function checkArgs(name, kinds, ...)
    local args = table.pack(...)
    for i, kind in ipairs(kinds) do
        if not accepts(kind, args[i]) then
            error(string.format("%s: argument %d is %s, %s expected", name, i, kindOf(args[i]), kind), 3)
        end
    end
    return args
end

local function defineClass(name, fields, kinds)
    local cls = {}
    cls.new = function(...)
        use(name)
        local args = checkArgs(name, kinds, ...)
        local o = { __class = name }
        for i, field in ipairs(fields) do o[field] = args[i] end
        return o
    end
    setmetatable(cls, { __call = function(_, ...) return cls.new(...) end })
    _G[name] = cls
end

local vecMeta = { __index = {} }
function vecMeta.__index.x(v) use("vec:x") return v.cx end
function vecMeta.__index.y(v) use("vec:y") return v.cy end
function vecMeta.__index.z(v) use("vec:z") return v.cz end
function vecMeta.__index.w(v) use("vec:w") return v.cw end
function vecMeta.__index.distance(a, b)
    use("vec3:distance")
    checkArgs("distance", { "vec3" }, b)
    return math.sqrt((a.cx - b.cx) ^ 2 + (a.cy - b.cy) ^ 2 + (a.cz - b.cz) ^ 2)
end
local function makeVec(name, n)
    local cls = {}
    cls.new = function(...)
        use(name)
        local kinds = {}
        for i = 1, n do kinds[i] = "number" end
        local a = checkArgs(name, kinds, ...)
        return setmetatable({ __class = name, cx = tonumber(a[1]), cy = tonumber(a[2]),
                              cz = tonumber(a[3]), cw = tonumber(a[4]) }, vecMeta)
    end
    setmetatable(cls, { __call = function(_, ...) return cls.new(...) end })
    _G[name] = cls
end
makeVec("vec3", 3)
makeVec("vec4", 4)

defineClass("BoxShape", { "position", "rotation", "mass", "halfExtents" }, { "vec3", "vec4", "number", "vec3" })
defineClass("SphereShape", { "position", "rotation", "mass", "radius" }, { "vec3", "vec4", "number", "number" })
defineClass("StaticObject", { "model", "shaders", "position", "radius", "rotation", "shapes", "textures" },
            { "string", "table", "vec3", "number", "vec4", "table", "table" })
defineClass("ScriptedEntity", { "name", "shaders", "health", "position", "radius", "rotation", "model",
                                "mass", "hitbox", "script" },
            { "string", "table", "integer", "vec3", "number", "vec4", "string", "number", "BoxShape", "table" })
defineClass("ScriptedObject", { "model", "shaders", "position", "radius", "rotation", "hitbox", "textures",
                                "instances", "script" },
            { "string", "table", "vec3", "number", "vec4", "BoxShape", "table", "integer", "table" })
defineClass("PointLight", { "position", "ambient", "a", "b", "scalar" }, { "vec3", "vec3", "vec3", "vec3", "number" })
defineClass("ParticleSystem", { "radius", "shaders", "texture", "script" }, { "number", "table", "string", "table" })
defineClass("Projectile", { "model", "shaders", "ignored", "radius", "mass", "halfExtents", "trail" },
            { "string", "table", "number", "number", "number", "vec3", "ParticleSystem" })
defineClass("Trigger", { "position", "radius", "script" }, { "vec3", "number", "table" })

noise = {
    stb_perlin_ridge_noise3 = function(...)
        use("noise.stb_perlin_ridge_noise3")
        checkArgs("stb_perlin_ridge_noise3", { "number", "number", "number", "number", "number", "number",
                                               "integer", "integer", "integer", "integer" }, ...)
        return 0.5
    end,
}

-- Sounds: every one made is kept to check what hide leaves playing.
sounds = {}
local soundMeta = { __index = {} }
local function live(s, name)
    use("Sound:" .. name)
    if s.destroyed then error("Sound:" .. name .. " after destroy", 3) end
end
function soundMeta.__index.stop(s) live(s, "stop") s.playing = false end
function soundMeta.__index.destroy(s) live(s, "destroy") s.destroyed = true end
function soundMeta.__index.setVolume(s, v) live(s, "setVolume") checkArgs("setVolume", { "number" }, v) end
function soundMeta.__index.setPosition(s, p) live(s, "setPosition") checkArgs("setPosition", { "vec3" }, p) end
function soundMeta.__index.resume(s) live(s, "resume") end
function soundMeta.__index.setLoop(s, on) live(s, "setLoop") s.looped = on and true or false end

local function fileExists(path)
    local f = io.open(path, "rb")
    if f then f:close() return true end
    return false
end

local function makeSound(file, looped)
    if not fileExists("../resources/audio/" .. file) then error("Unable to load Sound!", 3) end
    local s = setmetatable({ file = file, looped = looped and true or false, playing = true }, soundMeta)
    sounds[#sounds + 1] = s
    return s
end

playerPos = vec3(0, 1, 0)
textboxOpen = false
spawned = {}
level = {
    spawnProjectile = function(self, ...)
        use("level:spawnProjectile")
        local a = checkArgs("spawnProjectile", { "integer", "vec3", "vec3" }, ...)
        if a[1] < 1 or a[1] > #projectiles then error("spawnProjectile: no projectile kind " .. a[1], 2) end
    end,
    getPlayerPos = function(self) use("level:getPlayerPos") return playerPos end,
    spawnEntity = function(self, ...)
        use("level:spawnEntity")
        local a = checkArgs("spawnEntity", { "Entity", "vec3" }, ...)
        spawned[#spawned + 1] = a[1]
    end,
    showTextbox = function(self, ...)
        use("level:showTextbox")
        checkArgs("showTextbox", { "string" }, ...)
        textboxOpen = true
    end,
    hideTextbox = function(self)
        use("level:hideTextbox")
        textboxOpen = false
    end,
    play3DSound = function(self, ...)
        use("level:play3DSound")
        local a = checkArgs("play3DSound", { "string", "vec3", "boolean" }, ...)
        return makeSound(a[1], a[3])
    end,
    play2DSound = function(self, ...)
        use("level:play2DSound")
        local a = checkArgs("play2DSound", { "string", "boolean" }, ...)
        return makeSound(a[1], a[2])
    end,
}
)lua";

// Plays the level's callbacks through the stand-ins and lists what is wrong in
// `problems` (one line each).
const char* const kPlay = R"lua(
local problems = {}
local function fail(...) problems[#problems + 1] = string.format(...) end
local function exists(path)
    local f = io.open(path, "rb")
    if f then f:close() return true end
    return false
end
local function protected(what, f, ...)
    local ok, message = pcall(f, ...)
    if not ok then fail("%s: %s", what, tostring(message)) end
    return ok
end
local function kind(v) return type(v) == "table" and rawget(v, "__class") or type(v) end
local function needFunction(t, key, what)
    if type(t[key]) ~= "function" and type(t[key]) ~= "thread" then fail("%s has no %s", what, key) return false end
    return true
end
local function checkModel(name, what)
    if not exists("../resources/" .. name .. ".gltf") then fail("%s: no model %s", what, name) end
end
local function checkShaders(shaders, what, geometry)
    for _, name in pairs(shaders) do
        local stages = geometry and { ".vert", ".geom", ".frag" } or { ".vert", ".frag" }
        for _, stage in ipairs(stages) do
            if not exists("../resources/shader/" .. name .. stage) then fail("%s: no shader %s%s", what, name, stage) end
        end
    end
end
local function checkTextures(textures, what)
    for _, name in pairs(textures or {}) do
        if not exists("../resources/texture/" .. name) then fail("%s: no texture %s", what, name) end
    end
end
local function list(name, class)
    local l = _G[name]
    if type(l) ~= "table" then fail("%s is not a table", name) return {} end
    for k, v in pairs(l) do
        if math.tointeger(k) == nil then fail("%s has the key %s", name, tostring(k)) end
        if class and kind(v) ~= class then fail("%s[%s] is %s, %s expected", name, tostring(k), kind(v), class) end
    end
    return l
end

local kDt = 16.0  -- ms per simulated update
local kUpdates = 400

-- A particle system as the game makes one: its functions stored, init, then the generator.
local function runParticles(descriptor, count, what, trail)
    checkTextures({ descriptor.texture }, what)
    checkShaders(descriptor.shaders, what, true)
    local t = descriptor.script or {}
    local pushed = 0
    t.setSize = function(x, y) used["setSize"] = true
        if type(x) ~= "number" or type(y) ~= "number" then error("setSize needs two numbers", 2) end end
    t.push_particle = function(p, v, a, b) used["push_particle"] = true
        if kind(p) ~= "vec3" or kind(v) ~= "vec3" or type(a) ~= "number" or type(b) ~= "number" then
            error("push_particle(vec3, vec3, number, number)", 2)
        end
        pushed = pushed + 1
    end
    if trail then t.direction = vec3(0, 0, -1) t.hitbox = vec3(0.15, 0.15, 0.15) end
    if needFunction(t, "init", what) then protected(what .. " init", t.init, t) end
    local n = t.particles ~= nil and math.tointeger(t.particles) or count
    if n == nil then fail("%s: particles is not an integer", what) return end
    if needFunction(t, "generateParticles", what) then
        protected(what .. " generateParticles", t.generateParticles, t, n)
        if pushed == 0 then fail("%s pushes no particles", what) end
    end
end

-- The functions a scripted enemy or object stores in its table.
local function bodyFunctions(t, position, object)
    local function takesVec(name, class)
        return function(v) used[name] = true
            if kind(v) ~= class then error(name .. ": " .. kind(v) .. " given, " .. class .. " expected", 2) end
        end
    end
    t.getPosition = function() used["getPosition"] = true return position end
    t.setLinearVelocity = takesVec("setLinearVelocity", "vec3")
    t.setGravity = takesVec("setGravity", "vec3")
    if object then
        t.setAngularFactor = takesVec("setAngularFactor", "vec3")
        t.setRotation = takesVec("setRotation", "vec4")
        t.disableDeactivation = function() used["disableDeactivation"] = true end
        t.spawnParticleSystem = function(d, offset, n) used["spawnParticleSystem"] = true
            if kind(d) ~= "ParticleSystem" or kind(offset) ~= "vec3" or math.tointeger(n) == nil then
                error("spawnParticleSystem(ParticleSystem, vec3, integer)", 2)
            end
            runParticles(d, n, "attached particle system", false)
        end
    else
        t.getHealth = function() used["getHealth"] = true return 1 end
        t.getSpawnPosFor = takesVec("getSpawnPosFor", "vec3")
        t.setAngularVelocity = takesVec("setAngularVelocity", "vec3")
        local spawnPos = t.getSpawnPosFor
        t.getSpawnPosFor = function(v) spawnPos(v) return position end
    end
end

-- Globals the load and the rules read.
if type(skybox) ~= "table" then fail("skybox is not a table") else
    for _, face in ipairs({ "Right", "Left", "Top", "Bottom", "Back", "Front" }) do
        local file = tostring(skybox.file) .. "_" .. face .. tostring(skybox.ext)
        if not exists(file) then fail("no sky face %s", file) end
    end
end
if type(player) ~= "table" or type(player.speed) ~= "number" or kind(player.position) ~= "vec3"
    or kind(player.lookAt) ~= "vec3" then fail("player needs speed, position and lookAt") end
if type(deathHeight) ~= "number" then fail("deathHeight is not a number") end
for _, name in ipairs({ "show", "hide", "victory", "lost" }) do needFunction(_G, name, "the level") end

local entityList = list("entities", "ScriptedEntity")
local lightList = list("lights", "PointLight")
local objectList = list("objects", "StaticObject")
local scriptedList = list("scriptedObjects", "ScriptedObject")
local projectileList = list("projectiles", "Projectile")
local triggerList = list("triggers", "Trigger")
local systemList = list("particlesystem", nil)
if #lightList > 30 then fail("%d lights, at most 30", #lightList) end

for i, o in pairs(objectList) do
    local what = "objects[" .. i .. "]"
    checkModel(o.model, what) checkShaders(o.shaders, what) checkTextures(o.textures, what)
    for k, shape in pairs(o.shapes) do
        if kind(shape) ~= "BoxShape" and kind(shape) ~= "SphereShape" then fail("%s shape %s is %s", what, k, kind(shape)) end
    end
end
for i, e in pairs(projectileList) do
    checkModel(e.model, "projectiles[" .. i .. "]") checkShaders(e.shaders, "projectiles[" .. i .. "]")
end

-- The load: enemies are built, objects built and initialised, systems initialised; then show.
local enemies = {}
for i, e in pairs(entityList) do
    checkModel(e.model, e.name) checkShaders(e.shaders, e.name)
    bodyFunctions(e.script, e.position, false)
    if needFunction(e.script, "think", e.name) then enemies[#enemies + 1] = e end
end
local objects = {}
for i, o in pairs(scriptedList) do
    local what = "scriptedObjects[" .. i .. "]"
    checkModel(o.model, what) checkShaders(o.shaders, what) checkTextures(o.textures, what)
    bodyFunctions(o.script, o.position, true)
    if needFunction(o.script, "init", what) then protected(what .. " init", o.script.init, o.script) end
    if o.script.kind ~= nil and math.tointeger(o.script.kind) == nil then fail("%s: kind is not an integer", what) end
    if math.tointeger(o.script.kind) == 5 and o.script.sticky then used["sticky platform"] = true end
    if needFunction(o.script, "think", what) then objects[#objects + 1] = { script = o.script, what = what } end
end
for i, entry in pairs(systemList) do
    local what = "particlesystem[" .. tostring(i) .. "]"
    if type(entry) ~= "table" or kind(entry.position) ~= "vec3" or kind(entry.particle) ~= "ParticleSystem"
        or math.tointeger(entry.number) == nil then
        fail("%s needs position, particle and number", what)
    else
        runParticles(entry.particle, entry.number, what, false)
    end
end

local showsText = {}
local function play(round)
    textboxOpen = false
    protected("show", show)
    for u = 1, kUpdates do
        -- The player walks around each enemy and object, near and far.
        local angle = u * 0.05
        local r = (u % 50) / 5
        for _, e in ipairs(enemies) do
            playerPos = vec3(e.position.cx + r * math.cos(angle), e.position.cy, e.position.cz + r * math.sin(angle))
            if e.script.mustBeKilled == false then used["mustBeKilled"] = true end
            if not protected(e.name .. " think", e.script.think, e.script, kDt) then break end
        end
        for _, o in ipairs(objects) do
            if not protected(o.what .. " think", o.script.think, o.script, kDt) then break end
        end
        if u % 100 == 0 then
            for i, t in pairs(triggerList) do
                local what = "triggers[" .. i .. "]"
                if needFunction(t.script, "entered", what) and needFunction(t.script, "left", what) then
                    playerPos = t.position
                    protected(what .. " entered", t.script.entered)
                    if textboxOpen then showsText[i] = t end
                    playerPos = vec3(t.position.cx + t.radius + 1, t.position.cy, t.position.cz)
                    protected(what .. " left", t.script.left)
                    if textboxOpen then fail("%s: the text box stays open after left", what) end
                end
            end
        end
    end
    for i, d in ipairs(spawned) do
        bodyFunctions(d.script, d.position, false)
        if needFunction(d.script, "think", "spawned " .. d.name) then
            protected("spawned " .. d.name .. " think", d.script.think, d.script, kDt)
        end
    end
    spawned = {}
    for i, p in pairs(projectileList) do runParticles(p.trail, 8, "projectiles[" .. i .. "] trail", true) end
    protected("hide", hide)
    for _, s in ipairs(sounds) do
        if s.looped and (s.playing or not s.destroyed) then
            fail("round %d: looped sound %s is not stopped and destroyed in hide", round, s.file)
        end
    end
    sounds = {}
end
-- A restart hides and shows the level again without running the script.
play(1)
play(2)
-- Leaving one text trigger inside another would close the other's text.
for i, a in pairs(showsText) do
    for j, b in pairs(showsText) do
        if i < j and a.position:distance(b.position) < a.radius + b.radius then
            fail("text triggers %s and %s overlap", tostring(i), tostring(j))
        end
    end
end
protected("victory", victory)
protected("lost", lost)

problemText = table.concat(problems, "\n")
local names = {}
for name in pairs(used) do names[#names + 1] = name end
table.sort(names)
usedText = table.concat(names, ",")
)lua";

// Reads the level index in a Lua state of its own, discarded on return. index.lua must leave a
// global table `levels` whose values are tables; each value's `file` string is collected and the
// keys are ignored. The path is relative, so these tests must run from a directory beside
// resources. It runs once when the suite is instantiated and again in the test that unions every
// level's used names. A failed dofile is only an expectation failure, so the read of `levels`
// still follows it.
std::vector<std::string> shippedLevels() {
    luabind::State lua;
    EXPECT_TRUE(lua.dofile("../resources/level/index.lua"));
    std::vector<std::string> files;
    for (auto& [text, entry] : lua["levels"].get<luabind::Table>().toMap<std::string, luabind::Table>())
        files.push_back(entry["file"].get<std::string>());
    // Nothing here depends on the order in which toMap yields the entries.
    return files;
}

// Each instance gets one file name from the index, relative to resources/level, through
// GetParam().
class LevelScript : public ::testing::TestWithParam<std::string> {};

// One compile check per shipped file, each in a fresh state, so no earlier file can affect it.
TEST_P(LevelScript, CompilesAsAChunk) {
    luabind::State lua;
    const std::string path = "../resources/level/" + GetParam();
    // luaL_loadfile only parses and compiles, pushing the chunk without running it. Syntax errors
    // therefore show up here on their own, apart from the runtime errors the playing test finds.
    // An unreadable file also gives a status other than LUA_OK.
    const int status = luaL_loadfile(lua.get(), path.c_str());
    // On failure the stack top holds the error message. googletest evaluates the streamed text
    // only when the expectation fails, so lua_tostring is never applied to the compiled chunk that
    // a success leaves there.
    EXPECT_EQ(status, LUA_OK) << lua_tostring(lua.get(), -1);
}

struct Played {
    std::string errors;
    std::string problems;
    std::set<std::string> used;
};

Played play(const std::string& file) {
    luabind::State lua;
    Played result;
    // Every message the binding reports is appended to `result.errors` rather than ending the run,
    // so one level reports all of its errors together.
    lua.setErrorHandler([&](std::string_view message) { result.errors += std::string(message) + "\n"; });
    EXPECT_TRUE(lua.dostring(kStandIns, "=stand-ins"));
    // If the level file itself fails, the play chunk is skipped. problems and used then stay
    // empty, so such a level also adds no names to the union test.
    if (!lua.dofile("../resources/level/" + file)) return result;
    // The play chunk first checks the globals: six sky faces on disk, player speed, position and
    // lookAt, deathHeight, the four callbacks, at most 30 lights, list keys and classes, and files
    // for models, shaders and textures. It then loads as the game does and plays two rounds, the
    // second standing for a restart. Each round is show, 400 updates of 16 ms with the triggers
    // every 100th update, spawned enemies, projectile trails and hide. Callbacks run under pcall,
    // so a runtime error becomes a problem line.
    EXPECT_TRUE(lua.dostring(kPlay, "=play"));
    // If the play chunk stopped before its last lines, problemText was never set and the empty
    // default is taken; the failed dostring expectation above reports that case.
    result.problems = lua["problemText"].getOr<std::string>("");
    // usedText is the sorted, comma-joined list of names, for example 'BoxShape,Sound:stop,vec3'.
    // Splitting on ',' rebuilds the set, which works because no recorded name contains a comma.
    std::stringstream used(lua["usedText"].getOr<std::string>(""));
    for (std::string name; std::getline(used, name, ',');) result.used.insert(name);
    return result;
}

TEST_P(LevelScript, RunsAndPlaysItsCallbacksWithoutProblems) {
    const Played played = play(GetParam());
    // A level passes only when both strings are empty. Any error reported outside pcall, including
    // a file that fails to run, lands in errors. Each finding of the play chunk lands in problems,
    // for example a missing model or a looped sound still playing after hide.
    EXPECT_EQ(played.errors, "");
    EXPECT_EQ(played.problems, "");
}

// shippedLevels runs at registration, before the tests start. Each test is named after its file up
// to the first dot, so 'forest.lua' gives 'forest'. A name without a dot is kept whole, because
// find returns npos and substr then takes everything. googletest needs these names to be unique,
// so two files with the same stem would clash.
INSTANTIATE_TEST_SUITE_P(Shipped, LevelScript, ::testing::ValuesIn(shippedLevels()),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

// Together the levels show authors every class, function, callback and key.
TEST(LevelScripts, TogetherUseEveryScriptVisibleName) {
    // The union over all shipped levels: a name counts as covered if any one level exercised it.
    // Each level is played again here in a fresh state, and its errors and problems are ignored
    // because the parameterized test already reports them.
    std::set<std::string> used;
    for (const std::string& file : shippedLevels()) {
        const Played played = play(file);
        used.insert(played.used.begin(), played.used.end());
    }
    const std::vector<std::string> expected = {
        "vec3",
        "vec4",
        "vec:x",
        "vec:y",
        "vec:z",
        "vec3:distance",
        "StaticObject",
        "ScriptedEntity",
        "ScriptedObject",
        "SphereShape",
        "BoxShape",
        "PointLight",
        "ParticleSystem",
        "Projectile",
        "Trigger",
        "level:spawnProjectile",
        "level:getPlayerPos",
        "level:spawnEntity",
        "level:showTextbox",
        "level:hideTextbox",
        "level:play3DSound",
        "level:play2DSound",
        "noise.stb_perlin_ridge_noise3",
        "Sound:stop",
        "Sound:destroy",
        "Sound:setVolume",
        "Sound:setPosition",
        "Sound:resume",
        "Sound:setLoop",
        "getPosition",
        "setLinearVelocity",
        "setGravity",
        "getHealth",
        "getSpawnPosFor",
        "setAngularVelocity",
        "setAngularFactor",
        "setRotation",
        "disableDeactivation",
        "spawnParticleSystem",
        "setSize",
        "push_particle",
        "mustBeKilled",
        "sticky platform",
    };
    // Each missing name is its own failure and is named in the message; names that are recorded
    // but not listed are allowed.
    for (const std::string& name : expected) EXPECT_TRUE(used.count(name)) << name << " is used by no level";
}

}  // namespace
