#pragma once
// The largest counts a level script may ask for. Each sizes a CPU list and a GPU buffer
// at once, so a count from a script beyond these is a script error, and the count is
// held at the maximum: a bare allocation failure would end the game.

// Particle records of one system: 48 bytes each, 48 MiB in all, well inside the
// 128 MiB shader storage block that every OpenGL 4.3 implementation offers.
inline constexpr long long kMaxParticles = 1 << 20;
// Particle records of one level in all (its `particlesystem` list, the systems its
// scripted objects carry, its projectiles' trails): 96 MiB of records and as much of GPU
// buffer. The largest system allowed fits beside everything a shipped level makes (a few
// thousand); 48 systems at kMaxParticles took 4.9 GB and a 230 s load. Past it the load
// of a system or the call that makes one is a script error (see ParticleBudget).
inline constexpr long long kMaxParticlesInAll = 1 << 21;
// Instances of one scripted object's model: a model and a normal matrix each (128 bytes),
// 8 MiB of vertex buffer.
inline constexpr long long kMaxInstances = 1 << 16;

// What a script may make during play; past these a spawn is a script error naming the
// count and the maximum. Each enemy or projectile brings a body, a model's buffers and
// script references, and enemies spawned at one point collide with each other, so the
// step slows with their square: 10,000 of them froze the game for 46 s.
// Enemies alive or waiting to join the level (spawnEntity).
inline constexpr long long kMaxEntities = 256;
// Projectiles flying at once, of all kinds together (spawnProjectile).
inline constexpr long long kMaxProjectiles = 256;
// Particle systems one scripted object carries (spawnParticleSystem).
inline constexpr long long kMaxAttachedParticleSystems = 16;
// Octaves of one noise.stb_perlin_ridge_noise3 call: each costs one noise sample, and
// past about 30 the gain leaves nothing to add.
inline constexpr long long kMaxNoiseOctaves = 64;

#include <string_view>

namespace luabind {
class Ref;
}

// `requested` held to 0 .. maximum. Above the maximum it reports the script error
// "<what>: <requested> is above the maximum of <maximum> <unit>; <maximum> are used",
// below 0 "<what>: <requested> is below 0; no <unit> are made", through the error
// handler of the state `script` comes from; play goes on.
long long capCount(long long requested, long long maximum, std::string_view what, std::string_view unit,
                   const luabind::Ref& script);
