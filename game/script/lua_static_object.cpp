/*
 * Checks each collision-shape entry of a StaticObject and turns it into a Bullet body. A bad field
 * throws level_reader::FieldError naming its entry before that entry's shape is allocated.
 */
#include "game/script/lua_static_object.h"

#include "game/physics/bullet_object.h"
#include "game/script/level_reader.h"
#include "game/script/lua_collision_shapes.h"

std::vector<std::shared_ptr<BulletObject>> LuaStaticObject::createCollisionObjects() const {
    using namespace level_reader;
    std::vector<std::shared_ptr<BulletObject>> bodies;
    const auto shapes = readEntries<LuaBtCollisionShape>(collisionShapes, "collisionShapes", "SphereShape or BoxShape");
    for (const auto& item : shapes.items) {
        const LuaBtCollisionShape& shape = *item.descriptor;
        // Prefix for the field names in errors, so a failing field is reported under its own
        // entry.
        const std::string where = itemName("collisionShapes", item.key) + ".";
        requireFinite(where + "position", shape.position);
        requireRotation(where + "rotation", shape.rotation);
        requireFinite(where + "mass", shape.mass);
        // The dynamic_casts pick whichever concrete shape this entry is, and only that shape's
        // size field is checked.
        if (const auto* box = dynamic_cast<const LuaBtBox*>(&shape)) requireNotNegative(where + "halfExtents", box->halfExtents);
        if (const auto* sphere = dynamic_cast<const LuaBtSphere*>(&shape)) requireNotNegative(where + "radius", sphere->radius);
        // All checks come first, so create allocates a shape only for a valid entry, and the
        // BulletObject receives it at once.
        bodies.push_back(std::make_shared<BulletObject>(shape.position.toBt(), shape.rotation.toBt(), shape.create(),
                                                        static_cast<float>(shape.mass)));
    }
    return bodies;
}
