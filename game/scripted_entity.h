#pragma once
#include <memory>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/model3d_object.h"
#include "game/abstract_scripted_object.h"
#include "game/entity.h"
#include "game/physics/bullet_object.h"

class BulletUniverse;
class Level;

// A scripted enemy: a physics body with a glTF model drawn at an offset from it,
// health, and a script whose think(self, dt) runs on every level update. The script
// steers the body through functions stored in its table (called with a dot). The
// enemy never calls its script's init. Needs the GL context; main thread only.
class ScriptedEntity : public Entity,
                       public virtual AbstractScriptedObject,
                       public BulletObject,
                       public Model3DObject {
public:
    // A damaging sword hit makes the next one wait this long, ms.
    static constexpr double kHitCooldownMs = 250;

    // Loads the model through GltfLoader (throws for a model it cannot load). Takes
    // over the shape; the body joins the world last.
    ScriptedEntity(const std::string& name, std::vector<std::shared_ptr<Shader>> shaders, int health,
                   vec3 position, float radius, quat rotation, const std::string& modelName, float mass,
                   vec3 modelOffset, btCollisionShape* shape, std::shared_ptr<BulletUniverse> world,
                   luabind::Table script);
    ~ScriptedEntity() override;

    // Places the body; the model and the reported position move to p + model offset
    // until the next update.
    void setTransform(const vec3& position, const quat& rotation) override;
    using BulletObject::setTransform;
    void update(double dt) override;
    // step(dt); a dead enemy asks the level to remove it.
    void update(Level& level, double dt) override;
    // Alive: follows the body, runs think(self, dt), counts the hit timer down (ms) and
    // returns true. Dead (health 0 or less): does nothing and returns false.
    bool step(double dt);
    ObjectKind kind() override;

    std::shared_ptr<BulletUniverse> world;
    // Where the model is drawn relative to the body's origin.
    vec3 modelOffset;

private:
    void storeScriptFunctions();
    void followBody();

    luabind::Lifeline lifeline;
};
