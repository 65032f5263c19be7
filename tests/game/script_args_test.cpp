// What a script hands to the game's functions during play: a NaN, an infinity, a zero
// quaternion or a negative count is refused as a script error naming the function and
// the argument, and the world stays as it was.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "game/instanced_projectile.h"
#include "game/level.h"
#include "game/physics/bullet_object.h"
#include "game/script/script_limits.h"
#include "game/scripted_entity.h"
#include "game/scripted_object.h"
#include "game/scripted_particle_system.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "tests/game/level_fixture.h"
#include "tests/support/test_levels.h"

namespace {

// Hands out one sound that keeps its volume.
class OneSoundEngine : public irrklang::ISoundEngine {
public:
    // A stub sound for the fixture's level. Pause, stop and loop do nothing, but volume and
    // position are stored so that snapshot can see whether a script call reached them.
    class Sound : public irrklang::ISound {
    public:
        void setIsPaused(bool) override {}
        bool getIsPaused() override { return false; }
        void stop() override {}
        // Stores the value as given, with no check of its own. A NaN that got through here would
        // make snapshot unequal to any earlier state.
        void setVolume(irrklang::ik_f32 v) override { volume = v; }
        irrklang::ik_f32 getVolume() override { return volume; }
        void setIsLooped(bool) override {}
        bool isLooped() override { return false; }
        void setPosition(irrklang::vec3df p) override { position = p; }
        bool setPlayPosition(irrklang::ik_u32) override { return true; }
        bool isFinished() override { return false; }
        float volume = 1;
        irrklang::vec3df position{1, 2, 3};
    };
    // Each call makes a new Sound and points last at it. Until a positioned sound plays, last is
    // kWorld's play2DSound.
    irrklang::ISound* play2D(const char*, bool, bool, bool, irrklang::E_STREAM_MODE, bool) override {
        return last = new Sound;
    }
    irrklang::ISound* play3D(const char*, irrklang::vec3df, bool, bool, bool, irrklang::E_STREAM_MODE,
                             bool) override {
        // Counts how many calls reached play3D. A refused play3DSound must leave this count alone,
        // and the stereo test expects 3.
        ++plays3D;
        return last = new Sound;
    }
    void setListenerPosition(const irrklang::vec3df&, const irrklang::vec3df&, const irrklang::vec3df&,
                             const irrklang::vec3df&) override {}
    void setSoundVolume(irrklang::ik_f32) override {}
    irrklang::ik_f32 getSoundVolume() override { return 1; }
    // Null until the first play. snapshot dereferences it, so snapshot is only called after
    // kWorld's play2DSound has run.
    Sound* last = nullptr;
    int plays3D = 0;
};

// One enemy, one scripted object carrying one particle system, one projectile kind and
// a sound, each reachable from the script.
constexpr const char* kWorld = R"(
function show() end
function hide() end
enemy = { think = function() end }
local hitbox = BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5))
chaser = ScriptedEntity("Chaser", { "standard" }, 5, vec3(0, 0, 40), 1, vec4(0, 0, 0, 1), "chaser", 1, hitbox, enemy)
entities = { chaser }
sparks = { init = function() end, generateParticles = function() end }
spark = ParticleSystem(1, { "particle" }, "particle.png", sparks)
prop = { init = function(self) self.spawnParticleSystem(spark, vec3(0, 1, 0), 3) end, think = function() end }
scriptedObjects = { ScriptedObject("platform", { "standard" }, vec3(0, -5, 0), 1, vec4(0, 0, 0, 1),
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 1, vec3(1, 0.25, 1)), {}, 0, prop) }
projectiles = { Projectile("projectile", { "standard-instanced" }, 0, 0.1, 0.1, vec3(0.1, 0.1, 0.1), spark) }
sound = level:play2DSound("hum.wav", true)
)";

// Everything the refused calls could have changed.
struct WorldState {
    // The chaser's body: linear velocity, gravity and angular factor.
    btVector3 enemyVelocity, enemyGravity, enemyFactor;
    btVector3 propVelocity, propGravity, propFactor;
    // Compared as raw bytes with memcmp, not with ==. So identical bit patterns, NaNs included,
    // count as equal, and any changed bit counts as different.
    mat4 propModel;
    // Sizes of four lists, in order: the level's spawn queue, the prop's particle systems, the
    // first system's particles, and the first projectile kind's flying projectiles.
    std::size_t queued, carried, particles, flying;
    int plays3D;
    // Compared with ==. A NaN volume never equals itself, so a stored NaN makes every comparison
    // fail.
    float volume;
    irrklang::vec3df soundPosition;

    // True only when every recorded value matches. The vector and float fields use ==, so a NaN in
    // any of them makes two states unequal.
    bool operator==(const WorldState& o) const {
        return enemyVelocity == o.enemyVelocity && enemyGravity == o.enemyGravity && enemyFactor == o.enemyFactor &&
               propVelocity == o.propVelocity && propGravity == o.propGravity && propFactor == o.propFactor &&
               std::memcmp(&propModel, &o.propModel, sizeof propModel) == 0 && queued == o.queued && carried == o.carried &&
               particles == o.particles && flying == o.flying && plays3D == o.plays3D && volume == o.volume &&
               soundPosition.X == o.soundPosition.X && soundPosition.Y == o.soundPosition.Y &&
               soundPosition.Z == o.soundPosition.Z;
    }
};

// Fixture whose level plays sound through OneSoundEngine, reached here as engine.
class ScriptArgsTest : public game_testing::LevelFixtureWithSound<OneSoundEngine> {
protected:
    // Reads the first entity, which must be a ScriptedEntity or dynamic_cast throws std::bad_cast.
    // It also reads the first scripted object, that object's first particle system and the first
    // projectile kind. at() throws if any of these is missing, so prop's init must already have
    // spawned its system.
    WorldState snapshot() {
        auto& enemy = dynamic_cast<ScriptedEntity&>(*level->entities.at(0));
        ScriptedObject& prop = *level->scriptedObjects.at(0);
        return {enemy.body->getLinearVelocity(),
                enemy.body->getGravity(),
                enemy.body->getAngularFactor(),
                prop.body->getLinearVelocity(),
                prop.body->getGravity(),
                prop.body->getAngularFactor(),
                prop.getModelMatrix(0),
                level->spawnQueue.size(),
                prop.particleSystems.size(),
                prop.particleSystems.at(0)->particles.size(),
                level->projectiles.at(0)->projectiles.size(),
                engine.plays3D,
                engine.last->volume,
                engine.last->position};
    }
    // The error of the call run protected in the level's script; empty when it ran.
    std::string refusal(const std::string& call) {
        // Runs the call inside pcall so a Lua error does not fail dostring. refused is cleared
        // first so that a message from an earlier case can't be read back. It stays nil when the
        // call succeeds.
        level->lua.dostring("refused = nil\nlocal ok, e = pcall(function() " + call + " end)\nrefused = not ok and e or nil");
        // A nil refused falls back to the empty string, which is how success is reported.
        return level->lua["refused"].getOr<std::string>("");
    }

};

// Each case passes one bad argument to a function reachable from kWorld. It expects a fragment of
// the error naming the function and the argument, and an unchanged snapshot afterwards.
TEST_F(ScriptArgsTest, NonFiniteValuesZeroRotationsAndNegativeCountsAreRefusedAndChangeNothing) {
    loaded(std::string(testing_support::kMinimalLevel) + kWorld);
    const WorldState before = snapshot();
    struct Case {
        const char* call;
        const char* message;
    };
    // Messages are matched as substrings, so some cases give only the start of the text. The first
    // case, for example, stops at "got vec3(" before the NaN components.
    const Case cases[] = {
        {"enemy.setLinearVelocity(vec3(0/0, -1, 0/0))",
         "setLinearVelocity: velocity: expected finite numbers, got vec3("},
        {"enemy.setGravity(vec3(0, 1/0, 0))", "setGravity: gravity: expected finite numbers, got vec3(0, inf, 0)"},
        {"enemy.setAngularVelocity(vec3(0, -1/0, 0))", "setAngularVelocity: factor: expected finite numbers"},
        {"enemy.getSpawnPosFor(vec3(0/0, 0, 0))", "getSpawnPosFor: target: expected finite numbers"},
        {"prop.setLinearVelocity(vec3(1/0, 0, 0))", "setLinearVelocity: velocity: expected finite numbers"},
        {"prop.setGravity(vec3(0, 0/0, 0))", "setGravity: gravity: expected finite numbers"},
        {"prop.setAngularFactor(vec3(0, 0, 0/0))", "setAngularFactor: factor: expected finite numbers"},
        {"prop.setRotation(vec4(0, 0, 0, 0))",
         "setRotation: rotation: expected a rotation (a quaternion of non-zero length), got vec4(0, 0, 0, 0)"},
        {"prop.setRotation(vec4(0, 0/0, 0, 1))", "setRotation: rotation: expected finite numbers"},
        {"prop.spawnParticleSystem(spark, vec3(0, 1, 0), -1)",
         "spawnParticleSystem: count: expected a count of at least 0, got -1"},
        {"prop.spawnParticleSystem(spark, vec3(0, 1/0, 0), 3)", "spawnParticleSystem: offset: expected finite"},
        {"sparks.push_particle(vec3(0/0, 0, 0), vec3(0, 0, 0), 1, 1)", "push_particle: position: expected finite"},
        {"sparks.push_particle(vec3(0, 0, 0), vec3(0, 1/0, 0), 1, 1)", "push_particle: velocity: expected finite"},
        {"sparks.push_particle(vec3(0, 0, 0), vec3(0, 0, 0), 0/0, 1)", "push_particle: a: expected a finite number"},
        {"sparks.setSize(1/0, 1)", "setSize: x: expected a finite number, got inf"},
        {"level:spawnEntity(chaser, vec3(0, 0/0, 0))", "spawnEntity: position: expected finite numbers"},
        {"level:spawnProjectile(1, vec3(0, 0, 0), vec3(0/0, 0, 0))", "spawnProjectile: target: expected finite"},
        {"level:play3DSound('hum.wav', vec3(1/0, 0, 0), false)", "play3DSound: position: expected finite"},
        {"sound:setVolume(0/0)", "setVolume: volume: expected a finite number"},
        {"sound:setPosition(vec3(0, 0, -1/0))", "setPosition: position: expected finite numbers"},
        {"noise.stb_perlin_ridge_noise3(0/0, 0, 0, 2, 0.5, 1, 6, 0, 0, 0)",
         "noise.stb_perlin_ridge_noise3: position: expected finite numbers"},
        {"noise.stb_perlin_ridge_noise3(0, 0, 0, 2, 0.5, 1, -1, 0, 0, 0)",
         "noise.stb_perlin_ridge_noise3: octaves: expected a count of at least 0, got -1"},
    };
    // Cases run one after another in the same level, so a change left by one case would also fail
    // every later snapshot check.
    for (const Case& c : cases) {
        const std::string message = refusal(c.call);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.call << "\n gave: " << message;
        // Checked after every case rather than once at the end, so any change is tied to the call
        // that made it.
        EXPECT_TRUE(snapshot() == before) << c.call << " changed the world";
    }
    // The same calls with sound values still act.
    EXPECT_EQ(refusal("enemy.setLinearVelocity(vec3(1, 0, 0)) prop.setRotation(vec4(0, 1, 0, 1)) "
                      "sound:setVolume(0.5) prop.spawnParticleSystem(spark, vec3(0, 1, 0), 0)"),
              "");
    // Shows that snapshot does register real changes, so the equality checks above are not passing
    // because they see nothing.
    EXPECT_FALSE(snapshot() == before);
}

}  // namespace

namespace {

// What a script makes during play is bounded by count: past the maximum a spawn is a
// script error naming the count and the maximum, and the game goes on.
TEST_F(ScriptArgsTest, SpawnsPastTheirMaximumAreScriptErrorsNamingTheCountAndTheMaximum) {
    // spawnUntilRefused calls spawn with 0, 1, 2 and so on, each under pcall. It returns how many
    // calls succeeded and the first error, or 1000 and an empty string if none failed.
    loaded(std::string(testing_support::kMinimalLevel) + kWorld + R"(
function spawnUntilRefused(spawn)
  local n = 0
  while n < 1000 do
    local ok, e = pcall(spawn, n)
    if not ok then return n, e end
    n = n + 1
  end
  return n, ""
end
)");
    struct Case {
        std::string spawn;
        long long made;  // the level's list already holds one of each
        // A fragment looked for inside the error text.
        std::string message;
    };
    // Example for enemies: chaser already counts as one. After kMaxEntities - 1 accepted spawns
    // the level holds kMaxEntities, so the next spawn is refused and made is kMaxEntities - 1. The
    // particle case is the same, because prop's init already attached one system. The noise case
    // fails at once, so made is 0.
    const Case cases[] = {
        {"function(n) level:spawnEntity(chaser, vec3(n, 0, 60)) end", kMaxEntities - 1,
         "spawnEntity: the level already has " + std::to_string(kMaxEntities) + " enemies, the maximum of " +
             std::to_string(kMaxEntities)},
        {"function(n) level:spawnProjectile(1, vec3(n, 50, 0), vec3(n, 50, 10)) end", kMaxProjectiles,
         "spawnProjectile: " + std::to_string(kMaxProjectiles) + " projectiles are flying, the maximum of " +
             std::to_string(kMaxProjectiles)},
        {"function(n) prop.spawnParticleSystem(spark, vec3(0, 1, 0), 1) end", kMaxAttachedParticleSystems - 1,
         "spawnParticleSystem: the object already carries " + std::to_string(kMaxAttachedParticleSystems) +
             " particle systems, the maximum of " + std::to_string(kMaxAttachedParticleSystems)},
        // One octave past the maximum: 2147483647 of them took 40 s a call.
        {"function(n) noise.stb_perlin_ridge_noise3(0.5, 0.5, 0.5, 2, 0.5, 1, " + std::to_string(kMaxNoiseOctaves + 1) +
             ", 0, 0, 0) end",
         0,
         "noise.stb_perlin_ridge_noise3: octaves: " + std::to_string(kMaxNoiseOctaves + 1) +
             " is above the maximum of " + std::to_string(kMaxNoiseOctaves) + " octaves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spawn);
        // made and refused are globals, so each case overwrites the previous one's values. A
        // dostring failure here stops the test.
        ASSERT_TRUE(level->lua.dostring("made, refused = spawnUntilRefused(" + c.spawn + ")"));
        // made is read as a count of successful calls, which excludes the refused one.
        EXPECT_EQ(level->lua["made"].get<long long>(), c.made);
        const std::string refused = level->lua["refused"].get<std::string>();
        EXPECT_NE(refused.find(c.message), std::string::npos) << refused;
    }
    // Every accepted enemy spawn is in the spawn queue, and the refused one is not.
    EXPECT_EQ(level->spawnQueue.size(), static_cast<std::size_t>(kMaxEntities - 1));
    // One update after all the refusals must leave the level Running, showing that errors at the
    // maxima do not end play.
    level->update(16);
    EXPECT_EQ(level->state, static_cast<int>(LevelState::Running));
}

}  // namespace

namespace {

// A positioned sound is heard as the mono mix of its file: a file of more channels is
// named once, and still plays.
TEST_F(ScriptArgsTest, APositionedStereoFileIsNamedOnceAndStillPlays) {
    // Uses the same world as the argument test, so kWorld's play2DSound has already set last and
    // left plays3D at 0.
    loaded(std::string(testing_support::kMinimalLevel) + kWorld);
    // The channel warning is expected on standard output, so that is what is captured.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(level->lua.dostring(R"(
level:play3DSound("menu_theme.ogg", vec3(0, 0, 0), false)
level:play3DSound("menu_theme.ogg", vec3(1, 0, 0), false)
level:play3DSound("enemy_shot.wav", vec3(0, 0, 0), false)
)"));
    // Flushes C stdio so that buffered text reaches the capture before it is read.
    std::fflush(stdout);
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string warning = "play3DSound: \"menu_theme.ogg\" has 2 channels";
    // Looks for the first occurrence of the warning with the file name and its channel count.
    const std::size_t first = output.find(warning);
    EXPECT_NE(first, std::string::npos) << output;
    // Searching again from just past the first hit finds no second warning, even though the same
    // file played twice.
    EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "named once:\n" << output;
    // A single-channel file gets no warning.
    EXPECT_EQ(output.find("enemy_shot.wav\" has"), std::string::npos) << output;
    // All three calls reached the engine, whether they were warned about or not.
    EXPECT_EQ(engine.plays3D, 3);
}

}  // namespace
