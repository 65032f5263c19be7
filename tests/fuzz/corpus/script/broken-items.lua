-- Items whose resources or fields cannot be used; the load ends naming them.
scriptedObjects = {
    ScriptedObject("no-such-model", standard, vec3(0, 3, -9), 0.15, identity,
                   BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.15, 0.15, 0.15)), { [0] = "missing.png" }, 1, platform),
}
objects[2] = StaticObject("wall", standard, vec3(0, 0, 0), 1, identity, { [1.5] = 3 }, {})
particlesystem[1].number = 1e9
