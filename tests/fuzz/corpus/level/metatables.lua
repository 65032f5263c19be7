player = setmetatable({}, { __index = function(t, k) error("no " .. k) end })
triggers = setmetatable({}, { __pairs = function() error("pairs") end })
projectiles = { [-1] = projectiles[1], [math.maxinteger] = projectiles[1] }
particlesystem = { { position = "here", particle = trail, number = -5 } }
skybox = nil
