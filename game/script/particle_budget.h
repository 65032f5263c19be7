#pragma once
// The particles of one level in all: every scripted particle system of the level (its
// `particlesystem` list, those its scripted objects carry, its projectiles' trails)
// claims what it will hold before it allocates, and gives it back when it goes.
#include <lua.hpp>

#include <memory>
#include <stdexcept>
#include <string>

class ParticleBudget : public std::enable_shared_from_this<ParticleBudget> {
public:
    // A claim past the maximum; nothing was claimed.
    class Exceeded : public std::length_error {
    public:
        using std::length_error::length_error;
    };

    // Makes this the budget of every system whose script table lives in the state L;
    // the budget, owned by a shared pointer, must outlive the state's use.
    void attachTo(lua_State* L);
    // The budget attached to L's state; null when none is (a state without a level, or a
    // budget no shared pointer owns).
    static std::shared_ptr<ParticleBudget> of(lua_State* L);

    // Takes n more; past kMaxParticlesInAll throws Exceeded with "<n> particles would
    // make <total> in the level, above the maximum of <max> in all".
    void claim(long long n);
    void release(long long n);
    long long total() const { return held; }

private:
    long long held = 0;
};

// What one system holds of its level's budget, given back on destruction. Without a
// budget it only counts.
class ParticleClaim {
public:
    ParticleClaim() = default;
    explicit ParticleClaim(std::shared_ptr<ParticleBudget> budget) : budget(std::move(budget)) {}
    ~ParticleClaim();
    ParticleClaim(const ParticleClaim&) = delete;
    ParticleClaim& operator=(const ParticleClaim&) = delete;

    // Claims up to n in all (nothing when it holds that many already); throws
    // ParticleBudget::Exceeded and keeps what it held when the level has no room.
    void growTo(long long n);
    long long held() const { return claimed; }

private:
    std::shared_ptr<ParticleBudget> budget;
    long long claimed = 0;
};
