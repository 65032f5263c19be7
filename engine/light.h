#pragma once
#include <cstddef>

#include "engine/math.h"

// One light exactly as the light shaders read it from the light buffer (std430,
// stride 80). The last three fields are passed through for the shaders.
struct Light {
    vec3 position;
    float pad0 = 0;
    vec3 ambient;
    float pad1 = 0;
    vec3 shaderVectorA;
    float pad2 = 0;
    vec3 shaderVectorB;
    float pad3 = 0;
    float shaderScalar = 0;
    float pad4[3] = {0, 0, 0};
};

static_assert(sizeof(Light) == 80);
static_assert(offsetof(Light, position) == 0);
static_assert(offsetof(Light, ambient) == 16);
static_assert(offsetof(Light, shaderVectorA) == 32);
static_assert(offsetof(Light, shaderVectorB) == 48);
static_assert(offsetof(Light, shaderScalar) == 64);
