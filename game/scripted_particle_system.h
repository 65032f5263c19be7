#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/particle_system.h"
#include "game/script/particle_budget.h"
#include "luabind/luabind.h"

// A particle system whose particles the level script generates: init(self) and
// generateParticles(self, n) of the descriptor's table (functions or coroutines)
// append records with the stored "push_particle"; the list is then uploaded and the
// compute shader takes over. Needs the GL context; main thread only.
class ScriptedParticleSystem : public ParticleSystem {
public:
    // Stores "setSize" and "push_particle" in the table (overwriting those of a system
    // made earlier from the same descriptor). A negative count is taken as 0, one above
    // kMaxParticles as kMaxParticles with a script error; "push_particle" beyond that
    // many records is a script error.
    ScriptedParticleSystem(vec3 position, float radius, std::vector<std::shared_ptr<Shader>> shaders,
                           std::shared_ptr<Texture> texture, int count, luabind::Table script);
    ~ScriptedParticleSystem() override;

    // init(self), then the count from "particles" (default: the current count; a
    // negative one is 0, one above kMaxParticles is held there with a script error),
    // then generateParticles(count). A "particles" that is not an integer throws
    // luabind::TypeError; a count past the level's particles in all throws
    // ParticleBudget::Exceeded before anything is generated.
    void init();
    // generateParticles(self, n) appends to the list, which is then uploaded whole
    // (also when the script failed). Neither is called once the script time limit
    // stopped one of them for this system: init and the generator run back to back, and
    // a stuck init would make the generator cost the limit a second time.
    void generateParticles(unsigned int n) override;
    // The key as an integer; nil or no key gives the default.
    int getValueOr(const char* key, int fallback) const;

    // A new reference to the descriptor's table; may be empty (nil given).
    luabind::Table script;
    // The level item ("particlesystem[1]", "projectiles[2] trail"), named in the errors
    // of its callbacks.
    std::string scriptItem;
    // The script time limit stopped this system's init or generateParticles.
    bool scriptStopped = false;

private:
    // What this system holds of its level's particles in all: its count, or its records
    // when the script pushed more.
    ParticleClaim claim;
    luabind::Lifeline lifeline;
};
