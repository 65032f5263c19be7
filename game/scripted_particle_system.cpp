/*
 * Lets a script table fill a particle list. The constructor caps the count, takes a claim on the
 * level's particle budget for the table's origin, and stores setSize and push_particle bound to
 * this system through the lifeline. init runs the script's init, settles the count from
 * "particles", grows the claim, and calls generateParticles virtually. generateParticles reserves
 * room, runs the script generator, which appends with push_particle, and uploads the list.
 */
#include "game/scripted_particle_system.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "game/script/lua_vectors.h"
#include "game/script/particle_budget.h"
#include "game/script/script_args.h"
#include "game/script/script_context.h"
#include "game/script/script_limits.h"
#include "game/script/time_limit_stops.h"

ScriptedParticleSystem::ScriptedParticleSystem(vec3 position, float radius,
                                               std::vector<std::shared_ptr<Shader>> shaders,
                                               std::shared_ptr<Texture> texture, int count,
                                               luabind::Table script)
    : ParticleSystem(position, radius, std::move(shaders), std::move(texture),
                     static_cast<int>(capCount(count, kMaxParticles, "ParticleSystem count", "particles", script))),
      script(std::move(script)),
      claim(ParticleBudget::of(this->script.origin())) {
    this->script.setGuardedFunction("setSize", lifeline, [this](float x, float y) {
        script_args::notNegative("setSize", "x", x);
        script_args::notNegative("setSize", "y", y);
        setSize(vec2{x, y});
    });
    // a rides in the position's w, b (the life) in the origin's w.
    this->script.setGuardedFunction(
        "push_particle", lifeline, [this](const LuaVec3& p, const LuaVec3& v, float a, float b) {
            script_args::finite("push_particle", "position", p);
            script_args::finite("push_particle", "velocity", v);
            script_args::finite("push_particle", "a", a);
            script_args::finite("push_particle", "b", b);
            // The per-system cap is checked before the level-wide budget.
            if (particles.size() >= static_cast<std::size_t>(kMaxParticles))
                throw std::length_error(
                    fmt::format("push_particle: the system already holds the maximum of {} particles", kMaxParticles));
            try {
                // The claim grows before the push, so a refusal leaves the list as it was.
                claim.growTo(static_cast<long long>(particles.size()) + 1);
            } catch (const ParticleBudget::Exceeded&) {
                throw ParticleBudget::Exceeded(fmt::format(
                    "push_particle: the level already holds {} particles, the maximum of {} in all",
                    kMaxParticlesInAll, kMaxParticlesInAll));
            }
            // The third vector repeats the start position.
            particles.push_back(Particle{{p.x, p.y, p.z, a}, {v.x, v.y, v.z, 0}, {p.x, p.y, p.z, b}});
        });
}

ScriptedParticleSystem::~ScriptedParticleSystem() = default;

void ScriptedParticleSystem::init() {
    {
        script_context::Scope scope(scriptItem, "init");
        // init and generateParticles share scriptStopped, so once either is stopped, neither runs
        // again.
        time_limit_stops::callUnlessStopped(script.origin(), scriptStopped,
                                            [&] { script["init"].call(script); });
    }
    // With no "particles" key, the count given to the constructor stays.
    const long long wanted = script["particles"].getOr<long long>(count);
    count = static_cast<int>(capCount(wanted, kMaxParticles, "ParticleSystem \"particles\"", "particles", script));
    // Before the generator reserves room for them.
    claim.growTo(count);
    // Virtual on purpose: a subclass's generator runs.
    static_cast<AbstractParticleSystem&>(*this).generateParticles(static_cast<unsigned int>(count));
}

void ScriptedParticleSystem::generateParticles(unsigned int n) {
    // Reserves only to grow; a list that already has the capacity is left alone.
    if (particles.capacity() < n) particles.reserve(n);
    {
        script_context::Scope scope(scriptItem, "generateParticles");
        time_limit_stops::callUnlessStopped(script.origin(), scriptStopped,
                                            [&] { script["generateParticles"].call(script, n); });
    }
    uploadParticles();
}

int ScriptedParticleSystem::getValueOr(const char* key, int fallback) const {
    return script[key].getOr<int>(fallback);
}
