-- Arena: a walled ring at dusk. Two turrets shoot at the player, chasers close in,
-- and stepping into the centre circle calls two more. A fire burns on a dais and
-- embers drift over the ring. Units: world units (y up), seconds for physics
-- velocities, milliseconds for think's dt and particle times.

skybox = { file = "../resources/skybox/dusk", ext = ".png" }

local identity = vec4(0, 0, 0, 1)
local quarterTurnY = vec4(0, 0.70710678, 0, 0.70710678)
local standard = { "standard" }
local particleShaders = { "particle" }

deathHeight = -10

player = {
    speed = 5,
    position = vec3(0, 2, 8),
    lookAt = vec3(1, 2, 8),  -- one unit along +x from the eye: the first view faces -z
}

-- A turn about y that points the models' +X at (dx, dz).
local function facing(dx, dz)
    local half = math.atan(-dz, dx) / 2
    return vec4(0, math.sin(half), 0, math.cos(half))
end

local textboxOpen = false
local function hideText()
    if textboxOpen then
        level:hideTextbox()
        textboxOpen = false
    end
end

-- Scenery -----------------------------------------------------------------------------

local function wall(x, z, rotation)
    local position = vec3(x, 2, z)
    return StaticObject("wall", standard, position, 5.4, rotation,
                        { BoxShape(position, rotation, 0, vec3(5, 2, 0.5)) }, {})
end

objects = {
    StaticObject("ground", standard, vec3(0, -0.5, 0), 14.2, identity,
                 { BoxShape(vec3(0, -0.5, 0), identity, 0, vec3(10, 0.5, 10)) },
                 { [0] = "wall.jpg", [1] = "wall.jpg" }),
    wall(-5, -10.5, identity), wall(5, -10.5, identity),
    wall(-5, 10.5, identity), wall(5, 10.5, identity),
    wall(-10.5, -5, quarterTurnY), wall(-10.5, 5, quarterTurnY),
    wall(10.5, -5, quarterTurnY), wall(10.5, 5, quarterTurnY),
    -- The centre circle's mark: a platform sunk all but its striped rim into the ground,
    -- round the circle's trigger; nothing to collide with, so it trips no one.
    StaticObject("platform", standard, vec3(0, -0.05, 1), 2.175, identity, {}, {}),
    -- Two ball stones flanking the entrance: grey, so that no one takes them for chasers.
    StaticObject("chaser", standard, vec3(-3, 0.7, 9), 0.7, identity,
                 { SphereShape(vec3(-3, 0.7, 9), identity, 0, 0.7) }, { [0] = "wall.jpg", [1] = "wall.jpg" }),
    StaticObject("chaser", standard, vec3(3, 0.7, 9), 0.7, identity,
                 { SphereShape(vec3(3, 0.7, 9), identity, 0, 0.7) }, { [0] = "wall.jpg", [1] = "wall.jpg" }),
}

lights = {
    PointLight(vec3(0, 10, 0), vec3(0.18, 0.14, 0.14), vec3(0.9, 0.6, 0.45), vec3(0.3, 0.3, 0.3), 30),
    -- The fire on the dais.
    PointLight(vec3(0, 2, -3), vec3(0, 0, 0), vec3(1.0, 0.55, 0.2), vec3(0.6, 0.4, 0.2), 9),
    -- Cold light over the turrets.
    PointLight(vec3(-7, 3, -7), vec3(0, 0, 0), vec3(0.4, 0.5, 1.0), vec3(0.3, 0.3, 0.5), 7),
    PointLight(vec3(7, 3, -7), vec3(0, 0, 0), vec3(0.4, 0.5, 1.0), vec3(0.3, 0.3, 0.5), 7),
}

-- Particles ------------------------------------------------------------------------------

-- A projectile's trail: sparks streaming back along its flight.
local kTrailSpeed = 0.0012  -- units per ms
local kTrailLifeMs = 350
local trail = ParticleSystem(1.0, particleShaders, "spark.png", {
    init = function(self)
        self.setSize(12, 12)  -- hundredths of a unit
    end,
    generateParticles = function(self, n)
        local d = self.direction
        for i = 1, n do
            local s = kTrailSpeed * (0.5 + i / n)
            self.push_particle(vec3(0, 0, 0), vec3(-d:x() * s, -d:y() * s, -d:z() * s),
                               -(i - 1) * kTrailLifeMs / n, kTrailLifeMs)
        end
    end,
})

-- Flames rising from the dais.
local kFlameLifeMs = 1200
local flames = ParticleSystem(2.0, particleShaders, "particle.png", {
    init = function(self)
        self.setSize(25, 25)
    end,
    generateParticles = function(self, n)
        for i = 1, n do
            local a = i * 2.39996  -- golden angle, radians: an even spread
            local r = 0.5 * math.sqrt(i / n)
            self.push_particle(vec3(r * math.cos(a), 0, r * math.sin(a)),
                               vec3(0, 0.0008 + 0.0006 * (i % 5) / 4, 0),
                               -(i * 97 % kFlameLifeMs), kFlameLifeMs)
        end
    end,
})

-- Embers drifting over the whole ring; the ridge noise bunches them into streaks.
local kEmberLifeMs = 6000
local embers = ParticleSystem(14.0, particleShaders, "spark.png", {
    init = function(self)
        self.setSize(6, 6)
        self.particles = 300
    end,
    generateParticles = function(self, n)
        for i = 1, n do
            local x = (i * 7.31) % 18 - 9
            local z = (i * 3.17) % 18 - 9
            local h = noise.stb_perlin_ridge_noise3(x * 0.2, 0.5, z * 0.2, 2.0, 0.5, 1.0, 4, 0, 0, 0)
            self.push_particle(vec3(x, 0.5 + 4 * h, z), vec3(0.0002, 0.0003, 0.0001),
                               -(i * 131 % kEmberLifeMs), kEmberLifeMs)
        end
    end,
})

particlesystem = {
    { position = vec3(0, 0, 0), particle = embers, number = 200 },
}

projectiles = {
    Projectile("projectile", { "standard-instanced" }, 0, 0.15, 0.1, vec3(0.15, 0.15, 0.15), trail),
}
local kShot = 1  -- index into projectiles

-- Sounds -------------------------------------------------------------------------------

local wind   -- looped ambience, started in show
local lastShot

local function playShot(position)
    if lastShot then lastShot:destroy() end
    lastShot = level:play3DSound("enemy_shot.wav", position, false)
end

-- Enemies ----------------------------------------------------------------------------------

-- units: from the entrance neither turret reaches the player, and from beside one
-- turret the other does not either; both reach the whole centre circle
local kTurretRange = 12
local kTurretMinRange = 3       -- units
local kTurretIntervalMs = 2200
local kTurretRushIntervalMs = 1200  -- while the player stands in the centre circle
local playerInCircle = false

-- Each enemy gets its own table: functions stored there act on the enemy built last.
local function turretScript()
    return {
        cooldown = kTurretIntervalMs,
        think = function(self, dt)
            if textboxOpen then return end  -- holds fire while the player reads
            local target = level:getPlayerPos()
            local p = self.getPosition()
            local d = p:distance(target)
            -- Too close for its barrel: a player who has fought up to it may strike at will.
            if d > kTurretRange or d < kTurretMinRange then return end
            self.cooldown = self.cooldown - dt
            if self.cooldown > 0 then return end
            self.cooldown = playerInCircle and kTurretRushIntervalMs or kTurretIntervalMs
            level:spawnProjectile(kShot, self.getSpawnPosFor(target), target)
            playShot(p)
        end,
    }
end

local function turret(name, x, z)
    return ScriptedEntity(name, standard, 4, vec3(x, 0.8, z), 0.8, facing(-x, -z), "turret", 0,
                          BoxShape(vec3(0, 0, 0), identity, 0, vec3(0.7, 0.8, 0.7)), turretScript())
end

local kChaserSpeed = 2.5  -- units per second
local kChaserReach = 1.6  -- units: just short of touching the player, so they crowd without pushing
local kWoundedFactor = 0.6

local function chaserScript()
    return {
        think = function(self, dt)
            self.setAngularVelocity(vec3(0, 0, 0))
            local p = self.getPosition()
            local target = level:getPlayerPos()
            local dx, dz = target:x() - p:x(), target:z() - p:z()
            local d = math.sqrt(dx * dx + dz * dz)
            if d > kChaserReach and not textboxOpen then  -- they wait while the player reads
                -- A wounded chaser (its last point of health) comes on slower.
                local speed = self.getHealth() > 1 and kChaserSpeed or kChaserSpeed * kWoundedFactor
                local s = speed / d
                self.setLinearVelocity(vec3(dx * s, -1, dz * s))
            else
                self.setLinearVelocity(vec3(0, -1, 0))
            end
        end,
    }
end

local function chaser(name, x, z)
    return ScriptedEntity(name, standard, 2, vec3(x, 0.7, z), 0.7, identity, "chaser", 1,
                          BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.7, 0.7, 0.7)), chaserScript())
end

entities = {
    turret("West Turret", -7, -7),
    turret("East Turret", 7, -7),
    -- Either side of the way in, so that both come at the player from the front.
    chaser("Chaser", -3, 0),
    chaser("Chaser", 3, 0),
}

-- Scripted objects ----------------------------------------------------------------------------

local kTotemTurnDegPerMs = 0.03
local kWindCircleMs = 20000

scriptedObjects = {
    -- The fire dais: a static platform carrying the flames, small enough that the way
    -- from one turret to the other passes behind it.
    ScriptedObject("platform", standard, vec3(0, 0.1875, -3), 2.175, identity,
                   BoxShape(vec3(0, 0, 0), identity, 0, vec3(1.5, 0.1875, 1.5)), {}, 0, {
        init = function(self)
            self.spawnParticleSystem(flames, vec3(0, 0.3, 0), 120)
        end,
        think = function(self, dt)
        end,
    }),
    -- A turret idol on the dais that slowly turns its model (not its body) and
    -- carries the wind around the ring.
    ScriptedObject("turret", standard, vec3(0, 1.175, -3), 0.8, identity,
                   BoxShape(vec3(0, 0, 0), identity, 0, vec3(0.7, 0.8, 0.7)),
                   { [0] = "wall.jpg", [1] = "wall.jpg" }, 0, {
        init = function(self)
            self.elapsed = 0
        end,
        think = function(self, dt)
            self.elapsed = self.elapsed + dt
            local half = math.rad(self.elapsed * kTotemTurnDegPerMs % 360) / 2
            self.setRotation(vec4(0, math.sin(half), 0, math.cos(half)))
            if wind then
                local a = 2 * math.pi * (self.elapsed % kWindCircleMs) / kWindCircleMs
                wind:setPosition(vec3(8 * math.cos(a), 3, 8 * math.sin(a)))
            end
        end,
    }),
}

-- Triggers -------------------------------------------------------------------------------------

local reinforcementsCalled = false
local circleTextOpen = false

triggers = {
    -- The entrance: what to do; the fight starts as the player steps out, a stride
    -- or two ahead.
    Trigger(vec3(0, 1, 8), 1.5, {
        entered = function()
            -- One line: the box shows each line of a text in a column of its own.
            level:showTextbox("Destroy both turrets and every chaser to win. " ..
                              "Hold the right mouse button to block shots.")
            textboxOpen = true
        end,
        left = hideText,
    }),
    -- The centre circle calls two more chasers, once; turrets fire faster at it. Small
    -- enough that the way from the entrance to either turret passes it by.
    Trigger(vec3(0, 1, 1), 1.5, {
        entered = function()
            playerInCircle = true
            -- Not a pause for reading, as the entrance's text is: the fight goes on.
            level:showTextbox("On the striped square the turrets fire faster.")
            circleTextOpen = true
            if reinforcementsCalled then return end
            reinforcementsCalled = true
            level:spawnEntity(chaser("Reinforcement", 0, 0), vec3(-8, 1, 4))
            level:spawnEntity(chaser("Reinforcement", 0, 0), vec3(8, 1, 4))
            local horn = level:play3DSound("enemy_shot.wav", vec3(0, 2, -8), false)
            horn:setVolume(0.8)
            horn:destroy()
        end,
        left = function()
            playerInCircle = false
            if circleTextOpen then
                level:hideTextbox()
                circleTextOpen = false
            end
        end,
    }),
}

-- Level callbacks --------------------------------------------------------------------------------

function show()
    textboxOpen = false
    playerInCircle = false
    reinforcementsCalled = false
    circleTextOpen = false
    wind = level:play3DSound("ambient_wind.ogg", vec3(8, 3, 0), false)
    wind:setLoop(true)
    wind:setVolume(0.6)
    wind:resume()
end

function hide()
    if wind then
        wind:stop()
        wind:destroy()
        wind = nil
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
