/*
 * Copies a script PointLight descriptor field by field into the engine's Light record.
 */
#include "game/script/lua_light.h"

Light LuaLight::toLight() const {
    Light light;
    light.position = position.toVec3();
    light.ambient = ambient.toVec3();
    light.shaderVectorA = shaderVectorA.toVec3();
    light.shaderVectorB = shaderVectorB.toVec3();
    light.shaderScalar = shaderScalar;
    return light;
}
