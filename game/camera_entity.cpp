#include "game/camera_entity.h"

#include "engine/camera.h"
#include "engine/matrix.h"
#include "game/physics/bullet_universe.h"

namespace movement {

WalkInput walkInput(bool, bool, bool, bool, float) { return {}; }
WalkInput halveInput(WalkInput input, bool, const vec3&) { return input; }
vec3 walkVelocity(WalkInput, float verticalVelocity, float) { return {0, verticalVelocity, 0}; }

}  // namespace movement

CameraEntity::CameraEntity(Camera* camera, std::shared_ptr<BulletUniverse> physicsWorld, btConvexShape* shape,
                           float mass)
    : BulletObject(btVector3(camera->position.x, camera->position.y, camera->position.z),
                   btQuaternion::getIdentity(), shape, mass),
      camera(camera),
      physicsWorld(std::move(physicsWorld)),
      bodyTranslation(diagonalMatrix(1)) {
    BulletObject::kind = ObjectKind::Player;
    this->physicsWorld->addRigidBody(body);
}

CameraEntity::~CameraEntity() { physicsWorld->removeRigidBody(body); }

void CameraEntity::handleKeys(const Window&) {}
void CameraEntity::update(double) {}
void CameraEntity::setTransform(const vec3&, const quat&) {}
void CameraEntity::lookAt(const vec3&) {}
vec3 CameraEntity::worldToScreen(Entity&) { return {}; }
void CameraEntity::disableControls() {}
void CameraEntity::enableControls() {}
void CameraEntity::jump() {}
void CameraEntity::onCollision(BulletObject&) {}
float CameraEntity::getRadius() { return kRadius; }
const vec3& CameraEntity::getPosition() { return camera->position; }
