#pragma once
#include "engine/light.h"
#include "game/script/lua_vectors.h"

// The scripts' PointLight; the load copies it into one light record.
struct LuaLight {
    LuaLight() = default;
    LuaLight(const LuaVec3& position, const LuaVec3& ambient, const LuaVec3& shaderVectorA,
             const LuaVec3& shaderVectorB, float shaderScalar)
        : position(position),
          ambient(ambient),
          shaderVectorA(shaderVectorA),
          shaderVectorB(shaderVectorB),
          shaderScalar(shaderScalar) {}

    // The 80-byte record: the four vectors each padded by a zero float, then the scalar.
    Light toLight() const;

    LuaVec3 position;
    LuaVec3 ambient;        // colour
    LuaVec3 shaderVectorA;  // the last three are read only by the light shaders
    LuaVec3 shaderVectorB;
    float shaderScalar = 0;
};
