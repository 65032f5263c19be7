// The script time limit on a real level: the largest particle generator a script may
// ask for is never stopped, also on a slow (sanitizer) build, since only the script's
// own time counts and the game's functions it calls (push_particle, noise) do not.

#include <string>

#include <gtest/gtest.h>

#include "game/level.h"
#include "game/script/script_limits.h"
#include "tests/game/level_fixture.h"
#include "tests/support/test_levels.h"

namespace {

class ScriptTimeLimitTest : public game_testing::LevelFixture {};

TEST_F(ScriptTimeLimitTest, AGeneratorAtTheMaximumCountIsNotStopped) {
    // The arena's embers at the documented maximum.
    const std::string script = std::string(testing_support::kMinimalLevel) + R"(
function show() end
function hide() end
local kEmberLifeMs = 6000
local embers = ParticleSystem(14.0, { "particle" }, "particle.png", {
    init = function(self) self.particles = )" + std::to_string(kMaxParticles) + R"( end,
    generateParticles = function(self, n)
        for i = 1, n do
            local x = (i * 7.31) % 18 - 9
            local z = (i * 3.17) % 18 - 9
            local h = noise.stb_perlin_ridge_noise3(x * 0.2, 0.5, z * 0.2, 2.0, 0.5, 1.0, 4, 0, 0, 0)
            self.push_particle(vec3(x, 0.5 + 4 * h, z), vec3(0.0002, 0.0003, 0.0001),
                               -(i * 131 % kEmberLifeMs), kEmberLifeMs)
        end
        generated = n
    end,
})
particlesystem = { { position = vec3(0, 0, 0), particle = embers, number = 200 } }
)";
    ::testing::internal::CaptureStderr();
    loaded(script);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("script time limit"), std::string::npos) << errors;
    EXPECT_EQ(level->lua["generated"].get<long long>(), kMaxParticles);
}

}  // namespace
