-- Callbacks that spawn, play and show while the level runs.
local spawned = 0
chaser.think = function(self, dt)
    if spawned < 2 then
        spawned = spawned + 1
        level:spawnEntity(entities[1], vec3(spawned, 1, 0))
        level:spawnProjectile(1, vec3(0, 2, 0), level:getPlayerPos())
    end
    local ok, sound = pcall(level.play3DSound, level, "body_hit.wav", self.getPosition(), false)
    if ok then sound:setVolume(0.5); sound:stop(); sound:destroy() end
    self.setLinearVelocity(vec3(0, 1, 0))
end
platform.init = function(self) self.sticky = true; self.kind = 2 end
zone.entered = function() level:showTextbox("two\nlines") end
show = function() level:play2DSound("enemy_shot.wav", true) end
victory = function() level:hideTextbox() end
