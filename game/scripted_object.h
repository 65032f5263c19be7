#pragma once
#include <memory>
#include <optional>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/model3d_object.h"
#include "game/abstract_scripted_object.h"
#include "game/physics/bullet_object.h"

class BulletUniverse;
class Level;
class Scene;
struct LuaScriptedParticleSystem;
class ScriptedParticleSystem;

// A scripted prop or platform: a physics body with a glTF model drawn at the body's
// origin and rotation, steered by its script through functions stored in the script
// table (called with a dot). The script's init runs at the end of construction and
// may set "kind" (default 3) and "sticky" (default false), read after it.
// Needs the GL context; main thread only.
class ScriptedObject : public virtual AbstractScriptedObject, public BulletObject, public Model3DObject {
public:
    // Takes over the shape. A mass of 0 or less makes a static body. The body joins the
    // world last, after init; a gravity init set is applied again then. A "kind" that
    // is not an integer throws luabind::TypeError.
    ScriptedObject(vec3 position, quat rotation, btCollisionShape* shape, float mass, float radius,
                   std::shared_ptr<tinygltf::Model> model, std::vector<std::shared_ptr<Shader>> shaders,
                   int instanceCount, luabind::Table script, std::shared_ptr<BulletUniverse> world);
    ~ScriptedObject() override;

    // Follows the body, moves the attached particle systems, runs think(self, dt).
    void update(Level& level, double dtMs);
    // The same; the level plays no part in it.
    void update(double dtMs);
    void addParticleSystemsToScene(Scene& scene);
    void removeParticleSystemsFromScene(Scene& scene);

    std::shared_ptr<BulletUniverse> world;
    std::vector<std::shared_ptr<ScriptedParticleSystem>> particleSystems;
    // Offset of each attached system from the reported position; same order.
    std::vector<vec3> particleOffsets;
    // A platform (kind 5) that is sticky carries the player standing on it.
    bool sticky = false;

private:
    void storeScriptFunctions();
    void followBody();
    // Made at the reported position + offset, attached, then initialised; shown only by
    // the level's next show.
    void spawnParticleSystem(const LuaScriptedParticleSystem& descriptor, vec3 offset, int count);

    // The gravity the script asked for; Bullet resets a body's gravity when it joins a world.
    std::optional<btVector3> scriptGravity;
    luabind::Lifeline lifeline;
};
