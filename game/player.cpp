#include "game/player.h"

#include "engine/camera.h"
#include "engine/matrix.h"
#include "engine/model3d_object.h"
#include "ui/player_hud.h"

bool swordWhooshPlayed = false;

namespace combat {
ShieldSpeeds stepShield(Shield&, bool, float) { return ShieldSpeeds::Unchanged; }
bool stepSword(Sword&, bool, float, bool&) { return false; }
bool takeProjectileHit(bool, int&, int&) { return false; }
bool targetable(float, const vec3&, float, float) { return false; }
}  // namespace combat

Player::ContactSensorCallback::ContactSensorCallback(Player* player, btCollisionObject* hurtbox)
    : player(player), hurtbox(hurtbox) {}

btScalar Player::ContactSensorCallback::addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int,
                                                        int, const btCollisionObjectWrapper*, int, int) {
    return 0;
}

Player::Player(Camera* camera, Window* window, std::shared_ptr<BulletUniverse> physicsWorld)
    : CameraEntity(camera, std::move(physicsWorld), new btSphereShape(kBodyRadius), kBodyMass),
      Logger("Player"),
      window(window),
      hurtbox(btVector3(0, 0, 0), btQuaternion::getIdentity(), new btSphereShape(kHurtboxRadius), 0),
      weaponOffset(translateMatrix(diagonalMatrix(1), {0, kWeaponDrop, 0})),
      baseWalkSpeed(kWalkSpeed),
      baseJumpImpulse(jumpImpulse),
      contactSensor(this, hurtbox.body) {}

Player::~Player() = default;

void Player::setWalkSpeed(float speed) { walkSpeed = baseWalkSpeed = speed; }
void Player::update(double) {}
void Player::updateTarget(const std::vector<std::shared_ptr<Entity>>&) {}
void Player::setCrosshair(bool) {}
void Player::onCollision(BulletObject&) {}
void Player::render(Scene&) {}
void Player::onSwordContact(BulletObject&) {}
