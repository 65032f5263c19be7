-- A scripted object whose model cannot be loaded: the load ends naming it, and its
-- collision box, made before the model was asked for, was lost.
scriptedObjects = {
    ScriptedObject("no-such-model", standard, vec3(0, 3, -9), 0.15, identity,
                   BoxShape(vec3(0, 0, 0), identity, 1, vec3(0.15, 0.15, 0.15)), {}, 0, platform),
}
