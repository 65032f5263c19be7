/*
 * Each update measures the straight-line distance from the point to the centre. When the point
 * crosses the radius, inside flips and entered or left is called. Each callback has its own
 * stopped flag, so a stopped entered does not stop left.
 */
#include "game/trigger.h"

#include <cmath>
#include <utility>

#include "game/script/script_context.h"
#include "game/script/time_limit_stops.h"
#include "luabind/call.h"

Trigger::Trigger(vec3 position, float radius, luabind::Table script)
    : position(position), radius(radius), script(std::move(script)) {}

void Trigger::update(vec3 point) {
    const float dx = point.x - position.x;
    const float dy = point.y - position.y;
    const float dz = point.z - position.z;
    // For example, with the centre at the origin, a radius of 2 and the point (1,1,1), d is about
    // 1.73, so a trigger that was outside fires entered.
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (radius > d && !inside) {
        inside = true;
        script_context::Scope scope(scriptItem, "entered");
        time_limit_stops::callUnlessStopped(script.origin(), enteredStopped,
                                            [&] { script["entered"].call(); });
    } else if (d > radius && inside) {
        inside = false;
        script_context::Scope scope(scriptItem, "left");
        time_limit_stops::callUnlessStopped(script.origin(), leftStopped, [&] { script["left"].call(); });
    }
}
