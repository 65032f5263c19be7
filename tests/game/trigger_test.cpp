/*
 * Checks that a Trigger, built from a centre, a radius and a script table, calls the table's
 * entered and left functions only when update moves a point across the sphere, and calls them with
 * no arguments. The fixture's Lua state defines tables whose callbacks append "entered" or "left"
 * plus their argument count to a global calls list. It also sends every script error to the errors
 * vector instead of throwing. Each test calls update, then reads calls() and errors to see which
 * transitions fired and what was reported.
 */
#include "game/trigger.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "luabind/luabind.h"

namespace {

// A script table whose callbacks append to the global `calls`; errors are collected.
class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any script runs, so every error the state reports from here on lands in
        // errors, including those raised by callbacks during update.
        lua.setErrorHandler([this](std::string_view message) { errors.emplace_back(message); });
        // select("#", ...) counts the arguments, so "entered0" records a call made with no
        // arguments at all, not even the table as self.
        ASSERT_TRUE(lua.dostring(R"(
            calls = {}
            counting = {
                entered = function(...) calls[#calls + 1] = "entered" .. select("#", ...) end,
                left = function(...) calls[#calls + 1] = "left" .. select("#", ...) end,
            }
            silent = {}
            failing = { entered = function() error("boom") end, left = function() error("bang") end }
        )"));
    }

    luabind::Table table(const char* name) { return lua[name].get<luabind::Table>(); }

    // Rebuilt from the global calls table on every use, so each check sees every call made so far,
    // not only the latest one.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (auto& [index, call] : lua["calls"].get<luabind::Table>().toMap<int, std::string>())
            out.push_back(call);
        return out;
    }

    luabind::State lua;
    std::vector<std::string> errors;
};

using Calls = std::vector<std::string>;

}  // namespace

// Each step moves the point along x; the sphere is centred at (10, 0, 0) with radius 2.
TEST_F(TriggerTest, CallsEnteredAndLeftOnlyOnTransitionsWithoutArguments) {
    struct Step {
        float x;
        bool inside;
        Calls calls;
    };
    // Worked through with centre x = 10 and radius 2: at x = 8 the distance is exactly 2 and the
    // state stays outside; at x = 12 it is exactly 2 again and the state stays inside; 12.5
    // (distance 2.5) leaves and 11.999 (distance 1.999) enters again. A point on the surface
    // therefore keeps whatever state it had.
    const std::vector<Step> steps = {
        {0, false, {}},                         // far outside
        {8, false, {}},                         // on the surface: no change
        {9, true, {"entered0"}},                // inside
        {10, true, {"entered0"}},               // still inside: no second call
        {12, true, {"entered0"}},               // on the surface from inside: no change
        {12.5f, false, {"entered0", "left0"}},  // beyond
        {13, false, {"entered0", "left0"}},
        {11.999f, true, {"entered0", "left0", "entered0"}},
    };
    Trigger trigger({10, 0, 0}, 2, table("counting"));
    // A new trigger counts as outside until its first update.
    EXPECT_FALSE(trigger.inside);
    for (const Step& step : steps) {
        trigger.update({step.x, 0, 0});
        EXPECT_EQ(trigger.inside, step.inside) << "x = " << step.x;
        EXPECT_EQ(calls(), step.calls) << "x = " << step.x;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(TriggerTest, PlayerStartingInsideEntersAtTheFirstUpdateAndRadiusZeroNeverHolds) {
    Trigger trigger({1, 2, 3}, 5, table("counting"));
    trigger.update({1, 2, 3});
    EXPECT_EQ(calls(), Calls{"entered0"});

    // A radius of 0 puts the centre itself on the surface (distance 0 equals radius 0), so that
    // point never counts as inside and no further call is added.
    Trigger point({1, 2, 3}, 0, table("counting"));
    point.update({1, 2, 3});
    EXPECT_FALSE(point.inside);
    EXPECT_EQ(calls(), Calls{"entered0"});
}

TEST_F(TriggerTest, TriggersSharingATableBothCallIt) {
    Trigger a({0, 0, 0}, 1, table("counting"));
    Trigger b({5, 0, 0}, 1, table("counting"));
    // Both triggers share one calls list. a enters at the origin, b at the origin is 5 away and
    // stays outside, b then enters at x = 5, and a leaves at x = 5. That gives entered, entered,
    // left in that order.
    a.update({0, 0, 0});
    b.update({0, 0, 0});
    b.update({5, 0, 0});
    a.update({5, 0, 0});
    EXPECT_EQ(calls(), (Calls{"entered0", "entered0", "left0"}));
}

// Kept as the game has always done it: a table without the function reports the
// missing function at every transition.
TEST_F(TriggerTest, MissingCallbacksAreReportedOnEveryTransition) {
    // Each round enters at the origin and leaves at distance 3, so two rounds give four
    // transitions, and each one yields Lua's own error for calling a missing field.
    Trigger trigger({0, 0, 0}, 1, table("silent"));
    for (int round = 0; round < 2; ++round) {
        trigger.update({0, 0, 0});
        trigger.update({3, 0, 0});
    }
    ASSERT_EQ(errors.size(), 4u);
    for (const std::string& error : errors)
        EXPECT_NE(error.find(" is not function or thread"), std::string::npos) << error;
}

TEST_F(TriggerTest, ErrorsInCallbacksAreReportedAndTheStateHasChangedAlready) {
    Trigger trigger({0, 0, 0}, 1, table("failing"));
    // The raising entered callback does not stop inside from becoming true; the second update
    // stays inside and calls nothing, which is why exactly two errors are expected.
    trigger.update({0, 0, 0});
    trigger.update({0, 0, 0.5f});
    EXPECT_TRUE(trigger.inside);
    trigger.update({0, 0, 4});
    EXPECT_FALSE(trigger.inside);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("bang"), std::string::npos) << errors[1];
}

TEST_F(TriggerTest, NilTableIsReportedNeverAnAbort) {
    // The table is built from the bare state and holds no script table; both transitions are still
    // tracked, and each one only adds an error.
    Trigger trigger({0, 0, 0}, 1, luabind::Table(lua.get()));
    trigger.update({0, 0, 0});
    trigger.update({2, 0, 0});
    EXPECT_FALSE(trigger.inside);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(TriggerTest, KeepsTheTableAliveAfterTheScriptDropsIt) {
    Trigger trigger({0, 0, 0}, 1, table("counting"));
    // Two full collections after the script drops its only global reference; the callback still
    // runs, so the trigger's reference alone is enough to keep the table alive.
    ASSERT_TRUE(lua.dostring("counting = nil; collectgarbage(); collectgarbage()"));
    trigger.update({0, 0, 0});
    EXPECT_EQ(calls(), Calls{"entered0"});
}
