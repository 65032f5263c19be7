#pragma once
#include <cstddef>

#include "engine/math.h"

// One particle as the GPU keeps it: the same 48 bytes are the compute shader's
// std430 record and the vertex the particle shaders read (stride 48).
struct Particle {
    vec4 position;  // xyz local position; w: the generator's first scalar (age in ms, see the shaders)
    vec4 velocity;  // xyz; w always 0
    vec4 origin;    // xyz where it was generated; w: life in ms
};

static_assert(sizeof(Particle) == 48, "the shaders read 48-byte records");
static_assert(offsetof(Particle, position) == 0 && offsetof(Particle, velocity) == 16 &&
                  offsetof(Particle, origin) == 32,
              "the shaders read position, velocity and origin at bytes 0, 16 and 32");
