// The player standing on a moving sticky platform rides it, through the real level
// update (physics step, the platform's think, the player's walk), at the frame times a
// slow and a fast machine give.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "game/level.h"
#include "game/player.h"
#include "game/scripted_object.h"
#include "tests/support/temp_dir.h"
#include "tests/game/level_fixture.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui_testing::UiTest;

// A ferry like the shipped one: a dynamic box of mass 20 without gravity, steered back
// onto its line every think, moving along -z once `waitMs` have passed. The player
// starts just above it; one far enemy keeps the level from being won.
std::string rideLevel(bool sticky, double waitMs = 400) {
    return R"(
skybox = { file = "../resources/skybox/day", ext = ".png" }
deathHeight = -100
player = { speed = 5, position = vec3(0, 2.6, 0), lookAt = vec3(0, 2.6, -1) }
entities = { ScriptedEntity("Far", { "standard" }, 1, vec3(0, 0, 80), 1, vec4(0, 0, 0, 1), "chaser", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), { think = function() end }) }
function show() end
function hide() end
lights = {}
objects = {}
projectiles = {}
triggers = {}
particlesystem = {}
kY = 1.6
scriptedObjects = {
  ScriptedObject("platform", { "standard" }, vec3(0, kY, 0), 2.9, vec4(0, 0, 0, 1),
    BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 20, vec3(2, 0.25, 2)), {}, 0, {
      init = function(self)
        self.kind = 5
        self.sticky = )" +
           std::string(sticky ? "true" : "false") + R"(
        self.t = 0
        self.setGravity(vec3(0, 0, 0))
        self.setAngularFactor(vec3(0, 0, 0))
        self.disableDeactivation()
      end,
      think = function(self, dt)
        self.t = self.t + dt
        local p = self.getPosition()
        local speed = self.t > )" +
           std::to_string(waitMs) + R"( and -2 or 0
        self.setLinearVelocity(vec3(-p:x() * 4, (kY - p:y()) * 4, speed))
      end,
  }),
}
)";
}

class PlatformRideTest : public game_testing::LevelFixture {
protected:
    // Runs updates of dt until `ms` have passed.
    void run(double dt, double ms) {
        for (double t = 0; t < ms; t += dt) level->update(dt);
    }

};

TEST_F(PlatformRideTest, APlayerAtRestOnAMovingStickyPlatformRidesItTheWholeWay) {
    for (double dt : {1.0, 7.0, 16.0, 17.0, 33.0}) {
        SCOPED_TRACE("frame time " + std::to_string(dt) + " ms");
        Level& l = loaded(rideLevel(true));
        Player& player = *l.player;
        ScriptedObject& ferry = *l.scriptedObjects.at(0);
        run(dt, 400);  // the player lands; the ferry waits
        EXPECT_TRUE(player.onGround) << "landed";
        const float playerStart = player.getPosition().z, ferryStart = ferry.getPosition().z;

        int updates = 0, grounded = 0;
        float lowest = player.getPosition().y;
        for (double t = 0; t < 3000; t += dt) {
            l.update(dt);
            ++updates;
            grounded += player.onGround;
            lowest = std::min(lowest, player.getPosition().y);
        }
        const float ferryMoved = ferry.getPosition().z - ferryStart;
        const float playerMoved = player.getPosition().z - playerStart;
        EXPECT_NEAR(ferryMoved, -6.0f, 0.3f) << "the ferry itself moves 2 units per second";
        EXPECT_NEAR(playerMoved, ferryMoved, 0.05f * std::abs(ferryMoved));
        EXPECT_EQ(grounded, updates) << "the ground ray finds the ferry at every update";
        EXPECT_GT(lowest, 2.4f) << "the player stays on top of the ferry";
        EXPECT_EQ(l.state, static_cast<int>(LevelState::Running));
    }
}

TEST_F(PlatformRideTest, APlainPlatformMovesAwayUnderAStandingPlayer) {
    // Not sticky: only friction acts, and the player's walk (no keys) sets his velocity
    // to zero at every update, so he stays behind.
    Level& l = loaded(rideLevel(false));
    Player& player = *l.player;
    run(16, 400);
    const float playerStart = player.getPosition().z;
    run(16, 1000);
    EXPECT_GT(player.getPosition().z - playerStart, -1.0f);
}

TEST_F(PlatformRideTest, StaticGroundHoldsTheStandingPlayerAndAJumpNeedsTheGround) {
    const std::string ground = std::string(testing_support::kMinimalLevel) + R"(
entities = { ScriptedEntity("Far", { "standard" }, 1, vec3(0, 0, 80), 1, vec4(0, 0, 0, 1), "chaser", 0,
  BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(0.5, 0.5, 0.5)), { think = function() end }) }
function show() end
function hide() end
objects = { StaticObject("platform", { "standard" }, vec3(0, 0, 0), 3, vec4(0, 0, 0, 1),
  { BoxShape(vec3(0, 0, 0), vec4(0, 0, 0, 1), 0, vec3(20, 0.25, 20)) }, {}) }
player = { speed = 5, position = vec3(0, 1.2, 0), lookAt = vec3(0, 1.2, -1) }
)";
    for (double dt : {1.0, 7.0, 16.0, 17.0, 33.0}) {
        SCOPED_TRACE("frame time " + std::to_string(dt) + " ms");
        Level& l = loaded(ground);
        Player& player = *l.player;
        run(dt, 500);
        int updates = 0, grounded = 0;
        for (double t = 0; t < 1000; t += dt) {
            l.update(dt);
            ++updates;
            grounded += player.onGround;
        }
        EXPECT_EQ(grounded, updates);
        EXPECT_NEAR(player.getPosition().y, 0.95f, 0.05f) << "resting on the top face at y 0.25";

        // Space jumps from the ground; in the air well above it, Space does nothing.
        player.applyKeys(false, false, false, false, true);
        EXPECT_GT(player.body->getLinearVelocity().y(), 10.0f);
        run(dt, 150);
        EXPECT_FALSE(player.onGround);
        EXPECT_GT(player.getPosition().y, 1.2f);
        const float rising = player.body->getLinearVelocity().y();
        player.jumpTimer = 0;
        player.applyKeys(false, false, false, false, true);
        EXPECT_FLOAT_EQ(player.body->getLinearVelocity().y(), rising) << "no second jump in the air";
    }
}

}  // namespace
