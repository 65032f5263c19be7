#pragma once
#include "engine/math.h"

class btVector3;
class btQuaternion;

// The scripts' vec3: a point or direction in world units. No setters and no
// arithmetic; scripts make new vectors to change values.
struct LuaVec3 {
    float x = 0, y = 0, z = 0;

    LuaVec3() = default;
    LuaVec3(float x, float y, float z) : x(x), y(y), z(z) {}

    double getX() const { return x; }
    double getY() const { return y; }
    double getZ() const { return z; }
    // Euclidean distance, in single precision.
    double distance(const LuaVec3& other) const;

    vec3 toVec3() const { return {x, y, z}; }
    btVector3 toBt() const;
};

// The scripts' vec4; as a rotation a quaternion (x, y, z, w), w last.
struct LuaVec4 {
    float x = 0, y = 0, z = 0, w = 0;

    LuaVec4() = default;
    LuaVec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    double getX() const { return x; }
    double getY() const { return y; }
    double getZ() const { return z; }
    double getW() const { return w; }

    quat toQuat() const { return {x, y, z, w}; }
    btQuaternion toBt() const;
};
