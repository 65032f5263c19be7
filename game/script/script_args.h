#pragma once
// The checks of what a script hands to the game's functions during play. Each throws
// std::invalid_argument "<function>: <argument>: expected ..., got ...", which the
// binding raises as a script error of the call; a function checks all its arguments
// before it changes anything, so a refused call leaves the world as it was.
#include <string_view>

#include "game/script/lua_vectors.h"

namespace script_args {

// Finite numbers: a NaN or an infinity poisons the physics world.
void finite(std::string_view function, std::string_view argument, double value);
void finite(std::string_view function, std::string_view argument, const LuaVec3& value);
// Finite and not negative (a size: "expected a number of at least 0, got -30").
void notNegative(std::string_view function, std::string_view argument, double value);
// Finite and of non-zero length.
void rotation(std::string_view function, std::string_view argument, const LuaVec4& value);
// From 0 to `maximum` (named in the message as "<maximum> <unit>").
void count(std::string_view function, std::string_view argument, long long value, long long maximum,
           std::string_view unit);

}  // namespace script_args
