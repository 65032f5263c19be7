#pragma once
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/abstract_particle_system.h"
#include "engine/math.h"
#include "engine/model3d_object.h"
#include "game/physics/bullet_object.h"

class BulletUniverse;
struct LuaScriptedParticleSystem;
class ScriptedParticleSystem;
class Scene;

// One kind of projectile: every live projectile of the kind is an instance of one
// glTF model (one instanced draw), with its own box body and trail particle system.
// Projectiles fly straight at a constant speed and die on contact (enemies only after
// their first 1000 ms) or when their 10000 ms of life run out. The scene holds the
// group twice, as an object and as a particle system: of the two draws of a frame the
// first draws the models, the second the trails. Main thread only.
class InstancedProjectile : public Model3DObject, public virtual AbstractParticleSystem {
public:
    static constexpr int kReserved = 300;
    static constexpr float kLifeMs = 10000.0f;
    // Enemies (the shooter among them) are passed through while more life is left.
    static constexpr float kPassEntitiesAboveMs = 9000.0f;
    static constexpr int kTrailParticles = 8;

    class Projectile : public BulletObject {
    public:
        // Places the body at position, turned so that +z points at the target, adds an
        // instance to the group's model, builds and initialises the trail and adds the
        // body to the world. Throws what the trail's construction throws (a "particles"
        // value of the wrong type); nothing is left behind then.
        Projectile(vec3 position, vec3 target, InstancedProjectile* owner, float speed);
        ~Projectile() override;

        // Dies on any contact, except with an enemy while life > 9000 ms.
        void onCollision(BulletObject& other) override;
        bool isDead() const { return alive < 0; }
        // Negates the marker once and takes the body out of reach, so one projectile
        // hits once; its instance and trail stay where it died until it is removed.
        void die();

        InstancedProjectile* owner;
        int alive = 100;  // negated once when it dies
        int instanceId = 0;
        float life = kLifeMs;  // ms
        float speed;           // units per second
        vec3 direction;        // unit; (0, 0, 1) when the target is the start point
        std::shared_ptr<ScriptedParticleSystem> trail;
        std::shared_ptr<BulletUniverse> world;
    };

    // trailDescriptor is the group's own copy of the trail's description (it holds its
    // own references to the script tables), so the script may drop its descriptors.
    InstancedProjectile(float radius, std::shared_ptr<tinygltf::Model> model,
                        std::vector<std::shared_ptr<Shader>> shaders, vec3 hitboxHalfExtents, float mass,
                        std::shared_ptr<BulletUniverse> world,
                        std::shared_ptr<const LuaScriptedParticleSystem> trailDescriptor);
    ~InstancedProjectile();

    // Speed in units per second. The velocity is set by the next updateProjectiles.
    void spawn(vec3 position, vec3 target, float speed);
    // Once per level update, after the physics step: removes the dead, counts life
    // down (ms) and moves the survivors on.
    void updateProjectiles(double dtMs);

    void render(Scene& scene) override;
    float getRadius() override { return std::numeric_limits<float>::max(); }
    const vec3& getPosition() override { return reportedPosition; }
    void generateParticles(unsigned int) override {}
    void update(Scene& scene) override;

    std::shared_ptr<BulletUniverse> world;
    std::shared_ptr<const LuaScriptedParticleSystem> trailDescriptor;
    // The level item ("projectiles[1] trail"), named in the errors of the trails' callbacks.
    std::string trailItem;
    std::vector<std::shared_ptr<Projectile>> projectiles;
    vec3 hitboxHalfExtents;
    float mass;
    vec3 reportedPosition{0, 0, 0};
    int renderToggle = 0;
};
