-- Tutorial: a walled yard under a day sky. Text boxes along the way explain the
-- controls; one slow training chaser waits at the far end. Units: world units
-- (y up), seconds for physics velocities, milliseconds for think's dt.

skybox = { file = "../resources/skybox/day", ext = ".png" }

local identity = vec4(0, 0, 0, 1)
local quarterTurnY = vec4(0, 0.70710678, 0, 0.70710678)
local standard = { "standard" }

deathHeight = -10

player = {
    speed = 5,
    position = vec3(0, 2, 8),
    lookAt = vec3(1, 2, 8),  -- one unit along +x from the eye: the first view faces -z
}

-- Whether the script's text box is open, so that nothing closes another menu.
local textboxOpen = false

local function showText(text)
    level:showTextbox(text)
    textboxOpen = true
end

local function hideText()
    if textboxOpen then
        level:hideTextbox()
        textboxOpen = false
    end
end

-- Scenery -----------------------------------------------------------------------

-- A wall block with its box where the model stands.
local function wall(x, z, rotation)
    local position = vec3(x, 2, z)
    return StaticObject("wall", standard, position, 5.4, rotation,
                        { BoxShape(position, rotation, 0, vec3(5, 2, 0.5)) }, {})
end

objects = {
    -- Ground top at y = 0.
    StaticObject("ground", standard, vec3(0, -0.5, 0), 14.2, identity,
                 { BoxShape(vec3(0, -0.5, 0), identity, 0, vec3(10, 0.5, 10)) }, {}),
    wall(-5, -10.5, identity), wall(5, -10.5, identity),
    wall(-5, 10.5, identity), wall(5, 10.5, identity),
    wall(-10.5, -5, quarterTurnY), wall(-10.5, 5, quarterTurnY),
    wall(10.5, -5, quarterTurnY), wall(10.5, 5, quarterTurnY),
    -- A dormant turret turned to stone beside the path: a sphere body and the wall's
    -- texture in place of its own (index 1 is appended, the model has one texture).
    StaticObject("turret", standard, vec3(4, 0.8, 1), 0.8, quarterTurnY,
                 { SphereShape(vec3(4, 0.8, 1), identity, 0, 0.8) },
                 { [0] = "wall.jpg", [1] = "wall.jpg" }),
}

lights = {
    -- The first light carries the level's ambient (the pause menu's slider sets it).
    PointLight(vec3(0, 12, 4), vec3(0.25, 0.25, 0.28), vec3(1.0, 0.95, 0.85), vec3(0.4, 0.4, 0.4), 40),
    PointLight(vec3(0, 3, -7), vec3(0, 0, 0), vec3(0.5, 0.9, 0.5), vec3(0.2, 0.3, 0.2), 8),
}

-- The training chaser -------------------------------------------------------------

local kChaserSpeed = 1.2    -- units per second
local kChaserSight = 5      -- units: it starts closing in from here
local kChaserReach = 1.2    -- units: it stops this close to the player
local kQuietDistance = 4    -- units: beyond sword reach; the text box closes as the fight starts

local dummy = {
    think = function(self, dt)
        self.setAngularVelocity(vec3(0, 0, 0))  -- stays upright
        local p = self.getPosition()
        local target = level:getPlayerPos()
        local dx, dz = target:x() - p:x(), target:z() - p:z()
        local d = math.sqrt(dx * dx + dz * dz)
        -- The player is about to strike: no text box may stay open when the level ends.
        if d < kQuietDistance then hideText() end
        if d < kChaserSight and d > kChaserReach then
            local s = kChaserSpeed / d
            self.setLinearVelocity(vec3(dx * s, -1, dz * s))
        else
            self.setLinearVelocity(vec3(0, -1, 0))
        end
    end,
}

entities = {
    ScriptedEntity("Training Chaser", standard, 3, vec3(0, 0.7, -7), 0.7, identity, "chaser", 1,
                   BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.7, 0.7, 0.7)), dummy),
}

-- A floating marker over the chaser's corner: bobs up and down, never sleeps.
local kBobSpeed = 0.4  -- units per second
local kBobPeriodMs = 2000
local marker = {
    init = function(self)
        self.elapsed = 0
        self.setGravity(vec3(0, 0, 0))
        self.setAngularFactor(vec3(0, 0, 0))
        self.disableDeactivation()
    end,
    think = function(self, dt)
        self.elapsed = (self.elapsed + dt) % kBobPeriodMs
        local up = self.elapsed < kBobPeriodMs / 2 and kBobSpeed or -kBobSpeed
        self.setLinearVelocity(vec3(0, up, 0))
    end,
}

scriptedObjects = {
    ScriptedObject("projectile", standard, vec3(0, 3, -9), 0.15, identity,
                   BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.15, 0.15, 0.15)), {}, 0, marker),
}

projectiles = {}
particlesystem = {}

-- Text boxes ------------------------------------------------------------------------

-- The spheres do not overlap (leaving one would close the next one's text), and the
-- last one ends beyond the chaser's sight, so its text stays until the player goes on.
local function textTrigger(position, radius, text)
    return Trigger(position, radius, {
        entered = function()
            showText(text)
            local chime = level:play2DSound("button-50.mp3", false)
            chime:destroy()  -- it plays on; only the handle goes
        end,
        left = hideText,
    })
end

triggers = {
    textTrigger(vec3(0, 1, 7.5), 2.5,
                "Welcome! To win, defeat the chaser at the far end. Walk with W, A, S, D; jump with Space."),
    textTrigger(vec3(0, 1, 2), 1.5,
                "Left mouse button: swing the sword. Hold the right one: raise the shield."),
    textTrigger(vec3(0, 1, -1.2), 1.2,
                "A training chaser waits ahead: strike it until its health bar is empty."),
}

-- Level callbacks ---------------------------------------------------------------------

function show()
    textboxOpen = false
end

-- Nothing loops here, so there is nothing to stop.
function hide()
end

function victory()
end

function lost()
end
