/*
 * Checks calls from C++ into script values through the LuaTest fixture: global functions by name,
 * table fields as methods with the table as self, callable tables, and coroutines resumed through
 * a Ref. Each failure is checked: calling a non-function, an error value of any type, a result
 * that does not convert, and resuming a dead or running coroutine. In each case the call yields
 * false or nullopt and adds one message to errors, with no exception and no abort. The tests then
 * show that the state still runs scripts and that bound functions calling back leave the Lua stack
 * as they found it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lua_fixture.h"

namespace {

using luabind::Ref;
using luabind::Table;

TEST_F(LuaTest, GlobalFunctionsAreCalledByNameWithResults) {
    run("function add(a, b) return a + b end; function greet(name) return 'hi ' .. name end; count = 0; "
        "function victory() count = count + 1 end");
    // call<T> converts the first result into std::optional<T>: 2 + 3 arrives as 5, and 0.5 + 0.25
    // arrives as 0.75.
    EXPECT_EQ(lua["add"].call<int>(2, 3), std::optional<int>(5));
    EXPECT_EQ(lua["add"].call<double>(0.5, 0.25), std::optional<double>(0.75));
    EXPECT_EQ(lua["greet"].call<std::string>("you"), std::optional<std::string>("hi you"));
    // With no result type, call() only reports whether the call succeeded; count reaching 1
    // confirms the body ran exactly once.
    EXPECT_TRUE(lua["victory"].call());
    EXPECT_EQ(lua["count"].get<int>(), 1);
    EXPECT_TRUE(errors.empty());
    // A result that does not convert is reported; the call yields nothing.
    EXPECT_EQ(lua["greet"].call<int>("x"), std::nullopt);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(contains(errors[0], "expected integer, got string")) << errors[0];
}

TEST_F(LuaTest, CallingWhatIsNoFunctionReportsAndDoesNothingElse) {
    run("lost = 3; callable = setmetatable({}, { __call = function(self, x) return x * 2 end })");
    // victory is not defined in this test's state, so it is nil, and lost holds a number; neither
    // can be called.
    EXPECT_FALSE(lua["victory"].call());
    EXPECT_FALSE(lua["lost"].call());
    ASSERT_EQ(errors.size(), 2u);
    // The text with its leading blank and nothing before it.
    EXPECT_EQ(errors[0], " is not function or thread");
    EXPECT_EQ(errors[1], " is not function or thread");
    // A table with a __call metamethod counts as callable: 21 doubled gives 42.
    EXPECT_EQ(lua["callable"].call<int>(21), std::optional<int>(42));
}

TEST_F(LuaTest, ErrorValuesOfAnyKindAreReported) {
    // error with level 0 adds no position, so the reported text is the raised value itself.
    run("function fails(v) error(v, 0) end");
    struct Case {
        const char* value;
        const char* reported;
    };
    // Strings and numbers are reported as their text. nil, tables, booleans and a __tostring that
    // itself raises all give "unknown error".
    const Case cases[] = {
        {"'plain text'", "plain text"},
        {"42", "42"},
        {"nil", "unknown error"},
        {"{}", "unknown error"},
        {"true", "unknown error"},
        {"setmetatable({}, { __tostring = function() error('again') end })", "unknown error"},
    };
    for (const Case& c : cases) {
        errors.clear();
        // The value goes through a global and a Ref, so the Lua value itself, not a C++ conversion
        // of it, is passed to fails.
        run(std::string("value = ") + c.value);
        Ref value = lua["value"].get<Ref>();
        EXPECT_FALSE(lua["fails"].call(value)) << c.value;
        ASSERT_EQ(errors.size(), 1u) << c.value;
        EXPECT_EQ(errors[0], c.reported);
    }
    // Play goes on.
    errors.clear();
    run("function ok() return true end");
    EXPECT_EQ(lua["ok"].call<bool>(), std::optional<bool>(true));
}

TEST_F(LuaTest, FieldsAreCalledWithTheirTableAsSelf) {
    run(R"(
    enemy = { seen = 0 }
    function enemy.think(self, dt) self.seen = self.seen + dt; return self == enemy end
    Base = {}; Base.__index = Base
    function Base.think(self, dt) self.last = dt end
    derived = setmetatable({}, Base)
    broken = setmetatable({}, { __index = function() error('no lookups here') end })
  )");
    Table enemy = lua["enemy"].get<Table>();
    // callMethod passes the table as the first argument: think sees self == enemy and returns
    // true, and seen grows from 0 to 16.5.
    EXPECT_EQ(enemy.callMethod<bool>("think", 16.5), std::optional<bool>(true));
    EXPECT_EQ(enemy["seen"].get<double>(), 16.5);
    // Inherited through __index, as script classes do.
    Table derived = lua["derived"].get<Table>();
    EXPECT_TRUE(derived.callMethod("think", 4));
    EXPECT_EQ(derived["last"].get<int>(), 4);
    EXPECT_TRUE(errors.empty());
    // A failing lookup and a field that holds no function are reported (the latter with
    // Lua's own message), never an abort.
    run("enemy.seen = 'not callable'");
    // The three failures are a lookup that raises, a missing field and a field holding a string.
    // Their messages differ from the " is not function or thread" text that calling a non-function
    // global gives.
    EXPECT_FALSE(lua["broken"].get<Table>().callMethod("think", 1));
    EXPECT_FALSE(enemy.callMethod("init"));
    EXPECT_FALSE(enemy.callMethod("seen", 1));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(contains(errors[0], "no lookups here")) << errors[0];
    EXPECT_EQ(errors[1], "attempt to call a nil value");
    EXPECT_EQ(errors[2], "attempt to call a string value");
}

TEST_F(LuaTest, CoroutinesAreResumedWithTheArguments) {
    run(R"(
    log = {}
    generator = coroutine.create(function(self, n)
      log[#log + 1] = 'start ' .. self.name .. ' ' .. n
      local self2, n2 = coroutine.yield(n * 10)
      log[#log + 1] = 'resumed ' .. self2.name .. ' ' .. n2
      return 'done'
    end)
    first = { name = 'first' }; second = { name = 'second' }
  )");
    // Calling a Ref that holds a coroutine resumes it; the first resume passes first and 5, so the
    // body logs them and yields 5 * 10 = 50.
    Ref generator = lua["generator"].get<Ref>();
    // The first resume starts the body with the arguments; the yielded value comes back.
    EXPECT_EQ(generator.call<int>(lua["first"].get<Table>(), 5), std::optional<int>(50));
    // A later resume hands its arguments to the pending yield.
    EXPECT_EQ(generator.call<std::string>(lua["second"].get<Table>(), 8), std::optional<std::string>("done"));
    EXPECT_EQ(lua["log"][1].get<std::string>(), "start first 5");
    EXPECT_EQ(lua["log"][2].get<std::string>(), "resumed second 8");
    EXPECT_TRUE(errors.empty());
    // A finished coroutine is reported.
    EXPECT_FALSE(generator.call(1));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "cannot resume dead coroutine");
}

TEST_F(LuaTest, CoroutineErrorsAndSelfResumesAreReported) {
    run(R"(
    failing = coroutine.create(function() coroutine.yield(); error('inside', 0) end)
    holder = {}
    holder.generate = coroutine.create(function(self) resumeMyself(); return 1 end)
  )");
    // resumeMyself calls holder.generate from inside that same coroutine's body, which is running,
    // so the inner resume is refused and reported. The outer call still finishes and returns 1,
    // which is why callMethod returns true.
    lua.setFunction("resumeMyself", [this] { lua["holder"].get<Table>().callMethod("generate"); });
    Ref failing = lua["failing"].get<Ref>();
    // The first resume stops at the yield and succeeds; the second raises 'inside'; the third
    // finds the coroutine dead.
    EXPECT_TRUE(failing.call());
    EXPECT_FALSE(failing.call());
    EXPECT_FALSE(failing.call());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "inside");
    EXPECT_EQ(errors[1], "cannot resume dead coroutine");

    errors.clear();
    EXPECT_TRUE(lua["holder"].get<Table>().callMethod("generate"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "cannot resume non-suspended coroutine");

    // A coroutine that is resuming another, and the main thread itself, are refused too;
    // the state stays usable.
    lua.setFunction("resumeOuter", [this] { lua["outer"].call(); });
    // The inner coroutine's resumeOuter only reports its refusal and raises nothing into Lua, so
    // the assert passes and outer still returns its result. mainHolder.think holds the main
    // thread, which cannot be resumed either.
    run(R"(
    outer = coroutine.create(function()
      assert(coroutine.resume(coroutine.create(function() resumeOuter() end)))
      return 'outer done'
    end)
    mainHolder = { think = coroutine.running() }
  )");
    errors.clear();
    EXPECT_EQ(lua["outer"].get<Ref>().call<std::string>(), std::optional<std::string>("outer done"));
    EXPECT_FALSE(lua["mainHolder"].get<Table>().callMethod("think"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "cannot resume non-suspended coroutine");
    EXPECT_EQ(errors[1], "cannot resume non-suspended coroutine");
    run("function ok() return 1 end");
    EXPECT_EQ(lua["ok"].call<int>(), std::optional<int>(1));
}

TEST_F(LuaTest, ScriptsCalledFromBoundFunctionsKeepBothStacksBalanced) {
    // A bound function that calls back into the script, as engine callbacks do.
    int depth = -1;
    // top is taken before the two calls back into the script, one that succeeds and one that
    // fails. A depth of 0 shows that neither call leaves anything on the Lua stack.
    lua.setFunction("tick", [this, &depth](int n) {
        int top = lua_gettop(lua.get());
        lua["onTick"].call(n);
        lua["missing"].call();
        depth = lua_gettop(lua.get()) - top;
    });
    // tick runs for i = 1, 2, 3: total is 1 + 2 + 3 = 6, and missing fails once per tick, which
    // makes three errors.
    run("total = 0; function onTick(n) total = total + n end; for i = 1, 3 do tick(i) end");
    EXPECT_EQ(lua["total"].get<int>(), 6);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(errors.size(), 3u);
}

}  // namespace
