#pragma once
#include <string>

#include "luabind/luabind.h"

// What scripted enemies and scripted objects share: the script table of their
// descriptor (shared by every object made from it), the think accumulator, reads of
// script keys with a default, and the calls of the script's init and think.
// Used only as a virtual base.
class AbstractScriptedObject {
public:
    // Fastest think rate: at most once per 1/120 ms of accumulated frame time.
    static constexpr double kThinkIntervalMs = 1.0 / 120.0;

    explicit AbstractScriptedObject(luabind::Table script);

    // The key's truth value (only false is false); nil or no key gives the default.
    bool getValueOr(const char* key, bool fallback) const;
    // The key as an integer; nil or no key gives the default, a value that does not
    // convert throws luabind::TypeError.
    int getValueOr(const char* key, int fallback) const;
    // init(self), protected; errors (a missing init too) go to the error handler.
    void callInit();
    // Accumulates dt (ms); once at least kThinkIntervalMs has built up, calls
    // think(self, dt) with this frame's dt and restarts the accumulator. A think that the
    // script time limit stopped is not called again.
    void think(double dtMs);

    // Milliseconds accumulated since the last call of think.
    double thinkAccumulator = 0;
    // A new reference to the descriptor's table, not a copy; may be empty (nil given).
    luabind::Table script;
    // The level item this object was made from ("entities[2] \"Roamer\""), named in the
    // errors of its callbacks; set by whoever builds it.
    std::string scriptItem;
    // The script time limit stopped this object's think.
    bool thinkStopped = false;

protected:
    ~AbstractScriptedObject() = default;
};
