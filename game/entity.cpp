/*
 * The level-aware update ignores the level and forwards dt to update(dt).
 */
#include "game/entity.h"

void Entity::update(Level& /*level*/, double dt) {
    update(dt);
}
