#pragma once
#include <memory>
#include <string>
#include <vector>

#include "game/script/lua_vectors.h"
#include "luabind/ref.h"

class BulletObject;
class Model3DObject;

// The scripts' StaticObject: a drawn model with its own, independent collision bodies.
struct LuaStaticObject {
    LuaStaticObject() = default;
    LuaStaticObject(std::string model, luabind::Table shaders, const LuaVec3& position, float radius,
                    const LuaVec4& rotation, luabind::Table collisionShapes, luabind::Table textures)
        : model(std::move(model)),
          shaders(std::move(shaders)),
          position(position),
          rotation(rotation),
          collisionShapes(std::move(collisionShapes)),
          textures(std::move(textures)),
          radius(radius) {}

    // The drawn model at position and rotation, with the texture overrides applied.
    std::shared_ptr<Model3DObject> create() const;
    // One body per collision shape, in ascending key order, at the shape's own world
    // position and rotation (the object's own place does not move them). A non-integer
    // key, a value that is no collision shape or a non-finite value throws
    // level_reader::FieldError naming it ("collisionShapes[2]: expected ...").
    std::vector<std::shared_ptr<BulletObject>> createCollisionObjects() const;

    std::string model;       // glTF model name
    luabind::Table shaders;  // integer keys to shader names, drawn in key order
    LuaVec3 position;
    LuaVec4 rotation;                // quaternion
    luabind::Table collisionShapes;  // integer keys to SphereShape or BoxShape
    luabind::Table textures;         // 0-based texture indices to file names
    float radius = 0;                // bounding sphere for culling
};
