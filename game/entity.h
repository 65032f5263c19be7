#pragma once
#include <string>

#include "engine/math.h"
#include "engine/object3d_abstract.h"
#include "game/physics/object_kind.h"

class Level;

// Base of everything that fights: the player and the scripted enemies. The scene
// culls and draws it; the level sums the health of those that must be killed.
class Entity : public virtual Object3DAbstract {
public:
    // Pause a damaging sword hit imposes before the next one can damage, ms.
    static constexpr double kDefaultHitCooldownMs = 100;

    virtual ~Entity() = default;

    virtual void setTransform(const vec3& position, const quat& rotation) = 0;
    // dt: frame time in ms.
    virtual void update(double dt) = 0;
    virtual void update(Level& level, double dt);
    virtual ObjectKind kind() = 0;

    std::string name;
    // 0 or less counts as dead.
    int health = 0;
    int maxHealth = 0;
    double hitCooldown = kDefaultHitCooldownMs;  // ms
    // A sword hit damages only while this is below 0 (ms); the derived class counts it down.
    double hitTimer = kDefaultHitCooldownMs;
    // The level is won only when the summed health of these is 0 or less.
    bool mustBeKilled = false;
};
