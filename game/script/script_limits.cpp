/*
 * Holds a script's requested count to 0 .. maximum and reports a request out of that range instead
 * of throwing.
 */
#include "game/script/script_limits.h"

#include <cstdio>

#include <fmt/format.h>

#include "luabind/luabind.h"

long long capCount(long long requested, long long maximum, std::string_view what, std::string_view unit,
                   const luabind::Ref& script) {
    if (requested >= 0 && requested <= maximum) return requested;
    const std::string message =
        requested < 0
            ? fmt::format("{}: {} is below 0; no {} are made", what, requested, unit)
            : fmt::format("{}: {} is above the maximum of {} {}; {} are used", what, requested, maximum, unit, maximum);
    // With no originating state the message goes to stderr. Either way the held count is returned:
    // 300 with maximum 256 gives 256, and -5 gives 0.
    if (lua_State* L = script.origin()) {
        luabind::reportError(L, message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    return requested < 0 ? 0 : maximum;
}
