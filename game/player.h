#pragma once
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/logger.h"
#include "engine/math.h"
#include "game/camera_entity.h"
#include "game/physics/bullet_object.h"

class Model3DObject;
class PlayerDisplay;
class Scene;
class Window;

// Pure rules of the sword and shield, free of GL and physics. Angles in degrees,
// times in ms.
namespace combat {

inline constexpr float kShieldRaisedAngle = 45;
inline constexpr float kShieldRestAngle = 18;  // it lowers only down to here
inline constexpr float kShieldRaiseMsPerDegree = 10;
inline constexpr float kShieldLowerDegreesPerMs = 0.5f;
inline constexpr float kShieldDrainPeriodMs = 250;         // 1 energy per period held up
inline constexpr float kShieldRegenerationPeriodMs = 300;  // 1 energy per period at rest
inline constexpr int kMaxShieldEnergy = 100;
inline constexpr float kShieldWalkFactor = 0.5f;  // walking speed while raised

inline constexpr float kSwordRestAngle = -25;
inline constexpr float kSwordRaisedAngle = 65;
inline constexpr float kSwordSwingStartAngle = 20;  // a swing starts and ends below it
inline constexpr float kSwordRaiseMsPerDegree = 2.6f;
inline constexpr float kSwordLowerMsPerDegree = 1.2f;
inline constexpr float kHitFlash = 1.0f;  // hit-marker brightness a sword hit sets

inline constexpr int kProjectileDamage = 10;  // health or shield energy per reported contact
inline constexpr int kSwordDamage = 1;

inline constexpr float kTargetRange = 25;  // Manhattan distance, units

struct Shield {
    float angle = 0;
    float regenerationTimer = 0;
    float drainTimer = 0;
    int energy = kMaxShieldEnergy;
    bool raised = false;
};

// What a shield step asks of the walking speeds.
enum class ShieldSpeeds { Unchanged, Slowed, Normal };

// One frame of the shield with the right button pressed or not.
ShieldSpeeds stepShield(Shield& shield, bool pressed, float dt);

struct Sword {
    float angle = kSwordRestAngle;
    bool swinging = false;
};

// One frame of the sword. whooshPlayed is the process-wide once-per-press flag;
// returns true when the swing sound is to be started now.
bool stepSword(Sword& sword, bool pressed, float dt, bool& whooshPlayed);

// A projectile contact: taken by the shield while raised, else by health; never below 0.
// Returns true when the shield took it.
bool takeProjectileHit(bool shieldRaised, int& shieldEnergy, int& health);

// Whether a window position (x, y from the bottom left, depth z) of an entity at
// Manhattan distance d lies in the targeting region of a width x height view.
bool targetable(float distance, const vec3& screen, float width, float height);

}  // namespace combat

// Set when the swing sound has started for the current press of the left button,
// cleared while it is up.
extern bool swordWhooshPlayed;

// The combatant the user controls: walks through CameraEntity, swings a sword with
// the left button, raises a shield with the right, shows the head-up display and
// picks the enemy under the crosshair as target.
class Player : public CameraEntity, public Logger {
public:
    static constexpr float kBodyRadius = 0.7f;
    static constexpr float kBodyMass = 1;
    static constexpr float kHurtboxRadius = 0.8f;
    static constexpr float kHurtboxReach = 1.5f;  // units in front of the eye
    static constexpr float kWalkSpeed = 5.5f;     // units per second
    static constexpr int kMaxHealth = 100;
    static constexpr float kWeaponDrop = -0.13f;  // weapons sit this far below the eye
    static constexpr float kSwordYawOffset = 18;  // degrees
    // The layout the weapon models are made for: the view's width over its height. At
    // other aspects both turn about the eye so that each stands as far across the view
    // as there: wider views take them out toward the corners, narrower ones in.
    static constexpr float kWeaponAspect = 16.0f / 9.0f;
    static constexpr float kShieldCentreAngle = 52;  // degrees left of forward, unturned
    static constexpr float kSwordGuardAngle = 40.8f;  // degrees right of forward, at rest
    // Degrees by which a weapon at `angle` degrees off forward turns toward the middle so
    // that it stands where it would in a view of kWeaponAspect: negative turns it out.
    static float aspectTurn(float angle, float aspect);
    static constexpr int kLeftButton = 0, kRightButton = 1;

    // Receives the hurtbox's contacts during Player::update.
    struct ContactSensorCallback : btCollisionWorld::ContactResultCallback {
        ContactSensorCallback(Player* player, btCollisionObject* hurtbox);
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* object0, int partId0,
                                 int index0, const btCollisionObjectWrapper* object1, int partId1,
                                 int index1) override;

        Player* player;
        btCollisionObject* hurtbox;
    };

    Player(Camera* camera, Window* window, std::shared_ptr<BulletUniverse> physicsWorld);
    ~Player() override;

    // Sets the walking speed and the speed the shield returns to.
    void setWalkSpeed(float speed);
    // Reads the mouse buttons, then steps. dt in ms.
    void update(double dt) override;
    // Shield, walk, sword, models, hurtbox, display with the button states given.
    void step(double dt, bool leftPressed, bool rightPressed);
    using CameraEntity::update;
    // The nearest enemy under the crosshair becomes the target shown by the display.
    void updateTarget(const std::vector<std::shared_ptr<Entity>>& entities);
    void setCrosshair(bool visible);
    // Projectile hits: on the shield while raised, else on health.
    void onCollision(BulletObject& other) override;
    void render(Scene& scene) override;
    ObjectKind kind() override { return ObjectKind::Player; }
    // A sword contact with another body (the hurtbox excluded).
    void onSwordContact(BulletObject& other);
    // The per-frame key handler the level registers (keyHandler): the walk and jump keys
    // while the controls are on. While they are off (a pause, a menu, the end of the
    // level) keys are not read, so nothing pressed then acts later; a key still held when
    // they come back on acts from then on.
    void readKeys(const Window& window);
    // The same with the key states from `keyState` (GLFW_PRESS or GLFW_RELEASE for a
    // key code, as glfwGetKey answers: a tap since the last read reads pressed once).
    using KeyState = std::function<int(int key)>;
    void readKeys(const KeyState& keyState);

    combat::Shield shield;
    std::shared_ptr<PlayerDisplay> hud;
    std::shared_ptr<Entity> target;
    Window* window;
    // The sword's reach: never in the world, only placed and tested.
    BulletObject hurtbox;
    std::shared_ptr<Model3DObject> shieldModel, swordModel;
    mat4 weaponOffset;
    float baseWalkSpeed;
    float baseJumpImpulse;
    combat::Sword sword;
    ContactSensorCallback contactSensor;

private:
    // Whether a button counts as pressed this update: held, or clicked since the last
    // update of the frame before (a click between two polls is never seen held).
    bool buttonPressed(int button);

    std::array<unsigned, 2> pressesSeen{};
    bool keysWereOff = false;  // the controls were off at the last readKeys
    unsigned long long lastUpdateFrame = 0;
};
