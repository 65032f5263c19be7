#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/matrix.h"
#include "engine/model3d_object.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "game/level_menus.h"
#include "game/physics/bullet_universe.h"
#include "game/player.h"
#include "game/scripted_object.h"
#include "luabind/luabind.h"
#include "state/process_state.h"
#include "tests/game/physics_log_capture.h"
#include "tests/game/recording_sound_engine.h"
#include "tests/support/gl_context.h"
#include "ui/menu_manager.h"
#include "ui/player_hud.h"

namespace {

using combat::ShieldSpeeds;

TEST(Shield, RisesToFullThenSlowsAndDrainsAndLowersBackToRest) {
    combat::Shield shield;
    for (int i = 0; i < 45; ++i) EXPECT_EQ(combat::stepShield(shield, true, 10), ShieldSpeeds::Unchanged);
    EXPECT_EQ(shield.angle, 45);  // 450 ms from 0
    EXPECT_FALSE(shield.raised);

    EXPECT_EQ(combat::stepShield(shield, true, 250), ShieldSpeeds::Slowed);
    EXPECT_TRUE(shield.raised);
    EXPECT_EQ(shield.energy, 100);  // 250 ms is not yet above the period
    combat::stepShield(shield, true, 1);
    EXPECT_EQ(shield.energy, 99);
    EXPECT_EQ(shield.drainTimer, 0);

    // 54 ms back down to 18; meanwhile the speeds and the raised flag stay.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(combat::stepShield(shield, false, 6), ShieldSpeeds::Unchanged);
    EXPECT_EQ(shield.angle, 18);
    EXPECT_TRUE(shield.raised);
    EXPECT_EQ(combat::stepShield(shield, false, 6), ShieldSpeeds::Normal);
    EXPECT_FALSE(shield.raised);

    // From 18 a raise takes 270 ms.
    for (int i = 0; i < 27; ++i) combat::stepShield(shield, true, 10);
    EXPECT_EQ(shield.angle, 45);
}

TEST(Shield, RegeneratesAtRestUpToTheMaximum) {
    combat::Shield shield;
    shield.energy = 98;
    combat::stepShield(shield, false, 300);
    EXPECT_EQ(shield.energy, 98);
    combat::stepShield(shield, false, 1);
    EXPECT_EQ(shield.energy, 99);
    for (int i = 0; i < 4; ++i) combat::stepShield(shield, false, 301);
    EXPECT_EQ(shield.energy, 100);
}

TEST(Shield, WithoutEnergyTheButtonOnlyLowersAndTheShieldStillCountsAsRaised) {
    combat::Shield shield;
    shield.angle = 45;
    shield.raised = true;
    shield.energy = 0;
    EXPECT_EQ(combat::stepShield(shield, true, 10), ShieldSpeeds::Unchanged);
    EXPECT_EQ(shield.angle, 40);
    EXPECT_TRUE(shield.raised);
    int health = 100;
    EXPECT_TRUE(combat::takeProjectileHit(shield.raised, shield.energy, health));
    EXPECT_EQ(shield.energy, 0);
    EXPECT_EQ(health, 100);
}

TEST(Sword, SwingsUpIn234MsReturnsIn108MsAndWhooshesOncePerPress) {
    combat::Sword sword;
    bool whoosh = false;
    EXPECT_TRUE(combat::stepSword(sword, true, 1, whoosh));
    EXPECT_TRUE(sword.swinging);
    EXPECT_FALSE(combat::stepSword(sword, true, 233, whoosh));
    EXPECT_FLOAT_EQ(sword.angle, 65);
    EXPECT_FALSE(combat::stepSword(sword, true, 1000, whoosh));
    EXPECT_EQ(sword.angle, 65);
    EXPECT_TRUE(sword.swinging);  // held up, it keeps swinging until it hits

    // A hit ends the swing; holding on does not start another one.
    sword.swinging = false;
    EXPECT_FALSE(combat::stepSword(sword, true, 10, whoosh));
    EXPECT_FALSE(sword.swinging);

    EXPECT_FALSE(combat::stepSword(sword, false, 108, whoosh));
    EXPECT_FLOAT_EQ(sword.angle, -25);
    EXPECT_FALSE(whoosh);
    EXPECT_TRUE(combat::stepSword(sword, true, 1, whoosh));
}

TEST(Sword, ReleasingEndsTheSwingOnlyBelowTwentyDegrees) {
    combat::Sword sword{64, true};
    bool whoosh = true;
    combat::stepSword(sword, false, 12, whoosh);  // 64 - 10
    EXPECT_TRUE(sword.swinging);
    combat::stepSword(sword, false, 60, whoosh);  // 54 - 50
    EXPECT_FALSE(sword.swinging);
}

TEST(ProjectileHit, TakesTenFromShieldOrHealthNeverBelowZero) {
    struct Case {
        bool raised;
        int energy, health;
        int energyAfter, healthAfter;
    } cases[] = {
        {false, 100, 100, 100, 90},
        {false, 100, 5, 100, 0},
        {true, 100, 100, 90, 100},
        {true, 4, 100, 0, 100},
    };
    for (auto c : cases) {
        EXPECT_EQ(combat::takeProjectileHit(c.raised, c.energy, c.health), c.raised);
        EXPECT_EQ(c.energy, c.energyAfter);
        EXPECT_EQ(c.health, c.healthAfter);
    }
}

TEST(Targeting, OnlyTheMiddleOfTheViewWithinRangeAndBeforeTheFarPlane) {
    // 800 x 600: x strictly within (200, 600), y within (100, 500).
    struct Case {
        float distance;
        vec3 screen;
        bool targetable;
    } cases[] = {
        {10, {400, 300, 0.5f}, true},  {24.9f, {400, 300, 0.5f}, true}, {25, {400, 300, 0.5f}, false},
        {10, {200, 300, 0.5f}, false}, {10, {201, 300, 0.5f}, true},    {10, {600, 300, 0.5f}, false},
        {10, {400, 100, 0.5f}, false}, {10, {400, 499, 0.5f}, true},    {10, {400, 500, 0.5f}, false},
        {10, {400, 300, 1.0f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(combat::targetable(c.distance, c.screen, 800, 600), c.targetable)
            << c.distance << " " << c.screen.x << " " << c.screen.y << " " << c.screen.z;
}

// An enemy stand-in: a static sphere of kind Entity.
class Dummy : public Entity, public BulletObject {
public:
    Dummy(vec3 p, float radius = 0.5f)
        : BulletObject(btVector3(p.x, p.y, p.z), btQuaternion::getIdentity(), new btSphereShape(radius), 0),
          position(p) {
        BulletObject::kind = ObjectKind::Entity;
        health = maxHealth = 5;
        hitTimer = -1;
    }
    void setTransform(const vec3&, const quat&) override {}
    using BulletObject::setTransform;
    void update(double) override {}
    using Entity::update;
    ObjectKind kind() override { return ObjectKind::Entity; }
    void render(Scene&) override {}
    float getRadius() override { return 0.5f; }
    const vec3& getPosition() override { return position; }

    vec3 position;
};

// The player at (0, 0.7, 0) looking along -z in an 800 x 600 view, no gravity.
class PlayerTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ShaderManager::setShaderRoot("../resources/shader/");
        TextureManager::setTextureRoot("../resources/texture/");
        GltfLoader::setBasePath("../resources/");
        FontManager::init("../resources/fonts/");
        FontManager::load("Lato-Regular", "Lato-24", 24);
        FontManager::preloadGlyphs(kPreloadedCharacters);
        soundEngine = &sound;
        swordWhooshPlayed = false;
        setLevelMenus(&uiLevelMenus());
        player = std::make_unique<Player>(&camera, nullptr, world);
    }
    void TearDown() override {
        player.reset();
        setLevelMenus(nullptr);
        for (auto& d : dummies) world->removeRigidBody(d->body);
        dummies.clear();
        soundEngine = nullptr;
        FontManager::shutdown();
        GltfLoader::clearCache();
        TextureManager::clear();
        ShaderManager::clear();
        GlTest::TearDown();
    }
    std::shared_ptr<Dummy> addDummy(vec3 p) {
        auto d = std::make_shared<Dummy>(p);
        world->addRigidBody(d->body);
        dummies.push_back(d);
        return d;
    }
    std::vector<std::shared_ptr<Entity>> entities() const { return {dummies.begin(), dummies.end()}; }

    RecordingSoundEngine sound;
    Camera camera{{0, 0.7f, 0}, {0, 1, 0}, -90, 0, 45, 800, 600, 0.1f, 100};
    std::shared_ptr<BulletUniverse> world = std::make_shared<BulletUniverse>(btVector3(0, 0, 0));
    std::unique_ptr<Player> player;
    std::vector<std::shared_ptr<Dummy>> dummies;
};

TEST_F(PlayerTest, StartsFullAndFeedsTheDisplay) {
    EXPECT_EQ(player->health, 100);
    EXPECT_EQ(player->maxHealth, 100);
    EXPECT_EQ(player->walkSpeed, 5.5f);
    EXPECT_EQ(player->jumpImpulse, 14);
    EXPECT_EQ(player->kind(), ObjectKind::Player);
    player->health = 63;
    player->shield.energy = 41;
    player->step(16, false, false);
    const auto& hud = static_cast<const PlayerHud&>(*player->hud);
    EXPECT_EQ(hud.getShownHealth(), 63);
    EXPECT_EQ(hud.getShownShield(), 41);
    player->setCrosshair(true);
    EXPECT_TRUE(player->hud->crosshairVisible);
}

TEST_F(PlayerTest, ProjectilesHitTheBodyOrTheRaisedShieldWithTheirSounds) {
    BulletObject projectile(btVector3(0, 0, 0), btQuaternion::getIdentity(), new btSphereShape(0.1f), 1);
    BulletObject other(btVector3(0, 0, 0), btQuaternion::getIdentity(), new btSphereShape(0.1f), 1);
    other.kind = ObjectKind::Entity;
    player->onCollision(other);
    EXPECT_EQ(player->health, 100);

    projectile.kind = ObjectKind::Projectile;
    player->onCollision(projectile);
    EXPECT_EQ(player->health, 90);
    player->shield.raised = true;
    player->onCollision(projectile);
    EXPECT_EQ(player->health, 90);
    EXPECT_EQ(player->shield.energy, 90);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"../resources/audio/body_hit.wav",
                                                      "../resources/audio/retro_impact_hit_13.wav"}));
    EXPECT_TRUE(sound.plainPlays);
}

TEST_F(PlayerTest, ASwingDamagesOneEnemyInReachOnceAndFlashesTheMarker) {
    auto first = addDummy({0, 0.7f, -1.5f});
    auto second = addDummy({0.3f, 0.7f, -1.6f});
    player->step(16, true, false);
    EXPECT_FALSE(player->sword.swinging);
    EXPECT_EQ(first->health + second->health, 9);  // exactly one of them hit
    Dummy& hit = first->health == 4 ? *first : *second;
    EXPECT_EQ(hit.hitTimer, 100);
    EXPECT_GT(player->hud->hitFlash, 0.9f);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"../resources/audio/whoosh_weapon_knife_swing.wav"}));

    // Held on: no new swing, no new sound; a release and a new press swing again,
    // but an enemy still cooling down takes no damage, though the swing ends.
    player->step(16, true, false);
    player->step(200, false, false);
    hit.hitTimer = 50;
    Dummy& other = &hit == first.get() ? *second : *first;
    other.hitTimer = 50;
    player->hud->hitFlash = 0;
    player->step(16, true, false);
    EXPECT_FALSE(player->sword.swinging);
    EXPECT_EQ(first->health + second->health, 9);
    EXPECT_GT(player->hud->hitFlash, 0.9f);
    EXPECT_EQ(sound.played.size(), 2u);
}

TEST_F(PlayerTest, APressSwingsAndHitsAtEveryFrameTimeUpTo300Ms) {
    // Above about 117 ms the first pressed frame alone lifts the sword past 20 degrees.
    auto enemy = addDummy({0, 0.7f, -1.5f});
    for (double dt : {1.0, 16.0, 33.0, 100.0, 117.0, 118.0, 150.0, 234.0, 300.0}) {
        SCOPED_TRACE("frame time " + std::to_string(dt) + " ms");
        enemy->health = 5;
        enemy->hitTimer = -1;
        sound.played.clear();
        player->step(dt, true, false);
        EXPECT_EQ(enemy->health, 4) << "the first pressed frame hits";
        EXPECT_EQ(sound.played, (std::vector<std::string>{"../resources/audio/whoosh_weapon_knife_swing.wav"}));
        player->step(dt, true, false);
        EXPECT_EQ(sound.played.size(), 1u) << "held: no second swing";
        for (int i = 0; i < 3; ++i) player->step(dt, false, false);  // back at rest
        EXPECT_EQ(player->sword.angle, combat::kSwordRestAngle);
        EXPECT_FALSE(player->sword.swinging);
    }
}

// A point of weapon space (+X forward, +Y up, +Z right) through instance 0's matrix.
vec3 weaponPoint(const Model3DObject& model, vec3 p) {
    return multiplyMatrixVector(model.getModelMatrix(0), vec4{p.x, p.y, p.z, 1}).xyz();
}

TEST_F(PlayerTest, WeaponsFollowTheBodyTheViewAndTheirAngles) {
    // Body at the eye (0, 0.7, 0), yaw -90 (looking along -z); weapons 0.13 lower. In a
    // view of the models' own aspect they turn by their angles alone.
    camera.resize(1600, 900);
    player->setTransform({0, 0.7f, 0}, quat{0, 0, 1, 0});
    player->step(16, false, false);
    const vec3 grip{0, 0.57f, 0};
    auto near = [](vec3 a, vec3 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < 1e-4f; };
    // Shield at 0 degrees: turned by -(yaw + 0) = +90 about y, so its +X faces -z.
    EXPECT_TRUE(near(weaponPoint(*player->shieldModel, {1, 0, 0}), grip + vec3{0, 0, -1}));
    EXPECT_TRUE(near(weaponPoint(*player->shieldModel, {0, 1, 0}), grip + vec3{0, 1, 0}));
    // Sword at rest (-25): first tilted up by 25 about z, then turned by -(yaw - 18) = 108 about y.
    const float a = 25 * kDegToRad, t = 108 * kDegToRad;
    const vec3 tip = grip + vec3{std::cos(a) * std::cos(t), std::sin(a), -std::cos(a) * std::sin(t)};
    EXPECT_TRUE(near(weaponPoint(*player->swordModel, {1, 0, 0}), tip));

    // The view turns both; the raised shield turns on by its own angle.
    camera.yaw = 0;  // looking along +x
    player->shield.angle = 45;
    player->step(0, false, true);
    const float s = -45 * kDegToRad;
    EXPECT_TRUE(near(weaponPoint(*player->shieldModel, {1, 0, 0}), grip + vec3{std::cos(s), 0, -std::sin(s)}));
}

// How far across the view (-1 the left edge, 1 the right) a weapon's point stands.
float acrossTheView(const Camera& camera, const Model3DObject& model, vec3 point) {
    return camera.worldToScreen(weaponPoint(model, point)).x / camera.viewport.z * 2 - 1;
}

// From 4:3 to 21:9 the shield and the sword's guard stand as far across the view as they
// do in the 16:9 view the models are made for: in the lower corners, never off the screen.
TEST_F(PlayerTest, WeaponsKeepTheirPlaceAcrossTheViewAtEveryAspect) {
    const vec3 shieldCentre{1.15f * std::cos(52 * kDegToRad), 0, -1.15f * std::sin(52 * kDegToRad)};
    // The guard, in the sword model's own space: forward 0.95, right 0.82 at rest.
    auto guardInModel = [] {
        const float y = 18 * kDegToRad, t = -25 * kDegToRad;
        const vec3 p{0.95f, 0, 0.82f};
        const vec3 q{p.x * std::cos(-y) + p.z * std::sin(-y), 0, -p.x * std::sin(-y) + p.z * std::cos(-y)};
        return vec3{q.x * std::cos(t), q.x * std::sin(t), q.z};
    };
    player->setTransform({0, 0.7f, 0}, quat{0, 0, 1, 0});
    camera.fov = 60;  // the game's
    struct Place {
        float shieldAtRest, shieldRaised, guard;
    };
    auto placeAt = [&](int width, int height) {
        camera.resize(width, height);
        player->shield.angle = 18;
        player->step(0, false, false);
        Place p{};
        p.shieldAtRest = acrossTheView(camera, *player->shieldModel, shieldCentre);
        p.guard = acrossTheView(camera, *player->swordModel, guardInModel());
        player->shield.angle = 45;
        player->step(0, false, true);
        p.shieldRaised = acrossTheView(camera, *player->shieldModel, shieldCentre);
        return p;
    };
    const Place wide = placeAt(1600, 900);
    EXPECT_LT(wide.shieldAtRest, -0.5f);
    EXPECT_GT(wide.guard, 0.6f);
    EXPECT_LT(wide.guard, 1.0f);
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1280, 720}, std::pair{2560, 1080}}) {
        const Place p = placeAt(w, h);
        EXPECT_NEAR(p.shieldAtRest, wide.shieldAtRest, 0.01f) << w << "x" << h;
        EXPECT_NEAR(p.shieldRaised, wide.shieldRaised, 0.01f) << w << "x" << h;
        EXPECT_NEAR(p.guard, wide.guard, 0.01f) << w << "x" << h;
    }
}

TEST_F(PlayerTest, ASwingMissesEnemiesOutOfReach) {
    auto far = addDummy({0, 0.7f, -5});
    player->step(16, true, false);
    EXPECT_TRUE(player->sword.swinging);
    EXPECT_EQ(far->health, 5);
}

TEST_F(PlayerTest, TargetsTheNearestEnemyInTheMiddleOfTheView) {
    auto nearer = addDummy({0, 0.7f, -5});
    auto further = addDummy({0, 0.7f, -10});
    auto aside = addDummy({-4, 0.7f, -3});  // outside the middle half of the width
    auto outOfRange = addDummy({0, 0.7f, -30});
    auto behind = addDummy({0, 0.7f, 3});
    nearer->name = "near";
    nearer->health = 3;
    player->updateTarget({behind, further, aside, nearer, outOfRange});
    EXPECT_EQ(player->target, nearer);
    EXPECT_TRUE(player->hud->targetVisible);

    player->updateTarget({aside, outOfRange, behind});
    EXPECT_EQ(player->target, nullptr);
    EXPECT_FALSE(player->hud->targetVisible);
}

TEST_F(PlayerTest, TheShieldHalvesTheGivenSpeedAndStopsJumpsUntilItIsBackAtRest) {
    player->setWalkSpeed(8);
    for (int i = 0; i < 46; ++i) player->step(10, false, true);
    EXPECT_EQ(player->walkSpeed, 4);
    EXPECT_EQ(player->jumpImpulse, 0);
    player->step(54, false, false);  // lowered to 18: speeds stay until the next step
    EXPECT_EQ(player->walkSpeed, 4);
    player->step(10, false, false);
    EXPECT_EQ(player->walkSpeed, 8);
    EXPECT_EQ(player->jumpImpulse, 14);
}

TEST_F(PlayerTest, AStickyPlatformUnderfootCarriesThePlayerUntilItLeaves) {
    luabind::State lua;
    auto platform = [&](bool sticky) {
        const std::string source = std::string("p = { init = function(self) self.kind = 5; self.sticky = ") +
                                   (sticky ? "true" : "false") + " end }";
        EXPECT_TRUE(lua.dostring(source));
        // Top face at y = 0.2, within the 0.7 ground ray from the player's centre.
        auto object = std::make_shared<ScriptedObject>(
            vec3{0, -0.3f, 0}, quat{0, 0, 0, 1}, new btBoxShape({0.5f, 0.5f, 0.5f}), 1.0f, 1.0f,
            GltfLoader::load("platform"), std::vector<std::shared_ptr<Shader>>{}, 0,
            lua["p"].get<luabind::Table>(), world);
        object->body->setLinearVelocity(btVector3(3, 0, 0));
        return object;
    };

    auto sticky = platform(true);
    player->step(16, false, false);
    EXPECT_TRUE(player->onGround);
    EXPECT_EQ(player->platformVelocity, (vec3{3, 0, 0}));
    EXPECT_FLOAT_EQ(player->body->getLinearVelocity().x(), 3);

    sticky->BulletObject::setTransform(btVector3(10, -0.3f, 0), btQuaternion::getIdentity());
    player->step(16, false, false);
    EXPECT_FALSE(player->onGround);
    EXPECT_EQ(player->platformVelocity, (vec3{0, 0, 0}));
    EXPECT_EQ(player->body->getLinearVelocity().x(), 0);
    sticky.reset();

    auto plain = platform(false);
    player->step(16, false, false);
    EXPECT_TRUE(player->onGround);
    EXPECT_EQ(player->platformVelocity, (vec3{0, 0, 0}));
}

// Key states as the window gives them: a tap (a press and release between two polls) reads
// pressed once, then as what the key is now.
struct StickyKeys {
    int operator()(int key) {
        if (taps.erase(key)) return kPress;
        return held.count(key) ? kPress : kRelease;
    }
    static constexpr int kPress = 1, kRelease = 0;  // GLFW_PRESS, GLFW_RELEASE
    std::set<int> taps, held;
};

// What was pressed while the controls were off never acts when they come back, also a tap
// delivered in the very poll of the resume; a key still held then acts at once.
TEST_F(PlayerTest, ATapInThePollOfTheResumeNeverWalksAndAKeyHeldThenDoes) {
    StickyKeys keys;
    const Player::KeyState read = std::ref(keys);
    player->disableControls();
    keys.taps.insert(Player::kKeyW);
    player->readKeys(read);
    EXPECT_FALSE(player->keyW);

    keys.taps.insert(Player::kKeyW);
    player->enableControls();
    player->readKeys(read);
    EXPECT_FALSE(player->keyW) << "the tap of the resume's poll walked";
    player->readKeys(read);
    EXPECT_FALSE(player->keyW);

    player->disableControls();
    player->readKeys(read);
    keys.held.insert(Player::kKeyW);
    player->enableControls();
    player->readKeys(read);
    EXPECT_TRUE(player->keyW) << "W held on resume";
    keys.held.clear();
    player->readKeys(read);
    EXPECT_FALSE(player->keyW);
}

TEST_F(PlayerTest, AHurtboxReportWithoutItIsAnError) {
    PhysicsLogCapture log("Player");
    BulletObject a(btVector3(0, 0, 0), btQuaternion::getIdentity(), new btSphereShape(1), 0);
    BulletObject b(btVector3(0, 0, 0), btQuaternion::getIdentity(), new btSphereShape(1), 0);
    btCollisionObjectWrapper wa(nullptr, a.shape, a.body, a.body->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wb(nullptr, b.shape, b.body, b.body->getWorldTransform(), -1, -1);
    btManifoldPoint point;
    EXPECT_EQ(player->contactSensor.addSingleResult(point, &wa, 0, 0, &wb, 0, 0), 0);
    EXPECT_NE(log.text().find("[error] Wtf did happen to my hurtbox?"), std::string::npos);
}

}  // namespace
