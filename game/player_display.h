#pragma once
#include <string>

#include "engine/widget.h"

// What the player shows of itself over the scene: health, shield, the targeted enemy,
// the crosshair and the hit flash. The menus' head-up display is one; the game makes it
// through LevelMenus, so the game needs no part of the menus.
class PlayerDisplay : public Widget {
public:
    // Both ignore negative values and the value already shown, so calling them on
    // every update costs nothing while nothing changes.
    virtual void setHealth(int value) = 0;
    virtual void setShield(int value) = 0;
    // Shows the target bar; called on every update while an enemy is targeted.
    virtual void setTarget(const std::string& name, int health, int maximum) = 0;
    // Lowers the hit flash by dt (ms), down to 0.
    virtual void fadeHitFlash(double dt) = 0;

    // Written by the player: the target flag is cleared when nothing is targeted,
    // the crosshair follows Player::setCrosshair, and a sword hit sets the flash to 1.
    bool targetVisible = false;
    bool crosshairVisible = false;
    float hitFlash = 0;  // brightness of the hit marker, 0 to 1
};
