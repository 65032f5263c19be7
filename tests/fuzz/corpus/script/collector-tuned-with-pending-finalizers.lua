-- The collector stopped, garbage with finalizers that raise left behind, then the
-- collector restarted at its most eager as the chunk's last act: the finalizers come due
-- wherever the level's code next allocates.
collectgarbage("stop")
for i = 1, 100 do setmetatable({}, { __gc = function() error("finalizer " .. i) end }) end
collectgarbage("setpause", 0)
collectgarbage("setstepmul", 1000)
collectgarbage("restart")
