-- A level at play: objects spawning particle systems, entities and projectiles from their
-- callbacks, sounds left playing, a text box left open, tables holding the stored functions.
local frames = 0
platform.think = function(self, dt)
    frames = frames + 1
    self.spawnParticleSystem(trail, vec3(0, 1, 0), 5)
    self.setRotation(vec4(0, 0, 0, 1))
    self.disableDeactivation()
    if frames == 2 then level:spawnEntity(entities[1], vec3(1, 1, 1)) end
    level:spawnProjectile(1, self.getPosition(), level:getPlayerPos())
    self.keep = { self.getPosition, self.setLinearVelocity, level:play2DSound("body_hit.wav", true) }
end
chaser.think = function(self, dt)
    self.setGravity(vec3(0, -1, 0))
    self.setAngularVelocity(vec3(0, 1, 0))
    local p = self.getSpawnPosFor(level:getPlayerPos())
    self.other = platform
    level:showTextbox("held " .. self.getHealth())
end
sparks.init = function(self) self.setSize(3, 3); self.particles = 50 end
zone.entered = function() level:play3DSound("enemy_shot.wav", vec3(0, 0, 0), true) end
