/*
 * Reads settings from an object's script table and calls its init and think. Each call runs inside
 * a script_context::Scope that names the object's item and the callback.
 */
#include "game/abstract_scripted_object.h"

#include <utility>

#include "game/script/script_context.h"
#include "game/script/time_limit_stops.h"

AbstractScriptedObject::AbstractScriptedObject(luabind::Table script) : script(std::move(script)) {}

bool AbstractScriptedObject::getValueOr(const char* key, bool fallback) const {
    luabind::Path value = script[key];
    // Nil is tested first, so only a key that is present is converted.
    return value.isNil() ? fallback : value.get<bool>();
}

int AbstractScriptedObject::getValueOr(const char* key, int fallback) const {
    return script[key].getOr<int>(fallback);
}

void AbstractScriptedObject::callInit() {
    script_context::Scope scope(scriptItem, "init");
    script.callMethod("init");
}

void AbstractScriptedObject::think(double dtMs) {
    thinkAccumulator += dtMs;
    if (thinkAccumulator >= kThinkIntervalMs) {
        script_context::Scope scope(scriptItem, "think");
        time_limit_stops::callUnlessStopped(script.origin(), thinkStopped,
                                            [&] { script.callMethod("think", dtMs); });
        // Reset to 0 rather than reduced by the interval, so any time beyond the interval is
        // dropped, even when think was stopped.
        thinkAccumulator = 0;
    }
}
