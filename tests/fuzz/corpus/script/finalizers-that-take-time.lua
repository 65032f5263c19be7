-- Finalizers that take time but end: one collected while the chunk runs, one left for the
-- close. (An endless one ends the target as it ends the game, at every start: no seed.)
setmetatable({}, { __gc = function() for i = 1, 1e5 do end end })
for i = 1, 1e6 do local t = { i } end
keep = setmetatable({}, { __gc = function() for i = 1, 1e5 do end end })
