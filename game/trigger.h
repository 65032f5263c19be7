#pragma once
#include <string>

#include "engine/math.h"
#include "luabind/ref.h"

// An invisible sphere that calls its script table's `entered` when the player comes
// inside and `left` when the player goes out again. No body, not drawn. Several
// triggers may share one table. Main thread only.
class Trigger {
public:
    // Takes its own reference to the table; starts outside.
    Trigger(vec3 position, float radius, luabind::Table script);

    // Tests the point (the player's camera position) once per level update. Only the
    // transitions call the script, after the flag has changed; both comparisons are
    // strict, so a point on the surface keeps the last state.
    void update(vec3 point);

    vec3 position;
    float radius;
    luabind::Table script;
    bool inside = false;
    // The level item ("triggers[1]"), named in the errors of its callbacks.
    std::string scriptItem;
    // The script time limit stopped this trigger's entered or left: it is not called again.
    bool enteredStopped = false;
    bool leftStopped = false;
};
