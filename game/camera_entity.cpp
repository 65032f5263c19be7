/*
 * Turns held keys into the player body's velocity and keeps the camera and the sound listener on
 * that body. handleKeys runs as a frame callback: it stores W/A/S/D and may apply a jump impulse.
 * update then copies the body's position to the camera and builds the walk velocity from the
 * stored keys and the camera's yaw. It also casts a ray downward to set onGround and find a sticky
 * platform, then sets the body's velocity. The movement functions hold the arithmetic, apart from
 * physics and GL.
 */
#include "game/camera_entity.h"

#include <cmath>

#include <glad/gl.h>  // before GLFW, which would bring the system GL header

#include <GLFW/glfw3.h>

#include "engine/camera.h"
#include "engine/logger.h"
#include "engine/matrix.h"
#include "game/physics/bullet_universe.h"
#include "game/scripted_object.h"
#include "sound/irrklang.h"
#include "state/process_state.h"

namespace movement {

// Later assignments win: with W and S both held, forward is -walkSpeed.
WalkInput walkInput(bool w, bool s, bool a, bool d, float walkSpeed) {
    WalkInput input;
    input.forward = w ? walkSpeed : 0;
    if (s) input.forward = -walkSpeed;
    input.strafe = a ? -walkSpeed : 0;
    if (d) input.strafe = walkSpeed;
    return input;
}

WalkInput halveInput(WalkInput input, bool onGround, const vec3& velocity) {
    const float g = onGround ? 1.0f : 0.0f;
    // In the air with v.z 0, 0 + 0 = 0, so strafe 7 becomes 3.5. On the ground g is 1, so only a
    // v.z of exactly -1 halves it.
    if (g + velocity.z == 0) input.strafe *= 0.5f;
    if (g + velocity.x == 0) input.forward *= 0.5f;
    return input;
}

vec3 walkVelocity(WalkInput input, float verticalVelocity, float yawDegrees) {
    // With yaw -90 the angle is +90°, so c = 0 and s = 1, which gives x = strafe and z = -forward.
    const float angle = -yawDegrees * kDegToRad;
    const float c = std::cos(angle), s = std::sin(angle);
    // Rotation about +y: x' = x cos + z sin, z' = -x sin + z cos.
    return {input.forward * c + input.strafe * s, verticalVelocity, -input.forward * s + input.strafe * c};
}

}  // namespace movement

namespace {
btVector3 toBullet(const vec3& v) {
    return {v.x, v.y, v.z};
}
vec3 fromBullet(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
}  // namespace

CameraEntity::CameraEntity(Camera* camera, std::shared_ptr<BulletUniverse> physicsWorld, btConvexShape* shape,
                           float mass)
    : BulletObject(toBullet(camera->position), btQuaternion::getIdentity(), shape, mass),
      keyHandler([this](const Window& window) { handleKeys(window); }),
      camera(camera),
      physicsWorld(std::move(physicsWorld)),
      bodyTranslation(diagonalMatrix(1)) {
    BulletObject::kind = ObjectKind::Player;
    // Keeps Bullet from putting the body to sleep, so the velocity set on each update keeps
    // acting.
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setFriction(kFriction);
    body->setRestitution(kRestitution);
    // The body joins the world here and leaves it in the destructor; the shared_ptr keeps the
    // world alive for at least as long.
    this->physicsWorld->addRigidBody(body);
}

CameraEntity::~CameraEntity() {
    physicsWorld->removeRigidBody(body);
}

void CameraEntity::handleKeys(const Window& window) {
    GLFWwindow* w = window.getGlfwWindow();
    auto pressed = [w](int key) { return glfwGetKey(w, key) == GLFW_PRESS; };
    applyKeys(pressed(kKeyW), pressed(kKeyA), pressed(kKeyS), pressed(kKeyD), pressed(kKeySpace));
}

void CameraEntity::applyKeys(bool w, bool a, bool s, bool d, bool space) {
    keyW = w;
    keyA = a;
    keyS = s;
    keyD = d;
    // onGround comes from the previous update, so a jump needs ground found on the last step, no
    // cooldown left and Space held.
    if (onGround && jumpTimer <= 0 && space) {
        // Scaled by the linear factor and inverse mass, as a central impulse is.
        body->applyCentralImpulse(btVector3(0, jumpImpulse, 0));
        jumpTimer = jumpCooldown;
    }
}

void CameraEntity::update(double dt) {
    // With controls off, neither the camera nor the body's velocity is changed here.
    if (!controls) return;

    btTransform transform;
    motionState->getWorldTransform(transform);
    const vec3 p = fromBullet(transform.getOrigin());
    camera->setPosition(p);
    bodyTranslation = translateMatrix(diagonalMatrix(1), p);

    const vec3 v = fromBullet(body->getLinearVelocity());
    const movement::WalkInput input =
        movement::halveInput(movement::walkInput(keyW, keyS, keyA, keyD, walkSpeed), onGround, v);
    const vec3 w = movement::walkVelocity(input, v.y, camera->yaw);

    // From the body itself, not from the motion state, which is interpolated between
    // sub-steps and can trail the body by one. The ray starts inside the body's own
    // sphere, which Bullet does not report.
    const btVector3 from = body->getWorldTransform().getOrigin();
    const btVector3 to = from - btVector3(0, groundProbeLength, 0);
    btCollisionWorld::ClosestRayResultCallback ground(from, to);
    ground.m_collisionFilterGroup = 1;
    // A mask of -1 lets the ray hit objects in every collision group.
    ground.m_collisionFilterMask = -1;
    physicsWorld->rayTest(from, to, ground);
    onGround = ground.hasHit();

    // Cleared on every update, so a platform the body has left passes on no velocity.
    platformVelocity = {};
    if (onGround) {
        // The cooldown counts down only on the ground; in the air it holds.
        if (jumpTimer > 0) jumpTimer -= static_cast<float>(dt);
        auto* hit = static_cast<BulletObject*>(ground.m_collisionObject->getUserPointer());
        if (hit && hit->kind == ObjectKind::Platform) {
            // Only a ScriptedObject carries sticky; any other Platform object passes on no
            // velocity.
            auto* platform = dynamic_cast<ScriptedObject*>(hit);
            if (platform && platform->sticky)
                platformVelocity = fromBullet(platform->body->getLinearVelocity());
        }
    }

    if (soundEngine) {
        const vec3& front = camera->front;
        soundEngine->setListenerPosition({p.x, p.y, p.z}, {front.x, front.y, front.z}, {0, 0, 0}, {0, 1, 0});
    }

    // Adding the platform's velocity lets the body ride along with it.
    body->setLinearVelocity(toBullet(w + platformVelocity));
}

void CameraEntity::setTransform(const vec3& position, const quat& rotation) {
    camera->setPosition(position);
    BulletObject::setTransform(toBullet(position),
                               btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w));
}

void CameraEntity::lookAt(const vec3& point) {
    camera->lookAt(point);
}

vec3 CameraEntity::worldToScreen(Entity& entity) {
    return camera->worldToScreen(entity.getPosition());
}

void CameraEntity::disableControls() {
    controls = false;
    camera->input = false;
}

void CameraEntity::enableControls() {
    controls = true;
    camera->input = true;
}

// Default objects are ignored; any other kind is logged by its number.
void CameraEntity::onCollision(BulletObject& other) {
    if (other.kind == ObjectKind::Default) return;
    logging::stdoutColor("console")->info("Collided with: {}", static_cast<int>(other.kind));
}

float CameraEntity::getRadius() {
    return kRadius;
}

const vec3& CameraEntity::getPosition() {
    return camera->position;
}
