#include "game/scripted_particle_system.h"

#include <algorithm>
#include <utility>

ScriptedParticleSystem::ScriptedParticleSystem(vec3 position, float radius,
                                               std::vector<std::shared_ptr<Shader>> shaders,
                                               std::shared_ptr<Texture> texture, int count,
                                               luabind::Table script)
    : ParticleSystem(position, radius, std::move(shaders), std::move(texture), std::max(count, 0)),
      script(std::move(script)) {}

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
