#include "game/script/lua_static_object.h"

#include "game/physics/bullet_object.h"
#include "game/script/lua_collision_shapes.h"
#include "luabind/convert.h"

std::vector<std::shared_ptr<BulletObject>> LuaStaticObject::createCollisionObjects() const {
    std::vector<std::shared_ptr<BulletObject>> bodies;
    for (const auto& [key, shape] : collisionShapes.toMap<lua_Integer, LuaBtCollisionShape*>()) {
        if (!shape) continue;
        bodies.push_back(std::make_shared<BulletObject>(shape->position.toBt(), shape->rotation.toBt(),
                                                        shape->create(), static_cast<float>(shape->mass)));
    }
    return bodies;
}
