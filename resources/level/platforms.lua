-- Platforms: a path of floating platforms over a glowing abyss at night. A sticky
-- platform ferries the player across the wide gap; a sentinel turret on a pillar
-- harasses the crossing and the warden at the far end must fall. Falling below
-- deathHeight loses. Units: world units (y up), seconds for physics velocities,
-- milliseconds for think's dt and particle times.
--
-- The path runs straight and level along -z, with the warden, lit red, in sight at its
-- end over every platform, so a player can aim each jump at it. The jumps land on long
-- platforms: the player walks in the air as on the ground, so a jump goes as far as
-- the walk, and one most of a second early or late still lands. The ferry's stops touch the
-- last platform and the warden's, so it is walked aboard and walked off.

skybox = { file = "../resources/skybox/night", ext = ".png" }

local identity = vec4(0, 0, 0, 1)
local standard = { "standard" }
local particleShaders = { "particle" }

deathHeight = -6

player = {
    speed = 4,
    position = vec3(0, 2.6, 0),
    -- One unit along +x from the eye, at its height: the first view faces -z, level.
    lookAt = vec3(1, 2.6, 0),
}

local kPlatformHalf = vec3(2, 0.25, 2)  -- the platform model's box

local function platform(x, y, z)
    return StaticObject("platform", standard, vec3(x, y, z), 2.9, identity,
                        { BoxShape(vec3(x, y, z), identity, 0, kPlatformHalf) }, {})
end

-- The ferry waits at the near end of the wide gap, carries whoever boards it to the
-- far end, waits there while they stay aboard and goes back once they have left.
-- Each stop leaves a hair's gap to the platform it serves, so the ferry never rubs it.
local kFerryY = 1.6
local kFerryNearZ = -24.05
local kFerryFarZ = -34.05
local kWardenPlatformZ = -38.1

-- All at the ferry's height: a platform higher than the one the player stands on would
-- hide the warden. The gap past the start is wide enough that walking off the start
-- drops the player into the abyss, not onto the next platform.
objects = {
    platform(0, kFerryY, 0),
    -- Two long ones, each two platforms end to end, 8 units: room to land. Gaps of 2.5
    -- and 1.5 units: 8.5 from the start's middle to the next one's, 9.5 to the last's.
    platform(0, kFerryY, -6.5),
    platform(0, kFerryY, -10.5),
    platform(0, kFerryY, -16),
    platform(0, kFerryY, -20),  -- its far end, z = -22, is the ferry's near stop
    -- Past the ferry: the warden's platform.
    platform(0, kFerryY, kWardenPlatformZ),
    -- The sentinel's pillar: a wall block stood on end (top at y = 5).
    StaticObject("wall", standard, vec3(9, 0, -24), 5.4, vec4(0, 0, 0.70710678, 0.70710678),
                 { BoxShape(vec3(9, 0, -24), vec4(0, 0, 0.70710678, 0.70710678), 0, vec3(5, 2, 0.5)) },
                 { [0] = "wall.jpg", [1] = "wall.jpg" }),
    -- A ball stone on the warden's platform (a sphere body).
    StaticObject("chaser", standard, vec3(-1.3, 2.55, -39.6), 0.7, identity,
                 { SphereShape(vec3(-1.3, 2.55, -39.6), identity, 0, 0.7) }, {}),
}

lights = {
    PointLight(vec3(0, 12, -19), vec3(0.12, 0.12, 0.2), vec3(0.6, 0.65, 0.9), vec3(0.3, 0.3, 0.4), 45),
    PointLight(vec3(0, 4, kWardenPlatformZ), vec3(0, 0, 0), vec3(1.0, 0.4, 0.3), vec3(0.5, 0.3, 0.3), 10),
    PointLight(vec3(0, -3, -18), vec3(0, 0, 0), vec3(0.3, 0.8, 0.9), vec3(0.1, 0.2, 0.2), 14),
}

-- Particles ------------------------------------------------------------------------------

local kTrailSpeed = 0.001  -- units per ms
local kTrailLifeMs = 400
local trail = ParticleSystem(1.0, particleShaders, "particle.png", {
    init = function(self)
        self.setSize(10, 10)  -- hundredths of a unit
        self.particles = 10
    end,
    generateParticles = function(self, n)
        local d = self.direction
        for i = 1, n do
            local s = kTrailSpeed * i / n
            self.push_particle(vec3(0, 0, 0), vec3(-d:x() * s, -d:y() * s, -d:z() * s),
                               -(i - 1) * kTrailLifeMs / n, kTrailLifeMs)
        end
    end,
})

-- Sparks trailing under the ferry.
local kWakeLifeMs = 900
local wake = ParticleSystem(2.5, particleShaders, "spark.png", {
    init = function(self)
        self.setSize(8, 8)
    end,
    generateParticles = function(self, n)
        for i = 1, n do
            local x = (i * 1.37) % 3.6 - 1.8
            local z = (i * 2.11) % 3.6 - 1.8
            self.push_particle(vec3(x, 0, z), vec3(0, -0.0015, 0), -(i * 53 % kWakeLifeMs), kWakeLifeMs)
        end
    end,
})

-- The abyss: a slowly rising haze whose height follows the ridge noise.
local kHazeLifeMs = 5000
local haze = ParticleSystem(30.0, particleShaders, "particle.png", {
    init = function(self)
        self.setSize(40, 40)
    end,
    generateParticles = function(self, n)
        for i = 1, n do
            local x = (i * 5.77) % 30 - 15
            local z = (i * 3.61) % 50 - 25
            local h = noise.stb_perlin_ridge_noise3(x * 0.1, 0.25, z * 0.1, 2.0, 0.5, 1.0, 5, 0, 0, 0)
            self.push_particle(vec3(x, 2 * h, z), vec3(0, 0.0003, 0), -(i * 71 % kHazeLifeMs), kHazeLifeMs)
        end
    end,
})

particlesystem = {
    { position = vec3(0, -4, -18), particle = haze, number = 400 },
}

projectiles = {
    Projectile("projectile", { "standard-instanced" }, 0, 0.15, 0.1, vec3(0.15, 0.15, 0.15), trail),
}
local kShot = 1

-- Sounds -------------------------------------------------------------------------------

local wind     -- 2D ambience, looped
local ferryHum -- 3D, looped, follows the ferry
local lastShot

local function playShot(position)
    if lastShot then lastShot:destroy() end
    lastShot = level:play3DSound("enemy_shot.wav", position, false)
end

-- One text at a time, hidden only by whoever showed it. Most texts hold the turrets'
-- fire while the player reads; the warning on the ferry does not.
local textOwner
local holdFire = false
local function showText(owner, text, hold)
    level:showTextbox(text)
    textOwner = owner
    holdFire = hold
end
local function hideText(owner)
    if textOwner == owner then
        level:hideTextbox()
        textOwner = nil
        holdFire = false
    end
end

-- The ferry --------------------------------------------------------------------------------

local kFerrySpeed = 2.0    -- units per second
local kHoldStiffness = 4   -- per second: how fast drift off its line is corrected
local kAboardHalf = 2.2    -- units: half the deck, and a little more, around its centre
-- It leaves a stop only once the rider is a body's width onto the deck along its way, not
-- while they still stand on the platform's edge, and keeps going while they stay within
-- kAboardHalf. Sideways the whole deck counts.
local kBoardHalf = 1.3
local kAboardHeight = 2.0  -- units above the deck's centre
local kDockedWithin = 0.1  -- units off the far stop: arrived

local function aboard(deck, rider, alongHalf)
    local up = rider:y() - deck:y()
    return math.abs(rider:x() - deck:x()) < kAboardHalf and math.abs(rider:z() - deck:z()) < alongHalf
        and up > 0 and up < kAboardHeight
end

local kRideText = "The Sentinel fires at riders: hold the right mouse button to raise your shield."
local kArrivedText = "Step off and strike the Warden with the left mouse button."

scriptedObjects = {
    ScriptedObject("platform", standard, vec3(0, kFerryY, kFerryNearZ), 2.9, identity,
                   BoxShape(vec3(0, 0, 0), identity, 20, kPlatformHalf), {}, 0, {
        init = function(self)
            self.kind = 5        -- a platform ...
            self.sticky = true   -- ... that carries whoever stands on it
            self.setGravity(vec3(0, 0, 0))
            self.setAngularFactor(vec3(0, 0, 0))
            self.disableDeactivation()
            self.spawnParticleSystem(wake, vec3(0, -0.3, 0), 80)
        end,
        think = function(self, dt)
            local p = self.getPosition()
            local riding = aboard(p, level:getPlayerPos(), self.riding and kAboardHalf or kBoardHalf)
            if riding and not self.riding then showText("ferry", kRideText, false) end
            if not riding then
                hideText("ferry")
                self.arrived = false
            elseif not self.arrived and math.abs(p:z() - kFerryFarZ) < kDockedWithin then
                self.arrived = true
                showText("ferry", kArrivedText, true)
            end
            self.riding = riding
            local goal = riding and kFerryFarZ or kFerryNearZ
            self.heading = goal < kFerryNearZ and -1 or 1  -- -1 bound for the far end
            -- Full speed on the way, slowing down into the stop; riders push it down,
            -- so it is also steered back onto its line.
            local along = math.max(-kFerrySpeed, math.min(kFerrySpeed, (goal - p:z()) * kHoldStiffness))
            self.setLinearVelocity(vec3(-p:x() * kHoldStiffness, (kFerryY - p:y()) * kHoldStiffness, along))
            if ferryHum then ferryHum:setPosition(p) end
        end,
    }),
}

-- Enemies ------------------------------------------------------------------------------------

local kTurretRange = 13  -- units

local function turretScript(intervalMs, mustBeKilled)
    return {
        mustBeKilled = mustBeKilled,
        cooldown = intervalMs,
        think = function(self, dt)
            if holdFire then return end  -- while the player reads
            local target = level:getPlayerPos()
            local p = self.getPosition()
            if p:distance(target) > kTurretRange then return end
            self.cooldown = self.cooldown - dt
            if self.cooldown > 0 then return end
            self.cooldown = intervalMs
            level:spawnProjectile(kShot, self.getSpawnPosFor(target), target)
            playShot(p)
        end,
    }
end

local function facing(dx, dz)
    local half = math.atan(-dz, dx) / 2
    return vec4(0, math.sin(half), 0, math.cos(half))
end

entities = {
    -- Shoots at the crossing; it need not be destroyed (it is out of reach).
    ScriptedEntity("Sentinel", standard, 5, vec3(9, 5.8, -24), 0.8, facing(-1, 0), "turret", 0,
                   BoxShape(vec3(0, 0, 0), identity, 0, vec3(0.7, 0.8, 0.7)), turretScript(3000, false)),
    -- Destroying the warden wins the level. Larger than the sentinel, to be seen from the start;
    -- its foot is sunk into the platform, so its ball is at eye height, within the sword's reach.
    ScriptedEntity("Warden", standard, 3, vec3(0, 2.6, kWardenPlatformZ - 1), 1.2, facing(0, 1), "turret", 0,
                   BoxShape(vec3(0, 0, 0), identity, 0, vec3(1.05, 1.2, 1.05)), turretScript(1800, nil)),
}

-- Triggers -------------------------------------------------------------------------------------

triggers = {
    -- The start: what wins the level. Walking off the start leaves the sphere (closing the
    -- box) long before deathHeight.
    Trigger(vec3(0, 2.55, 0), 2, {
        entered = function()
            showText("start", "Destroy the Warden, the turret at the far end, to win. Jump with Space; do not fall.",
                     true)
        end,
        left = function() hideText("start") end,
    }),
    -- On the last platform before the gap: a word on the ferry. The sphere stays well above deathHeight,
    -- so a fall leaves it (closing the box) before it can end the level; it ends short of the
    -- ferry's stop.
    Trigger(vec3(0, 2.55, -18), 4.2, {
        entered = function()
            showText("last platform", "Ride the moving platform across. Falling into the abyss ends the run.", true)
        end,
        left = function() hideText("last platform") end,
    }),
}

-- Level callbacks --------------------------------------------------------------------------------

function show()
    textOwner = nil
    holdFire = false
    wind = level:play2DSound("ambient_wind.ogg", true)
    wind:setVolume(0.35)
    ferryHum = level:play3DSound("ambient_wind.ogg", vec3(0, kFerryY, kFerryNearZ), true)
end

function hide()
    if wind then
        wind:stop()
        wind:destroy()
        wind = nil
    end
    if ferryHum then
        ferryHum:stop()
        ferryHum:destroy()
        ferryHum = nil
    end
    if lastShot then
        lastShot:destroy()
        lastShot = nil
    end
end

function victory()
end

function lost()
end
