-- Platforms: a path of floating platforms over a glowing abyss at night. A sticky
-- platform ferries the player across the wide gap; a sentinel turret on a pillar
-- harasses the crossing and the warden at the far end must fall. Falling below
-- deathHeight loses. Units: world units (y up), seconds for physics velocities,
-- milliseconds for think's dt and particle times.

skybox = { file = "../resources/skybox/night", ext = ".png" }

local identity = vec4(0, 0, 0, 1)
local standard = { "standard" }
local particleShaders = { "particle" }

deathHeight = -6

player = {
    speed = 4,
    position = vec3(0, 2, 0),
    lookAt = vec3(1, 2, 0),  -- one unit along +x from the eye: the first view faces -z
}

local kPlatformHalf = vec3(2, 0.25, 2)  -- the platform model's box

local function platform(x, y, z)
    return StaticObject("platform", standard, vec3(x, y, z), 2.9, identity,
                        { BoxShape(vec3(x, y, z), identity, 0, kPlatformHalf) }, {})
end

-- The ferry waits at the near end of the wide gap, carries whoever boards it to the
-- far end, waits there while they stay aboard and goes back once they have left.
local kFerryY = 1.6
local kFerryNearZ = -22
local kFerryFarZ = -32

objects = {
    platform(0, 0, 0),
    platform(0, 0.5, -5.5),
    platform(1, 1.0, -11),  -- off the line, but not so far that a straight jump misses it
    platform(0, 1.6, -16.5),
    -- Past the ferry: the warden's platform.
    platform(0, 1.6, -37.5),
    -- The sentinel's pillar: a wall block stood on end (top at y = 5).
    StaticObject("wall", standard, vec3(9, 0, -22), 5.4, vec4(0, 0, 0.70710678, 0.70710678),
                 { BoxShape(vec3(9, 0, -22), vec4(0, 0, 0.70710678, 0.70710678), 0, vec3(5, 2, 0.5)) },
                 { [0] = "wall.jpg", [1] = "wall.jpg" }),
    -- A ball stone on the warden's platform (a sphere body).
    StaticObject("chaser", standard, vec3(-1.3, 2.55, -39), 0.7, identity,
                 { SphereShape(vec3(-1.3, 2.55, -39), identity, 0, 0.7) }, {}),
}

lights = {
    PointLight(vec3(0, 12, -18), vec3(0.12, 0.12, 0.2), vec3(0.6, 0.65, 0.9), vec3(0.3, 0.3, 0.4), 45),
    PointLight(vec3(0, 4, -37.5), vec3(0, 0, 0), vec3(1.0, 0.4, 0.3), vec3(0.5, 0.3, 0.3), 10),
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

local textboxOpen = false
local function hideText()
    if textboxOpen then
        level:hideTextbox()
        textboxOpen = false
    end
end

-- The ferry --------------------------------------------------------------------------------

local kFerrySpeed = 2.0    -- units per second
local kHoldStiffness = 4   -- per second: how fast drift off its line is corrected
local kAboardHalf = 2.2    -- units: half the deck, and a little more, around its centre
local kAboardHeight = 2.0  -- units above the deck's centre

local function aboard(deck, rider)
    local up = rider:y() - deck:y()
    return math.abs(rider:x() - deck:x()) < kAboardHalf and math.abs(rider:z() - deck:z()) < kAboardHalf
        and up > 0 and up < kAboardHeight
end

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
            local goal = aboard(p, level:getPlayerPos()) and kFerryFarZ or kFerryNearZ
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
            if textboxOpen then return end  -- holds fire while the player reads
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
    ScriptedEntity("Sentinel", standard, 5, vec3(9, 5.8, -22), 0.8, facing(-1, 0), "turret", 0,
                   BoxShape(vec3(0, 0, 0), identity, 0, vec3(0.7, 0.8, 0.7)), turretScript(3000, false)),
    -- Destroying the warden wins the level.
    ScriptedEntity("Warden", standard, 3, vec3(0, 2.65, -38.5), 0.8, facing(0, 1), "turret", 0,
                   BoxShape(vec3(0, 0, 0), identity, 0, vec3(0.7, 0.8, 0.7)), turretScript(1800, nil)),
}

-- Triggers -------------------------------------------------------------------------------------

triggers = {
    -- The start: what wins the level. Walking off the start leaves the sphere (closing the
    -- box) long before deathHeight.
    Trigger(vec3(0, 1, 0), 2, {
        entered = function()
            level:showTextbox("Destroy the Warden, the turret at the far end, to win. Jump with Space; do not fall.")
            textboxOpen = true
        end,
        left = hideText,
    }),
    -- On the last platform before the gap: a word on the ferry. The sphere stays well above deathHeight,
    -- so a fall leaves it (closing the box) before it can end the level.
    Trigger(vec3(0, 2.5, -16.5), 2.5, {
        entered = function()
            level:showTextbox("Ride the moving platform across. Falling into the abyss ends the run.")
            textboxOpen = true
        end,
        left = hideText,
    }),
}

-- Level callbacks --------------------------------------------------------------------------------

function show()
    textboxOpen = false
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
