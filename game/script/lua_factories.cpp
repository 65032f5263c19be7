// The descriptors' factory operations: each makes a new engine object per call, with
// new references to the descriptor's script table.
#include <map>

#include "engine/gltf_loader.h"
#include "engine/logger.h"
#include "engine/model3d_object.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "game/instanced_projectile.h"
#include "game/script/lua_entity.h"
#include "game/script/lua_projectile.h"
#include "game/script/lua_scripted_object.h"
#include "game/script/lua_scripted_particle_system.h"
#include "game/script/lua_static_object.h"
#include "game/script/level_reader.h"
#include "game/script/script_limits.h"
#include "game/script/texture_overrides.h"
#include "game/scripted_entity.h"
#include "game/scripted_object.h"
#include "game/scripted_particle_system.h"
#include "luabind/convert.h"

namespace {

// The shader names in ascending key order; particle shaders have a geometry stage.
std::vector<std::shared_ptr<Shader>> shaderList(const luabind::Table& names, bool withGeometry) {
    std::map<lua_Integer, std::string> byKey;
    try {
        byKey = names.toMap<lua_Integer, std::string>();
    } catch (const luabind::TypeError&) {
        throw level_reader::FieldError("shaders: expected a list of shader names");
    }
    std::vector<std::shared_ptr<Shader>> shaders;
    for (const auto& [key, name] : byKey) shaders.push_back(ShaderManager::getShader(name, withGeometry));
    return shaders;
}

// Replaces or appends the model's textures as the descriptor's table asks.
void applyTextureOverrides(Model3DObject& object, const luabind::Table& overrides) {
    const TexturePlan plan = planTextureOverrides(overrides, object.textures.size());
    if (plan.unused) logging::stdoutColor("console")->warn("{}", textureUnusedWarning());
    for (const auto& step : plan.steps) {
        auto texture = TextureManager::getTexture(step.name);
        if (step.slot != TextureOverride::kAppend) {
            object.textures[step.slot] = std::move(texture);
        } else {
            logging::stdoutColor("console")->warn("{}", textureAppendWarning());
            object.textures.push_back(std::move(texture));
        }
    }
}

}  // namespace

std::shared_ptr<Entity> LuaScriptedEntity::create(const std::shared_ptr<BulletUniverse>& world) const {
    auto shaderNames = shaderList(shaders, false);
    return std::make_shared<ScriptedEntity>(name, std::move(shaderNames), health, position.toVec3(), radius,
                                            rotation.toQuat(), model, mass, modelOffset.toVec3(),
                                            hitbox.create(), world, script);
}

std::shared_ptr<Model3DObject> LuaStaticObject::create() const {
    auto shaderNames = shaderList(shaders, false);
    auto object = std::make_shared<Model3DObject>(position.toVec3(), radius, GltfLoader::load(model),
                                                  std::move(shaderNames), 0);
    object->setRotation(rotation.toQuat());
    object->updateAllInstances();
    applyTextureOverrides(*object, textures);
    return object;
}

std::shared_ptr<ScriptedObject> LuaScriptedObject::create(
    const std::shared_ptr<BulletUniverse>& world) const {
    auto shaderNames = shaderList(shaders, false);
    const int instanceCount =
        static_cast<int>(capCount(instances, kMaxInstances, "ScriptedObject instances", "instances", script));
    // The model first: the shape is owned by nothing until the object is made, and a model
    // that cannot be loaded must not leave it behind (arguments run in any order).
    auto loaded = GltfLoader::load(model);
    auto object = std::make_shared<ScriptedObject>(position.toVec3(), rotation.toQuat(), hitbox.create(),
                                                   static_cast<float>(mass), radius, std::move(loaded),
                                                   std::move(shaderNames), instanceCount, script, world);
    applyTextureOverrides(*object, textures);
    return object;
}

std::shared_ptr<InstancedProjectile> LuaProjectile::create(
    const std::shared_ptr<BulletUniverse>& world) const {
    auto shaderNames = shaderList(shaders, false);
    // The kind keeps its own copy of the trail: the script may drop this descriptor.
    return std::make_shared<InstancedProjectile>(radius, GltfLoader::load(model), std::move(shaderNames),
                                                 halfExtents.toVec3(), mass, world,
                                                 std::make_shared<const LuaScriptedParticleSystem>(trail));
}

std::shared_ptr<ScriptedParticleSystem> LuaScriptedParticleSystem::create(const vec3& position, int count,
                                                                          bool init) const {
    auto shaderNames = shaderList(shaders, true);
    auto system = std::make_shared<ScriptedParticleSystem>(
        position, radius, std::move(shaderNames), TextureManager::getTexture(texture), count, script);
    if (init) system->init();
    return system;
}
