/*
 * Converts script vectors to Bullet types and measures distance. The differences and their sum are
 * computed in float before the square root.
 */
#include "game/script/lua_vectors.h"

#include <cmath>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

double LuaVec3::distance(const LuaVec3& other) const {
    const float dx = x - other.x;
    const float dy = y - other.y;
    const float dz = z - other.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

btVector3 LuaVec3::toBt() const {
    return {x, y, z};
}

btQuaternion LuaVec4::toBt() const {
    return {x, y, z, w};
}
