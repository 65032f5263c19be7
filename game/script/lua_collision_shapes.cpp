/*
 * Builds a new Bullet box or sphere shape from a descriptor on each call; the caller owns the
 * returned shape.
 */
#include "game/script/lua_collision_shapes.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

btCollisionShape* LuaBtBox::create() const {
    return new btBoxShape(halfExtents.toBt());
}

btCollisionShape* LuaBtSphere::create() const {
    return new btSphereShape(static_cast<float>(radius));
}
