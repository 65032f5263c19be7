// The particles of a level in all are bounded: every way a level makes a particle system
// (its particlesystem list, spawnParticleSystem, a projectile's trail) and every record a
// script pushes claims its share before anything is allocated; past the bound the load
// or the call is a script error naming the total and the maximum, and play goes on.
// The generators push little or nothing: the claims are what is refused, not memory.
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "game/instanced_projectile.h"
#include "game/level.h"
#include "game/script/particle_budget.h"
#include "game/script/script_limits.h"
#include "game/scripted_object.h"
#include "game/scripted_particle_system.h"
#include "tests/game/level_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_levels.h"

namespace {

const std::string kMax = std::to_string(kMaxParticles);
const std::string kMaxInAll = std::to_string(kMaxParticlesInAll);

// A level with a far enemy to keep it running and `quiet`, a particle system descriptor
// whose generator pushes nothing.
std::string levelWith(const std::string& extra) {
    return testing_support::levelWithAFarEnemy(R"(
function box() return BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)) end
quiet = ParticleSystem(1, { "particle" }, "particle.png", { init = function() end, generateParticles = function() end })
)" + extra);
}

class ParticleBudgetTest : public game_testing::LevelFixture {
protected:
    // Loads the level with standard error captured into `errors`.
    void load(const std::string& script) {
        testing::internal::CaptureStderr();
        loaded(levelWith(script));
        errors = testing::internal::GetCapturedStderr();
    }
    long long total() const { return level->particleBudget->total(); }
    std::string errors;
};

// 48 systems of the largest count in the level's list took 4.9 GB and 230 s: the two that
// fit are made, each of the others is named, and the level runs.
TEST_F(ParticleBudgetTest, TheLoadMakesTheSystemsThatFitAndNamesEachOtherOne) {
    load(R"(
particlesystem = {}
for i = 1, 48 do particlesystem[i] = { position = vec3(0, 0, 0), particle = quiet, number = )" +
         kMax + R"( } end
)");
    ASSERT_EQ(level->particleSystems.size(), 2u) << errors;
    EXPECT_EQ(total(), kMaxParticlesInAll);
    const std::string third = scripts.root() + "level.lua: particlesystem[3]: " + kMax +
                              " particles would make " + std::to_string(kMaxParticlesInAll + kMaxParticles) +
                              " in the level, above the maximum of " + kMaxInAll +
                              " in all; the system is not made\n";
    EXPECT_NE(errors.find(third), std::string::npos) << errors;
    EXPECT_NE(errors.find("level.lua: particlesystem[48]: " + kMax + " particles would make"),
              std::string::npos)
        << errors;
    level->update(16);
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));
}

// 8 scripted objects that spawned 16 such systems each took 3.8 GB: each spawn past the
// bound is a script error of the call, attaches nothing, and the object's init goes on.
TEST_F(ParticleBudgetTest, SpawnParticleSystemPastTheTotalIsAScriptErrorThatAttachesNothing) {
    load(R"(
refusals = {}
local function carrier()
  return { init = function(self)
    for i = 1, 16 do
      local ok, e = pcall(self.spawnParticleSystem, quiet, vec3(0, 1, 0), )" +
         kMax + R"()
      if not ok then refusals[#refusals + 1] = e end
    end
  end, think = function() end }
end
scriptedObjects = {}
for i = 1, 8 do
  scriptedObjects[i] = ScriptedObject("platform", { "standard" }, vec3(i * 5, -20, 0), 3, vec4(0, 0, 0, 1), box(), {},
    0, carrier())
end
)");
    ASSERT_EQ(level->scriptedObjects.size(), 8u);
    EXPECT_EQ(level->scriptedObjects[0]->particleSystems.size(), 2u);
    for (std::size_t i = 1; i < 8; ++i) EXPECT_TRUE(level->scriptedObjects[i]->particleSystems.empty()) << i;
    EXPECT_EQ(level->scriptedObjects[0]->particleOffsets.size(), 2u);
    EXPECT_EQ(total(), kMaxParticlesInAll);
    ASSERT_TRUE(level->lua.dostring("refused = #refusals first = refusals[1]"));
    EXPECT_EQ(level->lua["refused"].get<int>(), 8 * 16 - 2);
    const std::string first = level->lua["first"].get<std::string>();
    EXPECT_EQ(
        first.rfind("spawnParticleSystem: " + kMax + " particles would make " +
                        std::to_string(kMaxParticlesInAll + kMaxParticles) +
                        " in the level, above the maximum of " + kMaxInAll + " in all; nothing is attached",
                    0),
        0u)
        << first;

    // A restart builds the scripted objects anew: the old ones give their particles back
    // and the new ones get them again.
    level->reload();
    EXPECT_EQ(level->scriptedObjects[0]->particleSystems.size(), 2u);
    EXPECT_EQ(total(), kMaxParticlesInAll);
}

// A trail is claimed as its projectile is spawned and given back when the projectile is
// gone; a trail past the bound refuses the spawn, and no projectile is made.
TEST_F(ParticleBudgetTest, ATrailPastTheTotalRefusesTheSpawnAndAGoneProjectileGivesItsTrailBack) {
    load(R"(
local heavy = ParticleSystem(1, { "particle" }, "particle.png", {
  init = function(self) self.particles = )" +
         kMax + R"( end, generateParticles = function() end })
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.1, 0.1, vec3(0.1, 0.1, 0.1), heavy) }
function fire(n)
  local ok, e = pcall(function() level:spawnProjectile(1, vec3(n, 50, 0), vec3(n, 50, 10)) end)
  return ok and "" or e
end
)");
    auto& kind = *level->projectiles.at(0);
    auto fire = [&](int n) {
        EXPECT_TRUE(level->lua.dostring("refused = fire(" + std::to_string(n) + ")"));
        return level->lua["refused"].get<std::string>();
    };
    EXPECT_EQ(fire(0), "");
    EXPECT_EQ(fire(1), "");
    const std::string refused = fire(2);
    EXPECT_EQ(refused.rfind("spawnProjectile: its trail: " + kMax + " particles would make", 0), 0u)
        << refused;
    EXPECT_NE(refused.find("in all; no projectile is made"), std::string::npos) << refused;
    EXPECT_EQ(kind.projectiles.size(), 2u);

    // Their life runs out; the next update removes them with their trails.
    kind.updateProjectiles(InstancedProjectile::kLifeMs + 1);
    kind.updateProjectiles(1);
    ASSERT_TRUE(kind.projectiles.empty());
    EXPECT_EQ(total(), 0);
    EXPECT_EQ(fire(3), "");
}

// Records a script pushes beyond its count claim their share too: the push that would go
// past the bound is refused, the ones before it stay.
TEST_F(ParticleBudgetTest, PushesBeyondTheCountAreClaimedOneByOne) {
    const long long nearlyFull = kMaxParticlesInAll - kMaxParticles - 108;
    load(R"(
pushed = 0
local greedy = ParticleSystem(1, { "particle" }, "particle.png", { init = function() end,
  generateParticles = function(self, n)
    for i = 1, 1000 do
      local ok, e = pcall(self.push_particle, vec3(0, 0, 0), vec3(0, 0, 0), 0, 100)
      if not ok then refusal = e return end
      pushed = pushed + 1
    end
  end })
particlesystem = {
  { position = vec3(0, 0, 0), particle = quiet, number = )" +
         kMax + R"( },
  { position = vec3(0, 0, 0), particle = quiet, number = )" +
         std::to_string(nearlyFull) + R"( },
  { position = vec3(0, 0, 0), particle = greedy, number = 8 },
}
)");
    ASSERT_EQ(level->particleSystems.size(), 3u) << errors;
    EXPECT_EQ(level->lua["pushed"].get<int>(), 108);
    EXPECT_EQ(level->particleSystems[2]->particles.size(), 108u);
    EXPECT_EQ(total(), kMaxParticlesInAll);
    const std::string refusal = level->lua["refusal"].get<std::string>();
    EXPECT_EQ(refusal.rfind("push_particle: the level already holds " + kMaxInAll +
                                " particles, the maximum of " + kMaxInAll + " in all",
                            0),
              0u)
        << refusal;
}

class ShippedLevelParticles : public game_testing::LevelFixture,
                              public testing::WithParamInterface<const char*> {};

// The total is sized so that the largest system allowed fits beside all that a shipped
// level makes while it is played, and the shipped levels give none of the load's warnings
// of values kept as given.
TEST_P(ShippedLevelParticles, FitBesideTheLargestSystemAndWarnOfNothing) {
    testing_support::LogCapture log({"Level", "console"});
    level = std::make_shared<Level>(std::string("../resources/level/") + GetParam());
    level->load(window.get());
    long long most = 0;
    for (int frame = 0; frame < 120; ++frame) {
        level->update(16.0);
        most = std::max(most, level->particleBudget->total());
    }
    EXPECT_LE(most + kMaxParticles, kMaxParticlesInAll);
    const std::string text = log.text();
    // The append of their texture overrides is meant, and written down as such.
    EXPECT_EQ(text.find("Level|warning|"), std::string::npos) << text;
    EXPECT_EQ(text.find("textures: no index 1"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Levels, ShippedLevelParticles,
                         testing::Values("tutorial.lua", "arena.lua", "platforms.lua"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
