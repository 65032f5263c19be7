window = setmetatable({}, { __index = function(t, k) return k == "width" and 1e308 or 2 end })
camera = { fov = -45 }
debug = "on"
