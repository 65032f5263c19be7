levels = setmetatable({}, { __index = function() error("no") end })
levels[setmetatable({}, { __tostring = function() error("tostring") end })] = { file = "x.lua" }
levels[setmetatable({}, { __name = 5 })] = { file = "y.lua" }
levels.entry = setmetatable({}, { __index = function(t, k) retuun {} end })
