objects[2] = StaticObject("wall", "standard", vec3(0, 0, 0), 1, vec4(0, 0, 0, 1), { SphereShape(vec3(0/0, 0, 0), vec4(0, 0, 0, 1), 0, -1) }, {})
entities = { [1.5] = entities[1], [true] = 3 }
lights[3] = PointLight(vec3(1/0, 0, 0), vec3(0, 0, 0), vec3(0, 0, 0), vec3(0, 0, 0), 0/0)
particlesystem[1].number = 1e18
player.speed = "fast"
