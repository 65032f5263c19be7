/*
 * Tracks one level's particle total. attachTo stores the budget's address in a Lua state's
 * registry, and of turns it back into a shared pointer. Each ParticleClaim grows its share and
 * gives it back on destruction.
 */
#include "game/script/particle_budget.h"

#include <fmt/format.h>

#include "game/script/script_limits.h"

namespace {
// Its address keys the budget in a state's registry.
const char kBudgetKey = 0;
}  // namespace

void ParticleBudget::attachTo(lua_State* L) {
    lua_pushlightuserdata(L, this);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBudgetKey);
}

std::shared_ptr<ParticleBudget> ParticleBudget::of(lua_State* L) {
    if (L == nullptr) return nullptr;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kBudgetKey);
    auto* budget = static_cast<ParticleBudget*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return budget ? budget->weak_from_this().lock() : nullptr;
}

void ParticleBudget::claim(long long n) {
    if (n <= 0) return;
    // Comparing against the room left cannot overflow. For example, with a maximum of 1000 and 900
    // held, 150 fails and 100 passes.
    if (n > kMaxParticlesInAll - held)
        throw Exceeded(fmt::format("{} particles would make {} in the level, above the maximum of {} in all",
                                   n, held + n, kMaxParticlesInAll));
    held += n;
}

void ParticleBudget::release(long long n) {
    held = n < held ? held - n : 0;
}

ParticleClaim::~ParticleClaim() {
    if (budget) budget->release(claimed);
}

void ParticleClaim::growTo(long long n) {
    if (n <= claimed) return;
    // Only the difference is claimed, and claimed changes after claim returns, so a throw keeps
    // the old share.
    if (budget) budget->claim(n - claimed);
    claimed = n;
}
