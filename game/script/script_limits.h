#pragma once
// The largest counts a level script may ask for. Each sizes a CPU list and a GPU buffer
// at once, so a count from a script beyond these is a script error, and the count is
// held at the maximum: a bare allocation failure would end the game.

// Particle records of one system: 48 bytes each, 48 MiB in all, well inside the
// 128 MiB shader storage block that every OpenGL 4.3 implementation offers.
inline constexpr long long kMaxParticles = 1 << 20;
// Instances of one scripted object's model: a model and a normal matrix each (128 bytes),
// 8 MiB of vertex buffer.
inline constexpr long long kMaxInstances = 1 << 16;

#include <string_view>

namespace luabind {
class Ref;
}

// `requested` held to 0 .. maximum. Above the maximum it reports the script error
// "<what>: <requested> is above the maximum of <maximum> <unit>; <maximum> are used"
// through the error handler of the state `script` comes from; play goes on.
long long capCount(long long requested, long long maximum, std::string_view what, std::string_view unit,
                   const luabind::Ref& script);
