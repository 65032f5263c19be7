/*
 * Runs the player's combat and weapons on top of CameraEntity's movement. The combat functions
 * hold the rules of the shield, the sword swing, projectile hits and targeting; update reads the
 * mouse buttons, then step advances the shield, moves the body, advances the sword, places the
 * weapon models and, during a swing, tests the hurtbox, whose contacts come back through
 * ContactSensorCallback to onSwordContact.
 */
#include "game/player.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glad/gl.h>  // before GLFW, which would bring the system GL header

#include <GLFW/glfw3.h>

#include "engine/camera.h"
#include "engine/gltf_loader.h"
#include "engine/matrix.h"
#include "engine/model3d_object.h"
#include "engine/shader_manager.h"
#include "engine/window.h"
#include "game/level_menus.h"
#include "game/physics/bullet_universe.h"
#include "game/player_display.h"
#include "sound/irrklang.h"
#include "state/process_state.h"

// Kept between frames, so one long press plays the swing sound at most once until the button is
// released.
bool swordWhooshPlayed = false;

namespace combat {

// Held with energy left, the shield first rises (speeds unchanged), then counts as raised: each
// drain period held costs one energy and the walk is slowed. Released or empty, it lowers first,
// then regains one energy per regeneration period up to the maximum and restores normal speeds.
ShieldSpeeds stepShield(Shield& shield, bool pressed, float dt) {
    if (pressed && shield.energy > 0) {
        if (shield.angle < kShieldRaisedAngle) {
            shield.angle = std::min(shield.angle + dt / kShieldRaiseMsPerDegree, kShieldRaisedAngle);
            return ShieldSpeeds::Unchanged;
        }
        shield.raised = true;
        // Reset while raised, so energy only starts coming back once the shield is fully down
        // again.
        shield.regenerationTimer = 0;
        shield.drainTimer += dt;
        if (shield.drainTimer > kShieldDrainPeriodMs) {
            shield.drainTimer = 0;
            shield.energy = std::max(shield.energy - 1, 0);
        }
        return ShieldSpeeds::Slowed;
    }
    if (shield.angle > kShieldRestAngle) {
        shield.angle = std::max(shield.angle - dt * kShieldLowerDegreesPerMs, kShieldRestAngle);
        return ShieldSpeeds::Unchanged;
    }
    shield.raised = false;
    shield.drainTimer = 0;
    shield.regenerationTimer += dt;
    if (shield.regenerationTimer > kShieldRegenerationPeriodMs) {
        shield.regenerationTimer = 0;
        shield.energy = std::min(shield.energy + 1, kMaxShieldEnergy);
    }
    return ShieldSpeeds::Normal;
}

// Returns true only on the frame a swing starts with no whoosh yet played in this press; swinging
// then stays set until a contact clears it or, after release, the sword drops below the start
// angle.
bool stepSword(Sword& sword, bool pressed, float dt, bool& whooshPlayed) {
    if (!pressed) {
        sword.angle = std::max(sword.angle - dt / kSwordLowerMsPerDegree, kSwordRestAngle);
        if (sword.swinging && sword.angle < kSwordSwingStartAngle) sword.swinging = false;
        whooshPlayed = false;
        return false;
    }
    // The start is decided from the angle before this frame's rise: a long frame
    // would otherwise lift the sword past the threshold and never swing.
    const bool startsSwing = !sword.swinging && sword.angle < kSwordSwingStartAngle;
    sword.angle = std::min(sword.angle + dt / kSwordRaiseMsPerDegree, kSwordRaisedAngle);
    if (!startsSwing) return false;
    sword.swinging = true;
    if (whooshPlayed) return false;
    whooshPlayed = true;
    return true;
}

// A raised shield takes the whole damage from its energy and leaves health untouched; both stop at
// 0, so energy 4 against a damage of 10 becomes 0.
bool takeProjectileHit(bool shieldRaised, int& shieldEnergy, int& health) {
    if (shieldRaised) {
        shieldEnergy = std::max(shieldEnergy - kProjectileDamage, 0);
        return true;
    }
    health = std::max(health - kProjectileDamage, 0);
    return false;
}

// Within range and strictly inside the middle half of the width and the middle two thirds of the
// height, with a depth below 1; for an 800 by 600 view x lies between 200 and 600 and y between
// 100 and 500.
bool targetable(float distance, const vec3& screen, float width, float height) {
    return distance < kTargetRange && width / 2 - width / 4 < screen.x && screen.x < width / 4 + width / 2 &&
           height / 2 - height / 3 < screen.y && screen.y < height / 3 + height / 2 && screen.z < 1;
}

}  // namespace combat

namespace {

constexpr const char* kSwingSound = "../resources/audio/whoosh_weapon_knife_swing.wav";
constexpr const char* kBodyHitSound = "../resources/audio/body_hit.wav";
constexpr const char* kShieldHitSound = "../resources/audio/retro_impact_hit_13.wav";
const vec3 kYAxis{0, 1, 0};
const vec3 kZAxis{0, 0, 1};

void playOnce(const char* file) {
    if (soundEngine) soundEngine->play2D(file, false, false, false);
}

// Used for the targeting range, so an entity 3, 4 and 0 away along the axes is 7 away, not 5.
float manhattan(const vec3& a, const vec3& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z);
}

std::shared_ptr<Model3DObject> weaponModel(const char* name, const vec3& position) {
    std::vector<std::shared_ptr<Shader>> shaders{ShaderManager::getShader("standard")};
    return std::make_shared<Model3DObject>(position, 1.0f, GltfLoader::load(name), std::move(shaders), 0);
}

}  // namespace

Player::ContactSensorCallback::ContactSensorCallback(Player* player, btCollisionObject* hurtbox)
    : player(player), hurtbox(hurtbox) {
    m_collisionFilterGroup = 1;
    m_collisionFilterMask = -1;
    m_closestDistanceThreshold = 0;
}

btScalar Player::ContactSensorCallback::addSingleResult(btManifoldPoint& /*point*/,
                                                        const btCollisionObjectWrapper* object0,
                                                        int /*partId0*/, int /*index0*/,
                                                        const btCollisionObjectWrapper* object1,
                                                        int /*partId1*/, int /*index1*/) {
    const btCollisionObject* first = object0->getCollisionObject();
    const btCollisionObject* second = object1->getCollisionObject();
    // Bullet may give the hurtbox as either object of the pair, so the other object is taken from
    // whichever side the hurtbox is not.
    const btCollisionObject* other = first == hurtbox ? second : second == hurtbox ? first : nullptr;
    auto* otherObject = other ? static_cast<BulletObject*>(other->getUserPointer()) : nullptr;
    if (!otherObject) {
        player->logger->error("Wtf did happen to my hurtbox?");
        return 0;
    }
    player->onSwordContact(*otherObject);
    return 0;
}

// The hurtbox is a static sphere not added to the world here; step places it and tests it alone,
// and the head-up display is made for the camera's viewport width and height.
Player::Player(Camera* camera, Window* window, std::shared_ptr<BulletUniverse> physicsWorld)
    : CameraEntity(camera, std::move(physicsWorld), new btSphereShape(kBodyRadius), kBodyMass),
      Logger("Player"),
      hud(levelMenus().makePlayerDisplay(camera->viewport.z, camera->viewport.w)),
      window(window),
      hurtbox(btVector3(0, 0, 0), btQuaternion::getIdentity(), new btSphereShape(kHurtboxRadius), 0),
      contactSensor(this, hurtbox.body) {
    health = maxHealth = kMaxHealth;
    walkSpeed = kWalkSpeed;
    shieldModel = weaponModel("shield", camera->position);
    swordModel = weaponModel("Sword", camera->position);
    baseWalkSpeed = walkSpeed;
    baseJumpImpulse = jumpImpulse;
    platformVelocity = {};
    weaponOffset = translateMatrix(diagonalMatrix(1), {0, kWeaponDrop, 0});
    keyHandler = [this](const Window& w) { readKeys(w); };
}

void Player::readKeys(const Window& window) {
    GLFWwindow* w = window.getGlfwWindow();
    if (!w) return;
    readKeys([w](int key) { return glfwGetKey(w, key); });
}

void Player::readKeys(const KeyState& keyState) {
    const int keys[] = {kKeyW, kKeyA, kKeyS, kKeyD, kKeySpace};
    if (!controls) {
        // Reading takes the window's note of a tap between two polls (its sticky keys),
        // which would otherwise act on the first frame of play.
        for (int key : keys) keyState(key);
        // With controls off every movement key counts as released, and keysWereOff makes the next
        // read with controls on discard one stale read first.
        applyKeys(false, false, false, false, false);
        keysWereOff = true;
        return;
    }
    auto pressed = [&keyState](int key) { return keyState(key) == GLFW_PRESS; };
    if (std::exchange(keysWereOff, false)) {
        // A tap in the last poll before play resumed reads as pressed once; a second read
        // tells a key that is still down.
        for (int key : keys) keyState(key);
    }
    applyKeys(pressed(kKeyW), pressed(kKeyA), pressed(kKeyS), pressed(kKeyD), pressed(kKeySpace));
}

Player::~Player() = default;

// Gives angle minus the angle whose tangent is tan(angle) scaled by aspect / kWeaponAspect, in
// degrees: 0 at kWeaponAspect, and 0 for a zero, negative, NaN or infinite aspect.
float Player::aspectTurn(float angle, float aspect) {
    if (!(aspect > 0) || !std::isfinite(aspect)) return 0;
    // Across the view a direction stands at tan(angle) over the tangent of half the
    // horizontal field, which grows with the aspect.
    const float wanted = std::atan(std::tan(angle * kDegToRad) * aspect / kWeaponAspect) / kDegToRad;
    return angle - wanted;
}

void Player::setWalkSpeed(float speed) {
    walkSpeed = baseWalkSpeed = speed;
}

// A click counts only when the press count changed and the previous update ran on the frame just
// before; a held button counts either way. Update at frame 10, then 11 with count 3 after 2,
// clicks; at 15 instead it does not, though the count is recorded.
bool Player::buttonPressed(int button) {
    const unsigned presses = window->mousePressCount(button);
    auto& seen = pressesSeen[static_cast<std::size_t>(button)];
    // After a gap (the load, a pause, a restart) earlier clicks were meant for the menus.
    const bool clicked = window->framesDrawn() == lastUpdateFrame + 1 && presses != seen;
    seen = presses;
    return clicked || window->mouseButtonHeld(button);
}

void Player::update(double dt) {
    // Without a window the player still moves, and the shield and sword go down as if both buttons
    // were released.
    if (!window || !window->getGlfwWindow()) {
        step(dt, false, false);
        return;
    }
    const bool left = buttonPressed(kLeftButton), right = buttonPressed(kRightButton);
    // Set only after both buttons are read, since each read compares against the previous update's
    // frame.
    lastUpdateFrame = window->framesDrawn();
    step(dt, left, right);
}

void Player::step(double dt, bool leftPressed, bool rightPressed) {
    const float ms = static_cast<float>(dt);

    // The shield goes first so the speeds it sets apply to this frame's movement; Unchanged keeps
    // the speeds the last deciding step left, while the shield rises or falls.
    switch (combat::stepShield(shield, rightPressed, ms)) {
        case combat::ShieldSpeeds::Slowed:
            jumpImpulse = 0;
            walkSpeed = baseWalkSpeed * combat::kShieldWalkFactor;
            break;
        case combat::ShieldSpeeds::Normal:
            walkSpeed = baseWalkSpeed;
            jumpImpulse = baseJumpImpulse;
            break;
        case combat::ShieldSpeeds::Unchanged:
            break;
    }

    CameraEntity::update(dt);

    if (combat::stepSword(sword, leftPressed, ms, swordWhooshPlayed)) playOnce(kSwingSound);

    const mat4 weapons = multiplyMatrix(bodyTranslation, weaponOffset);
    const float yaw = camera->yaw;
    const float shieldTurn = shield.angle + aspectTurn(kShieldCentreAngle - shield.angle, camera->aspect);
    const float swordTurn = kSwordYawOffset + aspectTurn(kSwordGuardAngle, camera->aspect);
    shieldModel->setModelMatrix(rotateMatrix(weapons, -(yaw + shieldTurn) * kDegToRad, kYAxis));
    swordModel->setModelMatrix(rotateMatrix(rotateMatrix(weapons, -(yaw - swordTurn) * kDegToRad, kYAxis),
                                            -sword.angle * kDegToRad, kZAxis));

    if (sword.swinging) {
        const vec3 reach = camera->position + kHurtboxReach * camera->front;
        hurtbox.setTransform(btVector3(reach.x, reach.y, reach.z), btQuaternion::getIdentity());
        physicsWorld->contactTest(hurtbox.body, contactSensor);
    }

    hud->fadeHitFlash(dt);
    hud->setHealth(health);
    hud->setShield(shield.energy);
}

void Player::onSwordContact(BulletObject& other) {
    if (!sword.swinging || other.kind != ObjectKind::Entity) return;
    // One swing hits one entity: later contacts of the same test are ignored.
    sword.swinging = false;
    hud->hitFlash = combat::kHitFlash;
    // A script may give any body the entity kind; only real entities take damage.
    auto* entity = dynamic_cast<Entity*>(&other);
    // An entity still in its cooldown (hitTimer 0 or more) is spared, though the swing is used up
    // and the flash shown; a hit sets the cooldown and takes kSwordDamage, not below 0.
    if (!entity || entity->hitTimer >= 0) return;
    entity->hitTimer = entity->hitCooldown;
    entity->health = std::max(entity->health - combat::kSwordDamage, 0);
}

// Keeps the nearest entity by Manhattan distance that is in range and targetable on screen; on a
// tie the earlier entity stays, and with none the display hides the target.
void Player::updateTarget(const std::vector<std::shared_ptr<Entity>>& entities) {
    target.reset();
    const float width = camera->viewport.z, height = camera->viewport.w;
    const vec3 own = getPosition();
    float nearest = 0;
    for (const auto& entity : entities) {
        if (!entity || entity->kind() != ObjectKind::Entity) continue;
        const float distance = manhattan(own, entity->getPosition());
        if (distance >= combat::kTargetRange) continue;
        if (!combat::targetable(distance, worldToScreen(*entity), width, height)) continue;
        if (!target || distance < nearest) {
            target = entity;
            nearest = distance;
        }
    }
    if (target)
        hud->setTarget(target->name, target->health, target->maxHealth);
    else
        hud->targetVisible = false;
}

void Player::setCrosshair(bool visible) {
    hud->crosshairVisible = visible;
}

// Only projectiles hurt the player, and each reported contact counts: the world reports a touching
// pair on every sub-step it lasts.
void Player::onCollision(BulletObject& other) {
    if (other.kind != ObjectKind::Projectile) return;
    const bool onShield = combat::takeProjectileHit(shield.raised, shield.energy, health);
    playOnce(onShield ? kShieldHitSound : kBodyHitSound);
}

void Player::render(Scene& scene) {
    shieldModel->render(scene);
    swordModel->render(scene);
}
