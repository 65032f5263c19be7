-- Finalizers that never end: one collected while the chunk runs, one left for the close.
setmetatable({}, { __gc = function() while true do end end })
for i = 1, 1e6 do local t = { i } end
keep = setmetatable({}, { __gc = function() while true do end end })
