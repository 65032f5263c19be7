#pragma once
// A callback that the script time limit stopped is not called again for its object: a
// think that never returns would otherwise cost the whole limit on every frame.
#include <lua.hpp>

#include <cstdint>
#include <utility>

#include "luabind/core.h"

namespace time_limit_stops {

// Runs `call` (a call into the script of `L`) unless `stopped` is set, and sets it when
// the time limit stopped the call. `L` may be null (an empty script table).
template <class Call>
void callUnlessStopped(lua_State* L, bool& stopped, Call&& call) {
    if (stopped) return;
    const std::uint64_t before = luabind::timeLimitStops(L);
    std::forward<Call>(call)();
    if (luabind::timeLimitStops(L) != before) stopped = true;
}

}  // namespace time_limit_stops
