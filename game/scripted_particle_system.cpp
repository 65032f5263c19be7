#include "game/scripted_particle_system.h"

#include <algorithm>
#include <utility>

#include "game/script/lua_vectors.h"

ScriptedParticleSystem::ScriptedParticleSystem(vec3 position, float radius,
                                               std::vector<std::shared_ptr<Shader>> shaders,
                                               std::shared_ptr<Texture> texture, int count,
                                               luabind::Table script)
    : ParticleSystem(position, radius, std::move(shaders), std::move(texture), std::max(count, 0)),
      script(std::move(script)) {
    this->script.setGuardedFunction("setSize", lifeline, [this](float x, float y) { setSize(vec2{x, y}); });
    // a rides in the position's w, b (the life) in the origin's w.
    this->script.setGuardedFunction(
        "push_particle", lifeline, [this](const LuaVec3& p, const LuaVec3& v, float a, float b) {
            particles.push_back(Particle{{p.x, p.y, p.z, a}, {v.x, v.y, v.z, 0}, {p.x, p.y, p.z, b}});
        });
}

ScriptedParticleSystem::~ScriptedParticleSystem() = default;

void ScriptedParticleSystem::init() {
    script["init"].call(script);
    count = std::max(getValueOr("particles", count), 0);
    // Virtual on purpose: a subclass's generator runs.
    static_cast<AbstractParticleSystem&>(*this).generateParticles(static_cast<unsigned int>(count));
}

void ScriptedParticleSystem::generateParticles(unsigned int n) {
    if (particles.capacity() < n) particles.reserve(n);
    script["generateParticles"].call(script, n);
    uploadParticles();
}

int ScriptedParticleSystem::getValueOr(const char* key, int fallback) const {
    return script[key].getOr<int>(fallback);
}
