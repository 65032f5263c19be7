#pragma once
#include "game/script/lua_vectors.h"

class btCollisionShape;

// Collision-shape descriptors (script names btCollisionShape, BoxShape, SphereShape).
// The base is abstract; scripts construct only the two shapes.
class LuaBtCollisionShape {
public:
    LuaBtCollisionShape() = default;
    LuaBtCollisionShape(const LuaVec3& position, const LuaVec4& rotation, double mass)
        : mass(mass), position(position), rotation(rotation) {}
    virtual ~LuaBtCollisionShape() = default;

    // A new Bullet shape; the caller owns it (in practice a BulletObject takes it).
    virtual btCollisionShape* create() const = 0;

    double mass = 0;   // 0 for an immovable body
    LuaVec3 position;  // world position of the body
    LuaVec4 rotation;  // world rotation of the body, quaternion

protected:
    LuaBtCollisionShape(const LuaBtCollisionShape&) = default;
    LuaBtCollisionShape& operator=(const LuaBtCollisionShape&) = default;
};

class LuaBtBox : public LuaBtCollisionShape {
public:
    LuaBtBox() = default;
    LuaBtBox(const LuaVec3& position, const LuaVec4& rotation, double mass, const LuaVec3& halfExtents)
        : LuaBtCollisionShape(position, rotation, mass), halfExtents(halfExtents) {}
    LuaBtBox(const LuaBtBox&) = default;
    LuaBtBox& operator=(const LuaBtBox&) = default;

    btCollisionShape* create() const override;

    LuaVec3 halfExtents;
};

class LuaBtSphere : public LuaBtCollisionShape {
public:
    LuaBtSphere() = default;
    LuaBtSphere(const LuaVec3& position, const LuaVec4& rotation, double mass, double radius)
        : LuaBtCollisionShape(position, rotation, mass), radius(radius) {}
    LuaBtSphere(const LuaBtSphere&) = default;
    LuaBtSphere& operator=(const LuaBtSphere&) = default;

    btCollisionShape* create() const override;

    double radius = 0;
};
