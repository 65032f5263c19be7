objects = { StaticObject("wall", standard, vec3(0, 2, 0), 5.4, identity, { BoxShape(vec3(0, 2, 0), identity, 1e38, vec3(1e30, -2, 0)) }, {}) }
deathHeight = "low"
