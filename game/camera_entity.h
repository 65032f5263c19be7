#pragma once
#include <memory>

#include <btBulletDynamicsCommon.h>

#include "engine/math.h"
#include "engine/window.h"
#include "game/entity.h"
#include "game/physics/bullet_object.h"

class BulletUniverse;
class Camera;

// Pure rules of first-person walking, free of GL and physics.
namespace movement {

// Forward and strafe speeds from the held keys: S beats W, D beats A.
struct WalkInput {
    float forward = 0;
    float strafe = 0;
};
WalkInput walkInput(bool w, bool s, bool a, bool d, float walkSpeed);

// Halves strafe when onGround + v.z is exactly 0 and forward when onGround + v.x is
// exactly 0 (in the air: no velocity along that world axis).
WalkInput halveInput(WalkInput input, bool onGround, const vec3& velocity);

// (forward, verticalVelocity, strafe) turned about world up by -yaw (degrees): with
// yaw -90 forward points along -z and strafe along +x.
vec3 walkVelocity(WalkInput input, float verticalVelocity, float yawDegrees);

}  // namespace movement

// The first-person body behind the camera: a rigid body whose position drives the
// camera and the sound listener, walked by W/A/S/D relative to the view's yaw and
// jumped by Space. Abstract; the player completes it.
class CameraEntity : public Entity, public BulletObject {
public:
    // The ray reaches this far beyond the body's resting height (its radius), so that a
    // body at rest always finds the ground and one in the air above it does not.
    static constexpr float kGroundProbeMargin = 0.05f;
    static constexpr float kGroundProbeLength = 0.7f + kGroundProbeMargin;  // below the centre
    static constexpr float kJumpCooldownMs = 50;
    static constexpr float kDefaultWalkSpeed = 7.0f;  // units per second
    static constexpr float kDefaultJumpImpulse = 14.0f;
    static constexpr float kRadius = 0.7f;  // culling radius, whatever the shape
    static constexpr float kFriction = 1.0f;
    static constexpr float kRestitution = 0.1f;
    static constexpr int kKeyW = 87, kKeyA = 65, kKeyS = 83, kKeyD = 68, kKeySpace = 32;

    // Takes over the shape; the body joins the world at the camera's position.
    CameraEntity(Camera* camera, std::shared_ptr<BulletUniverse> physicsWorld, btConvexShape* shape,
                 float mass);
    ~CameraEntity() override;

    // Per-frame window callback: records W/A/S/D and starts a jump when allowed,
    // whatever the controls switch.
    void handleKeys(const Window& window);
    // handleKeys with the key states already read.
    void applyKeys(bool w, bool a, bool s, bool d, bool space);
    // The walking step; does nothing while the controls are off. dt in ms.
    void update(double dt) override;
    using Entity::update;
    // Camera position, then the body.
    void setTransform(const vec3& position, const quat& rotation) override;
    using BulletObject::setTransform;
    void lookAt(const vec3& point);
    // Window x, y and depth of the entity's position.
    vec3 worldToScreen(Entity& entity);
    void disableControls();
    void enableControls();

    void onCollision(BulletObject& other) override;
    float getRadius() override;
    const vec3& getPosition() override;

    float groundProbeLength = kGroundProbeLength;
    float jumpCooldown = kJumpCooldownMs;  // ms
    bool keyW = false, keyS = false, keyA = false, keyD = false;
    float jumpTimer = 0;  // ms of cooldown left
    // When off the body does not walk and the camera ignores the mouse.
    bool controls = true;
    // Bound to handleKeys; the level registers a copy as a frame callback.
    Window::FrameCallback keyHandler;
    Camera* camera;
    std::shared_ptr<BulletUniverse> physicsWorld;
    bool onGround = false;
    // Translation to the body's position, rebuilt by every update.
    mat4 bodyTranslation;
    // Velocity inherited from the sticky platform under the body.
    vec3 platformVelocity;
    float walkSpeed = kDefaultWalkSpeed;  // units per second
    float jumpImpulse = kDefaultJumpImpulse;
};
